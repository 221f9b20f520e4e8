#pragma once
// The glyph rules of the learned line reader, shared by the page finder's lines and the crops a
// user draws: which upright lines tesseract reads better than the recogniser; and the quarter
// turns both take text in.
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

// The quarter turns (clockwise, 0 to 3) that bring text running at `angle_deg` upright: the
// quarter nearest it.
int quarts_vers_le_droit(double angle_deg);

}  // namespace core::lecteur_appris
