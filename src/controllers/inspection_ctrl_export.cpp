// The exports: the pages and the bubble geometry gathered from the project and the canvas, the
// direct exports (reports, plan, AS9102 forms, FAI workbook, tables), the composed export and
// the preview material of the views. Everything runs on the caller's thread, synchronously.
#include "controllers/inspection_ctrl.h"
#include "core/documents/dates.h"
#include "core/documents/export_render_docx.h"
#include "core/documents/export_render_pdf.h"
#include "core/documents/export_sections.h"
#include "core/documents/fai_excel_export.h"
#include "core/documents/report_generator.h"
#include "core/documents/table_export.h"
#include "core/documents/word_export.h"
#include "core/drawing/bubble_placement.h"
#include "core/drawing/bubble_style.h"
#include "core/drawing/pdf_loader.h"
#include "core/errors.h"
#include "views/canvas_view.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace controllers {

namespace {

const char* const AUCUNE_PAGE = "Aucune page selectionnee a exporter.";
const char* const AUCUN_PLAN = "Aucun plan charge a exporter.";
const char* const AUCUNE_SECTION = "Aucune section selectionnee a exporter.";

bool selection_vide(const core::PageSelection& pages) {
    return !pages || pages->empty();
}

std::pair<int, int> forme(const cv::Mat& image) {
    return {image.rows, image.cols};
}

// The entry of `page` in a map of the gathering, none when the map has none.
template <typename Map>
auto entree(const Map& map, int page) -> std::optional<std::remove_cvref_t<decltype(*map.get(page))>> {
    if (const auto* v = map.get(page)) return *v;
    return std::nullopt;
}

}  // namespace

// ---- page gathering ---------------------------------------------------------------------

core::PageImages InspectionController::_gather_pages(const core::PageSelection& page_indices) {
    if (selection_vide(page_indices)) throw std::invalid_argument(AUCUNE_PAGE);
    const QString path = chemin_plan();
    core::PageImages pages;
    pages.reserve(page_indices->size());
    for (const int page : *page_indices) {
        cv::Mat image;
        // Every page of a PDF comes from the export render, the shown one included; the canvas
        // only stands in for the active page of a drawing that is not (or no longer) a PDF file.
        if (!path.isEmpty() && core::pdf_loader::is_pdf(path) && QFileInfo(path).isFile())
            image = core::pdf_loader::load_export_array(path, page);
        else if (page == project->active_page_index)
            image = canvas->get_image_array();
        else
            image = core::pdf_loader::load_source_array(path, page);
        if (image.empty()) throw std::invalid_argument(AUCUN_PLAN);
        pages.push_back({page, image});
    }
    return pages;
}

std::optional<core::PageSizePoints> InspectionController::_taille_page_source(int page_index,
                                                                              const cv::Mat& array) const {
    if (project->source_file.isEmpty()) return std::nullopt;
    try {
        return core::pdf_loader::source_page_size_points(chemin_plan(), page_index, forme(array));
    } catch (...) {
        // A size that cannot be had lets the page follow the paper size instead.
        return std::nullopt;
    }
}

// ---- radii and sub-bubbles (the anchors are gathered with the grid references) ---------------

core::RadiiMap InspectionController::_gather_bubble_radii(const core::PageImages& pages) const {
    const double scale = project->echelle_bulle;
    core::RadiiMap radii;
    for (const auto& [page, image] : pages) {
        core::BubbleRadii map;
        const bool active = page == project->active_page_index;
        if (const models::BubbleList* list = project->pages.get(page)) {
            for (const auto& bubble : *list) {
                if (active) {
                    if (const views::BubbleItem* item = canvas->get_bubble_item(bubble->id)) {
                        map.insert(bubble->id, item->radius);
                        continue;
                    }
                }
                map.insert(bubble->id, std::get<2>(core::bubble_placement::resolve_anchor_position_and_radius(
                                           image, bubble->roi, true, scale, views::UNIFORM_BUBBLE_RADIUS)));
            }
        }
        radii.insert_or_assign(page, map);
    }
    return radii;
}

