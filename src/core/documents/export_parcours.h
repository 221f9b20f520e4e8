#pragma once
// The walk of a composed document that the PDF and Word renderers share: the project header,
// where each section opens a page and in which orientation, and each block handed to the
// renderer. A renderer only lays out blocks.
#include "core/documents/export_sections.h"
#include "core/documents/i18n.h"

#include <QFont>
#include <QPageLayout>

#include <optional>
#include <variant>

namespace core::export_parcours {

using export_sections::Bloc;
using export_sections::SectionRendue;
using Orientation = QPageLayout::Orientation;

// The orientation of a block's page: imposed, else a plan page follows its image, else the
// section's own preference.
Orientation orientation_bloc(const SectionRendue& s, const Bloc* b, const std::optional<Orientation>& imposee);

// The orientation of the document's first page.
Orientation orientation_depart(const export_sections::Rendues& rendues, const std::optional<Orientation>& imposee);

// The project header as a grid of fields, the issuer added when known.
export_sections::GrilleChamps grille_entete(const export_sections::EnteteProjet& entete,
                                            const std::optional<entreprise::Entreprise>& emetteur, const QString& lang);

// `g` with its issuer's fields filled from `emetteur` where they are empty.
export_sections::GrilleChamps avec_emetteur(export_sections::GrilleChamps g,
                                            const std::optional<entreprise::Entreprise>& emetteur);

// The document's title in its properties: the header's title and the drawing's number.
QString titre_document(const export_sections::ParametresRendu& params);
// The document's author in its properties: the issuer's name, or empty.
QString auteur_document(const export_sections::ParametresRendu& params);

// Column widths in points for a table `largeur` points wide, following its weights, each wide
// enough for the longest word of its header in `police` and of its cells (this one up to a fifth
// of the table) in `police_cellules` (`police` when none), plus `marges` points of cell padding,
// so that no header breaks inside a word. When that does not fit, the room for the reader's font
// metrics gives way first, then the words of long cells, and last every column alike.
std::vector<double> largeurs_colonnes(const export_sections::Tableau& t, double largeur, const QFont& police,
                                      double marges, const std::optional<QFont>& police_cellules = std::nullopt);

// Type sizes of the document's title and of the sections' titles, in the renderer's unit.
struct TaillesTitres {
    double document = 0;
    double section = 0;
};

// Walks the sections onto a renderer `R`, which offers commencer, orientation, page_vierge,
// nouvelle_page, titre(text, size), paragraphe, grille, tableau, marquer_entete, plan(block,
// orientation) and avant_bloc(orientation) (called before every block that is not a plan).
template <class R>
void parcourir(R& r, const export_sections::Rendues& rendues, const export_sections::ParametresRendu& params,
               const QString& lang, const std::optional<Orientation>& imposee, TaillesTitres tailles) {
    r.commencer(orientation_depart(rendues, imposee));
    if (params.entete) {
        r.titre(params.entete->titre, tailles.document);
        r.grille(grille_entete(*params.entete, params.entreprise, lang));
        r.marquer_entete();
    }
    const std::optional<entreprise::Entreprise>& emetteur = params.entreprise;
    bool premiere = true;
    for (const auto& s : rendues) {
        const Bloc* b0 = s.blocs.empty() ? nullptr : &s.blocs.front();
        const auto o = orientation_bloc(s, b0, imposee);
        // A plan page opens its own page; any other section starts on a fresh page.
        const bool par_plan = b0 && std::holds_alternative<export_sections::PlanAnnote>(*b0);
        if (!par_plan && !premiere && !(r.page_vierge() && o == r.orientation())) r.nouvelle_page(o);
        premiere = false;
        for (const auto& b : s.blocs) {
            if (const auto* pl = std::get_if<export_sections::PlanAnnote>(&b)) {
                r.plan(*pl, orientation_bloc(s, &b, imposee));
                continue;
            }
            r.avant_bloc(orientation_bloc(s, nullptr, imposee));
            if (const auto* t = std::get_if<export_sections::Titre>(&b))
                r.titre(t->texte, tailles.section);
            else if (const auto* p = std::get_if<export_sections::Paragraphe>(&b))
                r.paragraphe(*p);
            else if (const auto* g = std::get_if<export_sections::GrilleChamps>(&b))
                r.grille(avec_emetteur(*g, emetteur));
            else if (const auto* t2 = std::get_if<export_sections::Tableau>(&b)) {
                if (t2->entete_repete) {
                    export_sections::Tableau t = *t2;
                    t.entete_repete = avec_emetteur(*t.entete_repete, emetteur);
                    r.tableau(t);
                } else {
                    r.tableau(*t2);
                }
            }
        }
    }
}

}  // namespace core::export_parcours
