#include "core/documents/table_export.h"

#include "core/documents/as9102.h"
#include "core/documents/dates.h"
#include "core/documents/export_commun.h"
#include "core/documents/export_lignes.h"
#include "core/documents/xlsx_classeur.h"
#include "core/project_file/ecriture_atomique.h"

#include <QRegularExpression>

#include <memory>

namespace core::table_export {
namespace {

using export_lignes::Ligne;

// Enters the profile's replaced texts and date format when it has them.
struct PorteeProfil {
    explicit PorteeProfil(const std::optional<ProfilExport>& p) {
        if (p && p->textes) textes = std::make_unique<i18n::TextesRemplaces>(p->textes);
        if (p && p->format_date) format = std::make_unique<dates::FormatDesDates>(p->format_date);
    }
    std::unique_ptr<i18n::TextesRemplaces> textes;
    std::unique_ptr<dates::FormatDesDates> format;
};

bool est_nombre(const QString& t) {
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?$)"));
    return re.match(t).hasMatch();
}

enum class Genre { Texte, Nombre, Entier };
struct Cellule {
    Genre genre = Genre::Texte;
    QString texte;
    double valeur = 0;
    int decimales = 0;
};

Cellule txt(const QString& t) {
    return {Genre::Texte, t, 0, 0};
}
Cellule num(const std::optional<double>& v, int decimales) {
    if (!v || !std::isfinite(*v)) return txt(QString());
    return {Genre::Nombre, QString(), *v, decimales};
}
Cellule ent(int v) {
    return {Genre::Entier, QString(), double(v), 0};
}

std::vector<Cellule> ligne(const Ligne& l, const QString& lang) {
    return {l.rang_sous_ligne ? txt(l.numero) : ent(l.numero_bulle),
            ent(l.page + 1),
            txt(l.repere),
            txt(export_lignes::texte_type(l.type, lang)),
            txt(l.designateur),
            txt(l.libelle),
            txt(l.exigence),
            num(l.nominal, l.decimales),
            num(l.tol_sup, l.decimales),
            num(l.tol_inf, l.decimales),
            num(l.lim_min, l.decimales),
            num(l.lim_max, l.decimales),
            num(l.mesure, l.decimales_mesure),
            txt(l.unite),
            txt(l.source),
            txt(export_lignes::texte_statut(l.statut, lang))};
}

// Made only of what spreadsheets read as numbers, dates and times: digits, separators,
// parentheses (an accounting negative), percent, an exponent; a sign first or in the exponent,
// spaces between digits only (thousands).
bool semble_nombre(const QString& brut) {
    const QString t = brut.trimmed();
    bool chiffre = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        const QChar avant = i > 0 ? t[i - 1] : QChar();
        if (c.isDigit()) {
            chiffre = true;
        } else if (c == u'+' || c == u'-' || c == QChar(0x2212)) {
            if (!(i == 0 || avant == u'(' || avant == u'e' || avant == u'E' || (avant.isDigit() && c != u'+')))
                return false;
        } else if (c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F)) {
            if (!(avant.isDigit() && i + 1 < t.size() && t[i + 1].isDigit())) return false;
        } else if (c == u'e' || c == u'E') {
            if (!avant.isDigit()) return false;
        } else if (!QStringLiteral(".,:/()%'").contains(c)) {
            return false;
        }
    }
    return chiffre;
}

}  // namespace

QStringList colonnes(const QString& lang) {
    QStringList out;
    for (const char* cle : {"col.numero", "col.page", "col.repere", "col.designation", "col.designateur", "col.libelle",
                            "col.exigence", "col.nominal", "col.ecart_sup", "col.ecart_inf", "col.min", "col.max",
                            "col.mesure", "col.unite", "col.source", "col.statut"})
        out << i18n::texte(QString::fromLatin1(cle), lang);
    return out;
}

QString neutraliser_formule(const QString& t) {
    if (t.isEmpty()) return t;
    const QChar c = t.front();
    const bool risque =
        c == u'=' || c == u'@' || c == u'\t' || c == u'\r' || ((c == u'+' || c == u'-') && !est_nombre(t));
    return risque ? QStringLiteral("'") + t : t;
}

