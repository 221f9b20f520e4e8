// The user's bubble gestures on the active page: page switch, drawn bubbles and notes, reading a
// bare rectangle, deletions, re-reads, and moves within a page's order.
#include "controllers/commands.h"
#include "controllers/inspection_ctrl_p.h"
#include "core/drawing/pdf_loader.h"
#include "core/errors.h"
#include "core/numeric.h"
#include "views/canvas_view.h"

#include <QUndoStack>

#include <algorithm>

namespace controllers {

void InspectionController::switch_page(int page_index) {
    if (page_index == project->active_page_index) return;
    cv::Mat array = core::pdf_loader::load_source_array(chemin_plan(), page_index);
    const int precedente = project->active_page_index;
    project->active_page_index = page_index;
    try {
        _rebuild_canvas_from_project(array);
    } catch (...) {
        // Bubbles drawn next would land in the list of a page the canvas does not show: the former
        // page comes back, on the canvas too when it can still be shown.
        project->active_page_index = precedente;
        try {
            _rebuild_canvas_from_project();
        } catch (...) {
        }
        throw;
    }
}

bool InspectionController::_is_large_text_roi(const models::RoiPixels& roi) {
    return roi.w >= LARGE_ROI_NOTE_MIN_WIDTH_PX && roi.h >= LARGE_ROI_NOTE_MIN_HEIGHT_PX;
}

int InspectionController::_pousser_ajout(AddBubbleCommand* command) {
    undo_stack->push(command);
    // The stack deletes a command that turned obsolete in its first redo. One it kept is the last
    // command pushed: the top of the stack, or, while a macro is open, the last child of that
    // macro (itself the last child of the macros around it). Only then may it be read.
    const QUndoCommand* dernier = undo_stack->count() > 0 ? undo_stack->command(undo_stack->count() - 1) : nullptr;
    while (dernier && dernier != command && dernier->childCount() > 0)
        dernier = dernier->child(dernier->childCount() - 1);
    if (dernier != command || !command->bubble_id) throw std::runtime_error("creation de la bulle impossible");
    return *command->bubble_id;
}

std::optional<int> InspectionController::add_bubble_from_roi(const QRectF& roi_scene) {
    const auto roi = _scene_rect_to_pixel_roi(roi_scene);
    if (!roi) return std::nullopt;
    const bool note = _is_large_text_roi(*roi);
    auto* command =
        new AddBubbleCommand(this, *roi, roi_scene, note ? models::CoteType::NOTE : models::CoteType::UNKNOWN);
    const int id = _pousser_ajout(command);
    Q_EMIT bubble_added(id);
    if (note)
        _start_note_ocr(id, *roi);
    else
        _start_ocr(id, *roi);
    return id;
}

std::optional<int> InspectionController::add_note_bubble(const QRectF& roi_scene, const QString& texte) {
    const auto roi = _scene_rect_to_pixel_roi(roi_scene);
    if (!roi) return std::nullopt;
    auto* command = new AddBubbleCommand(this, *roi, roi_scene, models::CoteType::NOTE, texte);
    const int id = _pousser_ajout(command);
    Q_EMIT bubble_added(id);
    _reorder_all_bubbles();
    return id;
}

void InspectionController::start_note_roi_ocr(const QRectF& roi_scene) {
    const auto roi = _scene_rect_to_pixel_roi(roi_scene);
    const cv::Mat image = canvas->get_image_array();
    if (!roi || image.empty()) {
        Q_EMIT note_roi_ocr_ready(QVariant(roi_scene), QString(), 0.0);
        return;
    }
    const cv::Rect clipped = cv::Rect(roi->x, roi->y, roi->w, roi->h) & cv::Rect(0, 0, image.cols, image.rows);
    // A bare rectangle's reading answers whatever happened meanwhile: it lands on no bubble.
    _lancer_worker(
        std::make_shared<OcrWorker>(-1, clipped.empty() ? cv::Mat() : image(clipped).clone(), std::nullopt, true),
        &OcrWorkerSignals::finished, Garde{.meme_projet = false}, "lecture du rectangle impossible a transmettre",
        [this, roi_scene](const Lecture& lecture) {
            Q_EMIT note_roi_ocr_ready(QVariant(roi_scene), lecture.texte, lecture.confiance);
        });
}

void InspectionController::delete_bubble(int bubble_id) {
    const models::BubblePtr bubble = _bulle_active(bubble_id);
    if (!bubble) return;
    undo_stack->push(new DeleteBubbleCommand(this, *bubble));
    Q_EMIT bubble_removed(bubble_id);
}

void InspectionController::delete_bubbles_in_zone(const QRectF& roi_scene) {
    const auto zone = _scene_rect_to_pixel_roi(roi_scene);
    if (!zone) return;
    std::vector<int> ids;
    for (const auto& b : project->active_bubbles()) {
        const QPointF c = _bubble_center(*b);
        if (zone->x <= c.x() && c.x() <= zone->x + zone->w && zone->y <= c.y() && c.y() <= zone->y + zone->h)
            ids.push_back(b->id);
    }
    for (int id : ids) delete_bubble(id);
}

void InspectionController::relire_zone(int bubble_id, const core::Emprise& emprise) {
    const models::BubblePtr bubble = _bulle_active(bubble_id);
    const cv::Mat image = canvas->get_image_array();
    if (!bubble || image.empty()) return;
    const QRectF box = emprise.boite();
    const auto x = core::checked_trunc(box.x()), y = core::checked_trunc(box.y());
    const auto w = core::checked_trunc(box.width()), h = core::checked_trunc(box.height());
    if (!x || !y || !w || !h) throw std::invalid_argument("emprise hors limites");
    bubble->emprise = emprise.en_tuple();
    canvas->definir_emprise(bubble_id, emprise);
    bubble->roi = models::RoiPixels{*x, *y, std::max(1, *w), std::max(1, *h)};
    Q_EMIT ocr_started(bubble_id);
    // A reading of this bubble still running is superseded: its rectangle is no longer this one.
    ++_derniere_lecture[bubble_id];
    _lancer_worker(std::make_shared<ZoneWorker>(bubble_id, image, emprise), &ZoneWorkerSignals::finished,
                   Garde{.lecture_de = bubble_id}, "relecture de la zone impossible a appliquer",
                   [this](const Lecture& lecture) { _appliquer_lecture(lecture); });
}

void InspectionController::reocr_bubble(int bubble_id, std::optional<double> forced_angle_deg) {
    const models::BubblePtr bubble = _bulle_active(bubble_id);
    if (!bubble) return;
    _start_ocr(bubble_id, bubble->roi, forced_angle_deg);
}

// ---- in-page order moves -----------------------------------------------------------------

std::optional<std::pair<int, int>> InspectionController::_trouver(int bubble_id) const {
    for (const auto& [page, list] : project->pages)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->id == bubble_id) return std::make_pair(page, int(i));
    return std::nullopt;
}

