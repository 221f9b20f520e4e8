#pragma once
// Opening PDFs with poppler, for the core units that read them, and the loader's own helpers
// shared by its units. A Poppler::Document is not shared across threads: every call opens its
// own and drops it when done.
#include <QSize>
#include <QString>

#include <poppler-qt6.h>

#include <memory>

namespace core::pdf_loader::detail {

// The document at `path`. Raises std::runtime_error "plan introuvable: PATH" when there is no
// file, "plan illisible: PATH" when it is not a PDF, damaged, truncated or password-protected.
std::unique_ptr<Poppler::Document> ouvrir_document(const QString& path);

// The raisers of the loader's errors: "plan introuvable: PATH", "plan illisible: PATH".
[[noreturn]] void introuvable(const QString& path);
[[noreturn]] void illisible(const QString& path);

// The size an image file's header gives; raises "plan introuvable", "plan illisible" or, for a
// page other than 0, "page hors limites: N".
QSize taille_image(const QString& path, int page_index);

// Page `page_index` of `doc`. Raises std::runtime_error "page hors limites: N" for an index
// outside the document and "plan illisible: PATH" when poppler cannot build that page.
std::unique_ptr<Poppler::Page> ouvrir_page(const Poppler::Document& doc, int page_index, const QString& path);

}  // namespace core::pdf_loader::detail
