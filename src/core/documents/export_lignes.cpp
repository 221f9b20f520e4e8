#include "core/documents/export_lignes.h"

#include "core/dimensions/parser.h"
#include "core/dimensions/tolerance_generale.h"
#include "core/documents/i18n.h"
#include "core/drawing/grille_reperage.h"
#include "core/numeric.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace core::export_lignes {
namespace {

using models::CoteType;
using models::Statut;

constexpr int DECIMALES_CALCULEES_MAX = 4;  // a value computed (inch conversion) is not shown past this
constexpr int DECIMALES_MAX = 6;

void ajouter(std::vector<int>& pages, int p) {
    if (std::find(pages.begin(), pages.end(), p) == pages.end()) pages.push_back(p);
}

bool est_cote(CoteType t) {
    return t != CoteType::NOTE && t != CoteType::UNKNOWN;
}

QString lu(const models::BubbleAnnotation& b) {
    return b.libelle == QLatin1String("?") ? QString() : b.libelle;
}

double arrondi(double v, int d) {
    const double f = std::pow(10.0, d);
    const double r = round_half_even(v * f) / f;
    return r == 0.0 ? 0.0 : r;  // no "-0"
}

// The fewest decimals that write `v` exactly (up to `max`), decimal noise aside.
int decimales_valeur(double v, int max) {
    if (!std::isfinite(v)) return 0;
    for (int d = 0; d < max; ++d)
        if (std::abs(arrondi(v, d) - v) <= 1e-9 * std::max(1.0, std::abs(v))) return d;
    return max;
}

std::optional<double> arrondi_opt(const std::optional<double>& v, int d) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return arrondi(*v, d);
}

// A point followed by a digit is a decimal separator in a dimension's label; French writes the
// zero of an inch value (".250" reads "0,250").
QString separateur_langue(const QString& t, const QString& lang) {
    if (lang != QLatin1String("fr")) return t;
    QString out;
    out.reserve(t.size() + 2);
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == u'.' && i + 1 < t.size() && t[i + 1].isDigit()) {
            if (i == 0 || !t[i - 1].isDigit()) out += u'0';
            out += u',';
        } else {
            out += t[i];
        }
    }
    return out;
}

QString ecarts(double sup, double inf, int d, const QString& lang) {
    if (sup > 0 && std::abs(inf + sup) <= 1e-12 * std::max(1.0, sup)) return QStringLiteral("±") + nombre(sup, d, lang);
    return ecart(sup, d, lang) + u'/' + ecart(inf, d, lang);
}

// The requirement built from the values alone, for a bubble that has no label.
QString depuis_valeurs(const models::BubbleAnnotation& b, int d) {
    if (!b.nominal || !std::isfinite(*b.nominal)) return {};
    QString prefixe, suffixe;
    switch (b.type_cote) {
        case CoteType::DIAMETER:
            prefixe = QStringLiteral("Ø");
            break;
        case CoteType::RADIUS:
            prefixe = QStringLiteral("R");
            break;
        case CoteType::ANGULAR:
            suffixe = QStringLiteral("°");
            break;
        default:
            break;
    }
    return prefixe + nombre(*b.nominal, d, QStringLiteral("en")) + suffixe;
}

std::optional<QString> repere_de(const models::InspectionProject& project, int page, const QPointF& pos) {
    const models::GrilleReperage* g = project.grilles.get(page);
    if (!g || !g->utilisable()) return std::nullopt;
    return grille_reperage::repere(*g, pos.x(), pos.y());
}

}  // namespace

std::vector<int> pages_exportees(const models::InspectionProject& project, const PageSelection& selection) {
    std::vector<int> pages;
    if (selection && !selection->empty()) {
        for (int p : *selection) ajouter(pages, p);
        return pages;
    }
    return project.ordered_page_indices();
}

