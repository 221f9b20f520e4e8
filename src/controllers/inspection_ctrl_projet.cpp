// The project file: save, load with the working copy of its drawing, relocation of a missing
// drawing, the project path with its lock, and the debounced autosave with its recovery.
#include "controllers/inspection_ctrl.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/plan_integre.h"
#include "core/drawing/workspace.h"
#include "core/errors.h"
#include "core/project_file/persistence.h"
#include "core/project_file/recuperation.h"
#include "core/project_file/verrou_projet.h"
#include "views/canvas_view.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace controllers {
namespace {

QString suffixe() {
    return QString::fromLatin1(AUTOSAVE_SUFFIX);
}

// ProjetIllisible for `path`, caused by `cause` (in words a user understands).
[[noreturn]] void illisible(const QString& path, const QString& cause) {
    try {
        throw std::runtime_error(cause.toStdString());
    } catch (...) {
        std::throw_with_nested(ProjetIllisible(path));
    }
}

core::persistence::ProjetLu lire(const QString& path) {
    try {
        return core::persistence::lire(path);
    } catch (const core::persistence::PasGzip&) {
        std::throw_with_nested(ProjetIllisible(path));
    } catch (const core::persistence::DonneesCorrompues&) {
        std::throw_with_nested(ProjetIllisible(path));
    } catch (const core::persistence::FinPrematuree&) {
        std::throw_with_nested(ProjetIllisible(path));
    } catch (const std::invalid_argument&) {
        std::throw_with_nested(ProjetIllisible(path));
    }
}

// A drawing path written relative by an earlier version: beside the project file first, where a
// drawing and its project usually lie together, else from the current folder, as it was read.
QString source_absolue(const QString& source, const QString& projet) {
    if (source.isEmpty() || !QFileInfo(source).isRelative()) return source;
    const QString voisin = QFileInfo(projet).absoluteDir().filePath(source);
    return QFileInfo(voisin).isFile() ? voisin : QFileInfo(source).absoluteFilePath();
}

// The drawing an autosave was made on, found again where it says its bytes were, else in the
// project file or drawing it was written for. When none holds it, another file at the drawing's
// path is never taken for it: ProjetIllisible. With nothing at all there, the project goes the way
// of any project whose drawing is missing (SourceFileMissing once installed, then
// relocate_source to the file the user points at).
void retrouver_plan(models::InspectionProject& projet, const core::persistence::PlanReference& reference,
                    const QString& path) {
    std::vector<QString> candidats;
    for (const auto& c : {reference.ou.copie, reference.ou.projet, core::workspace::base_de_l_autosave(path, suffixe()),
                          std::optional<QString>(projet.source_file)})
        if (c && !c->isEmpty() && std::find(candidats.begin(), candidats.end(), *c) == candidats.end())
            candidats.push_back(*c);
    const auto octets = core::recuperation::retrouver_plan(reference, candidats);
    if (!octets && !QFileInfo::exists(projet.source_file)) return;
    if (!octets)
        illisible(path, QStringLiteral("le plan sur lequel ce travail a ete fait (%1) est introuvable: ni le projet "
                                       "enregistre, ni la copie de travail ne le contiennent, et %2 est un autre plan")
                            .arg(reference.nom, projet.source_file));
    projet.plan_embarque = models::PlanEmbarque{reference.nom, *octets, reference.empreinte};
}

// The page a loaded project shows, read from `plan` before the project replaces the open one.
// Its embedded drawing (`integre`) must hold every selected page: a failure is the project
// file's, reported as ProjetIllisible; an outside drawing's errors reach the caller as they are.
cv::Mat page_a_montrer(const models::InspectionProject& projet, const QString& plan, bool integre,
                       const QString& path) {
    if (!integre) return core::pdf_loader::load_source_array(plan, projet.active_page_index);
    const QString nom = projet.plan_embarque ? projet.plan_embarque->nom : QFileInfo(plan).fileName();
    int pages = 1;
    try {
        if (!core::pdf_loader::est_plan(plan)) throw std::runtime_error("ni un PDF ni une image");
        if (core::pdf_loader::is_pdf(plan)) pages = core::pdf_loader::pdf_page_count(plan);
    } catch (const std::exception&) {
        illisible(path, QStringLiteral("le plan integre au projet (%1) est illisible").arg(nom));
    }
    std::vector<int> voulues = projet.selected_pages;
    voulues.push_back(projet.active_page_index);
    for (int page : voulues)
        if (page >= pages)
            illisible(path, QStringLiteral("la page %1 du projet n'existe pas dans son plan integre (%2), qui en a %3")
                                .arg(page + 1)
                                .arg(nom)
                                .arg(pages));
    try {
        return core::pdf_loader::load_source_array(plan, projet.active_page_index);
    } catch (const std::exception& e) {
        illisible(path, QStringLiteral("la page %1 du plan integre au projet (%2) ne peut pas etre affichee (%3)")
                            .arg(projet.active_page_index + 1)
                            .arg(nom, QString::fromUtf8(e.what())));
    }
}

}  // namespace

