// The project file: save, load with the working copy of its drawing, relocation of a missing
// drawing, the project path with its lock, and the debounced autosave with its recovery.
#include "controllers/fichier_projet.h"
#include "controllers/inspection_ctrl.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/plan_integre.h"
#include "core/drawing/workspace.h"
#include "core/errors.h"
#include "core/project_file/persistence.h"
#include "core/project_file/verrou_projet.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUndoStack>

#include <filesystem>
#include <stdexcept>

namespace controllers {

void InspectionController::save_project(const QString& path) {
    // Written over the drawing (or its working copy), the project would destroy what it describes.
    for (const QString& plan : {project->source_file, _plan_de_travail.value_or(QString())})
        if (core::workspace::meme_fichier(path, plan))
            throw std::invalid_argument(QStringLiteral("le projet remplacerait le plan: %1").arg(path).toStdString());
    // The autosave of the former base is the only recovery copy until the save has succeeded.
    const std::optional<QString> base_avant = _autosave_base();
    const auto autosave_avant = core::workspace::autosave_path_for(base_avant, QString::fromLatin1(AUTOSAVE_SUFFIX));
    core::persistence::save(*project, path);
    // Chosen as the target, that autosave is now the project file just written.
    if (!(autosave_avant && core::workspace::meme_fichier(*autosave_avant, path))) discard_autosave_for(base_avant);
    _autosave_timer->stop();  // the file just written is newer than any pending autosave
    _suivre_projet(path);
    travail_non_enregistre = false;
}

models::InspectionProject InspectionController::lire_fichier_projet(const QString& path) {
    return fichier_projet::lire(path);
}

void InspectionController::load_project(const QString& path) {
    auto projet = std::make_shared<models::InspectionProject>(lire_fichier_projet(path));
    project = projet;
    // The former project's undo steps and runs end with it, whatever fails below: they would act
    // by id on the bubbles of this one.
    undo_stack->clear();
    _generation_plan += 1;
    _autosave_timer->stop();
    std::optional<QString> travail;
    try {
        travail = core::plan_integre::restaurer(*project);
    } catch (...) {
        travail.reset();
    }
    _plan_de_travail = (travail && !travail->isEmpty()) ? travail : std::nullopt;
    // The path comes from the file just read: only a drawing is copied into the project, never
    // whatever other file a project received from elsewhere names.
    if (!travail && !project->source_file.isEmpty() && QFileInfo(project->source_file).isFile() &&
        core::pdf_loader::est_plan(project->source_file)) {
        // When no copy can be written at all, the drawing the file carries is still the project's:
        // dropping it would save the project without its drawing.
        const auto embarque = project->plan_embarque;
        _integrer_plan(project->source_file);
        if (!_plan_de_travail && embarque) project->plan_embarque = embarque;
    }
    _suivre_projet(path);
    travail_non_enregistre = false;
    _rebuild_canvas_from_project();
}

void InspectionController::relocate_source(const QString& new_path) {
    cv::Mat array = core::pdf_loader::load_source_array(new_path, project->active_page_index);
    project->source_file = new_path;
    _integrer_plan(new_path);
    _rebuild_canvas_from_project(array);
    // The new location is a change of the project: unsaved, and worth an autosave.
    schedule_autosave();
}

void InspectionController::_suivre_projet(const QString& path) {
    // Opened or saved again at the path already followed: its lock, held elsewhere when the path
    // was set, may have been let go since, and this project is the one now at that path.
    if (_chemin_projet == path && _verrou_projet && !_verrou_projet->tenu())
        _verrou_projet->suivre(path);
    else
        set_project_path(path);
}

void InspectionController::set_project_path(const std::optional<QString>& chemin) {
    if (chemin == _chemin_projet) return;
    _chemin_projet = chemin;
    if (!_verrou_projet) _verrou_projet = std::make_shared<core::verrou_projet::VerrouProjet>();
    _verrou_projet->suivre(chemin);
}

std::optional<QString> InspectionController::autosave_path() const {
    return core::workspace::autosave_path_for(_autosave_base(), QString::fromLatin1(AUTOSAVE_SUFFIX));
}

void InspectionController::_write_autosave() {
    const auto path = autosave_path();
    if (!path) return;
    try {
        core::persistence::save(*project, *path, /*avec_plan=*/false);
    } catch (...) {
        // An autosave that fails leaves no trace: the next change arms it again.
    }
}

void InspectionController::schedule_autosave() {
    travail_non_enregistre = true;
    if (!autosave_path()) return;
    _autosave_timer->start();
}

void InspectionController::annuler_autosave_programmee() {
    _autosave_timer->stop();
}

void InspectionController::discard_autosave() {
    discard_autosave_for(_autosave_base());
}

std::optional<QString> InspectionController::_autosave_base() const {
    if (_chemin_projet && !_chemin_projet->isEmpty()) return _chemin_projet;
    return project->source_file;
}

void InspectionController::discard_autosave_for(const std::optional<QString>& base_path) {
    if (!base_path || base_path->isEmpty()) return;
    const auto path = core::workspace::autosave_path_for(base_path, QString::fromLatin1(AUTOSAVE_SUFFIX));
    if (!path || path->isEmpty()) return;
    if (QFileInfo(*path).isFile()) QFile::remove(*path);  // a failed removal leaves only a stale autosave
}

std::optional<QString> InspectionController::find_recoverable_autosave(const QString& opened_path) {
    const auto path = core::workspace::autosave_path_for(opened_path, QString::fromLatin1(AUTOSAVE_SUFFIX));
    if (!path || path->isEmpty()) return std::nullopt;
    const QFileInfo autosave(*path);
    if (!autosave.isFile()) return std::nullopt;
    // File times at full precision: an autosave written within the same millisecond is still newer.
    std::error_code erreur;
    const auto date = [&erreur](const QString& p) {
        return std::filesystem::last_write_time(std::filesystem::path(QFile::encodeName(p).toStdString()), erreur);
    };
    const auto autosave_time = date(*path);
    if (erreur) return std::nullopt;
    if (QFileInfo(opened_path).isFile()) {
        const auto opened_time = date(opened_path);
        if (erreur || autosave_time <= opened_time) return std::nullopt;
    }
    return *path;
}

}  // namespace controllers
