#pragma once
// InspectionController: the controller of one drawing canvas. It owns the open project,
// drives the canvas, pushes undoable bubble edits and reports through signals. Its
// operations are implemented in one .cpp per area; each section below names its file.
#include "controllers/emprise_worker.h"
#include "controllers/ocr_worker.h"
#include "controllers/worker.h"
#include "core/documents/entreprise.h"
#include "core/documents/export_types.h"
#include "core/documents/i18n.h"
#include "core/errors.h"
#include "core/reading/detection.h"
#include "core/reading/emprise.h"
#include "models/grille.h"
#include "models/project.h"
#include "models/test_access.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVector>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include <opencv2/core.hpp>

class QThreadPool;
class QTimer;
class QUndoStack;

namespace views {
class InspectionCanvas;
}
namespace core::verrou_projet {
class VerrouProjet;
}
namespace core::workspace {
class DossierTravail;
}

namespace controllers {

Q_DECLARE_LOGGING_CATEGORY(lc_ctrl)

class AutoBalloonWorker;
class AddBubbleCommand;

inline constexpr double AUTO_BALLOON_CLUSTER_DISTANCE_RATIO = 0.15;
inline constexpr double VECTOR_ZONE_MATCH_MIN_CONTAINMENT = 0.6;
inline constexpr int LARGE_ROI_NOTE_MIN_WIDTH_PX = 250;
inline constexpr int LARGE_ROI_NOTE_MIN_HEIGHT_PX = 100;
inline constexpr int AUTOSAVE_DEBOUNCE_MS = 2000;
// However often changes come, the first unsaved one is autosaved within this delay.
inline constexpr int AUTOSAVE_MAX_DELAY_MS = 30000;
inline constexpr char AUTOSAVE_SUFFIX[] = ".autosave.vrl";
inline constexpr double BUDGET_TOUR_FILE_S = 0.03;
inline constexpr std::array<models::CoteType, 5> TYPES_ENCADRES_EN_REFERENCE{
    models::CoteType::LINEAR, models::CoteType::UNKNOWN, models::CoteType::ANGULAR, models::CoteType::RADIUS,
    models::CoteType::CHAMFER};

// The controller's errors, named where callers have always found them.
using core::ProjetIllisible;
using core::SourceFileMissing;

// The ballooning event queue's entries, one type per event a run sends. Each holds the worker
// it came from: the handlers connected on the worker's own holder hold it only weakly, so the
// queued event keeps it alive until it is handled (the stale-result rule reads its stamps then,
// the end of a run takes it out of _active_workers, a cancel drops the events of its workers).
struct DetectionBullage {
    std::shared_ptr<AutoBalloonWorker> worker;
    core::FoundDetection detection;
};
struct CorrectionBullage {
    std::shared_ptr<AutoBalloonWorker> worker;
    core::PlausibilityCorrection correction;
};
// The end of a run, with its final readings (empty after a failed run).
struct FinBullage {
    std::shared_ptr<AutoBalloonWorker> worker;
    core::DetectionList detections;
};
using EvenementBullage = std::variant<DetectionBullage, CorrectionBullage, FinBullage>;

// The worker an event came from.
inline const std::shared_ptr<AutoBalloonWorker>& worker_de(const EvenementBullage& evenement) {
    return std::visit([](const auto& e) -> const std::shared_ptr<AutoBalloonWorker>& { return e.worker; }, evenement);
}

class InspectionController : public QObject {
    Q_OBJECT

    template <typename>
    friend struct ::TestAccess;

    // ==== core: construction, teardown, background work, the working copy (inspection_ctrl.cpp)
public:
    explicit InspectionController(views::InspectionCanvas* canvas);
    ~InspectionController() override;

    InspectionController(const InspectionController&) = delete;
    InspectionController& operator=(const InspectionController&) = delete;

    std::shared_ptr<models::InspectionProject> project;
    views::InspectionCanvas* canvas = nullptr;
    std::unique_ptr<QUndoStack> undo_stack;
    QThreadPool* thread_pool = nullptr;

