#include "core/documents/word_export.h"

#include "core/documents/export_commun.h"
#include "core/documents/export_dessin.h"
#include "core/documents/export_render_docx.h"
#include "core/project_file/ecriture_atomique.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <stdexcept>

namespace core::word_export {

void export_report(const models::InspectionProject& project, const PageImages& pages, const QString& path,
                   const QString& paper_size, const std::optional<QString>& orientation, const ReportOptions& options) {
    const QString lang = i18n::langue_effective(options.lang);
    auto c = export_commun::rapport(project, pages, options, lang);
    export_render_docx::generer_docx(
        c.rendues, path, {paper_size, lang, c.entete, export_commun::emetteur(options.emetteur), orientation});
}

void export_as9102(const models::InspectionProject& project, const PageSelection& page_indices, const QString& path,
                   const QStringList& forms, const QString& paper_size, const std::optional<QString>& orientation,
                   const DocumentOptions& options) {
    const QString lang = i18n::DEFAULT_EXPORT_LANGUAGE;
    auto c = export_commun::formulaires(project, page_indices, forms, lang);
    export_render_docx::generer_docx(
        c.rendues, path, {paper_size, lang, c.entete, export_commun::emetteur(options.emetteur), orientation});
}

void export_data(const models::InspectionProject& project, const QString& path, const PageSelection& page_indices,
                 const QString& lang_demande, const DocumentOptions& options) {
    const QString lang = i18n::langue_effective(lang_demande);
    auto c = export_commun::donnees(project, page_indices, lang);
    export_render_docx::generer_docx(
        c.rendues, path,
        {QStringLiteral("A4"), lang, c.entete, export_commun::emetteur(options.emetteur), std::nullopt});
}

void export_plan_image(const models::InspectionProject& project, int page_index, const cv::Mat& image,
                       const QString& path, const PlanOptions& options) {
    const QString suffixe = QFileInfo(path).suffix().toLower();
    QByteArray format;
    if (suffixe == QLatin1String("png"))
        format = "png";
    else if (suffixe == QLatin1String("jpg") || suffixe == QLatin1String("jpeg"))
        format = "jpeg";
    else
        throw std::invalid_argument(
            QStringLiteral("Format d'image non pris en charge: %1").arg(QFileInfo(path).suffix()).toStdString());
    if (image.empty()) throw std::invalid_argument("Aucun plan charge a exporter.");

    QImage dessin = export_dessin::vers_qimage(image);
    const auto* liste = project.pages.get(page_index);
    const models::BubbleList vide;
    const auto a = export_dessin::annotations_page(
        liste ? *liste : vide, project.global_bubble_numbers(), image,
        options.positions ? &*options.positions : nullptr, options.radii ? &*options.radii : nullptr,
        options.sous_bulles ? &*options.sous_bulles : nullptr, project.echelle_bulle,
        {options.couleur_unique, options.halo, options.cadres, options.grille});
    // The page's resolution: the marks are sized for the page printed at its own size.
    const double dpi = export_dessin::dpi_image(image, options.source_page_size);
    {
        QPainter p(&dessin);
        export_dessin::peindre(p, a, dpi / 25.4);
    }
    dessin.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    dessin.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    ecriture_atomique::ecrire_flux(path, [&](QIODevice& d) {
        QImageWriter ecrivain(&d, format);
        if (format == "jpeg") ecrivain.setQuality(95);
        if (!ecrivain.write(dessin))
            throw std::runtime_error(
                QStringLiteral("Erreur d'encodage de l'image: %1").arg(ecrivain.errorString()).toStdString());
    });
}

}  // namespace core::word_export
