#include "core/reading/zone_auto.h"

#include "core/reading/geometrie_detection.h"
#include "core/reading/non_cotes.h"

#include <QRegularExpression>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <set>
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
// The inner line of a double border runs within this share of the side inside the outer one.
constexpr double DOUBLE_BORD_RATIO = 0.06;
// A scan turned by more than this (degrees) is straightened before its frame is looked for; by
// more than INCLINAISON_MAX it is no turn a scanner makes, and the page is taken as it is.
constexpr double INCLINAISON_MIN_DEG = 0.05;
constexpr double INCLINAISON_MAX_DEG = 3.0;
// The turn is read on the first ink met from the top and from the left: along that many rows or
// columns, within that share of the page, the points of one straight line for most of them.
constexpr int PROFIL_POINTS = 160;
constexpr double PROFIL_PORTEE = 0.35;
constexpr double PROFIL_ALIGNES_MIN = 0.6;

// A reading is a fragment when a glyph stands beside it on its line, a word space away at most:
// distances and sizes in text heights (the reading's height across its line).
constexpr double ECART_MOT_MAX = 0.6;
constexpr double HAUTEUR_VOISIN_MIN = 0.35;  // a point or a comma is not a word
constexpr double HAUTEUR_VOISIN_MAX = 1.3;
constexpr double LARGEUR_VOISIN_MAX = 1.5;
constexpr double REMPLISSAGE_GLYPHE_MIN = 0.06;  // a thin arc or a corner of the drawing, not a glyph
// A reading this much taller than wide runs along its height.
constexpr double RATIO_VERTICAL = 1.3;
// Ink is darker than this share of the paper's level.
constexpr double ENCRE_RATIO = 0.85;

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

// Past the band that starts within DOUBLE_BORD_RATIO of the side after `debut` (growing) or
// before `fin` (shrinking), when there is one: the inner line of a double border.
bool bande_suivante(const std::vector<bool>& ligne, int debut, int fin, bool depuis_le_debut, int& nouveau) {
    const int n = int(ligne.size());
    const int portee = std::max(2, int(DOUBLE_BORD_RATIO * n));
    if (depuis_le_debut) {
        int x = debut;
        while (x < fin && x < debut + portee && !ligne[size_t(x)]) ++x;
        if (x >= fin || x >= debut + portee) return false;
        while (x < fin && ligne[size_t(x)]) ++x;
        nouveau = x;
    } else {
        int x = fin - 1;
        while (x >= debut && x > fin - 1 - portee && !ligne[size_t(x)]) --x;
        if (x < debut || x <= fin - 1 - portee) return false;
        while (x >= debut && ligne[size_t(x)]) --x;
        nouveau = x + 1;
    }
    return true;
}

// The turn of a straight line through most of `points` (x, y), by the median of the slopes of
// their pairs: the line's slope dy/dx, or none when too few points lie on it.
std::optional<double> pente_mediane(const std::vector<cv::Point2d>& points, double ecart_min, double tolerance) {
    if (points.size() < 8) return std::nullopt;
    std::vector<double> pentes;
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i + 1; j < points.size(); ++j) {
            const double dx = points[j].x - points[i].x;
            if (std::abs(dx) >= ecart_min) pentes.push_back((points[j].y - points[i].y) / dx);
        }
    if (pentes.empty()) return std::nullopt;
    std::nth_element(pentes.begin(), pentes.begin() + long(pentes.size() / 2), pentes.end());
    const double m = pentes[pentes.size() / 2];
    std::vector<double> origines;
    origines.reserve(points.size());
    for (const auto& p : points) origines.push_back(p.y - m * p.x);
    std::nth_element(origines.begin(), origines.begin() + long(origines.size() / 2), origines.end());
    const double b = origines[origines.size() / 2];
    const auto alignes = std::count_if(
        points.begin(), points.end(), [&](const cv::Point2d& p) { return std::abs(p.y - (m * p.x + b)) <= tolerance; });
    if (double(alignes) < PROFIL_ALIGNES_MIN * double(points.size())) return std::nullopt;
    return m;
}

