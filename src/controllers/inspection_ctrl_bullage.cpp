// Automatic ballooning from the controller: a run's launch with its stamps, its deferral behind
// stale runs and its cancellation; the queue its events wait in, drained in passes of bounded
// length; the merge of each reading into the active page; the end of a run.
#include "controllers/auto_balloon_worker.h"
#include "controllers/bullage_processus.h"
#include "controllers/commands.h"
#include "controllers/inspection_ctrl.h"
#include "core/dimensions/parser.h"
#include "core/drawing/bubble_ordering.h"
#include "core/drawing/pdf_loader.h"
#include "core/errors.h"
#include "core/numeric.h"
#include "core/reading/detection_conflict.h"
#include "views/canvas_view.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace controllers {
namespace {

namespace dc = core::detection_conflict;

// A worker's signal reaches the controller through a lambda: nothing may leave it.
template <typename F>
void garde(const char* echec, F&& etape) noexcept {
    try {
        etape();
    } catch (...) {
        core::log_error_with_stack(lc_ctrl(), QString::fromLatin1(echec));
    }
}

void retirer_premier(std::vector<int>& ids, int id) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    if (it != ids.end()) ids.erase(it);
}

std::unordered_map<int, models::BubblePtr> par_id(const models::BubbleList& bulles) {
    std::unordered_map<int, models::BubblePtr> out;
    out.reserve(bulles.size());
    // A later bubble with the same id replaces an earlier one.
    for (const auto& b : bulles) out[b->id] = b;
    return out;
}

// Whether a final reading's rectangle confirms a bubble of the run: their intersection covers
// more than the duplicate ratio of the smaller area. In reals: sums and products of page
// coordinates must not overflow.
bool confirme(const models::RoiPixels& b, const models::RoiPixels& r) {
    const double ix =
        std::max(0.0, std::min(double(b.x) + b.w, double(r.x) + r.w) - std::max(double(b.x), double(r.x)));
    const double iy =
        std::max(0.0, std::min(double(b.y) + b.h, double(r.y) + r.h) - std::max(double(b.y), double(r.y)));
    const double plus_petite = std::min(double(b.w) * b.h, double(r.w) * r.h);
    return ix * iy > dc::OVERLAP_DUPLICATE_RATIO * plus_petite;
}

}  // namespace

// ---- launch, deferral, cancellation ------------------------------------------------------------

void InspectionController::_marquer_worker(AutoBalloonWorker& worker, int generation, int page_index) {
    worker.generation = generation;
    worker.page_bullage = page_index;
}

bool InspectionController::_worker_a_jour(const AutoBalloonWorker& worker) const {
    if (worker.annule) return false;
    if (worker.generation && *worker.generation != _generation_plan) return false;
    return !worker.page_bullage || *worker.page_bullage == project->active_page_index;
}

std::vector<std::shared_ptr<AutoBalloonWorker>> InspectionController::_workers_bullage() const {
    std::vector<std::shared_ptr<AutoBalloonWorker>> out;
    for (const auto& w : _active_workers)
        if (auto b = std::dynamic_pointer_cast<AutoBalloonWorker>(w)) out.push_back(std::move(b));
    return out;
}

void InspectionController::_vider_nouvelles_bulles() {
    _auto_balloon_new_ids.clear();
    _generation_nouvelles_bulles = _generation_plan;
}

