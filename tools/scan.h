#pragma once
// What the fixture generators make scans with: a page turned, blurred, made noisy and passed
// through JPEG as a scanner and its software leave it, and the boxes of its texts carried along.
#include <QByteArray>
#include <QImage>
#include <QJsonArray>

#include <opencv2/core.hpp>

namespace dessin {

// How a page is scanned.
struct Numerisation {
    double angle_deg = 0.0;  // the page's turn, counter-clockwise, about its centre
    double flou = 0.7;       // Gaussian blur's sigma, pixels (3 x 3 kernel)
    double bruit = 7.0;      // the noise's standard deviation, grey levels
    unsigned graine = 20240219;
    int qualite_jpeg = 80;
};

QByteArray en_jpeg(const QImage& image, int qualite);

// `image` as a grey scan by `n`; `rotation` gets the affine map of the turn (pixels to pixels).
// The same inputs give the same scan.
QImage scanner(const QImage& image, const Numerisation& n, cv::Mat& rotation);

// The texts of a generator's record (see make_case_drawings) on a page scaled by `echelle` then
// turned by `rotation`: each "box_px" the box around its turned box, "box_pt" the same at `dpi`.
QJsonArray tourner_boites(const QJsonArray& textes, const cv::Mat& rotation, double echelle, double dpi);

}  // namespace dessin
