#include "core/reading/non_cotes.h"

#include <QRegularExpression>
#include <QStringList>

#include <utility>

namespace core::non_cotes {

bool est_une_date(const QString& texte) {
    static const QRegularExpression annee_d_abord(QStringLiteral("^(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression annee_a_la_fin(QStringLiteral("^(\\d{1,2})([-/.])(\\d{1,2})\\2(\\d{4}|\\d{2})$"));
    const QString t = QString(texte).remove(QLatin1Char(' '));
    int jour = 0, mois = 0;
    if (const auto m = annee_d_abord.match(t); m.hasMatch()) {
        const int annee = m.captured(1).toInt();
        if (annee < 1900 || annee > 2199) return false;
        mois = m.captured(3).toInt();
        jour = m.captured(4).toInt();
    } else if (const auto n = annee_a_la_fin.match(t); n.hasMatch()) {
        jour = n.captured(1).toInt();
        mois = n.captured(3).toInt();
        if (mois > 12 && jour <= 12) std::swap(jour, mois);  // written month first
    } else {
        return false;
    }
    return mois >= 1 && mois <= 12 && jour >= 1 && jour <= 31;
}

bool est_un_identifiant(const QString& texte) {
    static const QRegularExpression groupes(QStringLiteral("^\\d+(-\\d+)+$"));
    const QString t = QString(texte).remove(QLatin1Char(' '));
    if (!groupes.match(t).hasMatch()) return false;
    for (const QString& g : t.split(QLatin1Char('-')))
        if (g.size() >= 2 && g.front() == QLatin1Char('0')) return true;
    return false;
}

bool est_un_texte_non_cote(const QString& texte) {
    return est_une_date(texte) || est_un_identifiant(texte);
}

}  // namespace core::non_cotes
