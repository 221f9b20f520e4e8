#pragma once
// What the automatic-ballooning tests share: the controller's ballooning internals, a page with
// bubbles placed by hand, readings as the engine reports them, and a pool that runs nothing until
// the test says so.
#include "controleur.h"
#include "controllers/auto_balloon_worker.h"
#include "controllers/inspection_ctrl.h"

#include <QTimer>
#include <QUndoStack>

#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

struct OrchestrationTag;
template <>
struct TestAccess<OrchestrationTag> {
    using C = controllers::InspectionController;
    static auto& workers(C& c) { return c._active_workers; }
    static auto& new_ids(C& c) { return c._auto_balloon_new_ids; }
    static auto& distance(C& c) { return c._auto_balloon_cluster_distance; }
    static bool en_attente(C& c) { return c._bullage_en_attente; }
    static auto& file(C& c) { return c._file_bullage; }
    static QTimer* horloge(C& c) { return c._horloge_file; }
    static int generation(C& c) { return c._generation_plan; }
    static void detection(C& c, const core::FoundDetection& d) { c._on_auto_balloon_detection_found(d); }
    static void correction(C& c, const core::PlausibilityCorrection& k) { c._on_plausibility_corrected(k); }
    static void fin_de_run(C& c, const core::DetectionList& l) { c._on_auto_balloon_finished(l); }
    static auto recouvrements(C& c, const QRectF& r) { return c._find_overlapping_bubbles(r); }
    static models::BubblePtr couvrante(C& c, const QRectF& r) { return c._bubble_covering(r); }
    static bool doublon(C& c, const QRectF& r) { return c._roi_overlaps_existing(r); }
    static void mettre_en_file(C& c, controllers::EvenementBullage e) { c._mettre_en_file(std::move(e)); }
    static void traiter(C& c) { c._traiter_file_bullage(); }
    static bool a_jour(C& c, const controllers::AutoBalloonWorker& w) { return c._worker_a_jour(w); }
    static void marquer(controllers::AutoBalloonWorker& w, int g, int p) { C::_marquer_worker(w, g, p); }
};
using Orch = TestAccess<OrchestrationTag>;

namespace orchestration {

// The ballooning workers the controller has in flight.
inline std::vector<std::shared_ptr<controllers::AutoBalloonWorker>> runs(controllers::InspectionController& c) {
    std::vector<std::shared_ptr<controllers::AutoBalloonWorker>> out;
    for (const auto& w : Orch::workers(c))
        if (auto b = std::dynamic_pointer_cast<controllers::AutoBalloonWorker>(w)) out.push_back(b);
    return out;
}

inline core::FoundDetection lecture(const QRectF& roi, const QString& texte, double confiance = 0.9) {
    core::FoundDetection d;
    d.roi = roi;
    d.texte = texte;
    d.confiance = confiance;
    return d;
}

// A white page on the canvas, with ink where `encre` says, and bubbles put on it by hand.
template <typename Canvas = RecordingCanvas>
struct Page : testsupport::Controleur<Canvas> {
    explicit Page(const std::vector<QRect>& encre = {}, int largeur = 1200, int hauteur = 900) {
        cv::Mat image(hauteur, largeur, CV_8UC3, cv::Scalar::all(255));
        for (const QRect& r : encre)
            cv::rectangle(image, cv::Rect(r.x(), r.y(), r.width(), r.height()), cv::Scalar::all(0), cv::FILLED);
        this->canvas.load_image_array(image);
        this->canvas.clear_calls();
    }
    int put(const models::RoiPixels& r, const QString& libelle, models::CoteType type = models::CoteType::LINEAR,
            double confiance = 0.9) {
        auto b = std::make_shared<models::BubbleAnnotation>(this->c.project->next_id(), r, libelle, type);
        b->ocr_confiance = confiance;
        this->c.project->bubbles().push_back(b);
        this->canvas.add_bubble_item(b->id, r.to_rectf(), b->statut, false, std::nullopt);
        this->canvas.clear_calls();
        return b->id;
    }
    models::BubblePtr bulle(int id) {
        for (const auto& b : this->c.project->bubbles())
            if (b->id == id) return b;
        return nullptr;
    }
    std::vector<int> ids() {
        std::vector<int> out;
        for (const auto& b : this->c.project->bubbles()) out.push_back(b->id);
        return out;
    }
    QStringList libelles() {
        QStringList out;
        for (const auto& b : this->c.project->bubbles()) out << b->libelle;
        return out;
    }
};

}  // namespace orchestration