void InspectionController::save_project(const QString& path) {
    // Written over the drawing (or its working copy), the project would destroy what it describes.
    for (const QString& plan : {project->source_file, _plan_de_travail.value_or(QString())})
        if (core::workspace::meme_fichier(path, plan))
            throw std::invalid_argument(QStringLiteral("le projet remplacerait le plan: %1").arg(path).toStdString());
    // Held from before the write, so that no other copy starts writing there meanwhile.
    auto verrou = _verrou_pour(path);
    // This copy's autosave is the only recovery copy until the save has succeeded.
    const auto autosave_avant = autosave_path();
    core::persistence::save(*project, path);
    // Chosen as the target, that autosave is now the project file just written.
    if (autosave_avant && !core::workspace::meme_fichier(*autosave_avant, path) && QFileInfo(*autosave_avant).isFile())
        QFile::remove(*autosave_avant);
    _arreter_autosave();  // the file just written is newer than any pending autosave
    // The drawing is in the file just written: no autosave needs the working folder kept.
    if (_dossier_travail) _dossier_travail->garder_pour(QString());
    if (verrou) {
        _chemin_projet = path;
        _verrou_projet = std::move(verrou);
    } else {
        _suivre_projet(path);
    }
    travail_non_enregistre = false;
}

std::shared_ptr<core::verrou_projet::VerrouProjet> InspectionController::_verrou_pour(const QString& path) const {
    using core::verrou_projet::chemin_verrou;
    if (_verrou_projet && _verrou_projet->tenu() && _chemin_projet &&
        (chemin_verrou(path) == chemin_verrou(*_chemin_projet) ||
         core::workspace::meme_fichier(chemin_verrou(path), chemin_verrou(*_chemin_projet))))
        return nullptr;
    auto verrou = std::make_shared<core::verrou_projet::VerrouProjet>();
    // Only a lock known to be held refuses the save. Where none can be taken or examined (a
    // read-only folder, a file system without locks), the save goes on as it always has.
    if (verrou->suivre(path) == core::verrou_projet::Etat::TenuAilleurs)
        throw core::verrou_projet::ProjetVerrouille(path, verrou->detenteur());
    return verrou;
}

models::InspectionProject InspectionController::lire_fichier_projet(const QString& path) {
    return lire(path).projet;
}

void InspectionController::load_project(const QString& path) {
    // Everything that can fail is done on the side first: the open project, its undo history,
    // path, lock, working copy and canvas change only once the new one is known to show.
    core::persistence::ProjetLu lu = lire(path);
    auto projet = std::make_shared<models::InspectionProject>(std::move(lu.projet));
    projet->source_file = source_absolue(projet->source_file, path);
    if (lu.plan_reference && !projet->plan_embarque) retrouver_plan(*projet, *lu.plan_reference, path);
    const bool porte_un_plan = projet->plan_embarque && !projet->plan_embarque->donnees.isEmpty();
    // A digest stated wrong (an edited or foreign file) would report the source as changed and
    // name another drawing in the autosaves.
    if (porte_un_plan) projet->plan_embarque->empreinte = core::plan_integre::empreinte(projet->plan_embarque->donnees);

    std::unique_ptr<core::workspace::DossierTravail> dossier;
    try {
        dossier = std::make_unique<core::workspace::DossierTravail>();
    } catch (const core::FileSystemError&) {
        // No working copy: pages are read from the source file.
    }
    QString travail;  // the working copy; empty when there is none
    if (dossier) {
        try {
            travail = core::plan_integre::restaurer(*projet, dossier->chemin()).value_or(QString());
        } catch (...) {
            travail.clear();
        }
    }
    // Only a project without a drawing of its own takes the one at its path, and only a drawing:
    // never whatever other file a project received from elsewhere names.
    if (travail.isEmpty() && !porte_un_plan && dossier && QFileInfo(projet->source_file).isFile() &&
        core::pdf_loader::est_plan(projet->source_file)) {
        try {
            travail = core::plan_integre::integrer(*projet, projet->source_file, dossier->chemin());
        } catch (const core::FileSystemError&) {
            travail.clear();
        }
    }
    const QString plan = travail.isEmpty() ? projet->source_file : travail;
    std::optional<cv::Mat> image;
    if (QFileInfo(plan).isFile()) image = page_a_montrer(*projet, plan, !travail.isEmpty() && porte_un_plan, path);

    project = projet;
    _dossier_travail = std::move(dossier);
    _plan_de_travail = travail.isEmpty() ? std::nullopt : std::optional<QString>(travail);
    // The former project's undo steps and runs end with it: they would act by id on the bubbles
    // of this one.
    undo_stack->clear();
    _generation_plan += 1;
    _arreter_autosave();
    _suivre_projet(path);
    travail_non_enregistre = false;
    if (!image) {
        // The project stays, to be pointed at its drawing; the former page must not stay shown
        // under it, or the next bubble drawn would land on it.
        canvas->load_image_array(cv::Mat());
        throw SourceFileMissing(project->source_file);
    }
    _rebuild_canvas_from_project(*image);
}

