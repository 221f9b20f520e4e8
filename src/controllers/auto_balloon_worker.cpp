#include "controllers/auto_balloon_worker.h"

#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "core/errors.h"
#include "core/numeric.h"
#include "core/reading/ocr_cotes.h"

#include <QLoggingCategory>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace controllers {
namespace {

Q_LOGGING_CATEGORY(lc, "controllers.auto_balloon_worker")

constexpr double SCAN_COMME_LE_TRAVAIL = 1.1;  // a scan up to this much finer reads on the work render

namespace oc = core::ocr_cotes;
namespace gd = core::geometrie_detection;
using gd::_detection_center_in_zones;
using gd::_ramener_detection;
using gd::_ramener_roi;

// The one-click reading found no drawing zone worth reading on its page.
class ZoneDeTravailIntrouvable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

// ---- outside components --------------------------------------------------------------------

core::Replaceable<AutoBalloonBackend> auto_balloon_backend{&core::made_once<AutoBalloonBackend>};

core::DetectionList AutoBalloonBackend::lire_cotes(const cv::Mat& crop, const cv::Mat& page,
                                                   const std::array<int, 4>& zone,
                                                   const core::ocr_engine::SurDetection& on_detection,
                                                   const core::ocr_engine::SurProvisoire& on_provisional,
                                                   bool page_entiere, std::optional<double> seuil_page) {
    return oc::lire_cotes(crop, page, zone, on_detection, on_provisional, page_entiere, seuil_page);
}

core::DetectionList AutoBalloonBackend::detect_dimensions(const cv::Mat& image,
                                                          const core::ocr_engine::SurDetection& on_detection,
                                                          const core::ocr_engine::SurProvisoire& on_provisional,
                                                          const core::ocr_engine::OptionsDetection& options) {
    return core::ocr_engine::detect_dimensions(image, on_detection, on_provisional, options);
}

double AutoBalloonBackend::page_binarization_threshold(const cv::Mat& page) {
    return core::ocr_engine::page_binarization_threshold(page);
}

void AutoBalloonBackend::preparer_lecture(double pixels) {
    core::ocr_engine::OptionsDetection options;
    options.cascade = oc::cascade_active();
    core::ocr_engine::preparer_lecture(pixels, options);
}

double AutoBalloonBackend::dpi_lecture(const QString& pdf_path, int page_index) {
    const double dpi = core::pdf_loader::dpi_lecture(pdf_path, page_index);
    // A scan rendered finer than it was scanned is only enlarged: four times the pixels to read,
    // and text at another size than the reader's rules are set for, for nothing more on them.
    // A scan about as fine as the work render (its own resolution is seldom a whole number of
    // dots per inch of the page) is read on the work render, which is not rendered again.
    const auto scan = core::vector_pdf_extractor::resolution_du_scan(pdf_path, page_index);
    if (!scan) return dpi;
    if (*scan < SCAN_COMME_LE_TRAVAIL * core::pdf_loader::PDF_RENDER_DPI) return core::pdf_loader::PDF_RENDER_DPI;
    return std::clamp(*scan, core::pdf_loader::PDF_RENDER_DPI, dpi);
}

cv::Mat AutoBalloonBackend::rendu_lecture(const QString& pdf_path, int page_index, double dpi) {
    return core::pdf_loader::rendu_lecture(pdf_path, page_index, dpi);
}

std::unique_ptr<core::pdf_loader::RenduParFenetres> AutoBalloonBackend::rendu_par_fenetres(const QString& pdf_path,
                                                                                           int page_index, double dpi) {
    return std::make_unique<core::pdf_loader::RenduParFenetres>(pdf_path, page_index, dpi);
}

std::map<int, core::plausibility::Verdict> AutoBalloonBackend::arbitrate_detections(
    const cv::Mat& gray, const std::vector<core::plausibility::Lecture>& lectures) {
    return core::plausibility::arbitrate_detections(gray, lectures);
}

std::optional<core::Emprise> AutoBalloonBackend::emprise_lue(const cv::Mat& image, const QPolygonF& fragment,
                                                             const QString& texte, bool encadree) {
    return core::emprise_lue(image, fragment, texte, encadree);
}

std::optional<core::Emprise> AutoBalloonBackend::calculer_emprise(const cv::Mat& image, const models::RoiPixels& roi,
                                                                  std::optional<double> angle_deg,
                                                                  const QVector<QPolygonF>* fragments) {
    return core::calculer_emprise(image, roi, angle_deg, fragments);
}

// ---- zone reading -------------------------------------------------------------------------

core::DetectionList _detecter_zone(AutoBalloonBackend& backend, const cv::Mat& crop, const cv::Mat& page,
                                   const std::array<int, 4>& zone, const core::ocr_engine::SurDetection& on_detection,
                                   const core::ocr_engine::SurProvisoire& on_provisional,
                                   const core::ocr_engine::OptionsDetection& options) {
    if (oc::actif()) {
        try {
            return backend.lire_cotes(crop, page, zone, on_detection, on_provisional, /*page_entiere=*/false,
                                      options.classical_otsu_reference);
        } catch (...) {
            // What it reported before failing stays reported; the historic engine reads the crop again.
            core::log_error_with_stack(lc(),
                                       QStringLiteral("moteur a vote indisponible, repli sur le moteur historique"));
        }
    }
    return backend.detect_dimensions(crop, on_detection, on_provisional, options);
}

// ---- the worker ----------------------------------------------------------------------------

AutoBalloonWorker::AutoBalloonWorker(cv::Mat image_, std::vector<models::RoiPixels> zones_,
                                     std::optional<QString> pdf_path_, int page_index_)
    : image(std::move(image_)),
      zones(std::move(zones_)),
      pdf_path(std::move(pdf_path_)),
      page_index(page_index_),
      signals(new AutoBalloonWorkerSignals),
      _backend(auto_balloon_backend.get()) {
    // The host's shared_ptr owns the worker: the pool must never delete it.
    setAutoDelete(false);
}

void AutoBalloonWorker::run() {
    _fin_emise = false;
    _emprise_lue_signalee = _mesure_signalee = false;
    try {
        oc::avancement().demarrer();
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("suivi de progression indisponible"));
    }
    try {
        _run();
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("echec du bullage automatique, aucune detection retenue"));
    }
    // Every mode ends with `finished`; a run cut short by an error ends here, with nothing.
    if (!_fin_emise) {
        try {
            _emettre_fin({});
        } catch (...) {
            core::log_error_with_stack(lc(), QStringLiteral("fin du bullage automatique non transmise"));
        }
    }
    try {
        oc::avancement().terminer();
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("suivi de progression indisponible"));
    }
}

