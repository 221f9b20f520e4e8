#pragma once
// Rectangles read back from the sample drawing's JSON, compared edge by edge.
#include <QJsonArray>
#include <QJsonValue>
#include <QRectF>
#include <QString>

#include <cmath>

namespace testsupport {

inline QRectF boite(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return {a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(), a.at(3).toDouble()};
}

inline bool proches(const QRectF& a, const QRectF& b, double tolerance) {
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
           std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

inline QString decrire(const QRectF& r) {
    return QStringLiteral("[%1 %2 %3 %4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace testsupport
