#include "core/documents/export_sections.h"

#include "core/documents/as9102.h"
#include "core/documents/dates.h"
#include "core/documents/export_lignes.h"
#include "core/documents/i18n.h"
#include "core/drawing/bubble_style.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace core::export_sections {
namespace {

using export_lignes::Ligne;

Tableau tableau_caracteristiques(const std::vector<Ligne>& lignes, const QString& lang) {
    Tableau t;
    t.entetes = export_lignes::entetes(lang);
    t.poids = export_lignes::poids_colonnes();
    t.lignes.reserve(lignes.size());
    t.alertes.reserve(lignes.size());
    for (const auto& l : lignes) {
        t.lignes.push_back(export_lignes::cellules(l, lang));
        t.alertes.push_back(as9102::a_signaler(l));
    }
    return t;
}

SectionRendue section_synthese(const ContexteExport& c, const QString& lang) {
    const export_lignes::Bilan b = export_lignes::bilan(*c.project, c.page_indices);
    GrilleChamps g;
    g.colonnes = 3;
    g.champs = champs_bilan(b, lang);
    g.champs.push_back({i18n::texte(QStringLiteral("synthese.mesurees"), lang), QString::number(b.mesurees)});
    return {SYNTHESE, {Titre{i18n::texte(QStringLiteral("section.synthese"), lang)}, std::move(g)}, std::nullopt};
}

SectionRendue section_plan(const ContexteExport& c, const QString& lang) {
    SectionRendue s{PLAN, {}, std::nullopt};
    const QHash<int, int> numeros = c.project->global_bubble_numbers();
    export_dessin::Style style;
    if (c.options_plan) {
        style.couleur_unique = c.options_plan->couleur_unique;
        style.halo = c.options_plan->halo;
        style.cadres = c.options_plan->cadres;
    }
    std::vector<int> vues;
    for (int page : c.page_indices) {
        if (std::find(vues.begin(), vues.end(), page) != vues.end()) continue;
        vues.push_back(page);
        const ApercuPage* m = c.images.get(page);
        if (!m || m->image.empty()) continue;
        const auto* liste = c.project->pages.get(page);
        const models::BubbleList vide;
        PlanAnnote p;
        p.page_index = page;
        p.image = m->image;
        p.annotations = export_dessin::annotations_page(
            liste ? *liste : vide, numeros, m->image, m->positions ? &*m->positions : nullptr,
            m->radii ? &*m->radii : nullptr, m->sous_bulles ? &*m->sous_bulles : nullptr, c.project->echelle_bulle,
            style);
        p.legende = i18n::texte(QStringLiteral("plan.page"), lang).arg(page + 1);
        if (!style.couleur_unique) p.cle = cle_des_statuts(lang);
        p.dpi = export_dessin::dpi_image(m->image, m->taille_page_source);
        s.blocs.emplace_back(std::move(p));
    }
    return s;
}

SectionRendue section_caracteristiques(const ContexteExport& c, const QString& lang, bool non_conformes) {
    auto lignes = export_lignes::lignes(*c.project, c.page_indices, lang);
    if (non_conformes) std::erase_if(lignes, [](const Ligne& l) { return l.statut != models::Statut::NON_CONFORME; });
    SectionRendue s{non_conformes ? NON_CONFORMITES : CARACTERISTIQUES, {}, std::nullopt};
    s.blocs.emplace_back(Titre{i18n::texte(
        non_conformes ? QStringLiteral("section.non_conformites") : QStringLiteral("section.caracteristiques"), lang)});
    if (lignes.empty())
        s.blocs.emplace_back(Paragraphe{i18n::texte(
            non_conformes ? QStringLiteral("aucune_non_conformite") : QStringLiteral("aucune_caracteristique"), lang)});
    else
        s.blocs.emplace_back(tableau_caracteristiques(lignes, lang));
    return s;
}

GrilleChamps grille(const as9102::Champs& champs, int colonnes) {
    GrilleChamps g;
    g.colonnes = colonnes;
    for (const auto& [k, v] : champs) {
        Champ ch{k, v};
        if (k == as9102::ORGANISATION) ch.emetteur = Champ::Emetteur::NOM;
        if (k == as9102::CODE_FOURNISSEUR) ch.emetteur = Champ::Emetteur::CODE_FOURNISSEUR;
        g.champs.push_back(std::move(ch));
    }
    return g;
}

SectionRendue section_form(const ContexteExport& c, const QString& form, const QString& lang) {
    SectionRendue s{form == QLatin1String("1")   ? FORM1
                    : form == QLatin1String("2") ? FORM2
                                                 : FORM3,
                    {},
                    QPageLayout::Landscape};
    s.blocs.emplace_back(Titre{as9102::titre(form)});
    if (form == QLatin1String("1")) {
        for (const auto& g : as9102::form1(*c.project)) {
            if (!g.intitule.isEmpty()) s.blocs.emplace_back(Paragraphe{g.intitule, true});
            s.blocs.emplace_back(grille(g.champs, g.colonnes));
        }
        return s;
    }
    if (form == QLatin1String("2")) {
        s.blocs.emplace_back(grille(as9102::champs_entete(*c.project), 5));
        Tableau t;
        t.entetes = as9102::colonnes_form2();
        for (int i = 0; i < as9102::LIGNES_VIDES_FORM2; ++i) t.lignes.emplace_back(t.entetes.size(), QString());
        s.blocs.emplace_back(std::move(t));
        s.blocs.emplace_back(grille(as9102::champs_pied_form2(), 3));
        return s;
    }
    const OptionsForm3 options = c.options_form3.value_or(OptionsForm3{});
    Tableau t;
    t.entetes = as9102::colonnes_form3();
    t.poids = {6, 10, 9, 20, 12, 10, 10, 13};
    // Fields 1-4 head every page of the form, the continuation pages too.
    t.entete_repete = grille(as9102::champs_entete(*c.project), 5);
    for (const auto& l : export_lignes::lignes(*c.project, c.page_indices, lang)) {
        if (!options.inclure_notes && l.type == models::CoteType::NOTE) continue;
        if (!options.inclure_references && l.type == models::CoteType::REFERENCE) continue;
        t.lignes.push_back(as9102::cellules_form3(l, lang));
        t.alertes.push_back(as9102::a_signaler(l));
    }
    s.blocs.emplace_back(std::move(t));
    return s;
}

}  // namespace