void AutoBalloonWorker::_emettre_provisoire(const QRectF& roi) {
    Q_EMIT signals->provisional_found(roi);
}

void AutoBalloonWorker::_emettre_fin(const core::DetectionList& detections) {
    _fin_emise = true;
    Q_EMIT signals->finished(detections);
}

void AutoBalloonWorker::_emettre_detection(const core::DetectionItem& item) {
    std::optional<core::Emprise> emprise = item.emprise;
    if (!emprise && item.geometrie_lue && !item.fragment_boxes.isEmpty()) {
        try {
            emprise = _backend->emprise_lue(image, item.fragment_boxes.first(), item.texte, item.encadree);
        } catch (...) {
            // One report per run: a reader that gives bad geometry gives it for every reading.
            if (!_emprise_lue_signalee)
                core::log_error_with_stack(lc(), QStringLiteral("emprise lue indisponible, repli sur la mesure"));
            _emprise_lue_signalee = true;
            emprise.reset();
        }
    }
    if (!emprise) {
        try {
            const auto roi = core::truncate_roi(item.roi);
            if (!roi) throw std::invalid_argument("rectangle de detection non fini ou hors limites");
            emprise = _backend->calculer_emprise(image, *roi, item.angle_deg,
                                                 item.fragment_boxes.isEmpty() ? nullptr : &item.fragment_boxes);
        } catch (...) {
            if (!_mesure_signalee)
                core::log_error_with_stack(lc(),
                                           QStringLiteral("mesure d'emprise indisponible, detection sans emprise"));
            _mesure_signalee = true;
            emprise.reset();
        }
    }
    Q_EMIT signals->detection_found(core::FoundDetection{item.roi, item.texte, item.confiance, item.angle_deg,
                                                         item.fragment_boxes, emprise, item.encadree});
}

void AutoBalloonWorker::_run() {
    if (pdf_path && _run_vector()) return;
    if (zones.empty())
        _run_full_page();
    else
        _run_zones();
}

// The page's own text, when the run reads it. False, having emitted nothing, when the page is
// to be read as a raster.
bool AutoBalloonWorker::_run_vector() {
    const std::optional<core::DetectionList> gardees =
        lecture_vectorielle(*_backend, image, zones, *pdf_path, page_index);
    if (!gardees) return false;
    for (const core::DetectionItem& d : *gardees) {
        _emettre_provisoire(d.roi);
        _emettre_detection(d);
    }
    _emettre_fin(*gardees);
    return true;
}