void InspectionController::relocate_source(const QString& new_path) {
    cv::Mat array = core::pdf_loader::load_source_array(new_path, project->active_page_index);
    project->source_file = QFileInfo(new_path).absoluteFilePath();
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

QString InspectionController::_etiquette() const {
    return _dossier_travail ? _dossier_travail->nom() : _etiquette_secours;
}

std::optional<QString> InspectionController::autosave_path() const {
    const auto base = _autosave_base();
    // A copy opened while another holds the file autosaves beside the holder's autosave, never
    // over it: each keeps its own recovery copy, and the holder's save removes only its own.
    if (_chemin_projet && !_chemin_projet->isEmpty() && _verrou_projet &&
        _verrou_projet->etat() == core::verrou_projet::Etat::TenuAilleurs)
        return core::workspace::autosave_annexe_for(base, _etiquette(), suffixe());
    return core::workspace::autosave_path_for(base, suffixe());
}

void InspectionController::_write_autosave() {
    _arreter_autosave();  // whichever timer fired, this write answers every change so far
    const auto path = autosave_path();
    if (!path) return;
    try {
        // Written without the drawing, the autosave says which drawing it was made on and where
        // its bytes are, so that its recovery restores that drawing and no other.
        core::persistence::EmplacementsPlan ou;
        if (_chemin_projet && !_chemin_projet->isEmpty()) ou.projet = QFileInfo(*_chemin_projet).absoluteFilePath();
        if (_plan_de_travail && !_plan_de_travail->isEmpty()) ou.copie = *_plan_de_travail;
        core::persistence::save(*project, *path, /*avec_plan=*/false, ou);
        if (_dossier_travail) _dossier_travail->garder_pour(*path);
    } catch (...) {
        // An autosave that fails leaves no trace: the next change arms it again.
    }
}

void InspectionController::_arreter_autosave() {
    _autosave_timer->stop();
    _autosave_plafond->stop();
}

void InspectionController::schedule_autosave() {
    travail_non_enregistre = true;
    if (!autosave_path()) return;
    _autosave_timer->start();
    // The debounce alone would wait for a pause that steady work never makes.
    if (!_autosave_plafond->isActive()) _autosave_plafond->start();
}

void InspectionController::annuler_autosave_programmee() {
    _arreter_autosave();
}

void InspectionController::discard_autosave() {
    const auto path = autosave_path();
    if (path && !path->isEmpty() && QFileInfo(*path).isFile()) QFile::remove(*path);
}

std::optional<QString> InspectionController::_autosave_base() const {
    if (_chemin_projet && !_chemin_projet->isEmpty()) return _chemin_projet;
    return project->source_file;
}

void InspectionController::discard_autosave_for(const std::optional<QString>& base_path) {
    if (!base_path || base_path->isEmpty()) return;
    const auto path = core::workspace::autosave_path_for(base_path, suffixe());
    if (!path || path->isEmpty()) return;
    if (QFileInfo(*path).isFile()) QFile::remove(*path);  // a failed removal leaves only a stale autosave
}

std::optional<QString> InspectionController::find_recoverable_autosave(const QString& opened_path) {
    const auto principal = core::workspace::autosave_path_for(opened_path, suffixe());
    if (!principal || principal->isEmpty()) return std::nullopt;
    std::vector<QString> candidats;
    if (QFileInfo(*principal).isFile()) candidats.push_back(*principal);
    // A copy still open writes on: its autosave is its own until it closes.
    for (const auto& [chemin, etiquette] : core::workspace::autosaves_annexes(opened_path, suffixe()))
        if (!core::workspace::dossier_ouvert(etiquette)) candidats.push_back(chemin);
    if (candidats.empty()) return std::nullopt;

    // File times at full precision: an autosave written within the same millisecond is still newer.
    const auto date = [](const QString& p, std::error_code& erreur) {
        return std::filesystem::last_write_time(std::filesystem::path(QFile::encodeName(p).toStdString()), erreur);
    };
    std::optional<std::filesystem::file_time_type> ouvert;
    if (QFileInfo(opened_path).isFile()) {
        std::error_code erreur;
        ouvert = date(opened_path, erreur);
        if (erreur) return std::nullopt;
    }
    std::optional<QString> meilleure;
    std::filesystem::file_time_type plus_recente{};
    for (const QString& candidat : candidats) {
        std::error_code erreur;
        const auto t = date(candidat, erreur);
        if (erreur || (ouvert && t <= *ouvert) || (meilleure && t <= plus_recente)) continue;
        meilleure = candidat;
        plus_recente = t;
    }
    return meilleure;
}

}  // namespace controllers
