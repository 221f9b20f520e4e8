#include "core/documents/export_commun.h"

#include "core/documents/as9102.h"
#include "core/documents/i18n.h"

#include <stdexcept>

namespace core::export_commun {

using namespace export_sections;

Composition rapport(const models::InspectionProject& project, const PageImages& pages, const ReportOptions& options,
                    const QString& lang) {
    if (pages.empty()) throw std::invalid_argument("Aucune page selectionnee a exporter.");
    ContexteExport c;
    c.project = &project;
    c.lang = lang;
    for (const auto& p : pages) {
        if (p.image.empty()) throw std::invalid_argument("Aucun plan charge a exporter.");
        c.page_indices.push_back(p.page_index);
        ApercuPage m;
        m.image = p.image;
        if (options.positions)
            if (const auto* v = options.positions->get(p.page_index)) m.positions = *v;
        if (options.radii)
            if (const auto* v = options.radii->get(p.page_index)) m.radii = *v;
        if (options.sous_bulles)
            if (const auto* v = options.sous_bulles->get(p.page_index)) m.sous_bulles = *v;
        c.images.insert_or_assign(p.page_index, std::move(m));
    }
    const QStringList sections{PLAN, CARACTERISTIQUES};
    Composition out{composer(c, sections), entete_projet(project, lang, sections, c.page_indices)};
    // The verdict and the counts by characteristic head the report (they replace the bare count).
    const auto bilan = champs_bilan(export_lignes::bilan(project, c.page_indices), lang);
    auto& champs = out.entete.champs;
    std::erase_if(champs, [&](const Champ& ch) {
        return ch.libelle == i18n::texte(QStringLiteral("entete.caracteristiques"), lang);
    });
    champs.insert(champs.end(), bilan.begin(), bilan.end());
    return out;
}

Composition formulaires(const models::InspectionProject& project, const PageSelection& pages, const QStringList& forms,
                        const QString& lang) {
    as9102::verifier_formulaires(forms);
    if (forms.contains(QStringLiteral("3")) && (!pages || pages->empty()))
        throw std::invalid_argument("Aucune page selectionnee a exporter.");
    QStringList sections;
    for (const auto& f : forms) sections << QStringLiteral("as9102_form") + f;
    ContexteExport c;
    c.project = &project;
    c.lang = lang;
    if (pages) c.page_indices = *pages;
    return {composer(c, sections), entete_projet(project, lang, sections, pages)};
}

Composition donnees(const models::InspectionProject& project, const PageSelection& pages, const QString& lang) {
    ContexteExport c;
    c.project = &project;
    c.lang = lang;
    c.page_indices = export_lignes::pages_exportees(project, pages);
    const QStringList sections{CARACTERISTIQUES};
    Composition out{composer(c, sections), entete_projet(project, lang, sections, pages)};
    out.entete.titre = i18n::texte(QStringLiteral("donnees.titre"), lang);
    return out;
}

std::optional<entreprise::Entreprise> emetteur(const Emetteur& demande) {
    entreprise::Entreprise e = demande ? *demande : entreprise::charger();
    if (e.vide()) return std::nullopt;
    return e;
}

}  // namespace core::export_commun