core::SousBullesMap InspectionController::_gather_sous_bulles(const core::PageImages& pages,
                                                              const core::RadiiMap& radii) const {
    const QHash<int, int> numeros = project->global_bubble_numbers();
    core::SousBullesMap sous_bulles;
    for (const core::PageImage& p : pages) {
        core::SousBulles liste;
        const core::BubbleRadii rayons = radii.value(p.page_index);
        if (const models::BubbleList* list = project->pages.get(p.page_index)) {
            for (const auto& bubble : *list) {
                const double rayon_parent = rayons.value(bubble->id, views::UNIFORM_BUBBLE_RADIUS);
                const QString numero = QString::number(numeros.value(bubble->id, 0));
                // The rank counts every sub-line, placed or not, as the canvas labels them.
                int rang = 0;
                for (const models::SousLigne& sl : bubble->sous_lignes) {
                    ++rang;
                    if (!sl.manual_pos) continue;
                    liste.push_back({sl.manual_pos->x(), sl.manual_pos->y(),
                                     core::bubble_style::rayon_sous_bulle(rayon_parent),
                                     numero + u'.' + QString::number(rang)});
                }
            }
        }
        sous_bulles.insert_or_assign(p.page_index, liste);
    }
    return sous_bulles;
}

// ---- direct exports ----------------------------------------------------------------------

core::ReportOptions InspectionController::_gather_report(const core::PageImages& pages, const QString& lang) {
    core::ReportOptions options;
    options.lang = lang;
    options.positions = _gather_bubble_positions(pages);
    options.radii = _gather_bubble_radii(pages);
    options.sous_bulles = _gather_sous_bulles(pages, *options.radii);
    return options;
}

void InspectionController::export_pdf(const QString& path, const core::PageSelection& page_indices,
                                      const QString& paper_size, const std::optional<QString>& orientation,
                                      const QString& lang) {
    const core::PageImages pages = _gather_pages(page_indices);
    core::report_generator::generate_report(*project, pages, path, paper_size, orientation,
                                            _gather_report(pages, lang));
}

void InspectionController::export_word_report(const QString& path, const core::PageSelection& page_indices,
                                              const QString& paper_size, const std::optional<QString>& orientation,
                                              const QString& lang) {
    // Its plan marks the sub-lines as the PDF report's does: its table lists them.
    const core::PageImages pages = _gather_pages(page_indices);
    core::word_export::export_report(*project, pages, path, paper_size, orientation, _gather_report(pages, lang));
}

core::PlanOptions InspectionController::_gather_plan(int page, const cv::Mat& image) {
    const core::PageImages une_page{{page, image}};
    core::PlanOptions options;
    options.positions = entree(_gather_bubble_positions(une_page), page);
    options.radii = entree(_gather_bubble_radii(une_page), page);
    core::RadiiMap rayons;
    rayons.insert_or_assign(page, options.radii.value_or(core::BubbleRadii{}));
    options.sous_bulles = entree(_gather_sous_bulles(une_page, rayons), page).value_or(core::SousBulles{});
    return options;
}

void InspectionController::export_plan_image(const QString& path) {
    const int page = project->active_page_index;
    const cv::Mat image = canvas->get_image_array();
    if (image.empty()) throw std::invalid_argument(AUCUN_PLAN);
    const core::PlanOptions options = _gather_plan(page, image);
    core::word_export::export_plan_image(*project, page, image, path, options);
}