    // The drawing the controller reads: the working copy when there is one, else the source.
    QString chemin_plan() const;

private:
    void _cancel_pending_workers();
    void _integrer_plan(const QString& chemin);

    // What a background result must still find when it arrives to be applied.
    struct Garde {
        // The project it was started for is still the open one.
        bool meme_projet = true;
        // It answers the latest reading request of this bubble (as it stands at launch).
        std::optional<int> lecture_de{};
    };
    // The whole launch of a worker: its `fin` signal connected (queued to this thread) to
    // `appliquer` under `garde`, the worker listed, started on the pool, and forgotten once its
    // result has been handled. An error of `appliquer` is logged with `echec`. Defined in
    // inspection_ctrl_p.h.
    template <typename W, typename Holder, typename Resultat, typename Appliquer>
    void _lancer_worker(const std::shared_ptr<W>& worker, void (Holder::*fin)(Resultat), const Garde& garde,
                        const char* echec, Appliquer appliquer);
    // Lists a started worker in _active_workers, where teardown finds it (a worker started
    // elsewhere, as a ballooning run, is listed here too).
    void _lister_worker(WorkerPtr worker);
    // Drops a worker from _active_workers once its end has been handled; one not listed is left alone.
    void _oublier_worker(const WorkerBase* worker);
    // Whether the project a worker was started for is still the open one.
    bool _meme_projet(const std::weak_ptr<models::InspectionProject>& projet) const;
    // Whether `demande` is still the latest reading request of that bubble.
    bool _lecture_courante(int bubble_id, int demande) const;
    // The bubble of the active page with that id, or null: the only guard against stale results.
    models::BubblePtr _bulle_active(int bubble_id) const;

    std::vector<WorkerPtr> _active_workers;
    // Bubble id to the number of its latest reading request: only that reading may land on it.
    std::unordered_map<int, int> _derniere_lecture;
    std::optional<QString> _plan_de_travail;

    // ==== drawing-plan lifecycle (inspection_ctrl_plan.cpp) ==================================
public:
    int page_count(const QString& path) const;
    // Opens the drawing in the current project on the selected pages, the first one shown.
    void open_file(const QString& path, const std::vector<int>& page_indices);
    // Starts a fresh project on the drawing.
    void new_project(const QString& path, const std::vector<int>& page_indices);
    std::optional<QString> plan_origine_modifie() const;
    // The selected pages that the drawing file (the source when none is given) does not have.
    std::vector<int> pages_absentes_de_l_origine(const std::optional<QString>& chemin = std::nullopt) const;
    // Reads the source drawing again, or replaces it with `nouveau`, keeping the bubbles of the
    // pages it still has.
    void recharger_plan_origine(const std::optional<QString>& nouveau = std::nullopt);

private:
    void _installer_plan(const QString& path, const std::vector<int>& page_indices, const cv::Mat& array);

    // Counts the drawings installed, reloaded or loaded: a run started under another is stale.
    int _generation_plan = 0;

    // ==== project file, lock and autosave (inspection_ctrl_projet.cpp) =======================
public:
    bool travail_non_enregistre = false;

