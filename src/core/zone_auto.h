#pragma once
// The drawing's own work zone on a page: the inside of its frame, without the title block, where
// the dimensions of the views are; and the sorting of the readings made there.
#include <QRectF>
#include <QString>

#include <opencv2/core.hpp>

#include <array>
#include <utility>
#include <vector>

namespace core::zone_auto {

// A zone narrower or lower than this (in page pixels) holds no drawing.
inline constexpr int ZONE_MIN_PX = 8;

// A page ready for reading and its work zone (left, top, right, bottom; right and bottom
// exclusive), on the pixel grid of the page given.
struct Preparation {
    cv::Mat prete;
    std::array<int, 4> zone{0, 0, 0, 0};
};

// Finds the drawing's frame on `page` (grey or RGB, 8 bits): the work zone is the inside of the
// frame, and the prepared page is a copy of `page` with the title block in the frame's
// bottom-right corner painted white. A page without a frame is its own work zone. An empty
// page gives an empty zone. The page is only read.
Preparation preparer(const cv::Mat& page);

// A page rectangle (x, y, w, h), integer, as the engine keys readings by.
using RectPage = std::array<int, 4>;

// The screen of text fragments of a page: a reading cut out of a longer text.
// It keeps nothing of the page for now and flags no reading.
class Fragments {
public:
    explicit Fragments(const cv::Mat& page);
    bool est_fragment(const RectPage& rect) const;
};

// The readings of a whole work zone to keep, given as (text, page rectangle) pairs; each kept
// one comes back as its pair. For now every reading is kept, in the order given.
std::vector<std::pair<QString, RectPage>> finir(const cv::Mat& page,
                                                const std::vector<std::pair<QString, RectPage>>& lues,
                                                const Fragments& fragments);

}  // namespace core::zone_auto
