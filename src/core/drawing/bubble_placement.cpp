#include "core/drawing/bubble_placement.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace core::bubble_placement {
namespace {

constexpr double ECART_PX = 3.0;          // gap between the dimension's box and the bubble
constexpr double ENCRE_MAX_RATIO = 0.02;  // a spot is free when at most this share of it is ink

// Share of ink under the bubble's square at `c`; none when the square leaves the page (or is
// not a finite square), so that such a spot is never taken, not even as the least inked.
std::optional<double> part_encre(const cv::Mat& image, const QPointF& c, double r) {
    const double gauche = c.x() - r, haut = c.y() - r, droite = c.x() + r, bas = c.y() + r;
    if (!(gauche >= 0 && haut >= 0 && droite <= image.cols && bas <= image.rows && r > 0)) return std::nullopt;
    const cv::Rect box = cv::Rect(cv::Point(int(std::floor(gauche)), int(std::floor(haut))),
                                  cv::Point(int(std::ceil(droite)), int(std::ceil(bas)))) &
                         cv::Rect(0, 0, image.cols, image.rows);
    if (box.area() <= 0) return std::nullopt;
    cv::Mat grey;
    if (image.channels() == 1)
        grey = image(box);
    else
        cv::cvtColor(image(box), grey, image.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    const int dark = box.area() - cv::countNonZero(grey > 128);
    return double(dark) / double(box.area());
}

// The centre moved the least so that the bubble lies on the page (its centre at least, on a
// page smaller than the bubble).
QPointF dans_page(QPointF c, double r, const cv::Mat& image) {
    if (image.empty()) return c;
    const double w = image.cols, h = image.rows;
    c.setX(std::clamp(c.x(), std::min(r, w / 2), std::max(w - r, w / 2)));
    c.setY(std::clamp(c.y(), std::min(r, h / 2), std::max(h - r, h / 2)));
    return c;
}

// Ink of a grey or RGB image as a mask (255 where dark), over `zone` (clipped to the image).
cv::Mat masque_encre(const cv::Mat& image, const cv::Rect& zone) {
    cv::Mat grey;
    if (image.channels() == 1)
        grey = image(zone);
    else
        cv::cvtColor(image(zone), grey, image.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    return grey <= 128;
}

constexpr double LIGNE_RATIO = 0.9;  // a frame's side covers this share of the span it closes
constexpr int DEBORD_PX = 3;         // a side inked this far past its line runs on (antialiasing aside)

// The box of the frame drawn around `roi` (a geometric tolerance, a basic dimension), when one
// closes it on all four sides: its top and bottom lines run across the text, followed sideways to
// the outermost side that joins them (so a compartment of a feature control frame gives the
// whole frame). None for a dimension that no closed frame surrounds.
std::optional<QRectF> boite_du_cadre(const cv::Mat& image, const models::RoiPixels& roi) {
    if (image.empty() || roi.w < 4 || roi.h < 4) return std::nullopt;
    const int marge_y = std::max(6, roi.h), marge_x = 6 * roi.h + roi.w;
    const cv::Rect zone = cv::Rect(roi.x - marge_x, roi.y - marge_y, roi.w + 2 * marge_x, roi.h + 2 * marge_y) &
                          cv::Rect(0, 0, image.cols, image.rows);
    const cv::Rect r = cv::Rect(roi.x, roi.y, roi.w, roi.h) & zone;
    if (r.width < 4 || r.height < 4) return std::nullopt;
    const cv::Mat m = masque_encre(image, zone);
    const int x0 = r.x - zone.x, y0 = r.y - zone.y;  // the roi in the mask
    // A frame holds text on paper: a rectangle mostly inked is not one.
    if (cv::countNonZero(m(cv::Rect(x0, y0, r.width, r.height))) > r.area() / 2) return std::nullopt;

    const int gauche = x0 + r.width / 10, largeur = std::max(1, r.width - 2 * (r.width / 10));
    const auto ligne = [&](int y) {
        return cv::countNonZero(m.row(y).colRange(gauche, gauche + largeur)) >= LIGNE_RATIO * largeur;
    };
    // From the middle of the text outwards: the first line met, then its thickness.
    const auto bord = [&](int depart, int pas) -> std::optional<std::pair<int, int>> {
        int y = depart;
        while (y >= 0 && y < m.rows && !ligne(y)) y += pas;
        if (y < 0 || y >= m.rows) return std::nullopt;
        const int interieur = y;
        while (y + pas >= 0 && y + pas < m.rows && ligne(y + pas)) y += pas;
        return std::pair{interieur, y};
    };
    const int milieu = y0 + r.height / 2;
    const auto haut = bord(milieu, -1), bas = bord(milieu + 1, 1);
    if (!haut || !bas) return std::nullopt;
    const int h_in = haut->first, h_out = haut->second, b_in = bas->first, b_out = bas->second;
    if (b_in - h_in < 3) return std::nullopt;

    const auto encre_bande = [&](int x, int de, int a) {
        return cv::countNonZero(m.col(x).rowRange(std::min(de, a), std::max(de, a) + 1)) > 0;
    };
    const auto cote = [&](int x) {
        return cv::countNonZero(m.col(x).rowRange(h_in, b_in + 1)) >= LIGNE_RATIO * (b_in - h_in + 1);
    };
    // Along both lines, sideways, to the last side that joins them.
    const auto extremite = [&](int depart, int pas) -> std::optional<int> {
        std::optional<int> dernier;
        for (int x = depart; x >= 0 && x < m.cols; x += pas) {
            if (!encre_bande(x, h_in, h_out) || !encre_bande(x, b_in, b_out)) break;
            if (cote(x)) dernier = x;
        }
        return dernier;
    };
    const auto g = extremite(x0 + r.width / 2, -1), d = extremite(x0 + r.width / 2, 1);
    if (!g || !d || *d - *g < 3) return std::nullopt;
    // A frame is closed: its sides stop at its lines. Sides that run on past a line are the
    // extension lines of a dimension written between its dimension line and the part's edge,
    // unless they run on to another line across the text (the next row of a stacked frame).
    // Followed on the whole page: the next row of a frame lies outside the zone searched.
    const cv::Rect page(0, 0, image.cols, image.rows);
    const auto ferme = [&](int x, int depart, int pas) {
        const cv::Mat cote_page = masque_encre(image, cv::Rect(x - 1, 0, 3, image.rows) & page);
        int y = depart;
        while (y >= 0 && y < cote_page.rows && cv::countNonZero(cote_page.row(y)) > 0) y += pas;
        const int fin = y - pas;  // the last row inked past the line
        if ((fin - depart) * pas + 1 < DEBORD_PX) return true;
        const cv::Rect bande = cv::Rect(zone.x + gauche, fin - 2, largeur, 5) & page;
        if (bande.empty()) return false;
        const cv::Mat lignes = masque_encre(image, bande);
        for (int k = 0; k < lignes.rows; ++k)
            if (cv::countNonZero(lignes.row(k)) >= LIGNE_RATIO * largeur) return true;
        return false;
    };
    for (const int x : {zone.x + *g, zone.x + *d})
        if (!ferme(x, zone.y + h_out - 1, -1) || !ferme(x, zone.y + b_out + 1, 1)) return std::nullopt;
    return QRectF(zone.x + *g, zone.y + h_out, *d - *g + 1, b_out - h_out + 1);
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
    if (!(std::isfinite(r) && r > 0)) throw std::invalid_argument("rayon de bulle invalide");
    // A framed dimension is placed beside its frame, never over the frame's border.
    QRectF boite = roi.to_rectf();
    if (const auto cadre = boite_du_cadre(array, roi)) boite = boite.united(*cadre);
    const double cx = boite.center().x(), cy = boite.center().y();
    const std::array<QPointF, 4> candidats{
        QPointF(boite.right() + ECART_PX + r, cy),   // right
        QPointF(boite.left() - ECART_PX - r, cy),    // left
        QPointF(cx, boite.top() - ECART_PX - r),     // above
        QPointF(cx, boite.bottom() + ECART_PX + r),  // below
    };
    if (array.empty()) return candidats[0];
    // The first free spot; else the least inked one on the page; else the right one, moved onto the page.
    // A spot on the page fully inked still beats the right one pushed onto the dimension.
    const QPointF* moins_encre = nullptr;
    double encre_min = 0.0;
    for (const auto& c : candidats) {
        const std::optional<double> encre = part_encre(array, c, r);
        if (!encre) continue;
        if (*encre <= ENCRE_MAX_RATIO) return c;
        if (!moins_encre || *encre < encre_min) {
            encre_min = *encre;
            moins_encre = &c;
        }
    }
    return moins_encre ? *moins_encre : dans_page(candidats[0], r, array);
}

std::tuple<double, double, double> resolve_anchor_position_and_radius(const cv::Mat& array,
                                                                      const models::RoiPixels& roi, bool uniform,
                                                                      double scale, double uniform_radius) {
    const QPointF p = resolve_anchor_position(array, roi, uniform, scale, uniform_radius);
    return {p.x(), p.y(), resolve_radius(roi, uniform, scale, uniform_radius)};
}

}  // namespace core::bubble_placement