void InspectionController::export_plan_pdf(const QString& path, const QString& paper_size,
                                           const std::optional<QString>& orientation,
                                           const std::optional<QString>& couleur_unique, bool halo, bool cadres) {
    const int page = project->active_page_index;
    const cv::Mat image = canvas->get_image_array();
    if (image.empty()) throw std::invalid_argument(AUCUN_PLAN);
    core::PlanOptions options = _gather_plan(page, image);
    options.couleur_unique = couleur_unique;
    options.halo = halo;
    options.cadres = cadres;
    if (const models::GrilleReperage* g = project->grilles.get(page)) options.grille = *g;
    const QString drawing = chemin_plan();
    if (!drawing.isEmpty() && core::pdf_loader::is_pdf(drawing)) {
        try {
            core::report_generator::generate_plan_overlay_pdf(drawing, page, path, project->pages.value(page),
                                                              project->global_bubble_numbers(), forme(image), options);
            return;
        } catch (...) {
            // A drawing that cannot be drawn over (damaged, or lacking the page) still gets its
            // plan, from the image the canvas shows.
        }
    }
    if (!drawing.isEmpty()) {
        try {
            options.source_page_size = core::pdf_loader::source_page_size_points(drawing, page, forme(image));
        } catch (...) {
            options.source_page_size.reset();
        }
    }
    core::report_generator::generate_plan_only(*project, page, image, path, paper_size, orientation, options);
}

void InspectionController::export_as9102(const QString& path, const core::PageSelection& page_indices,
                                         const QStringList& forms, const QString& paper_size,
                                         const std::optional<QString>& orientation, const QString& lang) {
    if (forms.contains(QStringLiteral("3")) && selection_vide(page_indices)) throw std::invalid_argument(AUCUNE_PAGE);
    core::report_generator::generate_as9102_package(*project, page_indices.value_or(std::vector<int>{}), path, forms,
                                                    paper_size, orientation, lang);
}

void InspectionController::export_word_as9102(const QString& path, const core::PageSelection& page_indices,
                                              const QStringList& forms, const QString& paper_size,
                                              const std::optional<QString>& orientation) {
    if (forms.contains(QStringLiteral("3")) && selection_vide(page_indices)) throw std::invalid_argument(AUCUNE_PAGE);
    core::word_export::export_as9102(*project, page_indices.value_or(std::vector<int>{}), path, forms, paper_size,
                                     orientation);
}

void InspectionController::export_fai_excel(const QString& path) {
    core::fai_excel_export::generate_fai_excel(*project, path);
}

void InspectionController::export_csv(const QString& path, const core::PageSelection& page_indices,
                                      const QString& lang) {
    core::table_export::export_csv(*project, path, page_indices, lang);
}

void InspectionController::export_xlsx(const QString& path, const core::PageSelection& page_indices,
                                       const QString& lang) {
    core::table_export::export_xlsx(*project, path, page_indices, lang);
}

void InspectionController::export_word_data(const QString& path, const core::PageSelection& page_indices,
                                            const QString& lang) {
    core::word_export::export_data(*project, path, page_indices, lang);
}

// ---- composed export and previews --------------------------------------------------------------

core::ApercusPages InspectionController::_materiel_pages(const core::PageSelection& page_indices) {
    const core::PageImages pages = _gather_pages(page_indices);
    const core::PositionsMap positions = _gather_bubble_positions(pages);
    const core::RadiiMap radii = _gather_bubble_radii(pages);
    const core::SousBullesMap sous_bulles = _gather_sous_bulles(pages, radii);
    core::ApercusPages materiel;
    for (const auto& [page, image] : pages)
        materiel.insert_or_assign(page, core::ApercuPage{image, entree(positions, page), entree(radii, page),
                                                         _taille_page_source(page, image), entree(sous_bulles, page)});
    return materiel;
}

void InspectionController::export_compose(const QString& path, const QStringList& sections, const QString& file_format,
                                          const core::PageSelection& page_indices, const QString& paper_size,
                                          const QString& lang,
                                          const std::optional<core::entreprise::Entreprise>& entreprise,
                                          const std::optional<core::OptionsPlan>& options_plan,
                                          const std::optional<core::OptionsForm3>& options_form3,
                                          const std::optional<core::ProfilExport>& profil) {
    // Entered in this order, left in the reverse one, on success and on error alike; a folder's
    // documents are written inside both scopes.
    const auto textes = core::i18n::textes_remplaces(profil ? profil->textes : std::nullopt);
    const auto dates = core::dates::format_des_dates(profil ? profil->format_date : std::nullopt);
    _export_compose(path, sections, file_format, page_indices, paper_size, lang, entreprise, options_plan,
                    options_form3, profil);
}