Statut statut_caracteristique(const models::BubbleAnnotation& b) {
    if (b.sous_lignes.empty()) return b.statut;
    std::vector<Statut> occurrences;
    occurrences.reserve(b.sous_lignes.size() + 1);
    for (const auto& sl : b.sous_lignes) occurrences.push_back(sl.statut);
    if (b.valeur_mesuree) occurrences.push_back(b.statut);
    bool tous_conformes = true, bornee = false;
    for (Statut s : occurrences) {
        if (s == Statut::NON_CONFORME) return Statut::NON_CONFORME;
        tous_conformes = tous_conformes && s == Statut::CONFORME;
        bornee = bornee || s == Statut::CONFORME || s == Statut::TOLERANCE;
    }
    if (tous_conformes) return Statut::CONFORME;
    return bornee ? Statut::TOLERANCE : b.statut;
}

int decimales(const models::BubbleAnnotation& b) {
    int d = 0;
    if (est_cote(b.type_cote)) {
        static const QRegularExpression decimal(QStringLiteral(R"([.,](\d+))"));
        for (auto it = decimal.globalMatch(lu(b)); it.hasNext();) d = std::max(d, int(it.next().capturedLength(1)));
    }
    for (const auto& v : {b.nominal, b.tol_sup, b.tol_inf})
        if (v) d = std::max(d, decimales_valeur(*v, DECIMALES_CALCULEES_MAX));
    return std::min(d, DECIMALES_MAX);
}

QString exigence(const models::BubbleAnnotation& b, const QString& lang_demande, bool occurrence) {
    const QString lang = i18n::langue_effective(lang_demande);
    QString texte = lu(b);
    if (!est_cote(b.type_cote)) return texte;
    const int d = decimales(b);
    // The label as the parser writes it: a typed "25±0,1" reads "25 ±0.1" like a reading would.
    const parser::CoteParsee p = parser::parse_cote(texte, true);
    QString t = (est_cote(p.type_cote) && !p.libelle.isEmpty()) ? p.libelle : texte.simplified();
    if (t.isEmpty()) t = depuis_valeurs(b, d);
    if (t.isEmpty()) return {};
    if (occurrence) {
        static const QRegularExpression repetition(QStringLiteral(R"(^\d+\s*[xX]\s+)"));
        t.remove(repetition);
    }
    const bool ecarts_connus =
        (b.tol_sup || b.tol_inf) && std::isfinite(b.tol_sup.value_or(0.0)) && std::isfinite(b.tol_inf.value_or(0.0));
    switch (b.type_cote) {
        case CoteType::REFERENCE:
            if (!(t.startsWith(u'(') && t.endsWith(u')'))) t = u'(' + t + u')';
            break;
        case CoteType::BASIC:
            if (!(t.startsWith(u'[') && t.endsWith(u']'))) t = u'[' + t + u']';
            break;
        case CoteType::GDT:
            t = t.split(u'|').join(QStringLiteral(" | "));
            break;
        case CoteType::ISO_FIT:
            // The fit's deviations from the ISO 286 table, unless the drawing writes them.
            if (ecarts_connus && !b.tolerance_generale && !t.contains(u'('))
                t += QStringLiteral(" (") + ecarts(b.tol_sup.value_or(0.0), b.tol_inf.value_or(0.0), d, lang) + u')';
            break;
        default:
            break;
    }
    if (b.tolerance_generale && ecarts_connus) {
        QString e = ecarts(b.tol_sup.value_or(0.0), b.tol_inf.value_or(0.0), d, lang);
        if (b.type_cote == CoteType::ANGULAR)
            e.replace(QRegularExpression(QStringLiteral(R"((\d)(?=/|$))")), QStringLiteral("\\1°"));
        t += u' ' + e;
    }
    return separateur_langue(t, lang);
}

