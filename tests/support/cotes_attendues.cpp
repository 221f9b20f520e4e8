#include "support/cotes_attendues.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>

namespace testsupport {
namespace {

QRectF boite_de(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return {a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(), a.at(3).toDouble()};
}

double recouvrement(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    const double petite = std::min(a.width() * a.height(), b.width() * b.height());
    return petite > 0 ? i.width() * i.height() / petite : 0.0;
}

QString sans_espaces(QString s) {
    s.remove(QLatin1Char(' '));
    return s;
}

}  // namespace

QVector<CoteAttendue> cotes_attendues(const QString& json) {
    QFile f(json);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonObject racine = QJsonDocument::fromJson(f.readAll()).object();
    QVector<CoteAttendue> cotes;
    QMap<QString, qsizetype> par_groupe;
    for (const QJsonValue& v : racine[QStringLiteral("texts")].toArray()) {
        const QJsonObject t = v.toObject();
        const QString kind = t[QStringLiteral("kind")].toString();
        if (kind == QLatin1String("note") || kind == QLatin1String("title_block") ||
            kind == QLatin1String("general_tolerance"))
            continue;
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

Score noter(const core::DetectionList& lues, const QVector<CoteAttendue>& attendues) {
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
    for (const core::DetectionItem& d : lues)
        s.justes += std::any_of(attendues.begin(), attendues.end(),
                                [&](const CoteAttendue& c) { return recouvrement(d.roi, c.boite) >= 0.5; });
    return s;
}

QString decrire(const Score& s) {
    return QStringLiteral("recall %1 (%2/%3), exact %4 (%5/%3), precision %6 (%7/%8)")
        .arg(s.rappel(), 0, 'f', 2)
        .arg(s.trouvees)
        .arg(s.attendues)
        .arg(s.part_exacte(), 0, 'f', 2)
        .arg(s.exactes)
        .arg(s.precision(), 0, 'f', 2)
        .arg(s.justes)
        .arg(s.lectures);
}

}  // namespace testsupport