void AutoBalloonWorker::_run_zones() {
    constexpr int P = ZONE_CROP_PADDING_PX;
    // The readers load while the page is rendered and the zones are grouped.
    double a_lire = 0.0;
    for (const auto& z : zones) a_lire += (double(z.w) + 2 * P) * (double(z.h) + 2 * P);
    _backend->preparer_lecture(a_lire);
    const auto groupes = gd::group_touching_zones(zones);
    LectureDesZones lecture = _lecture_des_zones(groupes);
    const cv::Mat& page = lecture.page;
    const double facteur = lecture.facteur;
    // One threshold for every crop: a crop mostly blank or mostly ink binarises badly alone. A
    // page read by windows takes its threshold on the work image, the whole page at a coarser
    // resolution.
    const double page_threshold = _backend->page_binarization_threshold(page.empty() ? image : page);

    core::DetectionList all_detections;
    std::vector<double> surfaces;
    double total = 0.0;
    for (const auto& g : groupes) {
        double s = 0.0;
        for (const auto& z : g) s += double(z.w) * double(z.h);
        surfaces.push_back(s);
        total += s;
    }
    const double T = std::max(1.0, total);

    double cumul = 0.0;
    auto& av = oc::avancement();
    for (size_t k = 0; k < groupes.size(); ++k) {
        const auto& groupe = groupes[k];
        av.plage(cumul / T, (cumul + surfaces[k]) / T);
        cumul += surfaces[k];

        const auto fenetre = gd::_fenetre_du_groupe(groupe, P, image.size(), lecture.taille, facteur);
        if (!fenetre) continue;  // wholly off the page
        const int fx0 = fenetre->page[0], fy0 = fenetre->page[1], fx1 = fenetre->page[2], fy1 = fenetre->page[3];
        // The group's own copy: the whitening below never reaches the page or another group. A
        // window rendered alone is one already.
        cv::Mat crop;
        if (!lecture.crops.empty())
            crop = std::move(lecture.crops[k]);
        else if (fx1 > fx0 && fy1 > fy0)
            crop = page(cv::Range(fy0, fy1), cv::Range(fx0, fx1)).clone();

        if (oc::actif() && oc::chaine_rapide_active()) {
            const double aire = double(crop.rows) * double(crop.cols);
            av.prevoir_zone(aire / 1000000.0, /*premieres=*/aire > 1050000.0, oc::cascade_active());
        }

        // Only the padded zones are read: the rest of the group's box is painted white.
        if (!crop.empty()) {
            const cv::Mat garde = gd::_garde_du_groupe(groupe, P, *fenetre, facteur);
            if (cv::countNonZero(garde) < int(garde.total())) crop.setTo(cv::Scalar::all(255), garde == 0);
        }

        // Bound to this group's offsets and zones when made.
        const core::ocr_engine::SurDetection on_detection = [this, fx0, fy0, facteur,
                                                             rects = groupe](const core::DetectionItem& item) {
            const core::DetectionItem d = _ramener_detection(item, fx0, fy0, facteur);
            if (_detection_center_in_zones(d.roi, rects)) _emettre_detection(d);
        };
        const core::ocr_engine::SurProvisoire on_provisional = [this, fx0, fy0, facteur,
                                                                rects = groupe](const QRectF& roi) {
            const QRectF r = _ramener_roi(roi, fx0, fy0, facteur);
            if (_detection_center_in_zones(r, rects)) _emettre_provisoire(r);
        };
        core::ocr_engine::OptionsDetection options;
        options.classical_otsu_reference = page_threshold;
        options.apply_page_margin_filters = false;
        core::DetectionList zone_detections;
        try {
            zone_detections =
                _detecter_zone(*_backend, crop, page, fenetre->page, on_detection, on_provisional, options);
        } catch (...) {
            // What the group reported live stays reported; it adds nothing to the final list.
            zone_detections.clear();
        }
        for (const core::DetectionItem& item : zone_detections) {
            core::DetectionItem d = _ramener_detection(item, fx0, fy0, facteur);
            if (_detection_center_in_zones(d.roi, groupe)) all_detections.push_back(std::move(d));
        }
    }
    _emettre_fin(_arbitrate_ambiguous(all_detections));
}

