#include "core/vector_pdf_extractor.h"

#include "core/tolerance_generale.h"

#include "core/pdf_loader_p.h"

#include <cmath>

namespace core::vector_pdf_extractor {
namespace {

bool a_des_caracteres(const QString& texte) {
    for (const QChar c : texte)
        if (c.isLetterOrNumber()) return true;
    return false;
}

// Poppler does not expose a word's direction: it follows from where its characters stand, the
// last one from the first.
int rotation_de(const Poppler::TextBox& mot) {
    const qsizetype n = mot.text().size();
    if (n < 2) {
        const QRectF b = mot.boundingBox();
        return b.width() > b.height() ? 90 : 0;
    }
    const QPointF d = mot.charBoundingBox(int(n - 1)).center() - mot.charBoundingBox(0).center();
    if (std::abs(d.x()) >= std::abs(d.y())) return d.x() >= 0 ? 0 : 180;
    return d.y() < 0 ? 90 : 270;
}

}  // namespace

bool is_vector_native_page(const QString& path, int page_index) {
    const auto doc = pdf_loader::detail::ouvrir_document(path);
    const auto page = pdf_loader::detail::ouvrir_page(*doc, page_index, path);
    for (const auto& mot : page->textList())
        if (mot && a_des_caracteres(mot->text())) return true;
    return false;
}

QString texte_page(const QString& path, int page_index) {
    const auto doc = pdf_loader::detail::ouvrir_document(path);
    const auto page = pdf_loader::detail::ouvrir_page(*doc, page_index, path);
    return page->text(QRectF());
}

std::vector<MotPdf> mots_page(const QString& path, int page_index) {
    const auto doc = pdf_loader::detail::ouvrir_document(path);
    const auto page = pdf_loader::detail::ouvrir_page(*doc, page_index, path);
    std::vector<MotPdf> mots;
    for (const auto& mot : page->textList()) {
        if (!mot) continue;
        mots.push_back(MotPdf{mot->text(), mot->boundingBox(), rotation_de(*mot), mot->hasSpaceAfter()});
    }
    return mots;
}

std::optional<QString> find_general_tolerance_class(const QString& path, int page_index) {
    return tolerance_generale::classe_generale_dans_texte(texte_page(path, page_index));
}

models::OrderedMap<int, double> find_decimal_tolerance_table(const QString& path, int page_index) {
    return tolerance_generale::table_decimales_dans_texte(texte_page(path, page_index));
}

}  // namespace core::vector_pdf_extractor
