#pragma once
// Known texts drawn as a drawing would show them, for the reading tests and benchmarks.
#include <QString>

#include <opencv2/core.hpp>

namespace testsupport {

// `texte` in DejaVu Sans of `pixel_size` px, black on white, with `marge` px of paper around it,
// turned by `angle_deg` counter-clockwise (90: reading bottom to top). Grey (CV_8UC1) or RGB.
cv::Mat rendre_texte(const QString& texte, int pixel_size = 22, int angle_deg = 0, int marge = 6, bool rgb = false);

// The same text pasted at (x, y) of a white page of `largeur` x `hauteur`, grey.
cv::Mat page_avec_texte(int largeur, int hauteur, const QString& texte, int x, int y, int pixel_size = 22,
                        int angle_deg = 0);

// "40" with "+0.2" over "-0.1" beside it, as a drawing stacks a nominal's deviations (grey).
cv::Mat ecarts_empiles();

// A copy of `src` drawn into `page` at (x, y) (clipped to the page).
void coller(cv::Mat& page, const cv::Mat& src, int x, int y);

}  // namespace testsupport
