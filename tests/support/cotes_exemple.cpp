#include "cotes_exemple.h"

#include "fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>

namespace testsupport {

namespace {

QRectF boite(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return QRectF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
}

}  // namespace

QVector<Cote> cotes_connues() {
    QFile f(testsupport::fixture("sample_drawing.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonObject racine = QJsonDocument::fromJson(f.readAll()).object();
    QVector<Cote> cotes;
    QMap<QString, QRectF> groupes;
    for (const QJsonValue& v : racine["texts"].toArray()) {
        const QJsonObject t = v.toObject();
        const QString kind = t["kind"].toString();
        if (kind == "note" || kind == "title_block" || kind == "general_tolerance") continue;
        if (t.contains("group")) {
            groupes[t["group"].toString()] |= boite(t["box_px"]);
            continue;
        }
        cotes.push_back({t["text"].toString(), boite(t["box_px"])});
    }
    for (const QJsonValue& v : racine["gdt_frames"].toArray())
        groupes[v.toObject()["group"].toString()] = boite(v.toObject()["box_px"]);
    for (auto it = groupes.begin(); it != groupes.end(); ++it) cotes.push_back({it.key(), it.value()});
    return cotes;
}

QVector<Cote> cotes_du_texte() {
    QFile f(testsupport::fixture("sample_drawing.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QVector<Cote> cotes;
    QMap<QString, qsizetype> par_groupe;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object()["texts"].toArray()) {
        const QJsonObject t = v.toObject();
        const QString kind = t["kind"].toString();
        if (kind == "note" || kind == "title_block" || kind == "general_tolerance") continue;
        const QString groupe = t["group"].toString();
        if (!groupe.isEmpty() && par_groupe.contains(groupe)) {
            Cote& c = cotes[par_groupe[groupe]];
            c.texte += ' ' + t["text"].toString();
            c.boite |= boite(t["box_px"]);
            continue;
        }
        if (!groupe.isEmpty()) par_groupe[groupe] = cotes.size();
        cotes.push_back({t["text"].toString(), boite(t["box_px"])});
    }
    return cotes;
}

double recouvrement(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    const double petite = std::min(a.width() * a.height(), b.width() * b.height());
    return petite > 0 ? i.width() * i.height() / petite : 0.0;
}

}  // namespace testsupport