void AutoBalloonWorker::_run_full_page() {
    // The readers load while the page is rendered and its work zone found.
    _backend->preparer_lecture(double(image.total()));
    if (oc::actif() && oc::chaine_rapide_active()) {
        std::optional<core::DetectionList> lues;
        try {
            lues = _run_un_clic();
        } catch (const ZoneDeTravailIntrouvable&) {
            core::log_error(lc(), QStringLiteral("zone de travail introuvable, repli sur le moteur historique"));
        } catch (...) {
            core::log_error_with_stack(
                lc(), QStringLiteral("bullage en un clic indisponible, repli sur le moteur historique"));
        }
        if (lues) {
            _emettre_fin(_arbitrate_ambiguous(*lues));
            return;
        }
    }
    core::DetectionList lues;
    try {
        lues = _backend->detect_dimensions(
            image, [this](const core::DetectionItem& item) { _emettre_detection(item); },
            [this](const QRectF& roi) { _emettre_provisoire(roi); }, {});
    } catch (...) {
        // What the engine reported live stays reported; its final list is lost with it.
        lues.clear();
    }
    _emettre_fin(_arbitrate_ambiguous(lues));
}

core::DetectionList AutoBalloonWorker::_run_un_clic() {
    auto lecture = _page_de_lecture();
    cv::Mat page = lecture.first;
    const double facteur = lecture.second;
    if (!page.empty() && page.channels() == 1) {
        cv::Mat rgb;
        cv::cvtColor(page, rgb, cv::COLOR_GRAY2RGB);
        page = rgb;
    }
    auto& av = oc::avancement();
    av.prevoir(QStringLiteral("preparation"),
               oc::Avancement::U_PREPARATION_PAR_MPX * double(page.rows) * double(page.cols) / 1000000.0);
    av.entrer(QStringLiteral("preparation"));
    const core::zone_auto::Preparation prep = _backend->preparer(page, /*peindre=*/true);
    const int x0 = prep.zone[0], y0 = prep.zone[1], x1 = prep.zone[2], y1 = prep.zone[3];
    if (x1 - x0 < core::zone_auto::ZONE_MIN_PX || y1 - y0 < core::zone_auto::ZONE_MIN_PX)
        throw ZoneDeTravailIntrouvable(QStringLiteral("zone de %1 x %2 px").arg(x1 - x0).arg(y1 - y0).toStdString());
    if (prep.prete.size() != page.size() || x0 < 0 || y0 < 0 || x1 > page.cols || y1 > page.rows)
        throw std::runtime_error("zone de travail hors de la page preparee");
    av.prevoir_zone(double(x1 - x0) * double(y1 - y0) / 1000000.0, /*premieres=*/true, oc::cascade_active());

    const cv::Mat crop = prep.prete(cv::Range(y0, y1), cv::Range(x0, x1));
    const core::zone_auto::Fragments fragments(page);
    const auto dans_la_page = [x0, y0](const QRectF& roi) { return gd::_rect_page(roi, x0, y0); };
    const auto on_detection = [&](const core::DetectionItem& item) {
        if (fragments.est_fragment(dans_la_page(item.roi))) return;
        _emettre_detection(_ramener_detection(item, x0, y0, facteur));
    };
    const auto on_provisional = [this, x0, y0, facteur](const QRectF& roi) {
        _emettre_provisoire(_ramener_roi(roi, x0, y0, facteur));
    };
    const core::DetectionList items = _backend->lire_cotes(crop, prep.prete, {x0, y0, x1, y1}, on_detection,
                                                           on_provisional, /*page_entiere=*/true, std::nullopt);

    std::vector<std::pair<QString, core::zone_auto::RectPage>> lues;
    lues.reserve(size_t(items.size()));
    for (const auto& item : items) lues.emplace_back(item.texte, dans_la_page(item.roi));
    std::set<core::zone_auto::RectPage> gardees;
    for (const auto& [texte, rect] : core::zone_auto::finir(page, lues, fragments)) gardees.insert(rect);

    core::DetectionList out;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (gardees.count(lues[size_t(i)].second)) out.push_back(_ramener_detection(items[i], x0, y0, facteur));
    return out;
}

namespace {

// How much finer than the work image a render of `fine` pixels is: none when it is not finer, or
// not in the work image's proportions (within 1 % of a row).
std::optional<double> facteur_du_rendu(cv::Size fine, cv::Size travail) {
    if (travail.width <= 0 || travail.height <= 0) throw std::invalid_argument("image de travail vide");
    const double facteur = double(fine.width) / double(travail.width);
    if (facteur <= 1.0) return std::nullopt;
    const double ratio_lignes = double(fine.height) / double(travail.height);
    if (std::abs(ratio_lignes - facteur) > 0.01 * facteur) return std::nullopt;
    return facteur;
}

}  // namespace