void InspectionController::start_auto_balloon(bool page_entiere) {
    const cv::Mat image = canvas->get_image_array();
    if (image.empty()) return;
    _auto_balloon_cluster_distance = AUTO_BALLOON_CLUSTER_DISTANCE_RATIO *
                                     std::sqrt(double(image.rows) * image.rows + double(image.cols) * image.cols);
    const int page = project->active_page_index;
    std::vector<models::RoiPixels> zones;
    if (!page_entiere)
        if (const auto* z = project->zones_travail.get(page)) zones = *z;
    const QString chemin = chemin_plan();
    const std::optional<QString> pdf = core::pdf_loader::is_pdf(chemin) ? std::optional<QString>(chemin) : std::nullopt;

    const auto en_vol = _workers_bullage();
    // A run of this page and plan is going: its bubbles, and so its end and its cancel, stay its own.
    if (std::any_of(en_vol.begin(), en_vol.end(), [this](const auto& w) { return _worker_a_jour(*w); })) return;
    _vider_nouvelles_bulles();
    if (!en_vol.empty()) {
        // The request waits for the stale runs to end (see _lancer_bullage_en_attente).
        _bullage_en_attente = true;
        Q_EMIT auto_balloon_started();
        return;
    }

    auto worker = std::make_shared<AutoBalloonWorker>(image, zones, pdf, page);
    _marquer_worker(*worker, _generation_plan, page);
    // The handlers hold the worker weakly: a connection on its own holder must not keep it.
    const std::weak_ptr<AutoBalloonWorker> faible = worker;
    const AutoBalloonWorkerSignals* s = worker->signals.get();
    connect(s, &AutoBalloonWorkerSignals::provisional_found, this, [this, faible](const QRectF& roi) {
        garde("indicateur de lecture impossible a afficher", [&] { _sur_candidat_bullage(faible, roi); });
    });
    connect(s, &AutoBalloonWorkerSignals::detection_found, this, [this, faible](const core::FoundDetection& d) {
        garde("detection de bullage perdue", [&] { _sur_detection_bullage(faible, d); });
    });
    connect(s, &AutoBalloonWorkerSignals::plausibility_corrected, this,
            [this, faible](const core::PlausibilityCorrection& c) {
                garde("correction de bullage perdue", [&] { _sur_correction_bullage(faible, c); });
            });
    connect(s, &AutoBalloonWorkerSignals::finished, this, [this, faible](const core::DetectionList& detections) {
        garde("fin de bullage perdue", [&] { _sur_fin_bullage(faible, detections); });
    });
    _lister_worker(worker);
    Q_EMIT auto_balloon_started();
    try {
        bullage_processus::lancer(worker, thread_pool);
    } catch (...) {
        // A run that never started would refuse every later start of this page.
        QObject::disconnect(s, nullptr, this, nullptr);
        _oublier_worker(worker.get());
        throw;
    }
}

void InspectionController::_lancer_bullage_en_attente() {
    if (!_bullage_en_attente || !_workers_bullage().empty()) return;
    _bullage_en_attente = false;
    start_auto_balloon();
}

void InspectionController::_terminer_bullage(const std::shared_ptr<AutoBalloonWorker>& worker,
                                             const core::DetectionList& detections) {
    _oublier_worker(worker.get());
    if (worker->annule) {
        _lancer_bullage_en_attente();
        return;
    }
    try {
        if (_worker_a_jour(*worker)) {
            _on_auto_balloon_finished(detections);
        } else {
            // What the run merged while it was up to date stays.
            _vider_nouvelles_bulles();
            Q_EMIT auto_balloon_finished(0);
            Q_EMIT auto_balloon_interrupted();
        }
    } catch (...) {
        // A failed end must not strand the start that waits for it.
        _lancer_bullage_en_attente();
        throw;
    }
    _lancer_bullage_en_attente();
}

bool InspectionController::bullage_en_cours() const {
    if (_bullage_en_attente) return true;
    const auto workers = _workers_bullage();
    return std::any_of(workers.begin(), workers.end(), [](const auto& w) { return !w->annule; });
}

void InspectionController::annuler_bullage() {
    std::vector<std::shared_ptr<AutoBalloonWorker>> vivants;
    for (auto& w : _workers_bullage())
        if (!w->annule) vivants.push_back(std::move(w));
    const bool differe = std::exchange(_bullage_en_attente, false);
    if (vivants.empty() && !differe) return;
    for (const auto& w : vivants) {
        w->annule = true;
        // Stopped in the child: no event of it will come, its end included.
        if (bullage_processus::annuler(w)) _oublier_worker(w.get());
    }
    // Their readings go; their end events stay, so that a pool run still leaves the list.
    const auto annule = [&vivants](const EvenementBullage& e) {
        if (std::holds_alternative<FinBullage>(e)) return false;
        const AutoBalloonWorker* w = worker_de(e).get();
        return std::any_of(vivants.begin(), vivants.end(), [w](const auto& v) { return v.get() == w; });
    };
    _file_bullage.erase(std::remove_if(_file_bullage.begin(), _file_bullage.end(), annule), _file_bullage.end());

    if (!vivants.empty() && !_auto_balloon_new_ids.empty()) {
        // Ids start again in another project: those of a run under an earlier plan name nothing here.
        std::vector<int> ids;
        if (_generation_nouvelles_bulles == _generation_plan)
            for (int id : _auto_balloon_new_ids)
                if (_bulle_active(id)) ids.push_back(id);
        _vider_nouvelles_bulles();
        if (!ids.empty()) {
            undo_stack->beginMacro(QStringLiteral("bullage annule"));
            // The macro is closed whatever happens: an open one would swallow every later edit.
            const auto fermer = qScopeGuard([this] { undo_stack->endMacro(); });
            for (int id : ids) delete_bubble(id);
        }
    }
    Q_EMIT auto_balloon_cancelled();
}

