#include "core/documents/pdf_calque.h"

#include <QFile>

// This code uses std::shared_ptr only, never qpdf's older PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <stdexcept>

namespace core::pdf_calque {
namespace {

double nombre_pdf(QPDFObjectHandle o) {
    return o.isNumber() ? o.getNumericValue() : 0.0;
}

}  // namespace

QByteArray superposer(const QString& pdf_path, int page_index,
                      const std::function<QByteArray(const QSizeF& points)>& calque) {
    std::shared_ptr<Buffer> resultat;
    try {
        QPDF source;
        source.setSuppressWarnings(true);
        source.processFile(QFile::encodeName(pdf_path).constData());
        auto pages = QPDFPageDocumentHelper(source).getAllPages();
        if (page_index < 0 || std::size_t(page_index) >= pages.size())
            throw std::invalid_argument(QStringLiteral("Page absente du plan: %1").arg(page_index + 1).toStdString());
        QPDFPageObjectHelper page = pages[std::size_t(page_index)];

        // The displayed page: its crop box, turned by /Rotate.
        const auto boite = page.getCropBox(false, false).getArrayAsRectangle();
        QSizeF points(std::abs(boite.urx - boite.llx), std::abs(boite.ury - boite.lly));
        const int rotation = ((int(nombre_pdf(page.getAttribute("/Rotate", false))) % 360) + 360) % 360;
        if (rotation == 90 || rotation == 270) points.transpose();
        if (!(std::isfinite(points.width()) && std::isfinite(points.height()) && points.width() > 0 &&
              points.height() > 0))
            throw std::runtime_error("page sans dimensions");

        const QByteArray calque_pdf = calque(points);
        QPDF dessus;
        dessus.setSuppressWarnings(true);
        dessus.processMemoryFile("calque", calque_pdf.constData(), std::size_t(calque_pdf.size()));

        QPDF sortie;
        sortie.emptyPDF();
        sortie.setSuppressWarnings(true);
        QPDFPageDocumentHelper(sortie).addPage(page, false);
        QPDFPageObjectHelper cible = QPDFPageDocumentHelper(sortie).getAllPages().at(0);
        QPDFObjectHandle fo =
            sortie.copyForeignObject(QPDFPageDocumentHelper(dessus).getAllPages().at(0).getFormXObjectForPage());

        QPDFObjectHandle ressources = cible.getAttribute("/Resources", true);
        if (!ressources.isDictionary()) {
            ressources = QPDFObjectHandle::newDictionary();
            cible.getObjectHandle().replaceKey("/Resources", ressources);
        }
        if (!ressources.getKey("/XObject").isDictionary())
            ressources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        int suffixe = 0;
        const std::string nom = ressources.getUniqueResourceName("/Fx", suffixe);
        ressources.getKey("/XObject").replaceKey(nom, fo);
        const std::string dessin =
            cible.placeFormXObject(fo, nom, cible.getCropBox(false, false).getArrayAsRectangle(), true, true, true);
        // The drawing's own graphics state must not leak into the layer.
        cible.addPageContents(QPDFObjectHandle::newStream(&sortie, "q\n"), true);
        cible.addPageContents(QPDFObjectHandle::newStream(&sortie, "\nQ\n" + dessin), false);

        QPDFWriter ecrivain(sortie);
        ecrivain.setOutputMemory();
        ecrivain.write();
        resultat = ecrivain.getBufferSharedPointer();
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::exception&) {
        std::throw_with_nested(
            std::runtime_error(QStringLiteral("Plan PDF illisible: %1").arg(pdf_path).toStdString()));
    }
    if (!resultat || resultat->getSize() == 0) throw std::runtime_error("Plan PDF vide.");
    return QByteArray(reinterpret_cast<const char*>(resultat->getBuffer()), qsizetype(resultat->getSize()));
}

QByteArray avec_proprietes(const QByteArray& pdf, const QString& titre, const QString& auteur) {
    std::shared_ptr<Buffer> resultat;
    try {
        QPDF doc;
        doc.setSuppressWarnings(true);
        doc.processMemoryFile("document", pdf.constData(), std::size_t(pdf.size()));
        QPDFObjectHandle trailer = doc.getTrailer();
        QPDFObjectHandle info = trailer.getKey("/Info");
        if (!info.isDictionary()) {
            info = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
            trailer.replaceKey("/Info", info);
        }
        if (!titre.isEmpty()) info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(titre.toStdString()));
        if (!auteur.isEmpty()) info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(auteur.toStdString()));
        QPDFWriter ecrivain(doc);
        ecrivain.setOutputMemory();
        // The images and contents are kept as written: nothing is decoded or compressed again.
        ecrivain.setDecodeLevel(qpdf_dl_none);
        ecrivain.setCompressStreams(false);
        ecrivain.write();
        resultat = ecrivain.getBufferSharedPointer();
    } catch (const std::exception&) {
        std::throw_with_nested(std::runtime_error("Proprietes du PDF illisibles."));
    }
    if (!resultat || resultat->getSize() == 0) throw std::runtime_error("Document PDF vide.");
    return QByteArray(reinterpret_cast<const char*>(resultat->getBuffer()), qsizetype(resultat->getSize()));
}

}  // namespace core::pdf_calque