QStringList sections_connues() {
    return {SYNTHESE, PLAN, CARACTERISTIQUES, NON_CONFORMITES, FORM1, FORM2, FORM3};
}

bool depend_des_pages(const QStringList& sections) {
    return sections.contains(PLAN);
}

Rendues composer(const ContexteExport& c, const QStringList& sections) {
    if (!c.project) throw std::invalid_argument("Aucun projet a exporter.");
    for (const auto& id : sections)
        if (!sections_connues().contains(id))
            throw std::invalid_argument(QStringLiteral("Section inconnue: %1").arg(id).toStdString());
    const QString lang = i18n::langue_effective(c.lang);
    Rendues out;
    for (const auto& id : sections) {
        if (id == SYNTHESE)
            out.push_back(section_synthese(c, lang));
        else if (id == PLAN)
            out.push_back(section_plan(c, lang));
        else if (id == CARACTERISTIQUES)
            out.push_back(section_caracteristiques(c, lang, false));
        else if (id == NON_CONFORMITES)
            out.push_back(section_caracteristiques(c, lang, true));
        else
            out.push_back(section_form(c, id.right(1), lang));
    }
    return out;
}

EnteteProjet entete_projet(const models::InspectionProject& project, const QString& lang_demande,
                           const QStringList& sections, const PageSelection& selection) {
    const QString lang = i18n::langue_effective(lang_demande);
    bool formulaires = !sections.isEmpty();
    for (const auto& s : sections)
        if (!s.startsWith(QLatin1String("as9102_"))) formulaires = false;
    EnteteProjet e;
    e.titre = i18n::texte(formulaires ? QStringLiteral("as9102.titre") : QStringLiteral("rapport.titre"), lang);
    e.numero_plan = as9102::numero_plan(project);
    QStringList pages;
    for (int p : export_lignes::pages_exportees(project, selection)) pages << QString::number(p + 1);
    e.champs = {
        {i18n::texte(QStringLiteral("entete.plan"), lang),
         project.source_file.isEmpty() ? QString() : QFileInfo(project.source_file).fileName()},
        {i18n::texte(QStringLiteral("entete.date"), lang), dates::formater(QDate::currentDate(), lang)},
        {i18n::texte(QStringLiteral("entete.pages"), lang), pages.join(QStringLiteral(", "))},
        {i18n::texte(QStringLiteral("entete.caracteristiques"), lang),
         QString::number(export_lignes::bilan(project, selection).caracteristiques)},
        {i18n::texte(QStringLiteral("entete.unites"), lang), export_lignes::unites_document(project, lang)},
    };
    return e;
}

