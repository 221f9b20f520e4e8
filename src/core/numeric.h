#pragma once
// The one rounding rule of the system (half to even, as documented for every conversion)
// and the checked truncation of reals into integers.
#include "models/roi.h"

#include <QRectF>

#include <cfenv>
#include <cmath>
#include <limits>
#include <optional>

namespace core {

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4), under the default rounding mode.
inline double round_half_even(double v) {
    return std::nearbyint(v);
}

// The integer of `v` rounded half to even, or none when it is not finite or does not fit an int.
inline std::optional<int> checked_round(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double r = round_half_even(v);
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(r);
}

// The integer part of `v` (toward zero), or none when it is not finite or does not fit an int.
inline std::optional<int> checked_trunc(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    if (t < std::numeric_limits<int>::min() || t > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(t);
}

// A real rectangle truncated into a bubble's integer roi; none when a value is NaN, infinite or out of range.
inline std::optional<models::RoiPixels> truncate_roi(const QRectF& r) {
    const auto x = checked_trunc(r.x());
    const auto y = checked_trunc(r.y());
    const auto w = checked_trunc(r.width());
    const auto h = checked_trunc(r.height());
    if (!x || !y || !w || !h) return std::nullopt;
    return models::RoiPixels{*x, *y, *w, *h};
}

}  // namespace core
