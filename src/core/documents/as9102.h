#pragma once
// The three forms of the AS9102 first article inspection standard, with their fields named and
// numbered as the standard's forms (Rev. B) have them: what the PDF, Word and workbook exports
// fill in from a project.
#include "core/documents/entreprise.h"
#include "core/documents/export_lignes.h"
#include "models/project.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace core::as9102 {

inline const QStringList FORMULAIRES = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};

// Checks a list of form numbers: not empty, each "1", "2" or "3". Raises std::invalid_argument
// "Aucun formulaire AS9102 a exporter." or "Formulaire AS9102 inconnu: <n>".
void verifier_formulaires(const QStringList& forms);

QString titre(const QString& form);  // "AS9102 Form 1: Part Number Accountability"...

using Champs = std::vector<std::pair<QString, QString>>;  // field name, value

// Form 1's fields that name the issuer, filled from it when it is known.
inline const QString ORGANISATION = QStringLiteral("10. Organization Name");
inline const QString CODE_FOURNISSEUR = QStringLiteral("11. Supplier Code");

// Form 1 in the groups of the paper form, each laid out `colonnes` fields a row: the part, the
// kind of FAI, the index of sub-assemblies, and the sign-off where each date sits beside the
// signature it dates.
struct Groupe {
    QString intitule;  // shown above the group, or empty
    int colonnes = 4;
    Champs champs;
};
std::vector<Groupe> form1(const models::InspectionProject& project,
                          const std::optional<entreprise::Entreprise>& emetteur = std::nullopt);
// The same fields in one list.
Champs champs_form1(const models::InspectionProject& project,
                    const std::optional<entreprise::Entreprise>& emetteur = std::nullopt);
// Fields 1-4, which head forms 2 and 3 and every continuation page of form 3, and the drawing.
Champs champs_entete(const models::InspectionProject& project);

QStringList colonnes_form2();
inline constexpr int LIGNES_VIDES_FORM2 = 8;  // rows left to fill by hand
Champs champs_pied_form2();

QStringList colonnes_form3();
// Cells of a form 3 row: number, location ("Page 1, B3"), designator, requirement, result with
// its verdict, tooling and nonconformance number (left to the user), and where the tolerance came
// from when it is not the drawing.
QStringList cellules_form3(const export_lignes::Ligne& l, const QString& lang);
// Field 9: the measured value with its verdict ("10,02 (Conforme)"), "À mesurer" while limits
// wait for a measurement, "Non lu" for an unread text.
QString resultat(const export_lignes::Ligne& l, const QString& lang);
// A row that a reviewer must see: non-conforming.
bool a_signaler(const export_lignes::Ligne& l);

// The drawing number: the source file's name without folder and suffix.
QString numero_plan(const models::InspectionProject& project);

}  // namespace core::as9102