void InspectionController::_export_compose(const QString& path, const QStringList& sections, const QString& file_format,
                                           const core::PageSelection& page_indices, const QString& paper_size,
                                           const QString& lang,
                                           const std::optional<core::entreprise::Entreprise>& entreprise,
                                           const std::optional<core::OptionsPlan>& options_plan,
                                           const std::optional<core::OptionsForm3>& options_form3,
                                           const std::optional<core::ProfilExport>& profil) {
    namespace es = core::export_sections;
    if (sections.isEmpty()) throw std::invalid_argument(AUCUNE_SECTION);
    const std::vector<int> indices = page_indices.value_or(std::vector<int>{});
    if (file_format == QLatin1String("csv")) {
        core::table_export::export_csv(*project, path, page_indices, lang, profil);
        return;
    }
    if (file_format == QLatin1String("xlsx")) {
        core::table_export::export_xlsx(*project, path, page_indices, lang, profil);
        return;
    }
    if (file_format == QLatin1String("xlsx_fai")) {
        core::fai_excel_export::generate_fai_excel(*project, path);
        return;
    }
    if (file_format == QLatin1String("dossier")) {
        if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
            throw core::FileSystemError(QStringLiteral("dossier d'export impossible a creer: ") + path);
        const QString dossier = QDir::cleanPath(QDir(path).absolutePath());
        for (const es::DocumentDossier& doc : es::fichiers_du_dossier(path, sections, lang)) {
            // Only documents of the folder itself: a name that leads elsewhere would write over
            // a file the user never chose.
            const QFileInfo cible(doc.fichier);
            const QString nom = cible.fileName();
            if (QDir::cleanPath(cible.absolutePath()) != dossier || nom.isEmpty() || nom == QLatin1String(".") ||
                nom == QLatin1String(".."))
                throw std::invalid_argument(
                    QStringLiteral("document hors du dossier d'export: %1").arg(doc.fichier).toStdString());
            _export_compose(doc.fichier, doc.sections, doc.forme, page_indices, paper_size, lang, entreprise,
                            options_plan, options_form3, profil);
        }
        return;
    }
    core::ApercusPages images;
    if (es::depend_des_pages(sections)) images = _materiel_pages(indices);
    const std::vector<int> pages = indices.empty() ? project->ordered_page_indices() : indices;
    es::ContexteExport contexte;
    contexte.project = project.get();
    contexte.page_indices = pages;
    contexte.images = std::move(images);
    contexte.lang = lang;
    contexte.options_plan = options_plan;
    contexte.options_form3 = options_form3;
    contexte.profil = profil;
    const es::Rendues rendues = es::composer(contexte, sections);
    es::ParametresRendu parametres;
    parametres.papier = paper_size;
    parametres.lang = lang;
    // The header counts the pages exported, as the direct reports do.
    parametres.entete = es::entete_projet(*project, lang, sections, pages);
    parametres.entreprise = entreprise ? *entreprise : core::entreprise::charger();
    if (file_format == QLatin1String("docx"))
        core::export_render_docx::generer_docx(rendues, path, parametres);
    else
        core::export_render_pdf::generer_pdf(rendues, path, parametres);
}

core::ApercusPages InspectionController::images_pour_apercu(const core::PageSelection& page_indices,
                                                            const std::optional<core::OptionsPlan>& /*options*/) {
    try {
        return _materiel_pages(page_indices);
    } catch (...) {
        // No preview is no error for the views: they show the page without one.
        return {};
    }
}

}  // namespace controllers