// How far the page's content is turned, counter-clockwise in degrees, read on its frame (or
// its border): the first ink met down the columns and along the rows lies on its top and left
// sides. 0 when neither profile is a straight line, or when they disagree.
double inclinaison(const cv::Mat& encre) {
    const int w = encre.cols, h = encre.rows;
    if (w < 40 || h < 40) return 0.0;
    const double tolerance = std::max(2.0, 0.002 * std::max(w, h));
    std::vector<cv::Point2d> haut, gauche;
    for (int k = 0; k < PROFIL_POINTS; ++k) {
        const int x = int(w * (0.05 + 0.9 * k / (PROFIL_POINTS - 1)));
        for (int y = 0; y < int(PROFIL_PORTEE * h); ++y)
            if (encre.at<uchar>(y, x)) {
                haut.emplace_back(x, y);
                break;
            }
        const int y = int(h * (0.05 + 0.9 * k / (PROFIL_POINTS - 1)));
        const uchar* ligne = encre.ptr<uchar>(y);
        for (int x2 = 0; x2 < int(PROFIL_PORTEE * w); ++x2)
            if (ligne[x2]) {
                gauche.emplace_back(y, x2);  // x as a function of y
                break;
            }
    }
    // Turned counter-clockwise, the top side rises to the right (dy/dx < 0) and the left side
    // leans right going down (dx/dy > 0).
    const auto dessus = pente_mediane(haut, 0.1 * w, tolerance);
    const auto cote = pente_mediane(gauche, 0.1 * h, tolerance);
    constexpr double DEG = 180.0 / std::numbers::pi;
    std::optional<double> a, b;
    if (dessus) a = std::atan(-*dessus) * DEG;
    if (cote) b = std::atan(*cote) * DEG;
    if (a && b) return std::abs(*a - *b) <= 0.5 ? (*a + *b) / 2 : 0.0;
    return a ? *a : b ? *b : 0.0;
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
    // A double border (grid markers between its lines): the drawing lies inside the inner line,
    // which runs close inside the outer one on all four sides. A line of the drawing near one
    // side is no second border.
    Cadre dedans = cadre;
    if (bande_suivante(lignes, cadre.y0, cadre.y1, true, dedans.y0) &&
        bande_suivante(lignes, cadre.y0, cadre.y1, false, dedans.y1) &&
        bande_suivante(colonnes, cadre.x0, cadre.x1, true, dedans.x0) &&
        bande_suivante(colonnes, cadre.x0, cadre.x1, false, dedans.x1) && dedans.x1 > dedans.x0 &&
        dedans.y1 > dedans.y0)
        cadre = dedans;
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

// The work zone of a page whose content is turned by `tourne` degrees (counter-clockwise), found
// on `encre` (its analysis copy) turned straight: the largest upright rectangle inside the turned
// frame, and the turned title block painted white on a copy of the page.
void preparer_tournee(const cv::Mat& page, const cv::Mat& encre, double tourne, bool peindre, Preparation& p) {
    const cv::Point2f centre(float(encre.cols) / 2.0f, float(encre.rows) / 2.0f);
    const cv::Mat redresse = cv::getRotationMatrix2D(centre, -tourne, 1.0);
    cv::Mat droite;
    cv::warpAffine(encre, droite, redresse, encre.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    Cadre c;
    if (!trouver_cadre(droite, c)) return;
    cv::Mat retour;
    cv::invertAffineTransform(redresse, retour);
    const double k = double(page.cols) / encre.cols, kr = double(page.rows) / encre.rows;
    // A point of the straightened copy on the page.
    const auto sur_la_page = [&](double x, double y) {
        return cv::Point2d((retour.at<double>(0, 0) * x + retour.at<double>(0, 1) * y + retour.at<double>(0, 2)) * k,
                           (retour.at<double>(1, 0) * x + retour.at<double>(1, 1) * y + retour.at<double>(1, 2)) * kr);
    };
    const int marge = int(std::ceil(std::max(k, kr))) + 1;
    const cv::Point2d hg = sur_la_page(c.x0, c.y0), hd = sur_la_page(c.x1, c.y0);
    const cv::Point2d bd = sur_la_page(c.x1, c.y1), bg = sur_la_page(c.x0, c.y1);
    const auto borne = [](double v, int n) { return std::clamp(int(v), 0, n); };
    p.zone[0] = borne(std::ceil(std::max(hg.x, bg.x)) + marge, page.cols);
    p.zone[1] = borne(std::ceil(std::max(hg.y, hd.y)) + marge, page.rows);
    p.zone[2] = std::max(p.zone[0], borne(std::floor(std::min(hd.x, bd.x)) - marge, page.cols));
    p.zone[3] = std::max(p.zone[1], borne(std::floor(std::min(bg.y, bd.y)) - marge, page.rows));

    cv::Rect cartouche;
    if (!trouver_cartouche(droite, c, cartouche)) return;
    // Grown by the margin, and out to the frame on its right and bottom sides.
    const double m = marge / std::min(k, kr);
    const double x0 = cartouche.x - m, y0 = cartouche.y - m, x1 = c.x1 + m, y1 = c.y1 + m;
    std::vector<cv::Point> coins;
    for (const auto& [x, y] : {std::pair(x0, y0), {x1, y0}, {x1, y1}, {x0, y1}}) {
        const cv::Point2d q = sur_la_page(x, y);
        coins.emplace_back(int(std::lround(q.x)), int(std::lround(q.y)));
    }
    p.cartouche = coins;
    if (!peindre) return;
    p.prete = page.clone();
    cv::fillConvexPoly(p.prete, coins, cv::Scalar::all(255));
}

}  // namespace

Preparation preparer(const cv::Mat& page, bool peindre) {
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

    // A scan turned a little: its frame is looked for on the analysis copy turned straight, then
    // brought back onto the page as it is.
    const double tourne = inclinaison(encre);
    if (std::abs(tourne) >= INCLINAISON_MIN_DEG && std::abs(tourne) <= INCLINAISON_MAX_DEG) {
        preparer_tournee(page, encre, tourne, peindre, p);
        return p;
    }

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
            p.cartouche = {r.tl(), {r.x + r.width - 1, r.y}, r.br() - cv::Point(1, 1), {r.x, r.y + r.height - 1}};
            if (peindre) {
                p.prete = page.clone();
                p.prete(r).setTo(cv::Scalar::all(255));
            }
        }
    }
    return p;
}