std::pair<cv::Mat, double> AutoBalloonWorker::_page_de_lecture() {
    if (!pdf_path) return {image, 1.0};
    try {
        const double dpi = _backend->dpi_lecture(*pdf_path, page_index);
        if (dpi <= core::pdf_loader::PDF_RENDER_DPI) return {image, 1.0};
        cv::Mat fine = _backend->rendu_lecture(*pdf_path, page_index, dpi);
        const auto facteur = facteur_du_rendu(fine.size(), image.size());
        if (!facteur) return {image, 1.0};
        return {fine, *facteur};
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("rendu fin indisponible, lecture au rendu de travail"));
        return {image, 1.0};
    }
}

AutoBalloonWorker::LectureDesZones AutoBalloonWorker::_lecture_des_zones(
    const std::vector<std::vector<models::RoiPixels>>& groupes) {
    LectureDesZones l;
    const auto page_entiere = [&](std::pair<cv::Mat, double> lue) {
        l.page = std::move(lue.first);
        l.taille = l.page.size();
        l.facteur = lue.second;
        l.crops.clear();
        return std::move(l);
    };
    if (!pdf_path) return page_entiere({image, 1.0});
    try {
        const double dpi = _backend->dpi_lecture(*pdf_path, page_index);
        if (dpi <= core::pdf_loader::PDF_RENDER_DPI) return page_entiere({image, 1.0});
        // Only the groups' windows of a large page are rendered, the document opened once.
        std::unique_ptr<core::pdf_loader::RenduParFenetres> rendu;
        try {
            rendu = _backend->rendu_par_fenetres(*pdf_path, page_index, dpi);
        } catch (...) {
            // Rendered whole below, which reports what fails.
            rendu.reset();
        }
        if (!rendu) {
            cv::Mat fine = _backend->rendu_lecture(*pdf_path, page_index, dpi);
            const auto facteur = facteur_du_rendu(fine.size(), image.size());
            return facteur ? page_entiere({std::move(fine), *facteur}) : page_entiere({image, 1.0});
        }
        const cv::Size taille(rendu->taille().width(), rendu->taille().height());
        const auto facteur = facteur_du_rendu(taille, image.size());
        if (!facteur) return page_entiere({image, 1.0});
        for (const auto& groupe : groupes) {
            const auto f = gd::_fenetre_du_groupe(groupe, ZONE_CROP_PADDING_PX, image.size(), taille, *facteur);
            const bool vide = !f || f->page[2] <= f->page[0] || f->page[3] <= f->page[1];
            l.crops.push_back(vide ? cv::Mat()
                                   : rendu->fenetre(cv::Rect(f->page[0], f->page[1], f->page[2] - f->page[0],
                                                             f->page[3] - f->page[1])));
        }
        l.taille = taille;
        l.facteur = *facteur;
        return l;
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("rendu fin indisponible, lecture au rendu de travail"));
        return page_entiere({image, 1.0});
    }
}

core::DetectionList AutoBalloonWorker::_arbitrate_ambiguous(const core::DetectionList& detections) {
    if (detections.isEmpty()) return detections;
    core::DetectionList corrected;
    std::vector<core::PlausibilityCorrection> corrections;
    try {
        cv::Mat gray;
        if (image.channels() == 1)
            gray = image;
        else
            cv::cvtColor(image, gray, cv::COLOR_RGB2GRAY);
        std::vector<core::plausibility::Lecture> lectures;
        lectures.reserve(size_t(detections.size()));
        for (const auto& d : detections) lectures.push_back({d.roi, d.texte, d.angle_deg});
        const auto verdicts = _backend->arbitrate_detections(gray, lectures);
        if (verdicts.empty()) return detections;
        corrected = detections;
        // Every verdict is checked before any correction goes out, so that the corrections sent
        // and the final list never disagree.
        for (const auto& [position, verdict] : verdicts) {
            if (!verdict.corrected) continue;
            if (position < 0 || position >= corrected.size()) throw std::out_of_range("verdict hors de la liste");
            const core::DetectionItem item = corrected[position];
            corrected[position] = oc::contexte::garder_attributs(item, item.roi, verdict.preferred, item.confiance,
                                                                 item.angle_deg, item.fragment_boxes);
            corrections.push_back({item.roi, verdict.preferred});
        }
    } catch (...) {
        // An arbitration that fails leaves the readings as they were read.
        return detections;
    }
    try {
        for (const auto& c : corrections) Q_EMIT signals->plausibility_corrected(c);
    } catch (...) {
        // The verdicts hold whatever became of their announcement: the list keeps them.
        core::log_error_with_stack(lc(), QStringLiteral("corrections de lecture non transmises"));
    }
    return corrected;
}

}  // namespace controllers
