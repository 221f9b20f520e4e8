#pragma once
// InspectionController: the controller of one drawing canvas. It owns the open project,
// drives the canvas, pushes undoable bubble edits and reports through signals. Its
// operations are implemented in one .cpp per area (core, plan, editing, ballooning, exports).
#include "controllers/emprise_worker.h"
#include "controllers/worker.h"
#include "core/detection.h"
#include "core/emprise.h"
#include "models/project.h"
#include "models/test_access.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVector>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <vector>

class QThreadPool;
class QTimer;
class QUndoStack;

namespace views {
class InspectionCanvas;
}
namespace core::verrou_projet {
class VerrouProjet;
}

namespace controllers {

class AutoBalloonWorker;

inline constexpr double AUTO_BALLOON_CLUSTER_DISTANCE_RATIO = 0.15;
inline constexpr double VECTOR_ZONE_MATCH_MIN_CONTAINMENT = 0.6;
inline constexpr int LARGE_ROI_NOTE_MIN_WIDTH_PX = 250;
inline constexpr int LARGE_ROI_NOTE_MIN_HEIGHT_PX = 100;
inline constexpr int AUTOSAVE_DEBOUNCE_MS = 2000;
inline constexpr char AUTOSAVE_SUFFIX[] = ".autosave.vrl";
inline constexpr double BUDGET_TOUR_FILE_S = 0.03;
inline constexpr std::array<models::CoteType, 5> _TYPES_ENCADRES_EN_REFERENCE{
    models::CoteType::LINEAR, models::CoteType::UNKNOWN, models::CoteType::ANGULAR, models::CoteType::RADIUS,
    models::CoteType::CHAMFER};

// The drawing of a project cannot be found.
class SourceFileMissing : public std::runtime_error {
public:
    explicit SourceFileMissing(const QString& path_)
        : std::runtime_error((QStringLiteral("Fichier source introuvable: ") + path_).toStdString()), path(path_) {}
    QString path;
};

// The project file could not be read as a project; the read error is its nested cause.
class ProjetIllisible : public std::invalid_argument {
public:
    explicit ProjetIllisible(const QString& path_)
        : std::invalid_argument((QStringLiteral("Projet illisible: ") + path_).toStdString()), path(path_) {}
    QString path;
};

// One entry of the ballooning event queue: its kind ("detection", "correction" or the end of
// a run), the worker that sent it, and its payload.
struct EvenementBullage {
    QString genre;
    std::shared_ptr<AutoBalloonWorker> worker;
    QVariant charge;
};

class InspectionController : public QObject {
    Q_OBJECT

public:
    explicit InspectionController(views::InspectionCanvas* canvas);
    ~InspectionController() override;

    InspectionController(const InspectionController&) = delete;
    InspectionController& operator=(const InspectionController&) = delete;

    // ---- public state ------------------------------------------------------------------
    std::shared_ptr<models::InspectionProject> project;
    views::InspectionCanvas* canvas = nullptr;
    std::unique_ptr<QUndoStack> undo_stack;
    QThreadPool* thread_pool = nullptr;
    std::optional<QString> divergence_tolerance;
    bool travail_non_enregistre = false;

    // ---- core --------------------------------------------------------------------------
    std::optional<QString> autosave_path() const;

    // ---- working copy of the drawing ---------------------------------------------------
    QString chemin_plan() const;

    // ---- canvas rebuild and bubble primitives ------------------------------------------
    // The photo zone of the active page as a scene rectangle, or none.
    std::optional<QRectF> zone_photo_courante() const;

Q_SIGNALS:
    void bubble_added(int bubble_id);
    void bubble_removed(int bubble_id);
    void bubble_updated(int bubble_id);
    void bubbles_reordered();
    void ocr_started(int bubble_id);
    void ocr_preview_ready(int bubble_id, QVariant preview, QString text, double confidence);
    void auto_balloon_started();
    void auto_balloon_finished(int created);
    void auto_balloon_interrupted();
    void auto_balloon_cancelled();
    void note_roi_ocr_ready(QVariant rect, QString text, double confidence);

private:
    template <typename>
    friend struct ::TestAccess;
    friend class AddBubbleCommand;
    friend class DeleteBubbleCommand;

    // ---- core --------------------------------------------------------------------------
    void _cancel_pending_workers();
    void _write_autosave();

    // ---- working copy of the drawing ---------------------------------------------------
    void _integrer_plan(const QString& chemin);

    // ---- canvas rebuild and bubble primitives ------------------------------------------
    // Shows the active page afresh; loads its image from chemin_plan() when none is given.
    void _rebuild_canvas_from_project(std::optional<cv::Mat> array = std::nullopt);
    void _sur_emprises_mesurees(int page, const ResultatsEmprises& resultats);
    std::optional<models::RoiPixels> _scene_rect_to_pixel_roi(const QRectF& rect) const;
    models::BubblePtr _create_bubble(const models::RoiPixels& roi_pixels, std::optional<int> bubble_id = std::nullopt,
                                     models::CoteType type_cote = models::CoteType::UNKNOWN,
                                     const QString& libelle = QStringLiteral("?"));
    void _remove_bubble(int bubble_id);
    // Drops a worker from _active_workers once its end has been handled.
    void _oublier_worker(const WorkerBase* worker);

    // ---- OCR launch and vector-PDF zones -----------------------------------------------
    std::vector<core::DetectionItem> _compute_vector_zones();
    // The zone of _vector_zones that best contains the rectangle, when it holds enough of it.
    const core::DetectionItem* _find_vector_zone_match(const models::RoiPixels& roi) const;
    void _start_ocr(int bubble_id, const models::RoiPixels& roi_pixels,
                    std::optional<double> forced_angle_deg = std::nullopt);

    // ---- bubble editing (footprints reported by the canvas) ------------------------------
    void _sur_emprise_mesuree(int bubble_id, const QVector<double>& valeur);

    // ---- automatic ballooning orchestration --------------------------------------------
    void _traiter_file_bullage();

    // ---- state -------------------------------------------------------------------------
    std::optional<QString> _chemin_projet;
    std::shared_ptr<core::verrou_projet::VerrouProjet> _verrou_projet;
    std::vector<int> _auto_balloon_new_ids;
    double _auto_balloon_cluster_distance = 0.0;
    std::vector<WorkerPtr> _active_workers;
    std::vector<core::DetectionItem> _vector_zones;
    std::optional<QString> _plan_de_travail;
    QTimer* _autosave_timer = nullptr;
    int _generation_plan = 0;
    bool _bullage_en_attente = false;
    std::vector<EvenementBullage> _file_bullage;
    QTimer* _horloge_file = nullptr;
};

}  // namespace controllers
