#include "core/emprise.h"

#include <opencv2/imgproc.hpp>

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace core {
namespace {

constexpr int MARGE_MESURE_PX = 3;
constexpr double CONTRASTE_MIN = 32.0;  // below this the patch holds no ink, only paper

cv::Mat en_gris(const cv::Mat& patch) {
    if (patch.channels() == 1) return patch;
    cv::Mat grey;
    cv::cvtColor(patch, grey, patch.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    return grey;
}

}  // namespace

Emprise Emprise::depuis_roi(const models::RoiPixels& roi) {
    return Emprise{roi.x + roi.w / 2.0, roi.y + roi.h / 2.0, double(roi.w), double(roi.h), 0.0};
}

QVector<double> Emprise::en_tuple() const {
    return {cx, cy, largeur, hauteur, angle_deg};
}

std::optional<Emprise> Emprise::depuis_tuple(const QVector<double>& v) {
    if (v.size() != 5) return std::nullopt;
    for (double d : v)
        if (!std::isfinite(d)) return std::nullopt;
    if (v[2] < 0 || v[3] < 0) return std::nullopt;
    return Emprise{v[0], v[1], v[2], v[3], v[4]};
}

QPolygonF Emprise::coins() const {
    QTransform t;
    t.translate(cx, cy);
    t.rotate(-angle_deg);  // counter-clockwise on screen, where y grows downwards
    const double hw = largeur / 2.0, hh = hauteur / 2.0;
    return t.map(QPolygonF({QPointF(-hw, -hh), QPointF(hw, -hh), QPointF(hw, hh), QPointF(-hw, hh)}));
}

QRectF Emprise::boite() const {
    if (angle_deg == 0.0) return QRectF(cx - largeur / 2.0, cy - hauteur / 2.0, largeur, hauteur);
    return coins().boundingRect();
}

std::optional<Emprise> emprise_enregistree(const models::BubbleAnnotation& bubble) {
    if (!bubble.emprise) return std::nullopt;
    return Emprise::depuis_tuple(*bubble.emprise);
}

std::optional<Emprise> calculer_emprise(const cv::Mat& image, const models::RoiPixels& roi,
                                        std::optional<double> angle_deg, const QVector<QPolygonF>* fragments) {
    if (image.empty() || roi.w <= 0 || roi.h <= 0) return std::nullopt;
    QRectF zone(roi.x, roi.y, roi.w, roi.h);
    if (fragments)
        for (const auto& f : *fragments)
            if (!f.isEmpty()) zone = zone.united(f.boundingRect());
    const cv::Rect grown(int(std::floor(zone.x())) - MARGE_MESURE_PX, int(std::floor(zone.y())) - MARGE_MESURE_PX,
                         int(std::ceil(zone.width())) + 2 * MARGE_MESURE_PX,
                         int(std::ceil(zone.height())) + 2 * MARGE_MESURE_PX);
    const cv::Rect clipped = grown & cv::Rect(0, 0, image.cols, image.rows);
    if (clipped.empty()) return std::nullopt;

    const cv::Mat grey = en_gris(image(clipped));
    double lo = 0, hi = 0;
    cv::minMaxLoc(grey, &lo, &hi);
    if (hi - lo < CONTRASTE_MIN) return std::nullopt;
    cv::Mat ink;
    cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    std::vector<cv::Point> points;
    cv::findNonZero(ink, points);
    if (points.empty()) return std::nullopt;

    const double angle = angle_deg.value_or(0.0);
    if (angle == 0.0) {
        const cv::Rect box = cv::boundingRect(points);
        return Emprise{clipped.x + box.x + box.width / 2.0, clipped.y + box.y + box.height / 2.0, double(box.width),
                       double(box.height), 0.0};
    }
    // Turn the ink into the reading frame, take its tight box there, and bring the centre back.
    const double rad = angle * M_PI / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
    for (const auto& p : points) {
        // pixel centres; screen y grows downwards, so a counter-clockwise angle turns by -angle
        const double px = p.x + 0.5, py = p.y + 0.5;
        const double u = px * c - py * s;
        const double v = px * s + py * c;
        u0 = std::min(u0, u - 0.5);
        u1 = std::max(u1, u + 0.5);
        v0 = std::min(v0, v - 0.5);
        v1 = std::max(v1, v + 0.5);
    }
    const double uc = (u0 + u1) / 2.0, vc = (v0 + v1) / 2.0;
    const double x = uc * c + vc * s;
    const double y = -uc * s + vc * c;
    return Emprise{clipped.x + x, clipped.y + y, u1 - u0, v1 - v0, angle};
}

}  // namespace core