    // Raises core::verrou_projet::ProjetVerrouille, writing nothing, when another process or
    // another open copy holds the project file at `path`.
    void save_project(const QString& path);
    // Raises ProjetIllisible (its cause nested) when the file cannot be read as a project, its
    // drawing cannot be found, decoded or shown on its pages; the open project is then unchanged.
    // Raises SourceFileMissing, the project installed, when its drawing is nowhere to be found.
    void load_project(const QString& path);
    // The project of a file, its read errors mapped as load_project maps them (ProjetIllisible
    // with the failure nested; file-system errors unchanged).
    static models::InspectionProject lire_fichier_projet(const QString& path);
    void relocate_source(const QString& new_path);
    std::optional<QString> project_path() const { return _chemin_projet; }
    // The project lock follows the path.
    void set_project_path(const std::optional<QString>& chemin);
    // The project lock, once a path has been set (its state is for the views to show); a save to
    // another path may replace the object.
    const core::verrou_projet::VerrouProjet* verrou_projet() const { return _verrou_projet.get(); }
    std::optional<QString> autosave_path() const;
    // Marks the work unsaved and (re)arms the debounced autosave.
    void schedule_autosave();
    void annuler_autosave_programmee();
    void discard_autosave();
    static void discard_autosave_for(const std::optional<QString>& base_path);
    // The autosave of the file about to be opened, when strictly newer than it: its own, or that
    // of a copy that was open while another held the file, once that copy is closed.
    static std::optional<QString> find_recoverable_autosave(const QString& opened_path);

private:
    void _write_autosave();
    // Both autosave timers stopped: nothing is pending.
    void _arreter_autosave();
    std::optional<QString> _autosave_base() const;
    // The project path after a save or a load at `path`: set, or its lock taken again when free.
    void _suivre_projet(const QString& path);
    // The lock that allows a save at `path`: none when this copy's own lock covers it, else a new
    // lock taken there. Raises ProjetVerrouille when another holds it.
    std::shared_ptr<core::verrou_projet::VerrouProjet> _verrou_pour(const QString& path) const;
    // The working folder of the open project, made on first use; raises FileSystemError.
    QString _dossier_de_travail();
    // The name that tells this copy's autosave from the holder's when another holds the file.
    QString _etiquette() const;

    std::optional<QString> _chemin_projet;
    std::shared_ptr<core::verrou_projet::VerrouProjet> _verrou_projet;
    QTimer* _autosave_timer = nullptr;
    // Started by the first change after an autosave; not restarted by later ones.
    QTimer* _autosave_plafond = nullptr;
    // The working folder of the open project (its copy of the drawing), none until one is needed;
    // a project loaded or started gets its own.
    std::unique_ptr<core::workspace::DossierTravail> _dossier_travail;
    // The etiquette used when there is no working folder.
    QString _etiquette_secours;

    // ==== canvas rebuild and bubble primitives (inspection_ctrl_canvas.cpp) ==================
public:
    // The photo zone of the active page as a scene rectangle, or none.
    std::optional<QRectF> zone_photo_courante() const;

    // The primitives the undo commands change the canvas through; the commands keep the page
    // lists themselves.
    // A new bubble at the end of the active page (with the id given, or the project's next one),
    // its footprint stored when one is given, and its item drawn at `roi_scene`.
    models::BubblePtr creer_bulle(const models::RoiPixels& roi_pixels, std::optional<int> bubble_id,
                                  models::CoteType type_cote, const QString& libelle, const QRectF& roi_scene,
                                  const std::optional<core::Emprise>& emprise);
    // The canvas once `bubble` is back in the list of `page`: on the page shown its items are
    // drawn where it now is and the page's order is sent; elsewhere the numbers shown follow.
    void dessiner_bulle(int page, const models::BubbleAnnotation& bubble);
    // The canvas once the bubble has left the list of `page`: its items go from the page shown;
    // elsewhere the numbers shown follow.
    void effacer_bulle(int page, int bubble_id);

private:
    // Shows the active page afresh; loads its image from chemin_plan() when none is given.
    void _rebuild_canvas_from_project(std::optional<cv::Mat> array = std::nullopt);
    void _sur_emprises_mesurees(int page, const ResultatsEmprises& resultats);
    std::optional<models::RoiPixels> _scene_rect_to_pixel_roi(const QRectF& rect) const;
    models::BubblePtr _create_bubble(const models::RoiPixels& roi_pixels, std::optional<int> bubble_id = std::nullopt,
                                     models::CoteType type_cote = models::CoteType::UNKNOWN,
                                     const QString& libelle = QStringLiteral("?"));
    void _remove_bubble(int bubble_id);
    // The bubble's items on the page shown: the bubble with that footprint, its manual position,
    // its placed sub-lines.
    void _dessiner_items(const models::BubbleAnnotation& bubble, const std::optional<core::Emprise>& emprise);
    // The numbers of the page shown start after the bubbles of the pages before it: an edit of
    // one of those pages shifts them.
    void _decalage_page_affichee();

