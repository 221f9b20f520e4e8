#include "support/pdf_brut.h"

#include "feuille.h"

#include <QFile>

namespace testsupport {

QByteArray pdf_brut(const QByteArray& page, const QByteArray& contenu, const QByteArray& forme) {
    const QByteArray boite = page.contains("/MediaBox") ? QByteArray() : QByteArray("/MediaBox [0 0 612 792] ");
    const QByteArray xobjet = forme.isEmpty() ? QByteArray() : QByteArray(" /XObject << /Fm0 6 0 R >>");
    QList<QByteArray> objets{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    if (!forme.isEmpty())
        objets << "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                  "/Length " +
                      QByteArray::number(forme.size()) + " >>\nstream\n" + forme + "\nendstream";
    return dessin::pdf_d_une_page(boite + page + " /Resources << /Font << /F1 5 0 R >>" + xobjet + " >>", contenu,
                                  objets);
}

bool ecrire_fichier(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace testsupport
