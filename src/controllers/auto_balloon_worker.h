#pragma once
// The automatic ballooning engine: reads every dimension of one page, or of its work zones, in
// the background and reports what it finds through its signal holder, without touching the
// project or the canvas. Every rectangle it reports is in work-image pixels.
//
// Its host builds it on the GUI thread, may replace `signals`, then calls `run` once on another
// thread (the pool, or the ballooning child process), keeping it alive until `finished` is handled.
#include "controllers/bullage_vectoriel.h"
#include "controllers/worker.h"
#include "core/drawing/pdf_loader.h"
#include "core/reading/detection.h"
#include "core/reading/emprise.h"
#include "core/reading/geometrie_detection.h"
#include "core/reading/ocr_engine.h"
#include "core/reading/plausibility.h"
#include "core/reading/zone_auto.h"
#include "core/replaceable.h"
#include "models/roi.h"
#include "models/test_access.h"

#include <QObject>
#include <QRectF>
#include <QString>

#include <opencv2/core.hpp>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace controllers {

// Margin in work-image pixels around user zones when zones are grouped and cropped.
using core::geometrie_detection::ZONE_CROP_PADDING_PX;

class AutoBalloonWorkerSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    // Once per kept reading, as soon as the mode keeps it.
    void detection_found(const core::FoundDetection& detection);
    // A rectangle being read: a scan marker that promises no detection.
    void provisional_found(const QRectF& roi);
    // A reading whose text plausibility arbitration replaced.
    void plausibility_corrected(const core::PlausibilityCorrection& correction);
    // Exactly once per run, last: the final readings, or an empty list after a failure.
    void finished(const core::DetectionList& detections);
};

// The outside components the engine calls. The defaults are the real ones; tests put readers
// that fail or script their results in place (auto_balloon_backend.replace), and a worker keeps
// the backend that was in place when it was built.
class AutoBalloonBackend : public BackendVectoriel {
public:
    // The voting reader of a crop (core::ocr_cotes::lire_cotes).
    virtual core::DetectionList lire_cotes(const cv::Mat& crop, const cv::Mat& page, const std::array<int, 4>& zone,
                                           const core::ocr_engine::SurDetection& on_detection,
                                           const core::ocr_engine::SurProvisoire& on_provisional, bool page_entiere,
                                           std::optional<double> seuil_page);
    // The historic reader (core::ocr_engine::detect_dimensions).
    virtual core::DetectionList detect_dimensions(const cv::Mat& image,
                                                  const core::ocr_engine::SurDetection& on_detection,
                                                  const core::ocr_engine::SurProvisoire& on_provisional,
                                                  const core::ocr_engine::OptionsDetection& options);
    virtual double page_binarization_threshold(const cv::Mat& page);
    // Readies the readers for a page of `pixels` pixels ahead of the work before the reading
    // (core::ocr_engine::preparer_lecture).
    virtual void preparer_lecture(double pixels);
    // The page's reading resolution (core::pdf_loader::dpi_lecture), no finer than the scan the
    // page wraps (core::vector_pdf_extractor::resolution_du_scan) and no coarser than the work's.
    virtual double dpi_lecture(const QString& pdf_path, int page_index);
    virtual cv::Mat rendu_lecture(const QString& pdf_path, int page_index, double dpi);
    // The same render made in parts, the document opened once (core::pdf_loader::RenduParFenetres):
    // zone mode renders only the windows it reads. None: this backend renders whole pages only.
    virtual std::unique_ptr<core::pdf_loader::RenduParFenetres> rendu_par_fenetres(const QString& pdf_path,
                                                                                   int page_index, double dpi);
    virtual std::map<int, core::plausibility::Verdict> arbitrate_detections(
        const cv::Mat& gray, const std::vector<core::plausibility::Lecture>& lectures);
    virtual std::optional<core::Emprise> emprise_lue(const cv::Mat& image, const QPolygonF& fragment,
                                                     const QString& texte, bool encadree);
    virtual std::optional<core::Emprise> calculer_emprise(const cv::Mat& image, const models::RoiPixels& roi,
                                                          std::optional<double> angle_deg,
                                                          const QVector<QPolygonF>* fragments);
};

// The backend new workers take: the real one unless a replacement is in place.
extern core::Replaceable<AutoBalloonBackend> auto_balloon_backend;

class AutoBalloonWorker : public WorkerBase {
public:
    // `image` is the work render of the page, shared with its creator and only read; `zones` are
    // copied, since the GUI thread goes on editing its own. Starts nothing.
    explicit AutoBalloonWorker(cv::Mat image, std::vector<models::RoiPixels> zones = {},
                               std::optional<QString> pdf_path = std::nullopt, int page_index = 0);

    // Reads the page in the mode its fields choose. Never lets an error out: a failed run is
    // logged with its stack and ends with an empty `finished`, which every run emits once.
    void run() override;
    QObject* signal_holder() const override { return signals.get(); }

    const cv::Mat image;
    const std::vector<models::RoiPixels> zones;
    const std::optional<QString> pdf_path;
    const int page_index;
    // Replaceable before `run` (the child process relays emissions to its parent); looked up at
    // every emission.
    std::unique_ptr<AutoBalloonWorkerSignals, DeleteLater> signals;

    // Carried for the controller, never read by the worker: the plan generation and the page at
    // launch, and whether the run was cancelled.
    std::optional<int> generation;
    std::optional<int> page_bullage;
    bool annule = false;

private:
    template <typename Tag>
    friend struct ::TestAccess;

    void _emettre_detection(const core::DetectionItem& item);
    void _run();
    bool _run_vector();
    void _run_full_page();
    core::DetectionList _run_un_clic();
    core::DetectionList _arbitrate_ambiguous(const core::DetectionList& detections);
    std::pair<cv::Mat, double> _page_de_lecture();
    void _run_zones();

    // Zone mode's reading page: the reading page itself, or, when it is a finer render that the
    // backend makes in parts, the windows `fenetres` (in its pixels) rendered alone.
    struct LectureDesZones {
        cv::Mat page;                // the whole reading page; empty when read by windows
        std::vector<cv::Mat> crops;  // one per window asked, when read by windows
        cv::Size taille;             // the reading page's size
        double facteur = 1.0;
    };
    LectureDesZones _lecture_des_zones(const std::vector<std::vector<models::RoiPixels>>& groupes);

    void _emettre_provisoire(const QRectF& roi);
    void _emettre_fin(const core::DetectionList& detections);

    const std::shared_ptr<AutoBalloonBackend> _backend;
    bool _fin_emise = false;
    bool _emprise_lue_signalee = false;
    bool _mesure_signalee = false;
};

// ---- zone reading (internal; free for its tests) --------------------------------------------

// Reads one group's crop of the reading page (`zone`: its left, top, right, bottom there), in
// crop pixels: with the voting reader when it is active, else or when it fails (logged) with the
// historic engine, which alone takes `options`.
core::DetectionList _detecter_zone(AutoBalloonBackend& backend, const cv::Mat& crop, const cv::Mat& page,
                                   const std::array<int, 4>& zone, const core::ocr_engine::SurDetection& on_detection,
                                   const core::ocr_engine::SurProvisoire& on_provisional,
                                   const core::ocr_engine::OptionsDetection& options);

}  // namespace controllers