    // ==== bubble gestures and in-page moves (inspection_ctrl_edition.cpp) ===================
public:
    // Shows another page of the drawing (the former page stays active when it cannot be shown).
    void switch_page(int page_index);
    // A bubble from a rectangle drawn in scene coordinates, read at once; none when the rectangle
    // holds no pixel of the page. A large rectangle becomes a note bubble.
    std::optional<int> add_bubble_from_roi(const QRectF& roi_scene);
    // A note bubble holding `texte` as it is.
    std::optional<int> add_note_bubble(const QRectF& roi_scene, const QString& texte);
    // Reads the rectangle as a note without creating anything; answers by note_roi_ocr_ready.
    void start_note_roi_ocr(const QRectF& roi_scene);
    // Each deletion is one undoable step.
    void delete_bubble(int bubble_id);
    // Deletes the bubbles of the active page whose centre lies inside the rectangle.
    void delete_bubbles_in_zone(const QRectF& roi_scene);
    // Gives the bubble a new footprint and reads its text inside it again.
    void relire_zone(int bubble_id, const core::Emprise& emprise);
    // Reads the bubble of the active page again where it now is (also the undo commands' restart).
    void reocr_bubble(int bubble_id, std::optional<double> forced_angle_deg = std::nullopt);

    // In-page order moves, true when the move was made.
    std::optional<int> page_index_for_bubble(int bubble_id) const;
    bool move_bubble(int bubble_id, int delta);
    bool move_bubble_to(int bubble_id, int target_position);
    bool move_bubble_before(int bubble_id, std::optional<int> cible_id);
    bool move_bubble_after(int bubble_id, std::optional<int> cible_id);

private:
    static bool _is_large_text_roi(const models::RoiPixels& roi);
    // Pushes an addition and returns the new bubble's id; raises when the bubble could not be made.
    int _pousser_ajout(AddBubbleCommand* command);
    // (page, position) of the first bubble with that id, pages in map order.
    std::optional<std::pair<int, int>> _trouver(int bubble_id) const;
    bool _deplacer_vers(int page, int position, int destination);
    // Sends the page's order to the canvas when the page is shown.
    void _ordre_change(int page);

    // ==== bubble readings: launch, vector zones, results, footprints, page order (inspection_ctrl_ocr.cpp)
private:
    std::vector<core::DetectionItem> _compute_vector_zones();
    // The zone of _vector_zones that best contains the rectangle, when it holds enough of it.
    const core::DetectionItem* _find_vector_zone_match(const models::RoiPixels& roi) const;
    void _start_ocr(int bubble_id, const models::RoiPixels& roi_pixels,
                    std::optional<double> forced_angle_deg = std::nullopt);
    void _start_note_ocr(int bubble_id, const models::RoiPixels& roi_pixels);
    // Puts a reading onto its bubble of the active page (an OCR result, a zone re-read or a
    // vector zone's text), tells the views, refines the placement and renumbers the page.
    void _appliquer_lecture(const Lecture& lecture);
    // A note's reading: its text as the label, unparsed.
    void _on_note_ocr_finished(const Lecture& lecture);
    // Whether a reading is a failed one that must leave an already read bubble as it is.
    static bool _garder_lecture(const models::BubbleAnnotation& bubble, const QString& texte, double confiance);
    // A footprint the canvas measured for a bubble of the active page.
    void _sur_emprise_mesuree(int bubble_id, const QVector<double>& valeur);
    // Measures and stores the footprint of every bubble of those pages that has none.
    void _completer_emprises(const core::PageImages& pages);
    static QPointF _bubble_center(const models::BubbleAnnotation& bubble);
    void _reorder_all_bubbles();

    // The dimension zones of the active page's own text (a vector-native PDF page).
    std::vector<core::DetectionItem> _vector_zones;

    // ==== general tolerance, sub-lines and dimension text (inspection_ctrl_tolerance.cpp) ====
public:
    // The class read on the drawing when it differs from the one the user chose.
    std::optional<QString> divergence_tolerance;

