#include "core/zone_auto.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace core::zone_auto {
namespace {

// The frame is looked for on a reduced copy of the page: an A0 sheet read finely is hundreds
// of megapixels, and a frame is found as well on three thousand pixels across.
constexpr int COTE_ANALYSE_MAX_PX = 3000;
// A frame line runs along most of its side; the title block's top line along part of the frame.
constexpr double LIGNE_CADRE_RATIO = 0.5;
constexpr double LIGNE_CARTOUCHE_RATIO = 0.15;
// A frame encloses most of the sheet.
constexpr double CADRE_MIN_RATIO = 0.3;
// The title block's left side is one stroke down to the frame, with little broken in it.
constexpr double COTE_CARTOUCHE_PLEIN_RATIO = 0.9;
// Pages with less contrast than this hold no drawing to find a frame on.
constexpr int CONTRASTE_MIN = 32;

struct Cadre {
    // The inside of the frame, in analysis pixels, right and bottom exclusive.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

cv::Mat en_gris(const cv::Mat& image) {
    if (image.depth() != CV_8U) throw std::invalid_argument("zone_auto: image de 8 bits attendue");
    cv::Mat g;
    switch (image.channels()) {
        case 1:
            return image;
        case 3:
            cv::cvtColor(image, g, cv::COLOR_RGB2GRAY);
            return g;
        case 4:
            cv::cvtColor(image, g, cv::COLOR_RGBA2GRAY);
            return g;
        default:
            throw std::invalid_argument("zone_auto: image grise ou RGB attendue");
    }
}

// The bands of `ligne` (one flag per row or column) nearest each end: the first band's end and
// the last band's start, as the inside of a frame whose sides are those bands.
bool interieur(const std::vector<bool>& ligne, int& debut, int& fin) {
    const int n = int(ligne.size());
    int a = 0;
    while (a < n && !ligne[size_t(a)]) ++a;
    int b = n - 1;
    while (b >= 0 && !ligne[size_t(b)]) --b;
    if (a >= b) return false;
    while (a < n && ligne[size_t(a)]) ++a;  // past the first band's thickness
    while (b >= 0 && ligne[size_t(b)]) --b;
    if (a > b) return false;
    debut = a;
    fin = b + 1;
    return true;
}

bool trouver_cadre(const cv::Mat& encre, Cadre& cadre) {
    // Long strokes by their runs of ink, row by row and column by column, in one scan.
    const int kw = std::max(20, int(encre.cols * CADRE_MIN_RATIO));
    const int kh = std::max(20, int(encre.rows * CADRE_MIN_RATIO));
    std::vector<bool> lignes(size_t(encre.rows)), colonnes(size_t(encre.cols));
    std::vector<int> course_col(size_t(encre.cols), 0), long_col(size_t(encre.cols), 0);
    for (int y = 0; y < encre.rows; ++y) {
        const uchar* p = encre.ptr<uchar>(y);
        int course = 0, longue = 0;
        for (int x = 0; x < encre.cols; ++x) {
            int& cc = course_col[size_t(x)];
            if (p[x]) {
                ++course;
                ++cc;
                continue;
            }
            if (course >= kw) longue += course;
            course = 0;
            if (cc >= kh) long_col[size_t(x)] += cc;
            cc = 0;
        }
        if (course >= kw) longue += course;
        lignes[size_t(y)] = longue >= LIGNE_CADRE_RATIO * encre.cols;
    }
    for (int x = 0; x < encre.cols; ++x) {
        if (course_col[size_t(x)] >= kh) long_col[size_t(x)] += course_col[size_t(x)];
        colonnes[size_t(x)] = long_col[size_t(x)] >= LIGNE_CADRE_RATIO * encre.rows;
    }
    if (!interieur(lignes, cadre.y0, cadre.y1) || !interieur(colonnes, cadre.x0, cadre.x1)) return false;
    return cadre.x1 - cadre.x0 >= CADRE_MIN_RATIO * encre.cols && cadre.y1 - cadre.y0 >= CADRE_MIN_RATIO * encre.rows;
}

// The title block: a box in the frame's bottom-right corner, whose top line starts from the
// frame's right side and whose left side runs down to the frame's bottom. In analysis pixels.
bool trouver_cartouche(const cv::Mat& encre, const Cadre& c, cv::Rect& cartouche) {
    const int largeur = c.x1 - c.x0, hauteur = c.y1 - c.y0;
    // The row just inside the frame's bottom side can still carry its anti-aliased edge.
    const int y_max = c.y1 - 1 - std::max(2, int(0.03 * hauteur));
    const auto encre_pres = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            const int yy = y + dy;
            if (yy >= c.y0 && yy < c.y1 && encre.at<uchar>(yy, x)) return true;
        }
        return false;
    };
    for (int y = c.y0 + hauteur / 2; y <= y_max; ++y) {
        int course = 0;
        for (int x = c.x1 - 1; x >= c.x0 && encre_pres(x, y); --x) ++course;
        if (course < LIGNE_CARTOUCHE_RATIO * largeur || course >= largeur) continue;
        const int gauche = c.x1 - course;
        int pleins = 0;
        for (int yy = y; yy < c.y1; ++yy) {
            bool plein = false;
            for (int dx = -1; dx <= 2 && !plein; ++dx) {
                const int xx = gauche + dx;
                plein = xx >= c.x0 && xx < c.x1 && encre.at<uchar>(yy, xx);
            }
            pleins += plein;
        }
        if (pleins < COTE_CARTOUCHE_PLEIN_RATIO * (c.y1 - y)) continue;
        cartouche = cv::Rect(gauche, y, c.x1 - gauche, c.y1 - y);
        return true;
    }
    return false;
}

}  // namespace

