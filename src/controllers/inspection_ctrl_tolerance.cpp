// Dimension text onto bubbles, sub-lines, and the general tolerance: its application, the user's
// settings, and its detection from the drawing when a drawing is installed.
#include "controllers/inspection_ctrl.h"
#include "core/dimensions/cote_bulle.h"
#include "core/dimensions/parser.h"
#include "core/dimensions/tableau_tolerance_store.h"
#include "core/dimensions/tolerance_generale.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "views/canvas_view.h"

#include <cmath>
#include <stdexcept>

namespace controllers {

// ---- general tolerance application ---------------------------------------------------------

void InspectionController::_apply_general_tolerance(models::BubbleAnnotation& bubble) {
    core::cote_bulle::appliquer_tolerance_generale(*project, bubble);
}

void InspectionController::reapply_general_tolerance(models::BubbleAnnotation& bubble) {
    _apply_general_tolerance(bubble);
}

void InspectionController::_reappliquer_tolerance_generale() {
    for (auto& [page, list] : project->pages)
        for (const auto& bubble : list) _apply_general_tolerance(*bubble);
}

// ---- sub-lines -------------------------------------------------------------------------------

namespace {
// Past the ids a project file can hold, the project could no longer be saved.
int prochain_id_sous_ligne(const models::BubbleAnnotation& bubble) {
    if (bubble.sous_lignes.empty()) return 1;
    int max_id = bubble.sous_lignes.front().id;
    for (const auto& sl : bubble.sous_lignes) max_id = std::max(max_id, sl.id);
    if (max_id >= models::ID_MAX)
        throw std::runtime_error(
            QStringLiteral("plus aucun numero de sous-ligne libre (au plus %1)").arg(models::ID_MAX).toStdString());
    return max_id + 1;
}
}  // namespace

void InspectionController::_sync_sous_lignes(models::BubbleAnnotation& bubble) {
    const int cible = bubble.repetition_count.value_or(0);
    if (cible < 2) return;
    int next = prochain_id_sous_ligne(bubble);
    while (int(bubble.sous_lignes.size()) < cible) {
        bubble.sous_lignes.emplace_back(next, QString::number(bubble.sous_lignes.size() + 1));
        ++next;
    }
}

std::vector<models::SousLigne> InspectionController::add_sous_lignes(models::BubbleAnnotation& bubble, int count) {
    std::vector<models::SousLigne> created;
    for (int i = 0; i < std::max(0, count); ++i) {
        bubble.sous_lignes.emplace_back(prochain_id_sous_ligne(bubble), QString::number(bubble.sous_lignes.size() + 1));
        created.push_back(bubble.sous_lignes.back());
    }
    if (!created.empty()) {
        bubble.valeur_mesuree.reset();
        bubble.calculer_statut();
    }
    return created;
}

models::SousLigne InspectionController::add_sous_ligne(models::BubbleAnnotation& bubble) {
    return add_sous_lignes(bubble, 1).front();
}

void InspectionController::remove_sous_ligne(models::BubbleAnnotation& bubble, int sous_ligne_id) {
    std::vector<models::SousLigne> kept;
    // The placed sub-lines after the removed one move up a rank: their labels change.
    bool rang_change = false;
    bool retiree = false;
    for (const auto& sl : bubble.sous_lignes) {
        if (sl.id == sous_ligne_id) {
            retiree = true;
            continue;
        }
        rang_change = rang_change || (retiree && sl.manual_pos);
        kept.push_back(sl);
    }
    bubble.sous_lignes = std::move(kept);
    if (!canvas->get_sous_ligne_item(bubble.id, sous_ligne_id) && !rang_change) return;
    canvas->remove_sous_ligne_items(bubble.id);
    for (std::size_t i = 0; i < bubble.sous_lignes.size(); ++i)
        if (const auto& sl = bubble.sous_lignes[i]; sl.manual_pos)
            canvas->add_sous_ligne_item(bubble.id, sl.id, *sl.manual_pos, sl.statut, int(i) + 1);
}

// ---- dimension text onto a bubble ------------------------------------------------------------

void InspectionController::_apply_ocr_result(models::BubbleAnnotation& bubble, const QString& texte, double confiance,
                                             bool allow_bare_number, bool encadree) {
    const core::parser::CoteParsee cote = core::parser::parse_cote(texte, allow_bare_number);
    core::cote_bulle::appliquer_lecture(bubble, cote, texte, confiance, encadree, TYPES_ENCADRES_EN_REFERENCE,
                                        project->systeme_unites);
    _apply_general_tolerance(bubble);
    _sync_sous_lignes(bubble);
    bubble.calculer_statut();
}

void InspectionController::set_libelle_and_reparse(models::BubbleAnnotation& bubble, const QString& texte) {
    const core::parser::CoteParsee cote = core::parser::parse_cote(texte, true);
    core::cote_bulle::appliquer_libelle(bubble, cote, texte, project->systeme_unites);
    _apply_general_tolerance(bubble);
    _sync_sous_lignes(bubble);
    bubble.calculer_statut();
}

// ---- general tolerance detection from the drawing --------------------------------------------

void InspectionController::_detect_general_tolerance_class(const QString& path, const std::vector<int>& page_indices) {
    namespace vpe = core::vector_pdf_extractor;
    divergence_tolerance.reset();
    models::InspectionProject& p = *project;
    if (p.mode_tolerance_avance) return;
    if (p.origine_tolerance_generale == QStringLiteral("plan")) {
        p.iso_classe_generale.reset();
        p.tolerance_par_decimales.clear();
        p.tableau_tolerance.reset();
        p.origine_tolerance_generale.reset();
    } else if (p.iso_classe_generale && core::pdf_loader::is_pdf(path)) {
        try {
            for (int page : page_indices) {
                const vpe::TextePage texte = vpe::lire_texte_page(path, page);
                if (!texte.vectoriel) continue;
                const auto lue = vpe::find_general_tolerance_class(texte);
                // "mK" chosen by the user and "m" read on the drawing name the same class.
                const auto choisie = core::tolerance_generale::classe_iso(*p.iso_classe_generale);
                if (lue && core::tolerance_generale::classe_iso(*lue) != choisie) divergence_tolerance = *lue;
                break;  // only the first vector-native page is examined
            }
        } catch (...) {
            // A page that cannot be read ends the check; the divergence found so far stays.
        }
    }
    if (p.iso_classe_generale || p.tolerance_generale_perso || !p.tolerance_par_decimales.empty() ||
        p.tableau_tolerance)
        return;
    if (!core::pdf_loader::is_pdf(path)) return;
    for (int page : page_indices) {
        std::optional<QString> classe;
        models::OrderedMap<int, double> table;
        try {
            // One opening of the drawing per page: every question is asked of its text.
            const vpe::TextePage texte = vpe::lire_texte_page(path, page);
            if (!texte.vectoriel) continue;
            if (const auto tableau = core::tableau_tolerance_store::reconnu_dans(texte.texte)) {
                p.tableau_tolerance = tableau->model_copy();
                p.origine_tolerance_generale = QStringLiteral("plan");
                return;
            }
            classe = vpe::find_general_tolerance_class(texte);
            if (!classe) table = vpe::find_decimal_tolerance_table(texte);
        } catch (...) {
            continue;  // an unreadable page is passed over
        }
        if (classe) {
            p.iso_classe_generale = classe;
            p.origine_tolerance_generale = QStringLiteral("plan");
            return;
        }
        if (!table.empty()) {
            p.tolerance_par_decimales = table;
            p.origine_tolerance_generale = QStringLiteral("plan");
            return;
        }
    }
}

// ---- tolerance, unit and scale settings ------------------------------------------------------

void InspectionController::set_iso_classe_generale(const std::optional<QString>& classe) {
    models::InspectionProject& p = *project;
    p.iso_classe_generale = classe;
    p.tolerance_generale_perso.reset();
    p.tableau_tolerance.reset();
    p.tolerance_generale_perso_inf.reset();
    p.tolerance_par_decimales.clear();
    p.origine_tolerance_generale.reset();
    _reappliquer_tolerance_generale();
}

void InspectionController::set_tolerance_par_decimales(const QList<QPair<QVariant, QVariant>>& table) {
    models::OrderedMap<int, double> filtree;
    for (const auto& [cle, valeur] : table) {
        bool ok = false;
        const double v = valeur.toDouble(&ok);
        if (!ok) throw std::invalid_argument("tolerance par decimales invalide");
        if (!(v > 0)) continue;  // the key of a dropped entry is not looked at (NaN is dropped too)
        if (!std::isfinite(v)) throw std::invalid_argument("tolerance par decimales infinie");
        int n = 0;
        if (cle.typeId() == QMetaType::QString) {
            n = cle.toString().trimmed().toInt(&ok);
        } else {
            const double d = cle.toDouble(&ok);
            ok = ok && std::isfinite(d) && std::abs(d) < 1e9;
            n = ok ? int(std::trunc(d)) : 0;
        }
        if (!ok) throw std::invalid_argument("nombre de decimales invalide");
        filtree.insert_or_assign(n, v);
    }
    models::InspectionProject& p = *project;
    p.tolerance_par_decimales = filtree;
    p.tableau_tolerance.reset();
    p.iso_classe_generale.reset();
    p.tolerance_generale_perso.reset();
    p.tolerance_generale_perso_inf.reset();
    p.origine_tolerance_generale.reset();
    _reappliquer_tolerance_generale();
}

void InspectionController::set_tolerance_generale_perso(std::optional<double> valeur, std::optional<double> inf) {
    models::InspectionProject& p = *project;
    p.tolerance_generale_perso = valeur;
    p.tableau_tolerance.reset();
    p.tolerance_generale_perso_inf = valeur ? inf : std::nullopt;
    p.iso_classe_generale.reset();
    p.tolerance_par_decimales.clear();
    p.origine_tolerance_generale.reset();
    _reappliquer_tolerance_generale();
}

void InspectionController::set_tableau_tolerance(const std::optional<models::TableauTolerance>& tableau) {
    models::InspectionProject& p = *project;
    p.tableau_tolerance = tableau ? std::optional(tableau->model_copy()) : std::nullopt;
    p.iso_classe_generale.reset();
    p.tolerance_generale_perso.reset();
    p.tolerance_generale_perso_inf.reset();
    p.tolerance_par_decimales.clear();
    p.origine_tolerance_generale.reset();
    _reappliquer_tolerance_generale();
}

void InspectionController::set_mode_tolerance_avance(bool actif) {
    if (actif && project->tolerances_par_type.empty())
        project->tolerances_par_type = core::tolerance_generale::choix_initiaux(*project);
    project->mode_tolerance_avance = actif;
    _reappliquer_tolerance_generale();
}

void InspectionController::set_choix_type(const QString& cle, const std::optional<models::ChoixTolerance>& choix) {
    models::OrderedMap<QString, models::ChoixTolerance> par_type = project->tolerances_par_type;
    if (!choix || choix->source == QLatin1String(core::tolerance_generale::SOURCE_AUCUNE))
        par_type.erase(cle);
    else
        par_type.insert_or_assign(cle, choix->model_copy());
    project->tolerances_par_type = std::move(par_type);
    _reappliquer_tolerance_generale();
}

void InspectionController::mettre_a_jour_tableau(const models::TableauTolerance& tableau) {
    models::InspectionProject& p = *project;
    if (p.tableau_tolerance && p.tableau_tolerance->id == tableau.id) p.tableau_tolerance = tableau.model_copy();
    for (auto& [cle, choix] : p.tolerances_par_type)
        if (choix.tableau && choix.tableau->id == tableau.id) choix.tableau = tableau.model_copy();
    _reappliquer_tolerance_generale();
}

void InspectionController::set_systeme_unites(const QString& systeme_unites) {
    project->systeme_unites = systeme_unites;
    _reappliquer_tolerance_generale();
}

void InspectionController::set_longueur_reference(models::BubbleAnnotation& bubble, std::optional<double> longueur) {
    if (longueur && !std::isfinite(*longueur)) throw std::invalid_argument("longueur de reference invalide");
    bubble.longueur_reference = longueur ? std::optional(std::abs(*longueur)) : std::nullopt;
    _apply_general_tolerance(bubble);
}

void InspectionController::adjust_echelle_bulle(double factor) {
    project->echelle_bulle = canvas->adjust_bubble_size(factor);
}

std::vector<const models::TableauTolerance*> InspectionController::_copies_tableaux() const {
    std::vector<const models::TableauTolerance*> out;
    if (project->mode_tolerance_avance) {
        for (const auto& [cle, choix] : project->tolerances_par_type)
            if (choix.source == QLatin1String(core::tolerance_generale::SOURCE_TABLEAU) && choix.tableau)
                out.push_back(&*choix.tableau);
    } else if (project->tableau_tolerance) {
        out.push_back(&*project->tableau_tolerance);
    }
    return out;
}

std::optional<models::TableauTolerance> InspectionController::tableau_tolerance_modifie() const {
    for (const models::TableauTolerance* copie : _copies_tableaux()) {
        auto actuel = core::tableau_tolerance_store::par_id(copie->id);
        if (actuel && actuel->contenu() != copie->contenu()) return actuel;
    }
    return std::nullopt;
}

}  // namespace controllers