    void reapply_general_tolerance(models::BubbleAnnotation& bubble);
    // Sub-lines created in creation order; their measured value is cleared with them.
    std::vector<models::SousLigne> add_sous_lignes(models::BubbleAnnotation& bubble, int count);
    models::SousLigne add_sous_ligne(models::BubbleAnnotation& bubble);
    void remove_sous_ligne(models::BubbleAnnotation& bubble, int sous_ligne_id);
    // A label typed by the user onto the bubble, parsed as a dimension.
    void set_libelle_and_reparse(models::BubbleAnnotation& bubble, const QString& texte);

    // The four sources of the general tolerance are exclusive: each setter clears the others,
    // and the bubbles of every page follow at once.
    void set_iso_classe_generale(const std::optional<QString>& classe);
    // Entries (number of decimals, tolerance): tolerances not above zero are dropped; keys are
    // integers, reals (truncated) or texts of an integer. Raises std::invalid_argument otherwise.
    void set_tolerance_par_decimales(const QList<QPair<QVariant, QVariant>>& table);
    void set_tolerance_generale_perso(std::optional<double> valeur, std::optional<double> inf = std::nullopt);
    void set_tableau_tolerance(const std::optional<models::TableauTolerance>& tableau);
    void set_mode_tolerance_avance(bool actif);
    // A choice of source "aucune" (or none) removes the type's entry.
    void set_choix_type(const QString& cle, const std::optional<models::ChoixTolerance>& choix);
    // Replaces the project's copies of the table with that id by the given version.
    void mettre_a_jour_tableau(const models::TableauTolerance& tableau);
    void set_systeme_unites(const QString& systeme_unites);
    void set_longueur_reference(models::BubbleAnnotation& bubble, std::optional<double> longueur);
    void adjust_echelle_bulle(double factor);
    // The store's newer version of a table the project holds a copy of, or none.
    std::optional<models::TableauTolerance> tableau_tolerance_modifie() const;

private:
    void _detect_general_tolerance_class(const QString& path, const std::vector<int>& page_indices);
    void _apply_general_tolerance(models::BubbleAnnotation& bubble);
    void _reappliquer_tolerance_generale();
    void _sync_sous_lignes(models::BubbleAnnotation& bubble);
    void _apply_ocr_result(models::BubbleAnnotation& bubble, const QString& texte, double confiance,
                           bool allow_bare_number = false, bool encadree = false);
    // The project's own table copies in use, in order (the project's objects, not copies).
    std::vector<const models::TableauTolerance*> _copies_tableaux() const;

    // ==== location grid and bubble anchors (inspection_ctrl_grille.cpp) ======================
public:
    std::optional<models::GrilleReperage> grille_courante() const;
    // Sets the active page's grid (none switches it off), shows it, recomputes the references.
    void poser_grille(const std::optional<models::GrilleReperage>& grille);
    // Recomputes the grid references of a page (the active one by default); returns how many changed.
    int recalculer_reperes(std::optional<int> page_index = std::nullopt);

private:
    // Bubble anchors per page (after completing the missing footprints), for the references and
    // the exports.
    core::PositionsMap _gather_bubble_positions(const core::PageImages& pages);

    // ==== automatic ballooning (inspection_ctrl_bullage.cpp) =================================
public:
    // Balloons the active page: its work zones, or the whole page with `page_entiere` (or when it
    // has none). Refused while a run of this page and plan is going; deferred while only stale or
    // cancelled runs are, and started (reading the zones) once the last of them has ended.
    void start_auto_balloon(bool page_entiere = false);
    // Cancels the live runs and a deferred start; the bubbles the run added go in one undo step.
    void annuler_bullage();
    // A start is deferred, or a run that was not cancelled is going.
    bool bullage_en_cours() const;

private:
    static void _marquer_worker(AutoBalloonWorker& worker, int generation, int page_index);
    // The stale-result rule: not cancelled, and started under the plan and page shown now.
    bool _worker_a_jour(const AutoBalloonWorker& worker) const;
    // The ballooning workers of _active_workers, in list order.
    std::vector<std::shared_ptr<AutoBalloonWorker>> _workers_bullage() const;
    void _terminer_bullage(const std::shared_ptr<AutoBalloonWorker>& worker, const core::DetectionList& detections);
    void _lancer_bullage_en_attente();
    // The run's list of new bubbles starts again, for the plan shown now.
    void _vider_nouvelles_bulles();

