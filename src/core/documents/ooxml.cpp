#include "core/documents/ooxml.h"

#include <QDateTime>
#include <QXmlStreamWriter>

namespace core::ooxml {

QString texte_xml(const QString& texte) {
    QString out;
    out.reserve(texte.size());
    for (qsizetype i = 0; i < texte.size(); ++i) {
        const QChar c = texte[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < texte.size() && texte[i + 1].isLowSurrogate()) {
            out += c;
            out += texte[++i];
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) continue;
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') continue;
        out += c;
    }
    return out;
}

QByteArray proprietes_coeur(const QString& titre, const QString& auteur, const QString& langue) {
    QByteArray xml;
    QXmlStreamWriter x(&xml);
    const QString CP = QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
    const QString DC = QStringLiteral("http://purl.org/dc/elements/1.1/");
    const QString DCT = QStringLiteral("http://purl.org/dc/terms/");
    const QString XSI = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
    x.writeStartDocument(QStringLiteral("1.0"), true);
    x.writeStartElement(CP, QStringLiteral("coreProperties"));
    x.writeNamespace(CP, QStringLiteral("cp"));
    x.writeNamespace(DC, QStringLiteral("dc"));
    x.writeNamespace(DCT, QStringLiteral("dcterms"));
    x.writeNamespace(XSI, QStringLiteral("xsi"));
    x.writeTextElement(DC, QStringLiteral("title"), texte_xml(titre));
    x.writeTextElement(DC, QStringLiteral("creator"), auteur.isEmpty() ? QStringLiteral("Virelo") : texte_xml(auteur));
    if (!langue.isEmpty()) x.writeTextElement(DC, QStringLiteral("language"), langue);
    x.writeStartElement(DCT, QStringLiteral("created"));
    x.writeAttribute(XSI, QStringLiteral("type"), QStringLiteral("dcterms:W3CDTF"));
    x.writeCharacters(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndDocument();
    return xml;
}

}  // namespace core::ooxml
