#pragma once
// The footprint of a dimension on the page image: the rotated rectangle that its ink covers.
#include "models/bubble.h"
#include "models/roi.h"

#include <QPolygonF>
#include <QRectF>
#include <QVector>

#include <opencv2/core.hpp>

#include <optional>

namespace core {

struct Emprise {
    double cx = 0.0;  // centre, work-image pixels
    double cy = 0.0;
    double largeur = 0.0;  // along the reading direction
    double hauteur = 0.0;
    double angle_deg = 0.0;  // reading direction, degrees counter-clockwise on screen

    bool operator==(const Emprise&) const = default;

    // A provisional footprint covering a rectangle, for a bubble still to be measured.
    static Emprise depuis_roi(const models::RoiPixels& roi);
    // The stored form: {cx, cy, largeur, hauteur, angle_deg}.
    QVector<double> en_tuple() const;
    // Back from the stored form; none unless it holds five finite values and a size not negative.
    static std::optional<Emprise> depuis_tuple(const QVector<double>& values);
    // Axis-aligned bounding box of the rotated rectangle.
    QRectF boite() const;
    // The four corners, in order around the rectangle.
    QPolygonF coins() const;
};

// The footprint held in a bubble's `emprise`, or none.
std::optional<Emprise> emprise_enregistree(const models::BubbleAnnotation& bubble);

// The footprint measured on `image` (grey or RGB) around `roi`: Otsu binarisation of the
// rectangle grown by a few pixels, the tight box of the ink, turned by `angle_deg` when given.
// `fragments` (the reading's text boxes) extend the measured area. None when there is no ink.
// Pure and thread-safe; the image is only read.
std::optional<Emprise> calculer_emprise(const cv::Mat& image, const models::RoiPixels& roi,
                                        std::optional<double> angle_deg = std::nullopt,
                                        const QVector<QPolygonF>* fragments = nullptr);

}  // namespace core
