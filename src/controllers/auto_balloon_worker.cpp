#include "controllers/auto_balloon_worker.h"

#include "core/errors.h"
#include "core/numeric.h"
#include "core/ocr_cotes.h"
#include "core/pdf_loader.h"
#include "core/vector_pdf_extractor.h"

#include <QLoggingCategory>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>

namespace controllers {
namespace {

Q_LOGGING_CATEGORY(lc, "controllers.auto_balloon_worker")

namespace oc = core::ocr_cotes;

// The one-click reading found no drawing zone worth reading on its page.
class ZoneDeTravailIntrouvable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rounded half to even; a value that cannot be rounded is the caller's error, as a real would be.
double arrondi(double v) {
    if (!std::isfinite(v)) throw std::invalid_argument("coordonnee non finie");
    return core::round_half_even(v);
}

int tronque(double v) {
    const auto t = core::checked_trunc(v);
    if (!t) throw std::invalid_argument("coordonnee non finie ou hors limites");
    return *t;
}

std::mutex& backend_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<AutoBalloonBackend>& backend_slot() {
    static std::shared_ptr<AutoBalloonBackend> b;
    return b;
}

}  // namespace

// ---- outside components --------------------------------------------------------------------

bool AutoBalloonBackend::is_vector_native_page(const QString& pdf_path, int page_index) {
    return core::vector_pdf_extractor::is_vector_native_page(pdf_path, page_index);
}

core::DetectionList AutoBalloonBackend::lire_cotes(const cv::Mat& crop, const cv::Mat& page,
                                                   const std::array<int, 4>& zone,
                                                   const core::ocr_engine::SurDetection& on_detection,
                                                   const core::ocr_engine::SurProvisoire& on_provisional,
                                                   bool page_entiere) {
    return oc::lire_cotes(crop, page, zone, on_detection, on_provisional, page_entiere);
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

double AutoBalloonBackend::dpi_lecture(const QString& pdf_path, int page_index) {
    return core::pdf_loader::dpi_lecture(pdf_path, page_index);
}

cv::Mat AutoBalloonBackend::rendu_lecture(const QString& pdf_path, int page_index, double dpi) {
    return core::pdf_loader::rendu_lecture(pdf_path, page_index, dpi);
}

core::zone_auto::Preparation AutoBalloonBackend::preparer(const cv::Mat& page) {
    return core::zone_auto::preparer(page);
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

std::shared_ptr<AutoBalloonBackend> auto_balloon_backend() {
    std::lock_guard lock(backend_mutex());
    if (!backend_slot()) backend_slot() = std::make_shared<AutoBalloonBackend>();
    return backend_slot();
}

void set_auto_balloon_backend(std::shared_ptr<AutoBalloonBackend> backend) {
    std::lock_guard lock(backend_mutex());
    backend_slot() = std::move(backend);
}

// ---- back-mapping and detection geometry ---------------------------------------------------

QRectF _offset_roi(const QRectF& roi, int dx, int dy) {
    return QRectF(roi.x() + dx, roi.y() + dy, roi.width(), roi.height());
}

QRectF _ramener_roi(const QRectF& roi, int dx, int dy, double facteur) {
    if (facteur == 1.0) return _offset_roi(roi, dx, dy);
    return QRectF(arrondi((roi.x() + dx) / facteur), arrondi((roi.y() + dy) / facteur),
                  std::max(1.0, arrondi(roi.width() / facteur)), std::max(1.0, arrondi(roi.height() / facteur)));
}

core::DetectionItem _offset_detection(const core::DetectionItem& item, int dx, int dy) {
    QVector<QPolygonF> boxes;
    boxes.reserve(item.fragment_boxes.size());
    for (const QPolygonF& b : item.fragment_boxes) boxes.push_back(b.translated(dx, dy));
    core::DetectionItem r = oc::contexte::garder_attributs(item, _offset_roi(item.roi, dx, dy), item.texte,
                                                           item.confiance, item.angle_deg, boxes);
    // A footprint the reader measured on the crop belongs where the reading now is.
    if (r.emprise) {
        r.emprise->cx += dx;
        r.emprise->cy += dy;
    }
    return r;
}

core::DetectionItem _ramener_detection(const core::DetectionItem& item, int dx, int dy, double facteur) {
    if (facteur == 1.0) return _offset_detection(item, dx, dy);
    const QRectF roi = _ramener_roi(item.roi, dx, dy, facteur);
    QVector<QPolygonF> boxes;
    boxes.reserve(item.fragment_boxes.size());
    for (const QPolygonF& b : item.fragment_boxes) {
        QPolygonF p;
        p.reserve(b.size());
        for (const QPointF& pt : b) p.push_back(QPointF((pt.x() + dx) / facteur, (pt.y() + dy) / facteur));
        boxes.push_back(p);
    }
    core::DetectionItem r =
        oc::contexte::garder_attributs(item, roi, item.texte, item.confiance, item.angle_deg, boxes);
    if (r.emprise) {
        r.emprise->cx = (r.emprise->cx + dx) / facteur;
        r.emprise->cy = (r.emprise->cy + dy) / facteur;
        r.emprise->largeur /= facteur;
        r.emprise->hauteur /= facteur;
    }
    return r;
}

bool _detection_center_in_rect(const QRectF& roi, const QRectF& rect) {
    const double cx = roi.x() + roi.width() / 2.0;
    const double cy = roi.y() + roi.height() / 2.0;
    return rect.x() <= cx && cx <= rect.x() + rect.width() && rect.y() <= cy && cy <= rect.y() + rect.height();
}

// ---- the worker ----------------------------------------------------------------------------

AutoBalloonWorker::AutoBalloonWorker(cv::Mat image_, std::vector<models::RoiPixels> zones_,
                                     std::optional<QString> pdf_path_, int page_index_)
    : image(std::move(image_)),
      zones(std::move(zones_)),
      pdf_path(std::move(pdf_path_)),
      page_index(page_index_),
      signals(new AutoBalloonWorkerSignals),
      _backend(auto_balloon_backend()) {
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
    if (pdf_path) {
        bool vectoriel = false;
        try {
            vectoriel = _backend->is_vector_native_page(*pdf_path, page_index);
        } catch (...) {
            // A page that cannot be asked is read as a raster page.
            vectoriel = false;
        }
        if (vectoriel) {
            _run_vector();
            return;
        }
    }
    if (zones.empty())
        _run_full_page();
    else
        _run_zones();
}

void AutoBalloonWorker::_run_vector() {
    throw std::logic_error("bullage des pages PDF vectorielles non disponible dans cette version");
}

void AutoBalloonWorker::_run_zones() {
    throw std::logic_error("bullage par zones de travail non disponible dans cette version");
}

void AutoBalloonWorker::_run_full_page() {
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
    const core::zone_auto::Preparation prep = _backend->preparer(page);
    const int x0 = prep.zone[0], y0 = prep.zone[1], x1 = prep.zone[2], y1 = prep.zone[3];
    if (x1 - x0 < core::zone_auto::ZONE_MIN_PX || y1 - y0 < core::zone_auto::ZONE_MIN_PX)
        throw ZoneDeTravailIntrouvable(QStringLiteral("zone de %1 x %2 px").arg(x1 - x0).arg(y1 - y0).toStdString());
    if (prep.prete.size() != page.size() || x0 < 0 || y0 < 0 || x1 > page.cols || y1 > page.rows)
        throw std::runtime_error("zone de travail hors de la page preparee");
    av.prevoir_zone(double(x1 - x0) * double(y1 - y0) / 1000000.0, /*premieres=*/true, oc::cascade_active());

    const cv::Mat crop = prep.prete(cv::Range(y0, y1), cv::Range(x0, x1));
    const core::zone_auto::Fragments fragments(page);
    const auto dans_la_page = [x0, y0](const QRectF& roi) -> core::zone_auto::RectPage {
        return {tronque(roi.x()) + x0, tronque(roi.y()) + y0, tronque(roi.width()), tronque(roi.height())};
    };
    const auto on_detection = [&](const core::DetectionItem& item) {
        if (fragments.est_fragment(dans_la_page(item.roi))) return;
        _emettre_detection(_ramener_detection(item, x0, y0, facteur));
    };
    const auto on_provisional = [this, x0, y0, facteur](const QRectF& roi) {
        _emettre_provisoire(_ramener_roi(roi, x0, y0, facteur));
    };
    const core::DetectionList items =
        _backend->lire_cotes(crop, prep.prete, {x0, y0, x1, y1}, on_detection, on_provisional, /*page_entiere=*/true);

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

std::pair<cv::Mat, double> AutoBalloonWorker::_page_de_lecture() {
    if (!pdf_path) return {image, 1.0};
    try {
        const double dpi = _backend->dpi_lecture(*pdf_path, page_index);
        if (dpi <= core::pdf_loader::PDF_RENDER_DPI) return {image, 1.0};
        cv::Mat fine = _backend->rendu_lecture(*pdf_path, page_index, dpi);
        if (image.cols <= 0 || image.rows <= 0) throw std::invalid_argument("image de travail vide");
        const double facteur = double(fine.cols) / double(image.cols);
        if (facteur <= 1.0) return {image, 1.0};
        const double ratio_lignes = double(fine.rows) / double(image.rows);
        if (std::abs(ratio_lignes - facteur) > 0.01 * facteur) return {image, 1.0};
        return {fine, facteur};
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("rendu fin indisponible, lecture au rendu de travail"));
        return {image, 1.0};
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
    for (const auto& c : corrections) Q_EMIT signals->plausibility_corrected(c);
    return corrected;
}

}  // namespace controllers