Preparation preparer(const cv::Mat& page) {
    Preparation p;
    p.prete = page;
    if (page.empty()) return p;
    p.zone = {0, 0, page.cols, page.rows};

    const double s = std::min(1.0, double(COTE_ANALYSE_MAX_PX) / std::max(page.cols, page.rows));
    cv::Mat reduite = page;
    if (s < 1.0)
        cv::resize(page, reduite, cv::Size(std::max(1, int(page.cols * s)), std::max(1, int(page.rows * s))), 0, 0,
                   cv::INTER_AREA);
    const cv::Mat gris = en_gris(reduite);
    double mini = 0, maxi = 0;
    cv::minMaxLoc(gris, &mini, &maxi);
    if (maxi - mini < CONTRASTE_MIN) return p;
    cv::Mat encre;
    cv::threshold(gris, encre, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);

    Cadre c;
    if (!trouver_cadre(encre, c)) return p;
    // Back to page pixels, a pixel or so further in: the frame's anti-aliased edge and the
    // rounding of the reduction stay outside the zone.
    const double k = double(page.cols) / gris.cols, kr = double(page.rows) / gris.rows;
    const int marge = int(std::ceil(std::max(k, kr))) + 1;
    const auto borne = [](double v, int n) { return std::clamp(int(v), 0, n); };
    p.zone[0] = borne(std::ceil(c.x0 * k) + marge, page.cols);
    p.zone[1] = borne(std::ceil(c.y0 * kr) + marge, page.rows);
    p.zone[2] = std::max(p.zone[0], borne(std::floor(c.x1 * k) - marge, page.cols));
    p.zone[3] = std::max(p.zone[1], borne(std::floor(c.y1 * kr) - marge, page.rows));

    cv::Rect cartouche;
    if (trouver_cartouche(encre, c, cartouche)) {
        const cv::Rect r =
            cv::Rect(cv::Point(int(std::floor(cartouche.x * k)) - marge, int(std::floor(cartouche.y * kr)) - marge),
                     cv::Point(p.zone[2], p.zone[3])) &
            cv::Rect(0, 0, page.cols, page.rows);
        if (!r.empty()) {
            p.prete = page.clone();
            p.prete(r).setTo(cv::Scalar::all(255));
        }
    }
    return p;
}

Fragments::Fragments(const cv::Mat& page) {
    (void)page;
}

bool Fragments::est_fragment(const RectPage& rect) const {
    (void)rect;
    return false;
}

std::vector<std::pair<QString, RectPage>> finir(const cv::Mat& page,
                                                const std::vector<std::pair<QString, RectPage>>& lues,
                                                const Fragments& fragments) {
    (void)page;
    (void)fragments;
    return lues;
}

}  // namespace core::zone_auto
