#pragma once
// Where a bubble sits beside its dimension: the first free spot around the dimension's
// rectangle (right, left, above, below), kept inside the page.
#include "models/roi.h"

#include <QPointF>

#include <opencv2/core.hpp>

#include <tuple>

namespace core::bubble_placement {

// The bubble's radius: `uniform_radius` times `scale` with uniform sizing; otherwise it follows
// the dimension's height (between half and twice the uniform radius, times `scale`).
double resolve_radius(const models::RoiPixels& roi, bool uniform, double scale, double uniform_radius);

// The bubble's centre for `roi` on `array` (grey or RGB; an empty image places it to the right).
QPointF resolve_anchor_position(const cv::Mat& array, const models::RoiPixels& roi, bool uniform, double scale,
                                double uniform_radius);

std::tuple<double, double, double> resolve_anchor_position_and_radius(const cv::Mat& array,
                                                                      const models::RoiPixels& roi, bool uniform,
                                                                      double scale, double uniform_radius);

}  // namespace core::bubble_placement

namespace core::bubble_style {
// A sub-bubble is drawn smaller than its bubble.
inline constexpr double RAPPORT_SOUS_BULLE = 0.6;
inline double rayon_sous_bulle(double rayon_parent) {
    return rayon_parent * RAPPORT_SOUS_BULLE;
}
}  // namespace core::bubble_style
