#pragma once
// The glyph rules of the learned line reader, shared by the page finder's lines and the crops a
// user draws: which upright lines tesseract reads better than the recogniser.
#include <opencv2/core.hpp>

#include <vector>

namespace core::lecteur_appris {

// The glyph-sized blobs of an upright line's ink (CV_8UC1, ink non-zero).
std::vector<cv::Rect> glyphes(const cv::Mat& ink);

// Two glyphs one above the other, each at least 0.4 of the tallest (dots, bars and the minus of a
// "±" are smaller): two rows, as stacked deviations make.
bool deux_rangees(const std::vector<cv::Rect>& g);

// Whether the upright line is for tesseract: two rows of glyphs, a lone glyph, or glyphs mostly
// lying on their side.
bool pour_tesseract(const std::vector<cv::Rect>& g);

}  // namespace core::lecteur_appris
