#include "core/documents/as9102.h"

#include "core/documents/i18n.h"

#include <QFileInfo>

#include <stdexcept>

namespace core::as9102 {

void verifier_formulaires(const QStringList& forms) {
    if (forms.isEmpty()) throw std::invalid_argument("Aucun formulaire AS9102 a exporter.");
    for (const auto& f : forms)
        if (!FORMULAIRES.contains(f))
            throw std::invalid_argument(QStringLiteral("Formulaire AS9102 inconnu: %1").arg(f).toStdString());
}

QString titre(const QString& form) {
    if (form == QLatin1String("1")) return QStringLiteral("AS9102 Form 1: Part Number Accountability");
    if (form == QLatin1String("2"))
        return QStringLiteral(
            "AS9102 Form 2: Product Accountability - Raw Material, Specifications and Special "
            "Process(es), Functional Testing");
    return QStringLiteral("AS9102 Form 3: Characteristic Accountability, Verification and Compatibility Evaluation");
}

QString numero_plan(const models::InspectionProject& project) {
    if (project.source_file.isEmpty()) return {};
    return QFileInfo(project.source_file).completeBaseName();
}

Champs champs_entete(const models::InspectionProject& project) {
    return {{QStringLiteral("1. Part Number"), QString()},
            {QStringLiteral("2. Part Name"), QString()},
            {QStringLiteral("3. Serial Number"), QString()},
            {QStringLiteral("4. FAIR Number"), QString()},
            {QStringLiteral("Drawing Number"), numero_plan(project)}};
}

std::vector<Groupe> form1(const models::InspectionProject& project,
                          const std::optional<entreprise::Entreprise>& emetteur) {
    const QString organisation = emetteur ? emetteur->nom : QString();
    const QString code = emetteur ? emetteur->code_fournisseur : QString();
    const auto vide = [](const char* nom) { return std::pair{QString::fromLatin1(nom), QString()}; };
    return {
        {QString(),
         4,
         {vide("1. Part Number"),
          vide("2. Part Name"),
          vide("3. Serial Number"),
          vide("4. FAIR Number"),
          vide("5. Part Revision Level"),
          {QStringLiteral("6. Drawing Number"), numero_plan(project)},
          vide("7. Drawing Revision Level"),
          vide("8. Additional Changes"),
          vide("9. Manufacturing Process Reference"),
          {ORGANISATION, organisation},
          {CODE_FOURNISSEUR, code},
          vide("12. P.O. Number")}},
        {QString(),
         4,
         {vide("13. Detail FAI / Assembly FAI"), vide("14. Full FAI / Partial FAI"),
          vide("Baseline Part Number (including revision level)"), vide("Reason for Partial FAI")}},
        {QStringLiteral("Index of part numbers or sub-assembly numbers required to make the assembly noted above"),
         4,
         {vide("15. Part Number"), vide("16. Part Name"), vide("17. Part Serial Number"), vide("18. FAIR Number")}},
        {QString(),
         4,
         {vide("19. Signature (FAI Complete / FAI Not Complete)"), vide("20. Date"), vide("21. Reviewed By"),
          vide("22. Date"), vide("23. Customer Approval"), vide("24. Date")}},
    };
}

Champs champs_form1(const models::InspectionProject& project, const std::optional<entreprise::Entreprise>& emetteur) {
    Champs out;
    for (const auto& g : form1(project, emetteur)) out.insert(out.end(), g.champs.begin(), g.champs.end());
    return out;
}

QStringList colonnes_form2() {
    return {QStringLiteral("5. Material or Process Name"),
            QStringLiteral("6. Specification Number"),
            QStringLiteral("7. Code"),
            QStringLiteral("8. Special Process Supplier Code"),
            QStringLiteral("9. Customer Approval Verification"),
            QStringLiteral("10. Certificate of Conformance Number")};
}

Champs champs_pied_form2() {
    return {{QStringLiteral("11. Functional Test Procedure Number"), QString()},
            {QStringLiteral("12. Acceptance Report Number"), QString()},
            {QStringLiteral("13. Comments"), QString()}};
}

QStringList colonnes_form3() {
    return {QStringLiteral("5. Char. No."),
            QStringLiteral("6. Reference Location"),
            QStringLiteral("7. Characteristic Designator"),
            QStringLiteral("8. Requirement"),
            QStringLiteral("9. Results"),
            QStringLiteral("10. Designed / Qualified Tooling"),
            QStringLiteral("11. Nonconformance Number"),
            QStringLiteral("Additional Data / Comments")};
}

QString resultat(const export_lignes::Ligne& l, const QString& lang) {
    QString valeur = l.mesure ? export_lignes::nombre(*l.mesure, l.decimales_mesure, lang) : QString();
    switch (l.statut) {
        case models::Statut::CONFORME:
        case models::Statut::NON_CONFORME: {
            const QString verdict = export_lignes::texte_statut(l.statut, lang);
            return valeur.isEmpty() ? verdict : QStringLiteral("%1 (%2)").arg(valeur, verdict);
        }
        case models::Statut::TOLERANCE:
        case models::Statut::NON_LU:
            return export_lignes::texte_statut(l.statut, lang);
        case models::Statut::LU:
            break;
    }
    return valeur;
}

bool a_signaler(const export_lignes::Ligne& l) {
    return l.statut == models::Statut::NON_CONFORME;
}

QStringList cellules_form3(const export_lignes::Ligne& l, const QString& lang) {
    QString lieu = i18n::texte(QStringLiteral("col.page"), lang) + u' ' + QString::number(l.page + 1);
    if (!l.repere.isEmpty()) lieu += QStringLiteral(", ") + l.repere;
    // The drawing states its own tolerances; any other source is told beside the row.
    const QString plan = i18n::texte(QStringLiteral("source.plan"), lang);
    return {l.numero,          lieu,      l.designateur, l.exigence,
            resultat(l, lang), QString(), QString(),     l.source == plan ? QString() : l.source};
}

}  // namespace core::as9102
