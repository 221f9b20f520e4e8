#include "core/documents/fai_excel_export.h"

#include "core/documents/as9102.h"
#include "core/documents/export_commun.h"
#include "core/documents/export_lignes.h"
#include "core/documents/i18n.h"
#include "core/documents/xlsx_classeur.h"
#include "core/project_file/ecriture_atomique.h"

#include <QRegularExpression>

#include <algorithm>

namespace core::fai_excel_export {
namespace {

using xlsx_classeur::Classeur;

// Lines that `texte` takes in a column `largeur` characters wide (word wrap, bold text being a
// little wider than the characters a column is measured in).
int lignes_de(const QString& texte, double largeur) {
    const int capacite = std::max(1, int(largeur * 0.9));
    int lignes = 0;
    for (const auto& paragraphe : texte.split(u'\n')) {
        int courant = 0;
        ++lignes;
        for (const auto& mot : paragraphe.split(u' ', Qt::SkipEmptyParts)) {
            const int n = int(mot.size());
            if (courant > 0 && courant + 1 + n > capacite) {
                ++lignes;
                courant = 0;
            }
            courant += (courant > 0 ? 1 : 0) + n;
            while (courant > capacite) {  // a word longer than the column breaks where it must
                ++lignes;
                courant -= capacite;
            }
        }
    }
    return std::max(1, lignes);
}

// Field rows: name in bold, value beside it, each row as tall as its name needs. Returns the
// next free row.
int champs(Classeur& c, lxw_worksheet* f, int ligne, const as9102::Champs& ch, double largeur_nom) {
    for (const auto& [nom, valeur] : ch) {
        c.texte(f, ligne, 0, nom, c.libelle());
        c.texte(f, ligne, 1, valeur);
        const int n = lignes_de(nom, largeur_nom);
        if (n > 1) c.hauteur(f, ligne, n);
        ++ligne;
    }
    return ligne;
}

// A table's header row, as tall as its longest wrapped label.
int entete_tableau(Classeur& c, lxw_worksheet* f, int ligne, const QStringList& colonnes,
                   const std::vector<double>& largeurs) {
    int n = 1;
    for (int i = 0; i < colonnes.size(); ++i) {
        c.texte(f, ligne, i, colonnes[i], c.libelle());
        n = std::max(n, lignes_de(colonnes[i], largeurs[std::size_t(i)]));
    }
    c.hauteur(f, ligne, n);
    return ligne + 1;
}

// Fields across the sheet, as the top of the paper forms: their names in a row, the values
// under them, each wrapped in its column (a spreadsheet cuts off a text running into the next
// value). Returns the next free row.
int champs_en_ligne(Classeur& c, lxw_worksheet* f, int ligne, const as9102::Champs& ch,
                    const std::vector<double>& largeurs) {
    QStringList noms;
    for (const auto& champ : ch) noms << champ.first;
    entete_tableau(c, f, ligne, noms, largeurs);
    int n = 1;
    for (int i = 0; i < int(ch.size()); ++i) {
        const QString& valeur = ch[std::size_t(i)].second;
        c.texte(f, ligne + 1, i, valeur, c.valeur());
        n = std::max(n, lignes_de(valeur, largeurs[std::size_t(i)]));
    }
    if (n > 1) c.hauteur(f, ligne + 1, n);
    return ligne + 2;
}

void largeurs(Classeur& c, lxw_worksheet* f, const std::vector<double>& l) {
    for (int i = 0; i < int(l.size()); ++i) c.largeur(f, i, l[std::size_t(i)]);
}

}  // namespace

void generate_fai_excel(const models::InspectionProject& project, const QString& path, const DocumentOptions& options) {
    const QString lang = i18n::DEFAULT_EXPORT_LANGUAGE;
    const auto lignes = export_lignes::lignes(project, std::nullopt, lang);
    const auto emetteur = export_commun::emetteur(options.emetteur);
    ecriture_atomique::ecrire_par_chemin(path, [&](const QString& temporaire) {
        Classeur c(temporaire);
        const QString numero = as9102::numero_plan(project);
        c.proprietes(numero.isEmpty() ? QStringLiteral("AS9102 FAI") : QStringLiteral("AS9102 FAI - ") + numero,
                     emetteur ? emetteur->nom : QString());
        constexpr double LARGEUR_NOM = 44;

        lxw_worksheet* f1 = c.feuille(QStringLiteral("Form 1"));
        c.texte(f1, 0, 0, as9102::titre(QStringLiteral("1")), c.titre());
        int r = 2;
        for (const auto& g : as9102::form1(project, emetteur)) {
            if (!g.intitule.isEmpty()) {
                c.texte(f1, r, 0, g.intitule, c.libelle());
                c.hauteur(f1, r, lignes_de(g.intitule, LARGEUR_NOM));
                ++r;
            }
            r = champs(c, f1, r, g.champs, LARGEUR_NOM) + 1;
        }
        largeurs(c, f1, {LARGEUR_NOM, 48});
        c.mise_en_page(f1);

        lxw_worksheet* f2 = c.feuille(QStringLiteral("Form 2"));
        c.texte(f2, 0, 0, as9102::titre(QStringLiteral("2")), c.titre());
        const std::vector<double> l2(std::size_t(as9102::colonnes_form2().size()), 26);
        r = champs_en_ligne(c, f2, 2, as9102::champs_entete(project), l2) + 1;
        const int titres2 = r;
        r = entete_tableau(c, f2, r, as9102::colonnes_form2(), l2) + as9102::LIGNES_VIDES_FORM2 + 1;
        champs(c, f2, r, as9102::champs_pied_form2(), l2[0]);
        largeurs(c, f2, l2);
        c.mise_en_page(f2, 2, titres2);

        // Form 3: the result as a number beside its verdict, non-conforming rows marked.
        lxw_worksheet* f3 = c.feuille(QStringLiteral("Form 3"));
        c.texte(f3, 0, 0, as9102::titre(QStringLiteral("3")), c.titre());
        QStringList colonnes = as9102::colonnes_form3();
        colonnes.insert(5, QStringLiteral("Verdict"));
        const std::vector<double> l3{10, 20, 16, 32, 12, 16, 20, 18, 30};
        auto entete = as9102::champs_entete(project);
        entete.emplace_back(i18n::texte(QStringLiteral("entete.unites"), lang),
                            export_lignes::unites_document(project, lang));
        r = champs_en_ligne(c, f3, 2, entete, l3) + 1;
        // Fields 1-4 and the column headers head every printed page.
        r = entete_tableau(c, f3, r, colonnes, l3);
        c.mise_en_page(f3, 2, r - 1);
        for (const auto& l : lignes) {
            const QStringList cells = as9102::cellules_form3(l, lang);
            const bool alerte = as9102::a_signaler(l);
            lxw_format* texte = alerte ? c.alerte() : nullptr;
            if (l.rang_sous_ligne)
                c.texte(f3, r, 0, cells[0], texte);
            else
                c.nombre(f3, r, 0, l.numero_bulle, alerte ? c.decimales(0, true) : nullptr);
            for (int i = 1; i <= 3; ++i) c.texte(f3, r, i, cells[i], texte);
            if (l.mesure)
                c.nombre(f3, r, 4, *l.mesure, c.decimales(l.decimales_mesure, alerte));
            else
                c.texte(f3, r, 4, QString(), texte);
            const bool verdict = l.statut != models::Statut::LU;
            c.texte(f3, r, 5, verdict ? export_lignes::texte_statut(l.statut, lang) : QString(), texte);
            for (int i = 5; i < cells.size(); ++i) c.texte(f3, r, i + 1, cells[i], texte);
            ++r;
        }
        largeurs(c, f3, l3);
        c.fermer();
    });
}

}  // namespace core::fai_excel_export