std::vector<Champ> champs_bilan(const export_lignes::Bilan& b, const QString& lang) {
    std::vector<Champ> out{
        {i18n::texte(QStringLiteral("entete.verdict"), lang), export_lignes::texte_verdict(b.verdict, lang)},
        {i18n::texte(QStringLiteral("synthese.total"), lang), QString::number(b.caracteristiques)}};
    for (auto s : {models::Statut::CONFORME, models::Statut::NON_CONFORME, models::Statut::TOLERANCE,
                   models::Statut::LU, models::Statut::NON_LU})
        out.push_back({export_lignes::texte_statut(s, lang), QString::number(b.compte(s))});
    return out;
}

std::vector<CleCouleur> cle_des_statuts(const QString& lang) {
    std::vector<CleCouleur> out;
    for (auto s : {models::Statut::NON_LU, models::Statut::LU, models::Statut::TOLERANCE, models::Statut::CONFORME,
                   models::Statut::NON_CONFORME})
        out.push_back({export_lignes::texte_statut(s, lang), bubble_style::couleur_statut(s)});
    return out;
}

std::vector<DocumentDossier> fichiers_du_dossier(const QString& dossier, const QStringList& sections,
                                                 const QString& lang_demande) {
    const QString lang = i18n::langue_effective(lang_demande);
    const QDir d(dossier);
    // The names come from replaceable texts: only a plain file name inside the folder is used,
    // and two documents never share one.
    QStringList pris;
    auto nom = [&](const char* cle, const char* suffixe) {
        QString base;
        for (const QChar ch : i18n::texte(QString::fromLatin1(cle), lang).trimmed())
            base += (QStringLiteral("/\\:*?\"<>|").contains(ch) || ch.category() == QChar::Other_Control) ? QChar(u'_')
                                                                                                          : ch;
        while (base.startsWith(u'.')) base.remove(0, 1);
        if (base.isEmpty()) base = QString::fromLatin1(cle).section(u'.', -1);
        QString fichier = base + QLatin1String(suffixe);
        for (int n = 2; pris.contains(fichier, Qt::CaseInsensitive); ++n)
            fichier = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(QLatin1String(suffixe));
        pris << fichier;
        return d.filePath(fichier);
    };
    std::vector<DocumentDossier> out;
    out.push_back({nom("fichier.rapport", ".pdf"), sections, QStringLiteral("pdf")});
    if (sections.contains(CARACTERISTIQUES)) {
        out.push_back({nom("fichier.caracteristiques", ".csv"), {CARACTERISTIQUES}, QStringLiteral("csv")});
        out.push_back({nom("fichier.caracteristiques", ".xlsx"), {CARACTERISTIQUES}, QStringLiteral("xlsx")});
    }
    if (sections.contains(FORM1) || sections.contains(FORM2) || sections.contains(FORM3)) {
        QStringList forms;
        for (const auto& f : {FORM1, FORM2, FORM3})
            if (sections.contains(f)) forms << f;
        out.push_back({nom("fichier.fai", ".xlsx"), forms, QStringLiteral("xlsx_fai")});
    }
    return out;
}

}  // namespace core::export_sections