    // The worker's signals, each handler holding its worker weakly; an event queued holds it.
    void _sur_candidat_bullage(const std::weak_ptr<AutoBalloonWorker>& worker, const QRectF& roi);
    void _sur_detection_bullage(const std::weak_ptr<AutoBalloonWorker>& worker, const core::FoundDetection& item);
    void _sur_correction_bullage(const std::weak_ptr<AutoBalloonWorker>& worker,
                                 const core::PlausibilityCorrection& correction);
    void _sur_fin_bullage(const std::weak_ptr<AutoBalloonWorker>& worker, const core::DetectionList& detections);
    void _mettre_en_file(EvenementBullage evenement);
    // One pass over the queue, until a detection ends past BUDGET_TOUR_FILE_S.
    void _traiter_file_bullage();
    void _traiter_evenement(const EvenementBullage& evenement);
    void _on_auto_balloon_provisional_found(const models::RoiPixels& roi);

    // Merging a run's readings into the active page (inspection_ctrl_bullage.cpp too).
    using Recouvrement = std::pair<models::BubblePtr, double>;
    // The active page's bubbles that `roi` overlaps, with the share of the smaller area covered.
    std::vector<Recouvrement> _find_overlapping_bubbles(const QRectF& roi) const;
    bool _roi_overlaps_existing(const QRectF& roi) const;
    models::BubblePtr _bubble_covering(const QRectF& roi) const;
    void _on_auto_balloon_detection_found(const core::FoundDetection& detection);
    void _on_plausibility_corrected(const core::PlausibilityCorrection& correction);
    // The end of an up-to-date run: unconfirmed bubbles removed, the new ones ordered last.
    void _on_auto_balloon_finished(const core::DetectionList& detections);
    void _retirer_bulles_non_confirmees(const core::DetectionList& detections);

    // The bubbles the current run added, in creation order, and the plan they belong to: ids
    // start again in another project, so the list never touches a bubble of another plan.
    std::vector<int> _auto_balloon_new_ids;
    int _generation_nouvelles_bulles = 0;
    double _auto_balloon_cluster_distance = 0.0;
    bool _bullage_en_attente = false;
    std::deque<EvenementBullage> _file_bullage;
    QTimer* _horloge_file = nullptr;

    // ==== exports (inspection_ctrl_export.cpp) ================================================
public:
    // Each export checks its inputs, gathers the pages and the bubble geometry, and calls one
    // writer, which writes `path` whole or leaves it as it was. The controller's own refusals
    // (no page, no page image, form 3 without page, no section) raise std::invalid_argument with
    // a fixed message before any writer is called; the writers refuse the rest of bad input.

    // The report of the selected pages: the ballooned pages, then the characteristics table.
    void export_pdf(const QString& path, const core::PageSelection& page_indices,
                    const QString& paper_size = QStringLiteral("A4"),
                    const std::optional<QString>& orientation = std::nullopt,
                    const QString& lang = core::i18n::DEFAULT_EXPORT_LANGUAGE);
    void export_word_report(const QString& path, const core::PageSelection& page_indices,
                            const QString& paper_size = QStringLiteral("A4"),
                            const std::optional<QString>& orientation = std::nullopt,
                            const QString& lang = core::i18n::DEFAULT_EXPORT_LANGUAGE);
    // The active page as the canvas shows it, with its bubbles.
    void export_plan_image(const QString& path);
    // Over the vector drawing when it is a PDF that can be drawn on, else from the canvas image.
    void export_plan_pdf(const QString& path, const QString& paper_size = QStringLiteral("A4"),
                         const std::optional<QString>& orientation = std::nullopt,
                         const std::optional<QString>& couleur_unique = std::nullopt, bool halo = true,
                         bool cadres = true);
    void export_as9102(const QString& path, const core::PageSelection& page_indices,
                       const QStringList& forms = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                       const QString& paper_size = QStringLiteral("A4"),
                       const std::optional<QString>& orientation = QStringLiteral("landscape"),
                       const QString& lang = core::i18n::DEFAULT_EXPORT_LANGUAGE);
    void export_word_as9102(const QString& path, const core::PageSelection& page_indices,
                            const QStringList& forms = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                            const QString& paper_size = QStringLiteral("A4"),
                            const std::optional<QString>& orientation = QStringLiteral("landscape"));
    void export_fai_excel(const QString& path);
    // The characteristics table; no selection: every page.
    void export_csv(const QString& path, const core::PageSelection& page_indices = std::nullopt,
                    const QString& lang = core::i18n::DEFAULT_EXPORT_LANGUAGE);
    void export_xlsx(const QString& path, const core::PageSelection& page_indices = std::nullopt,
                     const QString& lang = core::i18n::DEFAULT_EXPORT_LANGUAGE);
    void export_word_data(const QString& path, const core::PageSelection& page_indices = std::nullopt,
                          const QString& lang = core::i18n::DEFAULT_EXPORT_LANGUAGE);

