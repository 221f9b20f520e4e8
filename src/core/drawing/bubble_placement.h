#pragma once
// Where a bubble sits beside its dimension: the first spot of free paper around the dimension's
// rectangle (right, left, above, below) that lies on the page; when none is free, the least
// inked of those on the page; when none lies on the page, the right one moved onto it. A
// dimension inside a drawn frame (a feature control frame, a basic dimension) is placed around
// the whole frame.
#include "core/drawing/bubble_style.h"  // rayon_sous_bulle, used with the placement
#include "models/roi.h"

#include <QPointF>

#include <opencv2/core.hpp>

#include <tuple>

namespace core::bubble_placement {

// The bubble's radius: `uniform_radius` times `scale` with uniform sizing; otherwise it follows
// the dimension's height (between half and twice the uniform radius, times `scale`).
double resolve_radius(const models::RoiPixels& roi, bool uniform, double scale, double uniform_radius);

// The bubble's centre for `roi` on `array` (grey or RGB; an empty image places it to the right).
// Raises std::invalid_argument when the radius is not a positive finite number.
QPointF resolve_anchor_position(const cv::Mat& array, const models::RoiPixels& roi, bool uniform, double scale,
                                double uniform_radius);

std::tuple<double, double, double> resolve_anchor_position_and_radius(const cv::Mat& array,
                                                                      const models::RoiPixels& roi, bool uniform,
                                                                      double scale, double uniform_radius);

}  // namespace core::bubble_placement