QString texte_csv(const QString& t) {
    QString sur = neutraliser_formule(t);
    if (sur != t) return sur;
    return semble_nombre(t) ? QStringLiteral("'") + t : t;
}

QString champ_csv(const QString& t, QChar sep) {
    if (!t.contains(sep) && !t.contains(u'"') && !t.contains(u'\n') && !t.contains(u'\r')) return t;
    QString q = t;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

void export_csv(const models::InspectionProject& project, const QString& path, const PageSelection& page_indices,
                const QString& lang_demande, const std::optional<ProfilExport>& profil) {
    const QString lang = i18n::langue_effective(lang_demande);
    const PorteeProfil portee(profil);
    const bool fr = lang == QLatin1String("fr");
    const QChar sep = fr ? u';' : u',';
    QString csv;
    csv += QChar(0xFEFF);
    const auto ecrire = [&](const QStringList& champs) {
        for (qsizetype i = 0; i < champs.size(); ++i) {
            if (i) csv += sep;
            csv += champ_csv(champs[i], sep);
        }
        csv += QStringLiteral("\r\n");
    };
    QStringList entete;
    for (const auto& c : colonnes(lang)) entete << texte_csv(c);
    ecrire(entete);
    for (const auto& l : export_lignes::lignes(project, page_indices, lang)) {
        QStringList champs;
        for (const auto& c : ligne(l, lang)) {
            switch (c.genre) {
                case Genre::Texte:
                    champs << texte_csv(c.texte);
                    break;
                case Genre::Nombre:
                    champs << export_lignes::nombre(c.valeur, c.decimales, lang);
                    break;
                case Genre::Entier:
                    champs << QString::number(qint64(c.valeur));
                    break;
            }
        }
        ecrire(champs);
    }
    ecriture_atomique::ecrire_octets(path, csv.toUtf8());
}

void export_xlsx(const models::InspectionProject& project, const QString& path, const PageSelection& page_indices,
                 const QString& lang_demande, const std::optional<ProfilExport>& profil,
                 const DocumentOptions& options) {
    const QString lang = i18n::langue_effective(lang_demande);
    const PorteeProfil portee(profil);
    const auto lignes = export_lignes::lignes(project, page_indices, lang);
    const auto emetteur = export_commun::emetteur(options.emetteur);
    ecriture_atomique::ecrire_par_chemin(path, [&](const QString& temporaire) {
        xlsx_classeur::Classeur c(temporaire);
        c.proprietes(as9102::numero_plan(project).isEmpty() ? i18n::texte(QStringLiteral("donnees.titre"), lang)
                                                            : i18n::texte(QStringLiteral("donnees.titre"), lang) +
                                                                  QStringLiteral(" - ") + as9102::numero_plan(project),
                     emetteur ? emetteur->nom : QString());
        lxw_worksheet* f = c.feuille(i18n::texte(QStringLiteral("section.caracteristiques"), lang));
        const QStringList entete = colonnes(lang);
        for (int i = 0; i < entete.size(); ++i) c.texte(f, 0, i, entete[i], c.gras());
        const double largeurs[] = {7, 6, 9, 20, 12, 22, 26, 10, 10, 10, 10, 10, 12, 7, 18, 14};
        for (int i = 0; i < int(std::size(largeurs)); ++i) c.largeur(f, i, largeurs[i]);
        c.figer_entete(f, 1);
        int r = 1;
        for (const auto& l : lignes) {
            int col = 0;
            for (const auto& cel : ligne(l, lang)) {
                if (cel.genre == Genre::Texte)
                    c.texte(f, r, col, cel.texte);
                else if (cel.genre == Genre::Nombre)
                    c.nombre(f, r, col, cel.valeur, c.decimales(cel.decimales));
                else
                    c.nombre(f, r, col, cel.valeur);
                ++col;
            }
            ++r;
        }
        c.fermer();
    });
}

}  // namespace core::table_export