std::optional<int> InspectionController::page_index_for_bubble(int bubble_id) const {
    const auto found = _trouver(bubble_id);
    return found ? std::optional<int>(found->first) : std::nullopt;
}

void InspectionController::_ordre_change(int page) {
    if (page != project->active_page_index) return;
    std::vector<int> ids;
    for (const auto& b : project->pages[page]) ids.push_back(b->id);
    canvas->reorder_bubbles(ids);
}

bool InspectionController::move_bubble(int bubble_id, int delta) {
    const auto found = _trouver(bubble_id);
    if (!found) return false;
    auto& list = project->pages[found->first];
    const long long target = (long long)found->second + delta;
    if (target < 0 || target >= (long long)list.size()) return false;
    std::swap(list[found->second], list[std::size_t(target)]);
    _ordre_change(found->first);
    return true;
}

bool InspectionController::move_bubble_to(int bubble_id, int target_position) {
    const auto found = _trouver(bubble_id);
    if (!found) return false;
    auto& list = project->pages[found->first];
    const int target = std::max(0, std::min(target_position, int(list.size()) - 1));
    if (target == found->second) return false;
    models::BubblePtr b = list[found->second];
    list.erase(list.begin() + found->second);
    list.insert(list.begin() + target, b);
    _ordre_change(found->first);
    return true;
}

bool InspectionController::_deplacer_vers(int page, int position, int destination) {
    if (destination == position || destination == position + 1) return false;
    auto& list = project->pages[page];
    models::BubblePtr b = list[position];
    list.erase(list.begin() + position);
    if (destination > position) --destination;
    list.insert(list.begin() + destination, b);
    _ordre_change(page);
    return true;
}

bool InspectionController::move_bubble_before(int bubble_id, std::optional<int> cible_id) {
    const auto found = _trouver(bubble_id);
    if (!found) return false;
    const auto& list = project->pages[found->first];
    int destination = int(list.size());
    if (cible_id) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& b) { return b->id == *cible_id; });
        if (it == list.end()) return false;
        destination = int(it - list.begin());
    }
    return _deplacer_vers(found->first, found->second, destination);
}

bool InspectionController::move_bubble_after(int bubble_id, std::optional<int> cible_id) {
    const auto found = _trouver(bubble_id);
    if (!found) return false;
    const auto& list = project->pages[found->first];
    int destination = 0;
    if (cible_id) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& b) { return b->id == *cible_id; });
        if (it == list.end()) return false;
        destination = int(it - list.begin()) + 1;
    }
    return _deplacer_vers(found->first, found->second, destination);
}

}  // namespace controllers