// ---- the event queue ---------------------------------------------------------------------------

void InspectionController::_sur_candidat_bullage(const std::weak_ptr<AutoBalloonWorker>& worker, const QRectF& roi) {
    const auto w = worker.lock();
    if (!w || !_worker_a_jour(*w)) return;
    if (const auto r = core::truncate_roi(roi)) _on_auto_balloon_provisional_found(*r);
}

void InspectionController::_sur_detection_bullage(const std::weak_ptr<AutoBalloonWorker>& worker,
                                                  const core::FoundDetection& item) {
    // A worker already gone was forgotten by a cancel in the child: nothing waits for it.
    if (auto w = worker.lock()) _mettre_en_file(DetectionBullage{std::move(w), item});
}

void InspectionController::_sur_correction_bullage(const std::weak_ptr<AutoBalloonWorker>& worker,
                                                   const core::PlausibilityCorrection& correction) {
    if (auto w = worker.lock()) _mettre_en_file(CorrectionBullage{std::move(w), correction});
}

void InspectionController::_sur_fin_bullage(const std::weak_ptr<AutoBalloonWorker>& worker,
                                            const core::DetectionList& detections) {
    if (auto w = worker.lock()) _mettre_en_file(FinBullage{std::move(w), detections});
}

void InspectionController::_mettre_en_file(EvenementBullage evenement) {
    _file_bullage.push_back(std::move(evenement));
    if (!_horloge_file->isActive()) _horloge_file->start();
}

void InspectionController::_traiter_file_bullage() {
    QElapsedTimer debut;
    debut.start();
    const auto budget_ns = qint64(BUDGET_TOUR_FILE_S * 1e9);
    while (!_file_bullage.empty()) {
        const EvenementBullage evenement = std::move(_file_bullage.front());
        _file_bullage.pop_front();
        try {
            _traiter_evenement(evenement);
        } catch (...) {
            // One bad event must not strand the others, the end of its run among them.
            core::log_error_with_stack(lc_ctrl(), QStringLiteral("evenement de bullage non traite"));
        }
        // Only a detection ends a pass: corrections and ends are cheap.
        if (std::holds_alternative<DetectionBullage>(evenement) && debut.nsecsElapsed() > budget_ns) break;
    }
    if (!_file_bullage.empty()) _horloge_file->start();
}

void InspectionController::_traiter_evenement(const EvenementBullage& evenement) {
    if (!worker_de(evenement)) return;
    if (const auto* d = std::get_if<DetectionBullage>(&evenement)) {
        if (_worker_a_jour(*d->worker)) _on_auto_balloon_detection_found(d->detection);
    } else if (const auto* c = std::get_if<CorrectionBullage>(&evenement)) {
        if (_worker_a_jour(*c->worker)) _on_plausibility_corrected(c->correction);
    } else if (const auto* f = std::get_if<FinBullage>(&evenement)) {
        _terminer_bullage(f->worker, f->detections);
    }
}

void InspectionController::_on_auto_balloon_provisional_found(const models::RoiPixels& roi) {
    canvas->show_scan_indicator(roi);
}

// ---- merging a reading into the page -----------------------------------------------------------

std::vector<InspectionController::Recouvrement> InspectionController::_find_overlapping_bubbles(
    const QRectF& roi) const {
    const double x = roi.x(), y = roi.y(), w = roi.width(), h = roi.height();
    const double aire = std::max(w, 0.0) * std::max(h, 0.0);
    std::vector<Recouvrement> out;
    for (const auto& b : project->active_bubbles()) {
        const double bx = b->roi.x, by = b->roi.y, bw = b->roi.w, bh = b->roi.h;
        const double inter_w = std::min(x + w, bx + bw) - std::max(x, bx);
        const double inter_h = std::min(y + h, by + bh) - std::max(y, by);
        // Rectangles that only share an edge do not overlap; written so that NaN overlaps nothing.
        if (!(inter_w > 0) || !(inter_h > 0)) continue;
        const double plus_petite = std::min(aire, std::max(bw, 0.0) * std::max(bh, 0.0));
        if (!(plus_petite > 0)) continue;
        out.emplace_back(b, inter_w * inter_h / plus_petite);
    }
    return out;
}

