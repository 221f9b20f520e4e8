#include "support/pdf_brut.h"

#include <QFile>
#include <QList>

namespace testsupport {

QByteArray pdf_brut(const QByteArray& page, const QByteArray& contenu, const QByteArray& forme) {
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> positions;
    const auto objet = [&](const QByteArray& corps) {
        positions << pdf.size();
        pdf += QByteArray::number(positions.size()) + " 0 obj\n" + corps + "\nendobj\n";
    };
    const QByteArray boite = page.contains("/MediaBox") ? QByteArray() : QByteArray("/MediaBox [0 0 612 792] ");
    const QByteArray xobjet = forme.isEmpty() ? QByteArray() : QByteArray(" /XObject << /Fm0 6 0 R >>");
    objet("<< /Type /Catalog /Pages 2 0 R >>");
    objet("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objet("<< /Type /Page /Parent 2 0 R " + boite + page + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >>" +
          xobjet + " >> >>");
    objet("<< /Length " + QByteArray::number(contenu.size()) + " >>\nstream\n" + contenu + "\nendstream");
    objet("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    if (!forme.isEmpty())
        objet("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Length " +
              QByteArray::number(forme.size()) + " >>\nstream\n" + forme + "\nendstream");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(positions.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype p : positions) pdf += QByteArray::number(p).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(positions.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

bool ecrire_fichier(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace testsupport
