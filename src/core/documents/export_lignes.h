#pragma once
// The characteristics table that every export shows: one row per bubble of the exported pages,
// followed by a row per sub-line (an occurrence of a repeated characteristic), with the number,
// page, grid reference, designation, the requirement as the drawing states it, where its
// tolerance came from, the limits and the measured value. Every document builds its rows here,
// so that a requirement, a number or a verdict reads the same in all of them.
#include "core/documents/export_types.h"
#include "models/bubble.h"
#include "models/project.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace core::export_lignes {

struct Ligne {
    QString numero;  // "7", or "7.2" for the second sub-line of bubble 7
    int numero_bulle = 0;
    std::optional<int> rang_sous_ligne;
    int page = 0;    // page index (shown from 1)
    QString repere;  // grid reference: a sub-line's own position, else its bubble's
    models::CoteType type = models::CoteType::UNKNOWN;
    QString designateur;  // the characteristic's designator ("KC1", "CC"), or empty
    QString libelle;      // the text as read
    QString exigence;     // the requirement as the drawing states it, numbers in the language
    QString source;       // where the tolerance came from ("ISO 2768-m", "Plan"), or empty
    QString unite;        // "mm", "in", "°", "µm"; empty for notes
    // Nominal, deviations and limits at the drawing's precision; the measured value at least at it.
    int decimales = 0;
    int decimales_mesure = 0;
    std::optional<double> nominal, tol_sup, tol_inf, lim_min, lim_max, mesure;
    // A repeated characteristic's own row takes the verdict of its occurrences.
    models::Statut statut = models::Statut::NON_LU;
};

// The pages a table covers: the selection in its order without repeats, or every page of the
// project in export order when the selection is none or empty.
std::vector<int> pages_exportees(const models::InspectionProject& project, const PageSelection& selection);

// Numbers follow global_bubble_numbers(); sub-line rows come right after their bubble's.
// Texts in `lang` (empty: the default export language).
std::vector<Ligne> lignes(const models::InspectionProject& project, const PageSelection& selection,
                          const QString& lang = {});

// The verdict of a characteristic: its own status, or for a repeated one (with sub-lines) the
// verdict of its occurrences: non-conforming when one is, conforming when all are, to measure
// when any has limits, else its own status. A measurement of the bubble itself counts as one more.
models::Statut statut_caracteristique(const models::BubbleAnnotation& bubble);

// Counts by characteristic (a bubble and its sub-lines are one) over the exported pages.
enum class Verdict { CONFORME, NON_CONFORME, INCOMPLET };
struct Bilan {
    int caracteristiques = 0;
    int mesurees = 0;                 // with a verdict, conforming or not
    std::array<int, 5> par_statut{};  // indexed by models::Statut
    // Non-conforming when one is; conforming when at least one is and none is left unread or
    // to measure; incomplete otherwise.
    Verdict verdict = Verdict::INCOMPLET;
    int compte(models::Statut s) const { return par_statut[std::size_t(s)]; }
};
Bilan bilan(const models::InspectionProject& project, const PageSelection& selection);
QString texte_verdict(Verdict v, const QString& lang);

// The shortest decimal text of `v` with a point ("0.1", "12", "-0.05"); empty when not finite.
QString nombre(double v);
// `v` rounded half to even to `decimales` and written with the language's separator
// ("6,40" in French); empty when not finite.
QString nombre(double v, int decimales, const QString& lang);
// A deviation with its sign ("+0,1", "-0,05"); a zero deviation is "0".
QString ecart(double v, int decimales, const QString& lang);

// The drawing's precision for a bubble: the decimals written in its label, and those its
// nominal and deviations need (at most 4 for a computed value).
int decimales(const models::BubbleAnnotation& b);

// The requirement as the drawing states it: the label as the parser writes it (a geometric
// tolerance with its symbol, zone sign, value, modifier and datums; a chamfer with its angle;
// a reference "(12)" or a basic "[25]" dimension marked so; limits as written, trailing zeros
// kept), followed by the general tolerance that applies to it, numbers with the language's
// separator. `occurrence`: for a sub-line, without the repetition ("4x "). Notes and unread
// texts stay as read.
QString exigence(const models::BubbleAnnotation& b, const QString& lang, bool occurrence = false);

// Where the tolerance came from: the general tolerance ("ISO 2768-m", a table's name...), the
// ISO 286 table for a fit code, the drawing; empty without tolerance.
QString source_tolerance(const models::InspectionProject& project, const models::BubbleAnnotation& b,
                         const QString& lang);

// The unit of a bubble's values: the drawing's length unit, "°" for angles, "µm" ("µin") for
// surface texture; empty for notes and unread texts.
QString unite(const models::BubbleAnnotation& b, const QString& systeme_unites);
// The units a document states: "mm, degrés (°)".
QString unites_document(const models::InspectionProject& project, const QString& lang);

QString texte_statut(models::Statut s, const QString& lang);
QString texte_type(models::CoteType t, const QString& lang);

// The characteristics table as text: its header and the cells of a row (page from 1).
QStringList entetes(const QString& lang);
QStringList cellules(const Ligne& l, const QString& lang);
// The relative widths of those columns.
std::vector<double> poids_colonnes();

}  // namespace core::export_lignes