bool InspectionController::_roi_overlaps_existing(const QRectF& roi) const {
    const auto recouvrements = _find_overlapping_bubbles(roi);
    return std::any_of(recouvrements.begin(), recouvrements.end(),
                       [](const Recouvrement& r) { return r.second > dc::OVERLAP_DUPLICATE_RATIO; });
}

models::BubblePtr InspectionController::_bubble_covering(const QRectF& roi) const {
    models::BubblePtr best;
    double best_ratio = 0.0;
    for (const auto& [bubble, ratio] : _find_overlapping_bubbles(roi)) {
        if (ratio > best_ratio) {
            best = bubble;
            best_ratio = ratio;
        }
    }
    return best_ratio > dc::OVERLAP_DUPLICATE_RATIO ? best : nullptr;
}

void InspectionController::_on_auto_balloon_detection_found(const core::FoundDetection& detection) {
    const cv::Mat image = canvas->get_image_array();
    // Checked before anything changes: a bubble's roi comes only from a rectangle with a pixel of the page.
    const std::optional<models::RoiPixels> roi = core::truncate_roi(detection.roi);
    if (!roi) throw std::invalid_argument("rectangle de detection non fini ou hors limites");
    if (roi->w <= 0 || roi->h <= 0) throw std::invalid_argument("rectangle de detection sans aire");
    if (!image.empty() && !detection.roi.intersects(QRectF(0, 0, image.cols, image.rows)))
        throw std::invalid_argument("rectangle de detection hors de la page");

    const models::CoteType new_type = core::parser::parse_cote(detection.texte, /*allow_bare_number=*/true).type_cote;
    models::BubblePtr cible;
    std::vector<models::BubblePtr> fusionnees;
    bool conflit = false;
    for (const auto& [bubble, ratio] : _find_overlapping_bubbles(detection.roi)) {
        const models::CoteType existant = core::parser::parse_cote(bubble->libelle).type_cote;
        const bool upgrade = dc::substring_upgrade(bubble->libelle, detection.texte);
        const dc::Decision decision = dc::resolve_detection_conflict(existant, new_type, ratio, upgrade,
                                                                     {.has_replacement_target = bool(cible),
                                                                      .source_vectoriel = detection.confiance >= 1.0,
                                                                      .existing_confiance = bubble->ocr_confiance,
                                                                      .new_confiance = detection.confiance});
        if (decision == dc::Decision::KEEP) continue;
        conflit = true;
        if (decision == dc::Decision::REPLACE)
            cible = bubble;
        else if (decision == dc::Decision::MERGE)
            fusionnees.push_back(bubble);
    }
    const QVector<QPolygonF>& fragments = detection.fragment_boxes;

    if (!conflit) {
        std::optional<core::Emprise> emprise = detection.emprise;
        if (!emprise && !image.empty())
            emprise =
                core::calculer_emprise(image, *roi, detection.angle_deg, fragments.isEmpty() ? nullptr : &fragments);
        const int id = _pousser_ajout(
            new AddBubbleCommand(this, *roi, detection.roi, models::CoteType::UNKNOWN, QStringLiteral("?"), emprise));
        // Listed at once: whatever fails next, the end of the run and a cancel still find it.
        _auto_balloon_new_ids.push_back(id);
        const models::BubblePtr bubble = _bulle_active(id);
        if (!bubble) throw std::logic_error("bulle ajoutee absente de la page active");
        _apply_ocr_result(*bubble, detection.texte, detection.confiance, true, detection.encadree);
        Q_EMIT bubble_added(id);
        if (!fragments.isEmpty()) canvas->refine_bubble_placement(id, fragments, detection.angle_deg, !emprise);
        return;
    }
    if (!cible) return;  // the page already has this reading, or a better one

    const int id = cible->id;
    cible->roi = *roi;
    // A reading of the former rectangle still running must not land over this one.
    ++_derniere_lecture[id];
    _apply_ocr_result(*cible, detection.texte, detection.confiance, true, detection.encadree);
    Q_EMIT bubble_updated(id);
    if (!fragments.isEmpty()) canvas->refine_bubble_placement(id, fragments, detection.angle_deg, !detection.emprise);
    if (detection.emprise) {
        canvas->definir_emprise(id, *detection.emprise);
        cible->emprise = detection.emprise->en_tuple();
    } else if (fragments.isEmpty()) {
        canvas->remesurer_emprise(id, cible->roi, detection.angle_deg);
    }
    for (const auto& piece : fusionnees) {
        const int piece_id = piece->id;
        delete_bubble(piece_id);
        retirer_premier(_auto_balloon_new_ids, piece_id);
    }
}

