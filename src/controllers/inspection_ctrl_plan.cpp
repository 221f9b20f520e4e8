// The life of the drawing: opening it in the current project or in a new one, noticing that
// the source changed, and reloading it while keeping the bubbles of the pages it still has.
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/plan_integre.h"
#include "core/drawing/workspace.h"
#include "core/errors.h"
#include "core/project_file/app_settings.h"

#include <QFileInfo>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <set>

namespace controllers {
namespace {

// The drawing's path as the project keeps it: absolute, so that the project finds it again from
// any folder and the source's check does not hang on the current folder.
QString absolu(const QString& path) {
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

}  // namespace

int InspectionController::page_count(const QString& path) const {
    // A file that is not there is no image of one page: telling so would report a success.
    if (!QFileInfo(path).isFile()) throw core::FileSystemError(QStringLiteral("fichier introuvable: ") + path);
    if (!core::pdf_loader::is_pdf(path)) return 1;
    return core::pdf_loader::pdf_page_count(path);
}

void InspectionController::open_file(const QString& path, const std::vector<int>& page_indices) {
    if (page_indices.empty()) throw std::invalid_argument("aucune page choisie");
    cv::Mat array = core::pdf_loader::load_source_array(path, page_indices.front());
    _installer_plan(path, page_indices, array);
    if (bullage_processus::ACTIF.load()) {
        try {
            bullage_processus::ProcessusBullage::instance().demarrer();
        } catch (...) {
            // The drawing stays open: ballooning falls back to the thread pool.
        }
    }
}

void InspectionController::new_project(const QString& path, const std::vector<int>& page_indices) {
    if (page_indices.empty()) throw std::invalid_argument("aucune page choisie");
    cv::Mat array = core::pdf_loader::load_source_array(path, page_indices.front());
    project = std::make_shared<models::InspectionProject>();
    // The former project's working folder goes with it; this one gets its own.
    _dossier_travail.reset();
    project->echelle_bulle = core::app_settings::echelle_bulle_par_defaut();
    _installer_plan(path, page_indices, array);
}

void InspectionController::_installer_plan(const QString& path, const std::vector<int>& page_indices,
                                           const cv::Mat& array) {
    project->source_file = absolu(path);
    _integrer_plan(path);
    project->selected_pages = page_indices;
    project->pages.clear();
    for (int page : page_indices) project->pages[page];
    // The old drawing's undo steps and ballooning runs no longer apply once its pages are gone,
    // whatever happens in the steps below.
    undo_stack->clear();
    _generation_plan += 1;
    // An autosave armed for the old drawing would describe a project that no longer exists.
    _arreter_autosave();
    set_project_path(std::nullopt);
    project->zones_travail.clear();
    project->active_page_index = page_indices.front();
    _detect_general_tolerance_class(path, page_indices);
    _rebuild_canvas_from_project(array);
}

std::optional<QString> InspectionController::plan_origine_modifie() const {
    return core::plan_integre::origine_modifiee(*project);
}

std::vector<int> InspectionController::pages_absentes_de_l_origine(const std::optional<QString>& chemin) const {
    const QString file = (chemin && !chemin->isEmpty()) ? *chemin : project->source_file;
    int count = 0;
    try {
        count = page_count(file);
    } catch (...) {
        return {};
    }
    std::vector<int> lost;
    for (int p : project->selected_pages)
        if (p >= count) lost.push_back(p);
    return lost;
}

void InspectionController::recharger_plan_origine(const std::optional<QString>& nouveau) {
    const QString source = absolu((nouveau && !nouveau->isEmpty()) ? *nouveau : project->source_file);
    core::pdf_loader::load_source_array(source, 0);  // an unreadable file stops here, nothing changed
    const std::vector<int> lost_list = pages_absentes_de_l_origine(source);
    const std::set<int> lost(lost_list.begin(), lost_list.end());
    // Embed first: if the copy cannot be made, no bubble of the lost pages is destroyed.
    const QString travail = core::plan_integre::integrer(*project, source, _dossier_de_travail());
    if (!lost.empty()) {
        for (int page : lost) {
            project->pages.erase(page);
            project->zones_travail.erase(page);
        }
        std::vector<int> kept;
        for (int p : project->selected_pages)
            if (!lost.count(p)) kept.push_back(p);
        if (kept.empty()) kept.push_back(0);
        project->selected_pages = kept;
        project->pages[kept.front()];
        if (lost.count(project->active_page_index)) project->active_page_index = kept.front();
    }
    project->source_file = source;
    _plan_de_travail = travail;
    undo_stack->clear();
    _generation_plan += 1;
    _rebuild_canvas_from_project();
    schedule_autosave();
}

}  // namespace controllers
