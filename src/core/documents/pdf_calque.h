#pragma once
// A drawn layer laid over one page of an existing PDF with qpdf, so that the drawing stays
// vector. This is the one unit that speaks qpdf.
#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <functional>

namespace core::pdf_calque {

// A one-page PDF holding page `page_index` of `pdf_path` with the one-page PDF that `calque`
// makes for the displayed page's size in points (crop box, turned by /Rotate) drawn over it.
// Raises std::invalid_argument "Page absente du plan: N" for a page the file lacks, and
// std::runtime_error "Plan PDF illisible: PATH" (the cause nested) when qpdf cannot read it.
QByteArray superposer(const QString& pdf_path, int page_index,
                      const std::function<QByteArray(const QSizeF& points)>& calque);

// `pdf` with `titre` and `auteur` in its document information where they are not empty
// (QPdfWriter writes no author); its pages and streams are copied as they are. Raises
// std::runtime_error when qpdf cannot read it.
QByteArray avec_proprietes(const QByteArray& pdf, const QString& titre, const QString& auteur);

}  // namespace core::pdf_calque