QString source_tolerance(const models::InspectionProject& project, const models::BubbleAnnotation& b,
                         const QString& lang) {
    namespace tg = tolerance_generale;
    if (!b.tol_sup && !b.tol_inf) return {};
    if (b.tolerance_generale) {
        const models::ChoixTolerance choix = tg::choix_pour(project, b);
        if (choix.source == QLatin1String(tg::SOURCE_ISO)) {
            const auto classe =
                tg::classe_iso(choix.iso_classe.value_or(project.iso_classe_generale.value_or(QString())));
            if (classe) return QStringLiteral("ISO 2768-") + *classe;
        }
        if (choix.source == QLatin1String(tg::SOURCE_DECIMALES))
            return i18n::texte(QStringLiteral("source.decimales"), lang);
        if (choix.source == QLatin1String(tg::SOURCE_TABLEAU))
            return choix.tableau && !choix.tableau->nom.isEmpty() ? choix.tableau->nom
                                                                  : i18n::texte(QStringLiteral("source.tableau"), lang);
        return i18n::texte(QStringLiteral("source.generale"), lang);
    }
    if (b.type_cote == CoteType::ISO_FIT && !lu(b).contains(u'('))
        return i18n::texte(QStringLiteral("source.iso286"), lang);
    return i18n::texte(QStringLiteral("source.plan"), lang);
}

QString unite(const models::BubbleAnnotation& b, const QString& systeme_unites) {
    const bool pouces = tolerance_generale::est_en_pouces(systeme_unites);
    switch (b.type_cote) {
        case CoteType::NOTE:
        case CoteType::UNKNOWN:
            return {};
        case CoteType::ANGULAR:
            return QStringLiteral("°");
        case CoteType::ROUGHNESS:
            return pouces ? QStringLiteral("µin") : QStringLiteral("µm");
        default:
            return pouces ? QStringLiteral("in") : QStringLiteral("mm");
    }
}

QString unites_document(const models::InspectionProject& project, const QString& lang) {
    const bool pouces = tolerance_generale::est_en_pouces(project.systeme_unites);
    return i18n::texte(QStringLiteral("unites.longueur_angle"), lang)
        .arg(i18n::texte(pouces ? QStringLiteral("unites.in") : QStringLiteral("unites.mm"), lang));
}

std::vector<Ligne> lignes(const models::InspectionProject& project, const PageSelection& selection,
                          const QString& lang_demande) {
    const QString lang = i18n::langue_effective(lang_demande);
    const QHash<int, int> numeros = project.global_bubble_numbers();
    std::vector<Ligne> out;
    for (int page : pages_exportees(project, selection)) {
        const auto* liste = project.pages.get(page);
        if (!liste) continue;
        for (const auto& b : *liste) {
            if (!b) continue;
            Ligne l;
            l.numero_bulle = numeros.value(b->id, 0);
            l.numero = QString::number(l.numero_bulle);
            l.page = page;
            l.repere = b->reference_plan;
            l.type = b->type_cote;
            l.designateur = b->designation_caracteristique.value_or(QString());
            l.libelle = lu(*b);
            l.exigence = exigence(*b, lang);
            l.source = source_tolerance(project, *b, lang);
            l.unite = unite(*b, project.systeme_unites);
            l.decimales = decimales(*b);
            l.nominal = arrondi_opt(b->nominal, l.decimales);
            l.tol_sup = arrondi_opt(b->tol_sup, l.decimales);
            l.tol_inf = arrondi_opt(b->tol_inf, l.decimales);
            if (const auto lim = b->limites()) {
                l.lim_min = arrondi_opt(lim->first, l.decimales);
                l.lim_max = arrondi_opt(lim->second, l.decimales);
            }
            const auto mesure = [&](const std::optional<double>& v, Ligne& cible) {
                cible.decimales_mesure = std::max(l.decimales, v ? decimales_valeur(*v, DECIMALES_MAX) : 0);
                cible.mesure = arrondi_opt(v, cible.decimales_mesure);
            };
            mesure(b->valeur_mesuree, l);
            l.statut = statut_caracteristique(*b);
            out.push_back(l);
            const QString exigence_occurrence = b->sous_lignes.empty() ? QString() : exigence(*b, lang, true);
            int k = 0;
            for (const auto& sl : b->sous_lignes) {
                Ligne s = l;
                s.rang_sous_ligne = ++k;
                s.numero = QStringLiteral("%1.%2").arg(l.numero_bulle).arg(k);
                // The grid cell of the sub-line's own mark; its bubble's when it has none.
                if (sl.manual_pos)
                    if (const auto r = repere_de(project, page, *sl.manual_pos)) s.repere = *r;
                s.exigence = exigence_occurrence;
                mesure(sl.valeur_mesuree, s);
                s.statut = sl.statut;
                out.push_back(std::move(s));
            }
        }
    }
    return out;
}

