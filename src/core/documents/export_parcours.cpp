#include "core/documents/export_parcours.h"

#include <QFontMetricsF>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace core::export_parcours {

Orientation orientation_bloc(const SectionRendue& s, const Bloc* b, const std::optional<Orientation>& imposee) {
    if (imposee) return *imposee;
    if (b)
        if (const auto* p = std::get_if<export_sections::PlanAnnote>(b))
            return p->image.cols > p->image.rows ? QPageLayout::Landscape : QPageLayout::Portrait;
    return s.orientation.value_or(QPageLayout::Portrait);
}

Orientation orientation_depart(const export_sections::Rendues& rendues, const std::optional<Orientation>& imposee) {
    if (rendues.empty()) return imposee.value_or(QPageLayout::Portrait);
    const auto& s = rendues.front();
    return orientation_bloc(s, s.blocs.empty() ? nullptr : &s.blocs.front(), imposee);
}

export_sections::GrilleChamps grille_entete(const export_sections::EnteteProjet& entete,
                                            const std::optional<entreprise::Entreprise>& emetteur,
                                            const QString& lang) {
    export_sections::GrilleChamps g{4, entete.champs};
    if (emetteur && !emetteur->vide()) {
        QStringList lignes{emetteur->nom, emetteur->adresse, emetteur->code_fournisseur};
        lignes.removeAll(QString());
        g.champs.push_back({i18n::texte(QStringLiteral("entete.emetteur"), lang), lignes.join(u'\n')});
    }
    return g;
}

export_sections::GrilleChamps avec_emetteur(export_sections::GrilleChamps g,
                                            const std::optional<entreprise::Entreprise>& emetteur) {
    if (!emetteur) return g;
    using E = export_sections::Champ::Emetteur;
    for (auto& c : g.champs) {
        if (!c.valeur.isEmpty()) continue;
        if (c.emetteur == E::NOM) c.valeur = emetteur->nom;
        if (c.emetteur == E::CODE_FOURNISSEUR) c.valeur = emetteur->code_fournisseur;
    }
    return g;
}

QString titre_document(const export_sections::ParametresRendu& params) {
    if (!params.entete) return {};
    if (params.entete->numero_plan.isEmpty()) return params.entete->titre;
    return params.entete->titre + QStringLiteral(" - ") + params.entete->numero_plan;
}

QString auteur_document(const export_sections::ParametresRendu& params) {
    return params.entreprise ? params.entreprise->nom : QString();
}

std::vector<double> largeurs_colonnes(const export_sections::Tableau& t, double largeur, const QFont& police,
                                      double marges, const std::optional<QFont>& police_cellules) {
    const std::size_t n = std::size_t(t.entetes.size());
    std::vector<double> poids = t.poids;
    if (poids.size() != n) poids.assign(n, 1.0);
    // Measured on a large copy of the font, in points: the metrics of small sizes are rounded.
    constexpr double ECHELLE = 100.0;
    const auto metriques = [](const QFont& f) {
        QFont grande = f;
        grande.setPixelSize(int(std::lround(f.pointSizeF() * ECHELLE)));
        grande.setHintingPreference(QFont::PreferNoHinting);
        return QFontMetricsF(grande);
    };
    const QFontMetricsF fm = metriques(police);
    const QFontMetricsF fm_cel = metriques(police_cellules.value_or(police));
    static const QRegularExpression blancs(QStringLiteral("\\s+"));
    const auto mot_le_plus_large = [&](const QFontMetricsF& m, const QString& texte) {
        double l = 0;
        for (const auto& mot : texte.split(blancs, Qt::SkipEmptyParts))
            l = std::max(l, m.horizontalAdvance(mot) / ECHELLE);
        return l;
    };
    // A short cell is kept whole: a line may break after a hyphen ("ISO 2768-" / "m").
    constexpr qsizetype COURT = 10;
    // The cells' words count too ("20.10" must not break), up to a fifth of the table: a longer
    // word (a designation) breaks rather than squeezes every other column. When the table is too
    // narrow for all of it, what gives way first is the room left for the reader's own font
    // metrics, then what the words of long cells need beyond the header and the short cells, and
    // only then every column alike: a number or a bubble's "12.2" stays whole the longest.
    const double plafond = largeur / 5;
    constexpr double JEU = 1.08;
    std::vector<double> ferme(n, 0.0), souple(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double f = mot_le_plus_large(fm, t.entetes[qsizetype(i)]);
        double longues = 0;
        for (const auto& ligne : t.lignes) {
            if (qsizetype(i) >= ligne.size() || ligne[qsizetype(i)].size() <= 1) continue;
            const QString& c = ligne[qsizetype(i)];
            if (c.size() <= COURT)
                f = std::max(f, std::min(fm_cel.horizontalAdvance(c) / ECHELLE, plafond));
            else
                longues = std::max(longues, std::min(mot_le_plus_large(fm_cel, c), plafond));
        }
        ferme[i] = f;
        souple[i] = std::max(f, longues);
    }
    const auto somme = [&](const std::vector<double>& v, double jeu) {
        double s = 0;
        for (double l : v) s += l * jeu + marges;
        return s;
    };
    std::vector<double> minimum(n, 0.0);
    if (const double serre = somme(souple, 1.0); serre <= largeur) {
        const double ample = somme(souple, JEU);
        const double jeu = ample <= largeur ? JEU : 1.0 + (JEU - 1.0) * (largeur - serre) / (ample - serre);
        for (std::size_t i = 0; i < n; ++i) minimum[i] = souple[i] * jeu + marges;
    } else if (const double ferme_serre = somme(ferme, 1.0); ferme_serre < largeur) {
        const double part = (largeur - ferme_serre) / (serre - ferme_serre);
        for (std::size_t i = 0; i < n; ++i) minimum[i] = ferme[i] + (souple[i] - ferme[i]) * part + marges;
    } else {
        // Not even the headers and the short cells fit: every column shrinks alike.
        std::vector<double> out;
        out.reserve(n);
        for (double l : ferme) out.push_back((l + marges) * largeur / ferme_serre);
        return out;
    }
    // The weights share the width; a column under its minimum takes it, and the others share
    // what is left, until every column holds its header.
    std::vector<double> out(n, 0.0);
    std::vector<bool> fixe(n, false);
    for (bool change = true; change;) {
        change = false;
        double reste = largeur, poids_libres = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixe[i])
                reste -= minimum[i];
            else
                poids_libres += poids[i];
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (fixe[i]) {
                out[i] = minimum[i];
                continue;
            }
            out[i] = poids_libres > 0 ? reste * poids[i] / poids_libres : 0;
            if (out[i] < minimum[i]) {
                fixe[i] = true;
                change = true;
            }
        }
    }
    return out;
}

}  // namespace core::export_parcours
