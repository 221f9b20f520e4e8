#include "support/cotes_attendues.h"

#include "core/dimensions/parser.h"
#include "support/cotes_exemple.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <optional>

namespace testsupport {
namespace {

QRectF boite_de(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return {a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(), a.at(3).toDouble()};
}

QString sans_espaces(QString s) {
    s.remove(QLatin1Char(' '));
    return s;
}

bool proche(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::abs(*a - *b) <= 1e-9 * std::max(1.0, std::abs(*b));
}

}  // namespace

bool est_genre_non_cote(const QString& kind) {
    static const QStringList genres{"note",       "title_block", "general_tolerance", "drawing_number",
                                    "scale",      "date",        "grid_marker",       "item_balloon",
                                    "parts_list", "revision",    "view_label",        "invisible_text"};
    return genres.contains(kind);
}

bool meme_valeur(const QString& lu, const QString& attendu) {
    namespace pa = core::parser;
    const pa::CoteParsee a = pa::parse_cote(lu, true), b = pa::parse_cote(attendu, true);
    return a.type_cote == b.type_cote && proche(a.nominal, b.nominal) && proche(a.tol_sup, b.tol_sup) &&
           proche(a.tol_inf, b.tol_inf) && a.iso_code == b.iso_code && a.repetition_count == b.repetition_count;
}

QVector<CoteAttendue> textes_non_cotes(const QString& json) {
    QFile f(json);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QVector<CoteAttendue> textes;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("texts")].toArray()) {
        const QJsonObject t = v.toObject();
        const QString kind = t[QStringLiteral("kind")].toString();
        if (!est_genre_non_cote(kind) || kind == QLatin1String("invisible_text")) continue;
        textes.push_back({t[QStringLiteral("text")].toString(), boite_de(t[QStringLiteral("box_px")])});
    }
    return textes;
}

QVector<CoteAttendue> cotes_attendues(const QString& json) {
    QFile f(json);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonObject racine = QJsonDocument::fromJson(f.readAll()).object();
    QVector<CoteAttendue> cotes;
    QMap<QString, qsizetype> par_groupe;
    for (const QJsonValue& v : racine[QStringLiteral("texts")].toArray()) {
        const QJsonObject t = v.toObject();
        if (est_genre_non_cote(t[QStringLiteral("kind")].toString())) continue;
        const QString texte = t[QStringLiteral("text")].toString();
        const QRectF boite = boite_de(t[QStringLiteral("box_px")]);
        const QString groupe = t[QStringLiteral("group")].toString();
        if (!groupe.isEmpty() && par_groupe.contains(groupe)) {
            CoteAttendue& c = cotes[par_groupe[groupe]];
            c.texte += QLatin1Char(' ') + texte;
            c.boite |= boite;
            continue;
        }
        if (!groupe.isEmpty()) par_groupe[groupe] = cotes.size();
        cotes.push_back({texte, boite});
    }
    // A tolerance frame's box is the frame's, not its words'.
    for (const QJsonValue& v : racine[QStringLiteral("gdt_frames")].toArray()) {
        const QJsonObject o = v.toObject();
        const QString groupe = o[QStringLiteral("group")].toString();
        if (par_groupe.contains(groupe)) cotes[par_groupe[groupe]].boite = boite_de(o[QStringLiteral("box_px")]);
    }
    return cotes;
}

Score noter(const core::DetectionList& lues, const QVector<CoteAttendue>& attendues,
            const QVector<CoteAttendue>& non_cotes) {
    Score s;
    s.attendues = int(attendues.size());
    s.lectures = int(lues.size());
    for (const CoteAttendue& c : attendues) {
        bool trouvee = false, exacte = false;
        for (const core::DetectionItem& d : lues) {
            if (recouvrement(d.roi, c.boite) < 0.5) continue;
            trouvee = true;
            exacte = exacte || sans_espaces(d.texte) == sans_espaces(c.texte);
        }
        s.trouvees += trouvee;
        s.exactes += exacte;
    }
    for (const core::DetectionItem& d : lues) {
        const auto c = std::find_if(attendues.begin(), attendues.end(),
                                    [&](const CoteAttendue& a) { return recouvrement(d.roi, a.boite) >= 0.5; });
        if (c != attendues.end()) {
            ++s.justes;
            s.typees += meme_valeur(d.texte, c->texte);
        } else if (std::any_of(non_cotes.begin(), non_cotes.end(),
                               [&](const CoteAttendue& a) { return recouvrement(d.roi, a.boite) >= 0.5; })) {
            ++s.fausses;
        }
    }
    return s;
}

QString decrire(const Score& s) {
    return QStringLiteral("recall %1 (%2/%3), exact %4 (%5/%3), precision %6 (%7/%8), typed %9")
        .arg(s.rappel(), 0, 'f', 2)
        .arg(s.trouvees)
        .arg(s.attendues)
        .arg(s.part_exacte(), 0, 'f', 2)
        .arg(s.exactes)
        .arg(s.precision(), 0, 'f', 2)
        .arg(s.justes)
        .arg(s.lectures)
        .arg(s.part_typee(), 0, 'f', 2);
}

}  // namespace testsupport