void InspectionController::_on_plausibility_corrected(const core::PlausibilityCorrection& correction) {
    const models::BubblePtr bubble = _bubble_covering(correction.roi);
    if (!bubble) return;
    // The bubble keeps its confidence; a corrected text is no boxed reading.
    _apply_ocr_result(*bubble, correction.texte, bubble->ocr_confiance, true);
    Q_EMIT bubble_updated(bubble->id);
}

// ---- the end of a run --------------------------------------------------------------------------

void InspectionController::_retirer_bulles_non_confirmees(const core::DetectionList& detections) {
    if (detections.isEmpty() || _auto_balloon_new_ids.empty()) return;
    std::vector<models::RoiPixels> rois;
    rois.reserve(size_t(detections.size()));
    // A final rectangle that is not finite confirms nothing.
    for (const auto& d : detections)
        if (const auto r = core::truncate_roi(d.roi)) rois.push_back(*r);
    if (rois.empty()) return;
    const auto bulles = par_id(project->active_bubbles());
    const std::vector<int> ids = _auto_balloon_new_ids;
    for (int id : ids) {
        const auto it = bulles.find(id);
        if (it == bulles.end()) continue;  // deleted or undone by the user: left to them
        const models::RoiPixels& b = it->second->roi;
        if (std::any_of(rois.begin(), rois.end(), [&b](const models::RoiPixels& r) { return confirme(b, r); }))
            continue;
        delete_bubble(id);
        retirer_premier(_auto_balloon_new_ids, id);
    }
}

void InspectionController::_on_auto_balloon_finished(const core::DetectionList& detections) {
    _retirer_bulles_non_confirmees(detections);
    const std::vector<int>& new_ids = _auto_balloon_new_ids;
    canvas->replacer_bulles(new_ids);
    if (new_ids.size() > 1) {
        const auto bulles = par_id(project->active_bubbles());
        std::vector<core::bubble_ordering::OrderingItem> items;
        items.reserve(new_ids.size());
        for (int id : new_ids)
            if (const auto it = bulles.find(id); it != bulles.end())
                items.emplace_back(id, _bubble_center(*it->second));
        const std::vector<int> ordre =
            core::bubble_ordering::order_by_view_cluster(items, _auto_balloon_cluster_distance);
        // Only a permutation of the new bubbles may reorder the page: anything else loses or doubles some.
        std::vector<int> attendus, recus = ordre;
        attendus.reserve(items.size());
        for (const auto& item : items) attendus.push_back(item.first);
        std::sort(attendus.begin(), attendus.end());
        std::sort(recus.begin(), recus.end());
        if (attendus != recus)
            throw std::logic_error("ordre des nouvelles bulles invalide: ce n'est pas une permutation");

        const std::unordered_set<int> nouvelles(ordre.begin(), ordre.end());
        models::BubbleList liste;
        liste.reserve(project->active_bubbles().size());
        for (const auto& b : project->active_bubbles())
            if (!nouvelles.count(b->id)) liste.push_back(b);
        for (int id : ordre) liste.push_back(bulles.at(id));
        project->bubbles() = std::move(liste);
        // The whole page in its new order: the canvas numbers first the ids it is given, and must
        // number as the project and the documents do.
        std::vector<int> page;
        page.reserve(project->active_bubbles().size());
        for (const auto& b : project->active_bubbles()) page.push_back(b->id);
        canvas->reorder_bubbles(page);
    }
    Q_EMIT auto_balloon_finished(int(new_ids.size()));
}

}  // namespace controllers