    // The sections chosen by the user as one document ("docx", else PDF), a table ("csv",
    // "xlsx"), the FAI workbook ("xlsx_fai") or a folder of documents ("dossier" at `path`),
    // with the profile's replaced texts and date format in force throughout.
    void export_compose(const QString& path, const QStringList& sections, const QString& file_format,
                        const core::PageSelection& page_indices = std::nullopt,
                        const QString& paper_size = QStringLiteral("A4"),
                        const QString& lang = core::i18n::DEFAULT_EXPORT_LANGUAGE,
                        const std::optional<core::entreprise::Entreprise>& entreprise = std::nullopt,
                        const std::optional<core::OptionsPlan>& options_plan = std::nullopt,
                        const std::optional<core::OptionsForm3>& options_form3 = std::nullopt,
                        const std::optional<core::ProfilExport>& profil = std::nullopt);
    // The page material of the selected pages for the views' previews; empty when it cannot be
    // had. `options` is accepted for the views and does not change the material.
    core::ApercusPages images_pour_apercu(const core::PageSelection& page_indices,
                                          const std::optional<core::OptionsPlan>& options = std::nullopt);

private:
    // One PageImage per requested page, in the order given.
    core::PageImages _gather_pages(const core::PageSelection& page_indices);
    std::optional<core::PageSizePoints> _taille_page_source(int page_index, const cv::Mat& array) const;
    core::RadiiMap _gather_bubble_radii(const core::PageImages& pages) const;
    core::SousBullesMap _gather_sous_bulles(const core::PageImages& pages, const core::RadiiMap& radii) const;
    // The anchors, radii and sub-bubbles of the reports' pages.
    core::ReportOptions _gather_report(const core::PageImages& pages, const QString& lang);
    // The anchors, radii and sub-bubbles of the active page shown as `image`, for the plan exports.
    core::PlanOptions _gather_plan(int page, const cv::Mat& image);
    // The page material of a selection: images, anchors, radii, source sizes and sub-bubbles.
    core::ApercusPages _materiel_pages(const core::PageSelection& page_indices);
    void _export_compose(const QString& path, const QStringList& sections, const QString& file_format,
                         const core::PageSelection& page_indices, const QString& paper_size, const QString& lang,
                         const std::optional<core::entreprise::Entreprise>& entreprise,
                         const std::optional<core::OptionsPlan>& options_plan,
                         const std::optional<core::OptionsForm3>& options_form3,
                         const std::optional<core::ProfilExport>& profil);

    // ==== signals ===============================================================================
Q_SIGNALS:
    void bubble_added(int bubble_id);
    void bubble_removed(int bubble_id);
    void bubble_updated(int bubble_id);
    void bubbles_reordered();
    void ocr_started(int bubble_id);
    // preview: the QImage of the crop as read, or an invalid QVariant when there is none.
    void ocr_preview_ready(int bubble_id, QVariant preview, QString text, double confidence);
    void auto_balloon_started();
    void auto_balloon_finished(int created);
    void auto_balloon_interrupted();
    void auto_balloon_cancelled();
    void note_roi_ocr_ready(QVariant rect, QString text, double confidence);
};

}  // namespace controllers
