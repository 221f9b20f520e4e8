#include "core/bubble_placement.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace core::bubble_placement {
namespace {

constexpr double ECART_PX = 3.0;          // gap between the dimension's box and the bubble
constexpr double ENCRE_MAX_RATIO = 0.02;  // a spot is free when at most this share of it is ink

double part_encre(const cv::Mat& image, const QPointF& c, double r) {
    const cv::Rect box(int(std::floor(c.x() - r)), int(std::floor(c.y() - r)), int(std::ceil(2 * r)),
                       int(std::ceil(2 * r)));
    const cv::Rect clipped = box & cv::Rect(0, 0, image.cols, image.rows);
    if (clipped.area() < box.area()) return 1.0;  // leaves the page
    cv::Mat grey;
    if (image.channels() == 1)
        grey = image(clipped);
    else
        cv::cvtColor(image(clipped), grey, image.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    const int dark = clipped.area() - cv::countNonZero(grey > 128);
    return double(dark) / double(clipped.area());
}

QPointF dans_page(QPointF c, double r, const cv::Mat& image) {
    if (image.empty()) return c;
    c.setX(std::clamp(c.x(), r, std::max(r, image.cols - r)));
    c.setY(std::clamp(c.y(), r, std::max(r, image.rows - r)));
    return c;
}

}  // namespace

double resolve_radius(const models::RoiPixels& roi, bool uniform, double scale, double uniform_radius) {
    const double s = (std::isfinite(scale) && scale > 0) ? scale : 1.0;
    if (uniform) return uniform_radius * s;
    return std::clamp(roi.h * 0.75, uniform_radius * 0.5, uniform_radius * 2.0) * s;
}

QPointF resolve_anchor_position(const cv::Mat& array, const models::RoiPixels& roi, bool uniform, double scale,
                                double uniform_radius) {
    const double r = resolve_radius(roi, uniform, scale, uniform_radius);
    const double cx = roi.x + roi.w / 2.0, cy = roi.y + roi.h / 2.0;
    const std::array<QPointF, 4> candidats{
        QPointF(roi.x + roi.w + ECART_PX + r, cy),  // right
        QPointF(roi.x - ECART_PX - r, cy),          // left
        QPointF(cx, roi.y - ECART_PX - r),          // above
        QPointF(cx, roi.y + roi.h + ECART_PX + r),  // below
    };
    if (array.empty()) return candidats[0];
    for (const auto& c : candidats)
        if (part_encre(array, c, r) <= ENCRE_MAX_RATIO) return c;
    return dans_page(candidats[0], r, array);
}

std::tuple<double, double, double> resolve_anchor_position_and_radius(const cv::Mat& array,
                                                                      const models::RoiPixels& roi, bool uniform,
                                                                      double scale, double uniform_radius) {
    const QPointF p = resolve_anchor_position(array, roi, uniform, scale, uniform_radius);
    return {p.x(), p.y(), resolve_radius(roi, uniform, scale, uniform_radius)};
}

}  // namespace core::bubble_placement
