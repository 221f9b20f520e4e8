#pragma once
// One-page PDFs written by hand, for what QPdfWriter does not write: text drawn invisible (render
// mode 3), forms, page boxes away from the origin, turned pages.
#include <QByteArray>
#include <QString>

namespace testsupport {

// `page`: further entries of the page dictionary (/MediaBox [0 0 612 792] unless given, /CropBox,
// /Rotate); `contenu`: its content stream, with Helvetica (WinAnsi) as /F1 and, when `forme` is
// not empty, a form XObject /Fm0 whose content it is.
QByteArray pdf_brut(const QByteArray& page, const QByteArray& contenu, const QByteArray& forme = {});

// Writes `data` at `path`; false when it cannot.
bool ecrire_fichier(const QString& path, const QByteArray& data);

}  // namespace testsupport
