#pragma once
// Integer rectangles in work-image pixels: a bubble's roi, a work zone.
#include <QRectF>
#include <QString>

namespace models {

struct RoiPixels {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool operator==(const RoiPixels&) const = default;
    QRectF to_rectf() const { return QRectF(x, y, w, h); }
    QString to_string() const { return QStringLiteral("%1,%2,%3,%4").arg(x).arg(y).arg(w).arg(h); }
};

}  // namespace models

#include <QMetaType>
Q_DECLARE_METATYPE(models::RoiPixels)
