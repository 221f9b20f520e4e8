// Construction and teardown of the controller, its one way of running background work with the
// guards its results pass, and the working copy of the drawing.
#include "controllers/inspection_ctrl.h"

#include "core/drawing/plan_integre.h"
#include "core/drawing/workspace.h"
#include "core/errors.h"
#include "core/project_file/app_settings.h"
#include "views/canvas_view.h"

#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QUuid>

#include <algorithm>

namespace controllers {

Q_LOGGING_CATEGORY(lc_ctrl, "controllers.inspection_ctrl")

InspectionController::InspectionController(views::InspectionCanvas* canvas_) : QObject(nullptr) {
    project = std::make_shared<models::InspectionProject>();
    project->echelle_bulle = core::app_settings::echelle_bulle_par_defaut();
    canvas = canvas_;
    connect(canvas, &views::InspectionCanvas::emprise_mesuree, this, &InspectionController::_sur_emprise_mesuree);
    undo_stack = std::make_unique<QUndoStack>();
    thread_pool = QThreadPool::globalInstance();
    // The project path stays none and no lock exists until a path is set.
    travail_non_enregistre = false;
    _auto_balloon_new_ids.clear();
    _auto_balloon_cluster_distance = 0.0;
    _active_workers.clear();
    // Teardown runs from the destructor: QObject::destroyed comes after the members are gone.
    _vector_zones.clear();
    _plan_de_travail.reset();
    _autosave_timer = new QTimer(this);
    _autosave_timer->setSingleShot(true);
    _autosave_timer->setInterval(AUTOSAVE_DEBOUNCE_MS);
    connect(_autosave_timer, &QTimer::timeout, this, &InspectionController::_write_autosave);
    _autosave_plafond = new QTimer(this);
    _autosave_plafond->setSingleShot(true);
    _autosave_plafond->setInterval(AUTOSAVE_MAX_DELAY_MS);
    connect(_autosave_plafond, &QTimer::timeout, this, &InspectionController::_write_autosave);
    _etiquette_secours = QUuid::createUuid().toString(QUuid::Id128);
    _generation_plan = 0;
    _bullage_en_attente = false;
    _file_bullage.clear();
    _horloge_file = new QTimer(this);
    _horloge_file->setSingleShot(true);
    _horloge_file->setInterval(0);
    connect(_horloge_file, &QTimer::timeout, this, &InspectionController::_traiter_file_bullage);
}

InspectionController::~InspectionController() {
    _cancel_pending_workers();
}

void InspectionController::_cancel_pending_workers() {
    const auto workers = _active_workers;
    for (const auto& w : workers)
        if (w && w->signal_holder()) QObject::disconnect(w->signal_holder(), nullptr, nullptr, nullptr);
    _active_workers.clear();
}

void InspectionController::_lister_worker(WorkerPtr worker) {
    _active_workers.push_back(std::move(worker));
}

void InspectionController::_oublier_worker(const WorkerBase* worker) {
    const auto it = std::find_if(_active_workers.begin(), _active_workers.end(),
                                 [worker](const WorkerPtr& w) { return w.get() == worker; });
    if (it != _active_workers.end()) _active_workers.erase(it);
}

bool InspectionController::_meme_projet(const std::weak_ptr<models::InspectionProject>& projet) const {
    // Ids start again in another project: a reading started for the previous one must not land
    // on the bubble of the same id in this one.
    return projet.lock() == project;
}

bool InspectionController::_lecture_courante(int bubble_id, int demande) const {
    const auto it = _derniere_lecture.find(bubble_id);
    return it != _derniere_lecture.end() && it->second == demande;
}

models::BubblePtr InspectionController::_bulle_active(int bubble_id) const {
    for (const auto& b : project->active_bubbles())
        if (b->id == bubble_id) return b;
    return nullptr;
}

QString InspectionController::chemin_plan() const {
    if (_plan_de_travail && !_plan_de_travail->isEmpty()) return *_plan_de_travail;
    return project->source_file;
}

void InspectionController::_integrer_plan(const QString& chemin) {
    try {
        _plan_de_travail = core::plan_integre::integrer(*project, chemin, _dossier_de_travail());
    } catch (const core::FileSystemError&) {
        // Without a copy of this drawing, the copy of an earlier one must not stay in the project:
        // it would be saved, and restored, in place of this one.
        _plan_de_travail.reset();
        project->plan_embarque.reset();
    }
}

QString InspectionController::_dossier_de_travail() {
    if (!_dossier_travail) _dossier_travail = std::make_unique<core::workspace::DossierTravail>();
    return _dossier_travail->chemin();
}

}  // namespace controllers