Bilan bilan(const models::InspectionProject& project, const PageSelection& selection) {
    Bilan out;
    for (int page : pages_exportees(project, selection)) {
        const auto* liste = project.pages.get(page);
        if (!liste) continue;
        for (const auto& b : *liste) {
            if (!b) continue;
            const Statut s = statut_caracteristique(*b);
            ++out.caracteristiques;
            ++out.par_statut[std::size_t(s)];
            if (s == Statut::CONFORME || s == Statut::NON_CONFORME) ++out.mesurees;
        }
    }
    if (out.compte(Statut::NON_CONFORME) > 0)
        out.verdict = Verdict::NON_CONFORME;
    else if (out.compte(Statut::CONFORME) > 0 && out.compte(Statut::TOLERANCE) == 0 && out.compte(Statut::NON_LU) == 0)
        out.verdict = Verdict::CONFORME;
    else
        out.verdict = Verdict::INCOMPLET;
    return out;
}

QString texte_verdict(Verdict v, const QString& lang) {
    switch (v) {
        case Verdict::CONFORME:
            return i18n::texte(QStringLiteral("verdict.conforme"), lang);
        case Verdict::NON_CONFORME:
            return i18n::texte(QStringLiteral("verdict.non_conforme"), lang);
        case Verdict::INCOMPLET:
            break;
    }
    return i18n::texte(QStringLiteral("verdict.incomplet"), lang);
}

QString nombre(double v) {
    if (!std::isfinite(v)) return {};
    if (v == 0.0) v = 0.0;  // no "-0"
    return QLocale::c().toString(v, 'f', QLocale::FloatingPointShortest);
}

QString nombre(double v, int d, const QString& lang) {
    if (!std::isfinite(v)) return {};
    d = std::clamp(d, 0, DECIMALES_MAX);
    QString t = QString::number(arrondi(v, d), 'f', d);
    if (lang == QLatin1String("fr")) t.replace(u'.', u',');
    return t;
}

QString ecart(double v, int d, const QString& lang) {
    if (!std::isfinite(v)) return {};
    if (arrondi(v, d) == 0.0) return QStringLiteral("0");
    const QString t = nombre(v, d, lang);
    return v > 0 ? u'+' + t : t;
}

QString texte_statut(Statut s, const QString& lang) {
    return i18n::texte(QStringLiteral("statut.") + models::statut_name(s), lang);
}

QString texte_type(CoteType t, const QString& lang) {
    return i18n::texte(QStringLiteral("type.") + models::cote_type_name(t), lang);
}

QStringList entetes(const QString& lang) {
    QStringList out;
    for (const char* cle :
         {"col.numero", "col.page", "col.repere", "col.designation", "col.designateur", "col.exigence", "col.source",
          "col.nominal", "col.ecart_sup", "col.ecart_inf", "col.mesure", "col.statut"})
        out << i18n::texte(QString::fromLatin1(cle), lang);
    return out;
}

std::vector<double> poids_colonnes() {
    return {4.5, 4.5, 5.5, 10, 7.5, 16, 9, 7, 6, 6, 8, 9};
}

QStringList cellules(const Ligne& l, const QString& lang) {
    const auto n = [&](const std::optional<double>& v, int d) { return v ? nombre(*v, d, lang) : QString(); };
    const auto e = [&](const std::optional<double>& v) { return v ? ecart(*v, l.decimales, lang) : QString(); };
    return {l.numero,
            QString::number(l.page + 1),
            l.repere,
            texte_type(l.type, lang),
            l.designateur,
            l.exigence,
            l.source,
            n(l.nominal, l.decimales),
            e(l.tol_sup),
            e(l.tol_inf),
            n(l.mesure, l.decimales_mesure),
            texte_statut(l.statut, lang)};
}

}  // namespace core::export_lignes
