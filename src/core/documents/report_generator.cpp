#include "core/documents/report_generator.h"

#include "core/documents/as9102.h"
#include "core/documents/export_commun.h"
#include "core/documents/export_dessin.h"
#include "core/documents/export_render_pdf.h"
#include "core/documents/pdf_calque.h"
#include "core/project_file/ecriture_atomique.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <stdexcept>

namespace core::report_generator {
namespace {

export_dessin::Style style_de(const PlanOptions& o) {
    return {o.couleur_unique, o.halo, o.cadres, o.grille};
}

bool taille_valide(const QSizeF& s) {
    return std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() > 0 && s.height() > 0;
}

// A page of exactly `points` (width, height as displayed).
QPageLayout mise_exacte(const QSizeF& points) {
    const bool paysage = points.width() > points.height();
    const QSizeF portrait = paysage ? points.transposed() : points;
    return QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch),
                       paysage ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Point);
}

// The title of a plan document: its page and the drawing's number.
QString titre_plan(int page_index, const QString& numero) {
    const QString page = i18n::texte(QStringLiteral("plan.page"), i18n::DEFAULT_EXPORT_LANGUAGE).arg(page_index + 1);
    return numero.isEmpty() ? page : numero + QStringLiteral(" - ") + page;
}

// `pdf` with the issuer as author, and `titre` when QPdfWriter did not write it.
QByteArray avec_auteur(const QByteArray& pdf, const QString& titre, const Emetteur& demande) {
    const auto e = export_commun::emetteur(demande);
    if (titre.isEmpty() && !e) return pdf;
    return pdf_calque::avec_proprietes(pdf, titre, e ? e->nom : QString());
}

// A one-page PDF of `points` on which an image of `colonnes` x `lignes` pixels fills `cible`
// (in points; the whole page when empty) with the annotations over it; `fond` is drawn first
// when not null.
QByteArray pdf_page(const QSizeF& points, int colonnes, int lignes, const QImage& fond,
                    const export_dessin::Annotations& a, QRectF cible = {}, const QString& titre = {}) {
    QByteArray octets;
    QBuffer tampon(&octets);
    tampon.open(QIODevice::WriteOnly);
    export_render_pdf::avec_pdf(tampon, mise_exacte(points), titre, [&](QPdfWriter& w, QPainter& p) {
        const double u = w.width() / points.width();  // device units per point
        const QRectF zone = cible.isEmpty()
                                ? QRectF(0, 0, w.width(), w.height())
                                : QRectF(cible.x() * u, cible.y() * u, cible.width() * u, cible.height() * u);
        if (!fond.isNull()) p.drawImage(zone, fond);
        p.translate(zone.topLeft());
        p.scale(zone.width() / colonnes, zone.height() / lignes);
        p.setClipRect(QRectF(0, 0, colonnes, lignes));
        // Image pixels per millimetre of this page: the marks stay readable at its size.
        export_dessin::peindre(p, a, colonnes / (zone.width() / u * 25.4 / 72.0));
    });
    return octets;
}

}  // namespace

void generate_report(const models::InspectionProject& project, const PageImages& pages, const QString& path,
                     const QString& paper_size, const std::optional<QString>& orientation,
                     const ReportOptions& options) {
    const QString lang = i18n::langue_effective(options.lang);
    auto c = export_commun::rapport(project, pages, options, lang);
    export_render_pdf::generer_pdf(
        c.rendues, path, {paper_size, lang, c.entete, export_commun::emetteur(options.emetteur), orientation});
}

void generate_as9102_package(const models::InspectionProject& project, const PageSelection& page_indices,
                             const QString& path, const QStringList& forms, const QString& paper_size,
                             const std::optional<QString>& orientation, const QString& lang_demande,
                             const DocumentOptions& options) {
    const QString lang = i18n::langue_effective(lang_demande);
    auto c = export_commun::formulaires(project, page_indices, forms, lang);
    export_render_pdf::generer_pdf(
        c.rendues, path, {paper_size, lang, c.entete, export_commun::emetteur(options.emetteur), orientation});
}

void generate_plan_only(const models::InspectionProject& project, int page_index, const cv::Mat& image,
                        const QString& path, const QString& paper_size, const std::optional<QString>& orientation,
                        const PlanOptions& options) {
    if (image.empty()) throw std::invalid_argument("Aucun plan charge a exporter.");
    const QImage fond = export_dessin::vers_qimage(image);
    QSizeF points;
    QRectF cible;  // the whole page
    if (options.source_page_size && taille_valide(*options.source_page_size)) {
        points = *options.source_page_size;
    } else {
        // The paper as asked; the image keeps its proportions, centred.
        const auto o = export_dessin::orientation(orientation)
                           .value_or(image.cols > image.rows ? QPageLayout::Landscape : QPageLayout::Portrait);
        points =
            QPageLayout(export_dessin::taille_papier(paper_size), o, QMarginsF()).fullRect(QPageLayout::Point).size();
        const double e = std::min(points.width() / image.cols, points.height() / image.rows);
        const QSizeF taille(image.cols * e, image.rows * e);
        cible = QRectF(QPointF((points.width() - taille.width()) / 2, (points.height() - taille.height()) / 2), taille);
    }
    const auto* liste = project.pages.get(page_index);
    const models::BubbleList vide;
    const auto a = export_dessin::annotations_page(
        liste ? *liste : vide, project.global_bubble_numbers(), image,
        options.positions ? &*options.positions : nullptr, options.radii ? &*options.radii : nullptr,
        options.sous_bulles ? &*options.sous_bulles : nullptr, project.echelle_bulle, style_de(options));
    const QString titre = titre_plan(page_index, as9102::numero_plan(project));
    ecriture_atomique::ecrire_octets(path, avec_auteur(pdf_page(points, image.cols, image.rows, fond, a, cible, titre),
                                                       QString(), options.emetteur));
}

void generate_plan_overlay_pdf(const QString& pdf_path, int page_index, const QString& path,
                               const models::BubbleList& bubbles, const QHash<int, int>& numeros,
                               std::pair<int, int> taille_image, const PlanOptions& options) {
    const int lignes = taille_image.first, colonnes = taille_image.second;
    if (lignes <= 0 || colonnes <= 0) throw std::invalid_argument("Taille d'image du plan invalide.");
    const auto a =
        export_dessin::annotations_page(bubbles, numeros, cv::Mat(), options.positions ? &*options.positions : nullptr,
                                        options.radii ? &*options.radii : nullptr,
                                        options.sous_bulles ? &*options.sous_bulles : nullptr, 1.0, style_de(options));

    const QByteArray plan = pdf_calque::superposer(
        pdf_path, page_index, [&](const QSizeF& points) { return pdf_page(points, colonnes, lignes, QImage(), a); });
    const QString titre = titre_plan(page_index, QFileInfo(pdf_path).completeBaseName());
    ecriture_atomique::ecrire_octets(path, avec_auteur(plan, titre, options.emetteur));
}

}  // namespace core::report_generator