Fragments::Fragments(const cv::Mat& page) {
    if (page.empty()) return;
    // One threshold for the page, from one pixel in sixteen; a page without contrast has no ink.
    cv::Mat echantillon;
    cv::resize(page, echantillon, cv::Size(std::max(1, page.cols / 4), std::max(1, page.rows / 4)), 0, 0,
               cv::INTER_NEAREST);
    const cv::Mat gris = en_gris(echantillon);
    double mini = 0, maxi = 0;
    cv::minMaxLoc(gris, &mini, &maxi);
    if (maxi - mini < CONTRASTE_MIN) return;
    cv::Mat bin;
    seuil_ = cv::threshold(gris, bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    page_ = page;
}

bool Fragments::est_fragment(const RectPage& rect) const {
    const auto [x, y, w, h] = rect;
    if (page_.empty() || w <= 0 || h <= 0) return false;
    // Text runs along the longer side of its box; a box of one or two glyphs is about square
    // and read as upright.
    const bool vertical = h > RATIO_VERTICAL * w;
    const int t = vertical ? w : h;
    const cv::Rect fenetre = (vertical ? cv::Rect(x - t, y - 2 * t, w + 2 * t, h + 4 * t)
                                       : cv::Rect(x - 2 * t, y - t, w + 4 * t, h + 2 * t)) &
                             cv::Rect(0, 0, page_.cols, page_.rows);
    if (fenetre.empty()) return false;
    cv::Mat encre = en_gris(page_(fenetre)) <= seuil_;
    cv::Rect lue(x - fenetre.x, y - fenetre.y, w, h);
    if (vertical) {
        // A quarter turn clockwise lays the line along the rows: (x, y) goes to (rows - 1 - y, x).
        cv::rotate(encre, encre, cv::ROTATE_90_CLOCKWISE);
        lue = cv::Rect(fenetre.height - lue.y - lue.height, lue.x, lue.height, lue.width);
    }
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(encre, labels, stats, centroids, 8, CV_32S);
    for (int i = 1; i < n; ++i) {
        const int bx = stats.at<int>(i, cv::CC_STAT_LEFT), by = stats.at<int>(i, cv::CC_STAT_TOP);
        const int bw = stats.at<int>(i, cv::CC_STAT_WIDTH), bh = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        // Cut by the window: a stroke of the drawing (a dimension or extension line), not a glyph.
        if (bx == 0 || by == 0 || bx + bw == encre.cols || by + bh == encre.rows) continue;
        if (bh < HAUTEUR_VOISIN_MIN * t || bh > HAUTEUR_VOISIN_MAX * t || bw > LARGEUR_VOISIN_MAX * t) continue;
        if (stats.at<int>(i, cv::CC_STAT_AREA) < REMPLISSAGE_GLYPHE_MIN * bw * bh) continue;
        const double cx = bx + bw / 2.0, cy = by + bh / 2.0;
        if (cy < lue.y || cy > lue.y + lue.height) continue;   // not on the reading's line
        if (cx >= lue.x && cx <= lue.x + lue.width) continue;  // one of the reading's own glyphs
        const int ecart = cx < lue.x ? lue.x - (bx + bw) : bx - (lue.x + lue.width);
        if (ecart <= ECART_MOT_MAX * t) return true;
    }
    return false;
}

namespace {

std::vector<cv::Point> decale(std::vector<cv::Point> points, cv::Point d) {
    for (cv::Point& p : points) p += d;
    return points;
}

}  // namespace

Encre::Encre(const cv::Mat& prete, const std::vector<cv::Point>& cartouche)
    : page_(prete),
      boite_(cartouche.empty() ? cv::Rect() : cv::boundingRect(cartouche) & cv::Rect(0, 0, prete.cols, prete.rows)) {
    CV_Assert(!prete.empty());
    // The title block is paper, as if painted white: its pixels on a mask of its box, drawn
    // with the same clipping as on the page itself (the filling of a polygon cut by the edge of
    // a smaller image is not the same pixels).
    if (!boite_.empty()) {
        cartouche_ = cv::Mat::zeros(boite_.size(), CV_8UC1);
        cv::fillConvexPoly(cartouche_, decale(cartouche, -boite_.tl()), cv::Scalar(255));
    }
    const auto dans_le_cartouche = [&](int x, int y) {
        return boite_.contains({x, y}) && cartouche_.at<uchar>(y - boite_.y, x - boite_.x) != 0;
    };
    // Only one pixel in 64 and the rectangles asked about are turned grey: a whole grey copy of
    // an A0 page would be sixty megabytes for a few dozen small rectangles.
    cv::Mat echantillon(1, ((prete.rows + 7) / 8) * ((prete.cols + 7) / 8), prete.type());
    const std::size_t taille = prete.elemSize();
    uchar* o = echantillon.data;
    for (int y = 0; y < prete.rows; y += 8) {
        const uchar* ligne = prete.ptr<uchar>(y);
        for (int x = 0; x < prete.cols; x += 8, o += taille) {
            if (dans_le_cartouche(x, y))
                std::memset(o, 255, taille);
            else
                std::memcpy(o, ligne + std::size_t(x) * taille, taille);
        }
    }
    cv::Mat gris = echantillon;
    if (prete.channels() != 1) cv::cvtColor(echantillon, gris, cv::COLOR_RGB2GRAY);
    // The median level, counted: a million samples at A0 are not sorted for it.
    std::array<std::size_t, 256> compte{};
    for (const uchar* g = gris.datastart; g != gris.dataend; ++g) ++compte[*g];
    const std::size_t n = std::size_t(gris.dataend - gris.datastart), m = n / 2;
    const auto niveau = [&](std::size_t rang) {  // the level of the sample of rank `rang` in order
        std::size_t vus = 0;
        for (int v = 0; v < 255; ++v)
            if ((vus += compte[size_t(v)]) > rang) return v;
        return 255;
    };
    papier_ = n % 2 ? niveau(m) : (double(niveau(m - 1)) + double(niveau(m))) / 2.0;
}

bool Encre::restante(const RectPage& rect) const {
    // In 64 bits: a corner near the end of int plus its size stays in range.
    const std::int64_t x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    const auto borne = [](std::int64_t v, int n) { return int(std::clamp<std::int64_t>(v, 0, n)); };
    const int r0 = borne(y, page_.rows), r1 = borne(y + h, page_.rows);
    const int c0 = borne(x, page_.cols), c1 = borne(x + w, page_.cols);
    if (r0 >= r1 || c0 >= c1) return false;
    cv::Mat gris;
    if (page_.channels() == 1)
        page_(cv::Range(r0, r1), cv::Range(c0, c1)).copyTo(gris);
    else
        cv::cvtColor(page_(cv::Range(r0, r1), cv::Range(c0, c1)), gris, cv::COLOR_RGB2GRAY);
    const cv::Rect commun = boite_ & cv::Rect(c0, r0, c1 - c0, r1 - r0);
    if (!commun.empty()) gris(commun - cv::Point(c0, r0)).setTo(cv::Scalar(255), cartouche_(commun - boite_.tl()));
    double mini = 0;
    cv::minMaxLoc(gris, &mini);
    return mini < ENCRE_RATIO * papier_;
}

Lectures finir(const cv::Mat& page, const Lectures& lues, const Fragments& fragments) {
    Lectures entieres;
    entieres.reserve(lues.size());
    for (const auto& l : lues)
        if (!fragments.est_fragment(l.second)) entieres.push_back(l);
    return reperes::filtrer(page, entieres);
}

std::vector<qsizetype> retenir(const cv::Mat& page, const Preparation& prep, const DetectionList& lues) {
    namespace gd = geometrie_detection;
    std::vector<qsizetype> toutes(size_t(lues.size()));
    for (qsizetype i = 0; i < lues.size(); ++i) toutes[size_t(i)] = i;
    const int x0 = prep.zone[0], y0 = prep.zone[1], x1 = prep.zone[2], y1 = prep.zone[3];
    if (lues.isEmpty() || x1 - x0 < ZONE_MIN_PX || y1 - y0 < ZONE_MIN_PX) return toutes;
    // Text the page still shows: the title block, painted out by the preparation, has none.
    const Encre encre(prep.prete, prep.cartouche);
    const QRectF zone(x0, y0, x1 - x0, y1 - y0);
    std::vector<qsizetype> dedans;
    Lectures vues;
    for (qsizetype i = 0; i < lues.size(); ++i) {
        if (!gd::_detection_center_in_rect(lues[i].roi, zone)) continue;
        const RectPage rect = gd::_rect_page(lues[i].roi);
        if (!encre.restante(rect)) continue;
        dedans.push_back(i);
        vues.emplace_back(lues[i].texte, rect);
    }
    std::set<RectPage> gardees;
    for (const auto& [texte, rect] : reperes::filtrer(page, vues)) gardees.insert(rect);
    std::vector<qsizetype> out;
    for (size_t k = 0; k < dedans.size(); ++k)
        if (gardees.count(vues[k].second)) out.push_back(dedans[k]);
    return out;
}

namespace reperes {
namespace {

// The band along each edge of a sheet where the zone markers stand, as a share of its smaller side.
constexpr double BANDE_RATIO = 0.06;
// Letters of a sheet's rows of markers, in order: I and O would be read as 1 and 0.
const QString LETTRES = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");

// Item balloons: a ring within this many text sizes of the text, met by this share of the rays
// cast from it, its centre within this share of the text's size of the text's; ink darker than
// this grey level.
constexpr double BULLE_RAYON_MAX = 2.2;
constexpr int BULLE_RAYONS = 72;
constexpr double BULLE_RAYONS_TOUCHES = 0.85;
constexpr double BULLE_DECENTRAGE = 0.35;
constexpr int BULLE_ENCRE = 128;

// An item number as balloons hold them: one to three figures.
bool numero_d_article(const QString& texte) {
    static const QRegularExpression chiffres(QStringLiteral("^\\d{1,3}$"));
    return chiffres.match(texte.trimmed()).hasMatch();
}

// A marker's label as a rank in its series: numbers from 0, letters from 1000; none otherwise.
std::optional<int> rang(const QString& texte) {
    static const QRegularExpression nombre(QStringLiteral("^[0-9]{1,2}$"));
    const QString t = texte.trimmed();
    if (nombre.match(t).hasMatch()) return t.toInt();
    if (t.size() == 1 && LETTRES.contains(t[0])) return 1000 + int(LETTRES.indexOf(t[0]));
    return std::nullopt;
}

}  // namespace

Lectures filtrer(const cv::Mat& page, const Lectures& lues) {
    if (page.empty()) return lues;
    const double bande = BANDE_RATIO * std::min(page.cols, page.rows);
    std::vector<std::optional<int>> rangs(lues.size());
    // The candidates along each edge: top, bottom, left, right. A corner one stands on two.
    std::array<std::vector<size_t>, 4> bords;
    for (size_t i = 0; i < lues.size(); ++i) {
        rangs[i] = rang(lues[i].first);
        if (!rangs[i]) continue;
        const auto& [x, y, w, h] = lues[i].second;
        const double cx = x + w / 2.0, cy = y + h / 2.0;
        if (cy < bande) bords[0].push_back(i);
        if (cy > page.rows - bande) bords[1].push_back(i);
        if (cx < bande) bords[2].push_back(i);
        if (cx > page.cols - bande) bords[3].push_back(i);
    }
    std::vector<bool> repere(lues.size(), false);
    for (size_t b = 0; b < bords.size(); ++b) {
        const bool horizontal = b < 2;  // a row of markers along the top or the bottom edge
        const auto travers = [&](size_t i) {
            const auto& r = lues[i].second;
            return horizontal ? r[1] + r[3] / 2.0 : r[0] + r[2] / 2.0;
        };
        const auto taille = [&](size_t i) { return double(horizontal ? lues[i].second[3] : lues[i].second[2]); };
        for (const size_t i : bords[b]) {
            // Its row: the candidates of the edge in line with it, within a marker's size across.
            std::set<int> rangee;
            for (const size_t j : bords[b])
                if (std::abs(travers(i) - travers(j)) <= std::max(taille(i), taille(j))) rangee.insert(*rangs[j]);
            int debut = *rangs[i], fin = *rangs[i];
            while (rangee.count(debut - 1)) --debut;
            while (rangee.count(fin + 1)) ++fin;
            if (fin - debut + 1 >= REPERES_MIN) repere[i] = true;
        }
    }
    Lectures gardees;
    for (size_t i = 0; i < lues.size(); ++i) {
        const QString& t = lues[i].first;
        if (repere[i] || non_cotes::est_un_texte_non_cote(t)) continue;
        if (numero_d_article(t) && dans_une_bulle(page, lues[i].second)) continue;
        gardees.push_back(lues[i]);
    }
    return gardees;
}

bool dans_une_bulle(const cv::Mat& page, const RectPage& rect) {
    const auto [x, y, w, h] = rect;
    if (page.empty() || w <= 0 || h <= 0) return false;
    const double taille = std::max(w, h);
    const double rmax = BULLE_RAYON_MAX * taille;
    const cv::Point2d centre(x + w / 2.0, y + h / 2.0);
    const cv::Rect fenetre = cv::Rect(int(std::floor(centre.x - rmax)) - 2, int(std::floor(centre.y - rmax)) - 2,
                                      int(2 * rmax) + 5, int(2 * rmax) + 5) &
                             cv::Rect(0, 0, page.cols, page.rows);
    if (fenetre.empty()) return false;
    const cv::Mat gris = en_gris(page(fenetre));
    const auto encre = [&](double px, double py) {
        const int ix = int(std::lround(px)) - fenetre.x, iy = int(std::lround(py)) - fenetre.y;
        return ix >= 0 && iy >= 0 && ix < gris.cols && iy < gris.rows && gris.at<uchar>(iy, ix) < BULLE_ENCRE;
    };
    // From the text outwards along each ray, the first ink: a ring round the text is met on
    // nearly every ray, at points that make one circle about the text.
    std::vector<cv::Point2d> touches;
    for (int k = 0; k < BULLE_RAYONS; ++k) {
        const double a = 2 * std::numbers::pi * k / BULLE_RAYONS;
        const double dx = std::cos(a), dy = std::sin(a);
        const double bord = std::min(std::abs(dx) > 1e-9 ? (w / 2.0) / std::abs(dx) : 1e9,
                                     std::abs(dy) > 1e-9 ? (h / 2.0) / std::abs(dy) : 1e9);
        for (double t = bord + 2; t <= rmax; t += 0.5)
            if (encre(centre.x + t * dx, centre.y + t * dy)) {
                touches.emplace_back(centre.x + t * dx, centre.y + t * dy);
                break;
            }
    }
    if (double(touches.size()) < BULLE_RAYONS_TOUCHES * BULLE_RAYONS) return false;
    // The circle through them, by least squares on x^2 + y^2 + D x + E y + F = 0.
    cv::Mat A(int(touches.size()), 3, CV_64F), b(int(touches.size()), 1, CV_64F);
    for (int i = 0; i < int(touches.size()); ++i) {
        const auto& p = touches[size_t(i)];
        A.at<double>(i, 0) = p.x;
        A.at<double>(i, 1) = p.y;
        A.at<double>(i, 2) = 1.0;
        b.at<double>(i, 0) = -(p.x * p.x + p.y * p.y);
    }
    cv::Mat s;
    if (!cv::solve(A, b, s, cv::DECOMP_SVD)) return false;
    const cv::Point2d c(-s.at<double>(0) / 2, -s.at<double>(1) / 2);
    const double r2 = c.x * c.x + c.y * c.y - s.at<double>(2);
    if (!(r2 > 0)) return false;
    const double r = std::sqrt(r2);
    double carres = 0;
    for (const auto& p : touches) carres += std::pow(std::hypot(p.x - c.x, p.y - c.y) - r, 2);
    const double ecart = std::sqrt(carres / double(touches.size()));
    return ecart <= 1.5 + 0.03 * r && std::hypot(c.x - centre.x, c.y - centre.y) <= BULLE_DECENTRAGE * taille &&
           r <= rmax;
}

}  // namespace reperes

}  // namespace core::zone_auto
