// The whole-page dimension finder: text lines found on the page as it is, on the page without its
// long lines, and on the page turned by a quarter, each line then read as a dimension and kept
// when it parses as one. The lines of a pass are read on several threads and taken in turn.
#include "core/reading/ocr_engine_p.h"

#include "core/dimensions/parser.h"

#include <QPolygonF>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>

namespace core::ocr_engine::detail {
namespace {

constexpr double MARGE_PAGE_RATIO = 0.03;        // outer band of a page: frame, zone marks
constexpr double LIGNE_LONGUE_RATIO = 1.0 / 40;  // a stroke this share of the page is a drawing line
constexpr int LIGNE_LONGUE_MIN_PX = 40;
constexpr int HAUTEUR_LIGNE_MIN_PX = 6;
constexpr int HAUTEUR_LIGNE_MAX_PX = 160;
constexpr double RECOUVREMENT_DOUBLON = 0.5;  // share of the smaller box that makes two readings one
constexpr double RECOUVREMENT_VU = 0.3;
constexpr double CONFIANCE_MIN_TOURNEE = 0.3;
constexpr double CONFIANCE_MIN_DOUTEUSE = 0.5;
// The least confidence of the parts of a stacked dimension read apart that stands in for a block
// reading that does not parse: a lower deviation on the nominal's line reads into it ("Ø500").
constexpr double CONFIANCE_PARTIES = 0.7;
constexpr double TAILLE_MIN_COTE = 0.75;        // tallest glyph of a dimension, in text heights
constexpr double PART_MIN_DE_LA_HAUTEUR = 0.5;  // a lone character read this much smaller is no glyph
constexpr double LIGNE_D_UN_SEUL_MAX = 1.5;     // a line this many times longer than high holds more than a character
// A vertical line whose readings upwards and downwards are worth less than this apart reads as
// well both ways.
constexpr double ECART_SENS = 0.05;

// Blobs that may be drawing strokes rather than glyphs: a bar this many times taller than wide,
// or a stroke that fills less than this share of its box (a leader, an arrow's shaft); those
// taller than this many text heights are the drawing's.
constexpr int BARRE_RATIO = 4;
constexpr double TRAIT_OUVERT_REMPLI = 0.2;
constexpr double TRAIT_HAUTEUR_MAX = 1.5;
constexpr double VOISIN_DE_TRAIT = 0.75;  // a glyph this share of a stroke's height, beside it, keeps it
// In the outer band only what has the look of the sheet's edge is dropped: what its edge cuts,
// and a lone character (a zone mark, a speck or a punched hole read as "1"). A dimension drawn
// close to the edge of a page without frame is kept.
constexpr int BORD_TOUCHE_PX = 2;

// Rows of a page whose blobs are labelled at once: a label per pixel of a whole A0 page would be
// a quarter of a gigabyte. Each band is labelled with this much of its neighbours above and
// below, so that every blob that can be a glyph or a text line (HAUTEUR_LIGNE_MAX_PX high at
// most, a row more each side once joined) lies whole in the window of the band holding its top.
constexpr int BANDE_PX = 1024;
constexpr int BORD_BANDE_PX = HAUTEUR_LIGNE_MAX_PX + 8;

// The ink of the page (white on black, as the blob finders want it), from its grey and threshold.
cv::Mat encre_de(const cv::Mat& grey, double seuil) {
    cv::Mat ink;
    cv::threshold(grey, ink, seuil, 255, cv::THRESH_BINARY_INV);
    return ink;
}

// The page's long horizontal and vertical strokes (borders, dimension and hatch lines), as a mask.
cv::Mat lignes_longues(const cv::Mat& ink) {
    const int lh = std::max(LIGNE_LONGUE_MIN_PX, int(ink.cols * LIGNE_LONGUE_RATIO));
    const int lv = std::max(LIGNE_LONGUE_MIN_PX, int(ink.rows * LIGNE_LONGUE_RATIO));
    cv::Mat lignes, v;
    cv::morphologyEx(ink, lignes, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(lh, 1)));
    cv::morphologyEx(ink, v, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, lv)));
    lignes |= v;
    v.release();
    // Anti-aliased edges of a line would be left as specks.
    cv::dilate(lignes, lignes, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    return lignes;
}

// The blobs of `ink` whose top row lies in each band of rows, labelled band by band on a window
// that holds them whole. `f(window_top, labels, stats, i)` gets each such blob once, stats in
// window rows; blobs cut by their window's edge are taller than any text and are left out.
template <typename F>
void blobs_par_bande(const cv::Mat& ink, F&& f) {
    cv::Mat labels, stats, centroids;
    for (int b0 = 0; b0 < ink.rows; b0 += BANDE_PX) {
        const int b1 = std::min(ink.rows, b0 + BANDE_PX);
        const int w0 = std::max(0, b0 - BORD_BANDE_PX), w1 = std::min(ink.rows, b1 + BORD_BANDE_PX);
        const int n = cv::connectedComponentsWithStats(ink.rowRange(w0, w1), labels, stats, centroids, 8, CV_32S);
        for (int i = 1; i < n; ++i) {
            const int haut = stats.at<int>(i, cv::CC_STAT_TOP), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            if (w0 + haut < b0 || w0 + haut >= b1) continue;
            if ((haut == 0 && w0 > 0) || (haut + h == w1 - w0 && w1 < ink.rows)) continue;
            f(w0, labels, stats, i);
        }
    }
}

// The text lines of `ink`, in its pixels: glyph-sized blobs of ink joined with their neighbours
// along the line. Tesseract's own layout analysis misses short texts that sit among the strokes
// of a drawing; blobs do not.
struct LigneTexte {
    cv::Rect boite;
    int glyphes = 0;
    double taille = 0.0;  // its tallest glyph, in text heights
    // A nominal's line that stacked deviations joined: its own box first, then each deviation's.
    std::vector<cv::Rect> parties;
};

// Stacked deviations ("40" with "+0.2" over "-0.1" beside it) are set smaller than their nominal,
// each a line of its own that may even lie wholly above or below the nominal's glyphs: read
// apart, the nominal loses its tolerance and a deviation passes for a dimension. A line smaller
// than a neighbour that starts left of it, close after that neighbour's end (or over it) and no
// farther than half the neighbour's height above or below it, joins that neighbour.
void joindre_ecarts_empiles(std::vector<LigneTexte>& lignes) {
    if (lignes.size() < 2) return;
    std::vector<size_t> par_x(lignes.size());
    for (size_t i = 0; i < par_x.size(); ++i) par_x[i] = i;
    std::sort(par_x.begin(), par_x.end(), [&](size_t a, size_t b) { return lignes[a].boite.x < lignes[b].boite.x; });
    int large = 0;
    for (const LigneTexte& l : lignes) large = std::max(large, l.boite.width);
    std::vector<int> vers(lignes.size(), -1);  // the nominal each deviation joins
    for (size_t j = 0; j < lignes.size(); ++j) {
        const cv::Rect& e = lignes[j].boite;
        int meilleure = -1, ecart_min = 0;
        // Nominals start left of the deviation, and not so far left that even the widest line
        // would end before it.
        for (auto k = std::lower_bound(par_x.begin(), par_x.end(), e.x,
                                       [&](size_t a, int x) { return lignes[a].boite.x < x; });
             k != par_x.begin();) {
            const size_t i = *--k;
            const cv::Rect& n = lignes[i].boite;
            if (e.x - n.x > large + 2 * HAUTEUR_LIGNE_MAX_PX) break;
            // The nominal may already hold the lower deviation, which shares its rows.
            const int ecart = e.x - n.br().x;
            if (e.x < n.x + n.height / 2 || ecart > 1.2 * n.height) continue;
            if (e.height > 0.85 * n.height || e.height < 0.4 * n.height) continue;
            const int vertical = std::max({0, n.y - e.br().y, e.y - n.br().y});
            if (vertical > 0.5 * n.height) continue;
            if (meilleure < 0 || ecart < ecart_min) meilleure = int(i), ecart_min = ecart;
        }
        vers[j] = meilleure;
    }
    // Only lines that join no other take deviations in: a chain would grow a line of any size.
    for (size_t j = 0; j < lignes.size(); ++j) {
        const int i = vers[j];
        if (i < 0 || vers[size_t(i)] >= 0) continue;
        if (lignes[size_t(i)].parties.empty()) lignes[size_t(i)].parties.push_back(lignes[size_t(i)].boite);
        lignes[size_t(i)].parties.push_back(lignes[j].boite);
        lignes[size_t(i)].boite |= lignes[j].boite;
        lignes[size_t(i)].glyphes += lignes[j].glyphes;
        lignes[size_t(i)].taille = std::max(lignes[size_t(i)].taille, lignes[j].taille);
        lignes[j].glyphes = 0;
    }
    lignes.erase(std::remove_if(lignes.begin(), lignes.end(), [](const LigneTexte& l) { return l.glyphes == 0; }),
                 lignes.end());
}

// `hauteur_texte`, when given, receives the height of the text's capitals and figures (0 without text).
std::vector<LigneTexte> lignes_de_texte(const cv::Mat& ink, int* hauteur_texte = nullptr) {
    struct Glyphe {
        cv::Rect boite;
        cv::Point premier;          // its first pixel in row order, which names its line
        size_t debut = 0, fin = 0;  // a stroke's pixels in `pixels_traits`
    };
    std::vector<Glyphe> glyphes;
    std::vector<int> hauteurs, hauteurs_traits;
    // A straight bar or an open stroke may be a glyph ("l", "7") or a piece of the drawing (an
    // extension line, a leader, a dash of a hidden line): it is told apart by its height once the
    // text's is known, and the text's height is taken on the other glyphs alone, which a few
    // strokes in a small crop would otherwise outnumber.
    std::vector<cv::Point> pixels_traits;
    cv::Mat masque = cv::Mat::zeros(ink.size(), CV_8UC1);
    blobs_par_bande(ink, [&](int w0, const cv::Mat& labels, const cv::Mat& stats, int i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int aire = stats.at<int>(i, cv::CC_STAT_AREA);
        if (h < 3 || h > HAUTEUR_LIGNE_MAX_PX || w > 3 * h + 8 || aire < 6) return;
        // What the image's edge cuts is no whole glyph: on a crop it is mostly the end of a
        // drawing line, which would look like one and join the text beside it.
        if (x == 0 || y + w0 == 0 || x + w == ink.cols || y + w0 + h == ink.rows) return;
        if (aire < 0.06 * w * h) return;  // a thin arc or a corner of the drawing, not a glyph
        const bool trait = w * BARRE_RATIO < h || aire < TRAIT_OUVERT_REMPLI * w * h;
        Glyphe g{cv::Rect(x, y + w0, w, h), cv::Point(-1, -1), pixels_traits.size(), pixels_traits.size()};
        for (int yy = y; yy < y + h; ++yy) {
            const int* l = labels.ptr<int>(yy);
            uchar* m = masque.ptr<uchar>(yy + w0);
            for (int xx = x; xx < x + w; ++xx) {
                if (l[xx] != i) continue;
                if (trait)
                    pixels_traits.emplace_back(xx, yy + w0);
                else
                    m[xx] = 255;
                if (g.premier.x < 0) g.premier = cv::Point(xx, yy + w0);
            }
        }
        g.fin = pixels_traits.size();
        glyphes.push_back(g);
        if (h >= HAUTEUR_LIGNE_MIN_PX) (trait ? hauteurs_traits : hauteurs).push_back(h);
    });
    std::vector<LigneTexte> lignes;
    if (hauteurs.empty()) hauteurs.swap(hauteurs_traits);
    if (glyphes.empty() || hauteurs.empty()) return lignes;
    // The height of capitals and figures, which dimensions are written in: lower-case letters
    // (notes, the title block) are shorter, and may be the most common glyphs of a page.
    const auto quartile = hauteurs.begin() + hauteurs.size() * 3 / 4;
    std::nth_element(hauteurs.begin(), quartile, hauteurs.end());
    const int hm = *quartile;
    if (hauteur_texte) *hauteur_texte = hm;
    // Strokes up to about a tall glyph's height stay glyphs; taller ones are the drawing's,
    // unless a glyph nearly as tall stands beside them on their rows: the page's text height is
    // that of its most common text, and on the page turned for vertical text that is the
    // horizontal text's glyphs lying down, narrower than the vertical text is tall, whose
    // brackets would go.
    std::vector<cv::Rect> pleins;  // the glyphs that are no stroke, by their left edge
    for (const Glyphe& g : glyphes)
        if (g.debut == g.fin) pleins.push_back(g.boite);
    std::sort(pleins.begin(), pleins.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    const auto a_un_voisin = [&](const cv::Rect& t) {
        const auto debut = std::lower_bound(pleins.begin(), pleins.end(), t.x - 2 * t.height,
                                            [](const cv::Rect& a, int x) { return a.x < x; });
        for (auto v = debut; v != pleins.end() && v->x <= t.br().x + t.height; ++v) {
            if (v->height < VOISIN_DE_TRAIT * t.height || v->height > t.height) continue;
            if (std::max(v->x - t.br().x, t.x - v->br().x) > t.height) continue;
            if (std::min(v->br().y, t.br().y) - std::max(v->y, t.y) >= v->height / 2) return true;
        }
        return false;
    };
    glyphes.erase(std::remove_if(glyphes.begin(), glyphes.end(),
                                 [&](const Glyphe& g) {
                                     if (g.debut == g.fin) return false;
                                     if (g.boite.height > TRAIT_HAUTEUR_MAX * hm && !a_un_voisin(g.boite)) return true;
                                     for (size_t k = g.debut; k < g.fin; ++k) masque.at<uchar>(pixels_traits[k]) = 255;
                                     return false;
                                 }),
                  glyphes.end());
    pixels_traits = {};
    // Characters and the words of one dimension ("Ø12 H7") are closer than about a character
    // height; two dimensions side by side are farther apart.
    cv::Mat joint;
    cv::dilate(masque, joint, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(std::max(3, int(1.2 * hm)) | 1, 3)));
    masque.release();

    // Each line is gathered in the band that holds its top; its glyphs are found by their first
    // pixel, which lies in that band's window since the line lies whole in it.
    std::sort(glyphes.begin(), glyphes.end(),
              [](const Glyphe& a, const Glyphe& b) { return a.premier.y < b.premier.y; });
    std::vector<LigneTexte> boites;
    std::vector<int> ligne_de;  // window label -> line, for the band at hand
    cv::Mat labels, stats, centroids;
    auto debut = glyphes.begin();
    for (int b0 = 0; b0 < joint.rows; b0 += BANDE_PX) {
        const int b1 = std::min(joint.rows, b0 + BANDE_PX);
        const int w0 = std::max(0, b0 - BORD_BANDE_PX), w1 = std::min(joint.rows, b1 + BORD_BANDE_PX);
        const int n = cv::connectedComponentsWithStats(joint.rowRange(w0, w1), labels, stats, centroids, 8, CV_32S);
        ligne_de.assign(size_t(n), -1);
        for (int i = 1; i < n; ++i) {
            const int haut = stats.at<int>(i, cv::CC_STAT_TOP), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            if (w0 + haut < b0 || w0 + haut >= b1) continue;
            if ((haut == 0 && w0 > 0) || (haut + h == w1 - w0 && w1 < joint.rows)) continue;
            ligne_de[size_t(i)] = int(boites.size());
            boites.emplace_back();
        }
        while (debut != glyphes.end() && debut->premier.y < w0) ++debut;
        for (auto g = debut; g != glyphes.end() && g->premier.y < w1; ++g) {
            const int k = labels.at<int>(g->premier.y - w0, g->premier.x);
            if (k <= 0 || ligne_de[size_t(k)] < 0) continue;
            LigneTexte& l = boites[size_t(ligne_de[size_t(k)])];
            l.boite = l.glyphes ? (l.boite | g->boite) : g->boite;
            ++l.glyphes;
            l.taille = std::max(l.taille, double(g->boite.height) / hm);
        }
    }
    for (const LigneTexte& l : boites)
        if (l.glyphes && l.boite.height >= HAUTEUR_LIGNE_MIN_PX && l.boite.height <= HAUTEUR_LIGNE_MAX_PX &&
            l.boite.width >= 4)
            lignes.push_back(l);
    joindre_ecarts_empiles(lignes);
    // Row order, whatever the bands: the first lines read win over the later ones that overlap them.
    std::stable_sort(lignes.begin(), lignes.end(), [](const LigneTexte& a, const LigneTexte& b) {
        return std::make_pair(a.boite.y, a.boite.x) < std::make_pair(b.boite.y, b.boite.x);
    });
    return lignes;
}

double recouvrement(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    const double petite = std::min(a.width() * a.height(), b.width() * b.height());
    return petite > 0 ? (i.width() * i.height()) / petite : 0.0;
}

// The share of `boite` that the upright lines `vues` cover. A turned text's glyphs made of two
// pieces (a turned "±") sit side by side when upright, a line of two glyphs inside the turned
// run; the glyphs of upright lines stacked one over the other, turned, make runs that those lines
// mostly cover.
double part_couverte(const QRectF& boite, const std::vector<QRectF>& vues) {
    const double aire = boite.width() * boite.height();
    if (aire <= 0) return 0.0;
    double couverte = 0.0;
    for (const QRectF& v : vues) {
        const QRectF i = v.intersected(boite);
        couverte += i.width() * i.height();
    }
    return couverte / aire;
}

// One line a pass reads: where it lies on the page, the crop read around it, and its readings
// (upwards and downwards for a vertical run of glyphs).
struct Candidat {
    LigneTexte ligne;
    cv::Rect r;  // page pixels
    QRectF boite;
    cv::Rect c;  // the crop, clipped to the page; may be empty
    std::array<LectureCote, 2> lectures;
    int sens = 0;           // the reading kept: 0, or 1 for the downward one
    bool lu = false;        // its reading came from the memory of readings
    double ecart = 0.0;     // worth of the upward reading less that of the downward one
    bool en_marge = false;  // in the page's outer band
};

// The readings made on a page, by crop and direction, with the pixels they were made on.
class Memoire {
public:
    const LectureCote* trouver(const cv::Mat& grey, const cv::Rect& c, double angle) const {
        const auto it = lues_.find(cle(c, angle));
        if (it == lues_.end()) return nullptr;
        const cv::Mat crop = grey(c);
        for (int y = 0; y < crop.rows; ++y)
            if (std::memcmp(crop.ptr(y), it->second.pixels.ptr(y), size_t(crop.cols)) != 0) return nullptr;
        return &it->second.lu;
    }
    void garder(const cv::Mat& grey, const cv::Rect& c, double angle, const LectureCote& lu) {
        lues_.insert_or_assign(cle(c, angle), Lue{grey(c).clone(), lu});
    }

private:
    struct Lue {
        cv::Mat pixels;
        LectureCote lu;
    };
    using Cle = std::array<int, 5>;
    static Cle cle(const cv::Rect& c, double angle) { return {c.x, c.y, c.width, c.height, int(angle)}; }
    std::map<Cle, Lue> lues_;
};

// What a reading of a vertical line is worth against the reading the other way: above all that
// it parses as a dimension, then that it holds a figure, then the reader's confidence.
double valeur_de(const LectureCote& l) {
    return (est_une_cote(l.texte) ? 2.0 : 0.0) + merite(l.texte, l.confiance);
}

// A nominal with stacked deviations read as one block comes out a line at a time, the raised
// deviation first, and a symbol of the nominal lost among the lines ("+0.021 50 0" for "Ø50"
// with "+0.021" over "0"): each part is read alone instead, and the texts put in the order a
// dimension writes them, the nominal, then its deviations from the upper one down (a lower one
// on the nominal's own line stays after it). None when a part reads as nothing. Boxes are in
// the pixels of the line's crop `k.c`; the line's reading direction is 0, or 90 on the page
// turned (`tournee`), whose rows run along the text.
std::optional<LectureCote> lire_par_parties(const LecteurDeLignes& lecteur, const cv::Mat& grey, const Candidat& k,
                                            bool tournee, std::optional<double> seuil) {
    const double angle = tournee ? 90.0 : 0.0;
    const cv::Rect& nominal = k.ligne.parties.front();
    std::vector<std::pair<cv::Rect, LectureCote>> lues;
    for (const cv::Rect& l : k.ligne.parties) {
        const cv::Rect r = tournee ? cv::Rect(l.y, grey.rows - l.x - l.width, l.height, l.width) : l;
        const int m = 3 + (tournee ? r.width : r.height) / 6;
        const cv::Rect c =
            cv::Rect(r.x - m, r.y - m, r.width + 2 * m, r.height + 2 * m) & cv::Rect(0, 0, grey.cols, grey.rows);
        if (c.empty()) return std::nullopt;
        LectureCote lu = lecteur.lire_ligne(grey(c), angle, seuil);
        if (lu.texte.trimmed().isEmpty()) return std::nullopt;
        QVector<QPolygonF> boites = lu.detected_boxes.value<QVector<QPolygonF>>();
        for (QPolygonF& b : boites) b.translate(c.x - k.c.x, c.y - k.c.y);
        lu.detected_boxes = QVariant::fromValue(boites);
        lues.emplace_back(l, std::move(lu));
    }
    // Upper first: rows run along the text on both pages.
    std::stable_sort(lues.begin() + 1, lues.end(), [](const auto& a, const auto& b) { return a.first.y < b.first.y; });
    const QStringList mots = lues.front().second.texte.simplified().split(QLatin1Char(' '));
    QStringList hautes, basses;
    for (size_t i = 1; i < lues.size(); ++i) {
        const double centre = lues[i].first.y + lues[i].first.height / 2.0;
        (centre < nominal.y + nominal.height / 2.0 ? hautes : basses) << lues[i].second.texte.simplified();
    }
    LectureCote r;
    r.texte = (QStringList{mots.front()} + hautes + mots.mid(1) + basses).join(QLatin1Char(' '));
    r.angle_deg = angle;
    r.confiance = 1.0;
    QVector<QPolygonF> boites;
    for (const auto& [l, lu] : lues) {
        r.confiance = std::min(r.confiance, lu.confiance);
        boites += lu.detected_boxes.value<QVector<QPolygonF>>();
    }
    r.detected_boxes = QVariant::fromValue(boites);
    return r;
}

}  // namespace

double seuil_otsu(const cv::Mat& image) {
    if (image.empty()) throw std::invalid_argument("image vide");
    cv::Mat bin;
    return cv::threshold(en_gris(image), bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

DetectionList lire_page(const cv::Mat& image, const SurDetection& on_detection, const SurProvisoire& on_provisional,
                        const OptionsPage& options) {
    DetectionList kept;
    if (image.empty()) return kept;
    if (!options.lecteur) throw std::invalid_argument("lecteur de lignes absent");
    const LecteurDeLignes& lecteur = *options.lecteur;
    const int fils = fils_pour(double(image.total()), options.fils);
    // Each reading thread loads its model while the lines are found, not when they are to be read.
    preparer_fils(double(image.total()), fils, options.lecteur);
    cv::Mat grey = en_gris(image);
    const double seuil = options.seuil ? *options.seuil : seuil_otsu(grey);
    // One page-sized buffer per stage, freed or reused as soon as the stage is done: an A0 page
    // is sixty megapixels, and every copy of it counts.
    cv::Mat ink = encre_de(grey, seuil);
    const QRectF page(0, 0, grey.cols, grey.rows);
    const QRectF interieur = options.filtre_marges
                                 ? page.adjusted(grey.cols * MARGE_PAGE_RATIO, grey.rows * MARGE_PAGE_RATIO,
                                                 -grey.cols * MARGE_PAGE_RATIO, -grey.rows * MARGE_PAGE_RATIO)
                                 : page;
    const auto doublon = [&](const QRectF& boite) {
        return std::any_of(kept.begin(), kept.end(),
                           [&](const DetectionItem& k) { return recouvrement(k.roi, boite) > RECOUVREMENT_DOUBLON; });
    };
    std::vector<QRectF> vues;  // upright lines of several glyphs
    Memoire memoire;
    // The passes: as the page is; without its long lines; the vertical runs of glyphs of the page
    // without them, found on it turned clockwise by a quarter. Lines are read on the grey page,
    // the last two on the grey without long lines.
    std::array<std::vector<LigneTexte>, 3> lignes_des_passes;
    // The page's text height, on the page upright: turned, a page's glyphs lie on their sides.
    int hauteur_texte = 0;
    lignes_des_passes[0] = lignes_de_texte(ink, &hauteur_texte);
    // The lines of the two other passes do not depend on what the first one reads: they are found
    // while it reads. The grey page, which its lines are being read on, waits for its end.
    std::future<cv::Mat> lignes_longues_de_la_page = std::async(std::launch::async, [&] {
        cv::Mat lignes = lignes_longues(ink);
        ink.setTo(0, lignes);
        lignes_des_passes[1] = lignes_de_texte(ink);
        cv::Mat t;
        cv::rotate(ink, t, cv::ROTATE_90_CLOCKWISE);
        ink.release();
        lignes_des_passes[2] = lignes_de_texte(t);
        return lignes;
    });
    for (int n_passe = 0; n_passe < 3; ++n_passe) {
        const bool tournee = n_passe == 2;
        if (n_passe == 1) {
            const cv::Mat lignes = lignes_longues_de_la_page.get();
            // The page's own grey is never written into; a converted one is ours to reuse.
            if (grey.datastart == image.datastart) grey = grey.clone();
            grey.setTo(255, lignes);
        }
        // What decides before reading (a line's place and size, what earlier passes kept and saw)
        // picks the lines to read; what this pass's own readings decide comes at their turn below.
        std::vector<Candidat> candidats;
        for (const LigneTexte& ligne : lignes_des_passes[size_t(n_passe)]) {
            const cv::Rect& l = ligne.boite;
            // Turned, a horizontal text falls apart into single glyphs: the turned pass takes only
            // runs of several glyphs, and none over upright text the first passes saw.
            if (tournee && ligne.glyphes < 2) continue;
            Candidat k;
            k.ligne = ligne;
            // Back to the page: a clockwise quarter turn maps (x, y) to (rows - 1 - y, x).
            k.r = tournee ? cv::Rect(l.y, grey.rows - l.x - l.width, l.height, l.width) : l;
            k.boite = QRectF(k.r.x, k.r.y, k.r.width, k.r.height);
            k.en_marge = !interieur.contains(k.boite.center());
            if (k.en_marge &&
                (k.boite.left() <= BORD_TOUCHE_PX || k.boite.top() <= BORD_TOUCHE_PX ||
                 k.boite.right() >= grey.cols - BORD_TOUCHE_PX || k.boite.bottom() >= grey.rows - BORD_TOUCHE_PX))
                continue;
            if (tournee && part_couverte(k.boite, vues) > RECOUVREMENT_VU) continue;
            if (doublon(k.boite)) continue;
            const int m = 3 + (tournee ? k.r.width : k.r.height) / 6;
            k.c = cv::Rect(k.r.x - m, k.r.y - m, k.r.width + 2 * m, k.r.height + 2 * m) &
                  cv::Rect(0, 0, grey.cols, grey.rows);
            // The same pixels read the same way read the same: a line the long lines did not
            // touch is not read again.
            if (!tournee && !k.c.empty())
                if (const LectureCote* deja = memoire.trouver(grey, k.c, 0.0)) {
                    k.lectures[0] = *deja;
                    k.lu = true;
                }
            candidats.push_back(std::move(k));
        }
        const auto lire = [&](size_t i) {
            Candidat& k = candidats[i];
            if (k.lu || k.c.empty()) return;
            const cv::Mat crop = grey(k.c);
            k.lectures[0] = lecteur.lire_ligne(crop, tournee ? 90.0 : 0.0, options.seuil);
            // Read by parts, a stacked dimension must say what the block says, or, surely read,
            // what the block does not: two values that differ are a misreading of one at least.
            if (k.ligne.parties.size() >= 2)
                if (auto p = lire_par_parties(lecteur, grey, k, tournee, options.seuil); p && est_une_cote(p->texte)) {
                    if (!est_une_cote(k.lectures[0].texte)) {
                        if (p->confiance >= CONFIANCE_PARTIES) k.lectures[0] = *p;
                    } else if (parser::parse_cote(p->texte, true) != parser::parse_cote(k.lectures[0].texte, true))
                        k.lectures[0] = {};
                }
            // Text across a sheet reads upwards or downwards: both are read, and compared below.
            if (tournee) k.lectures[1] = lecteur.lire_ligne(crop, 270.0, options.seuil);
        };
        const auto accepter = [&](Candidat& k) {
            if (doublon(k.boite)) return;
            if (!tournee && k.ligne.glyphes >= 2) vues.push_back(k.boite);
            if (on_provisional) on_provisional(k.boite);
            if (k.c.empty()) return;
            const LectureCote& lu = k.lectures[k.sens];
            if (!est_une_cote(lu.texte)) return;
            // Runs of glyphs across upright text that the upright passes did not see as lines
            // (arrowheads, hatching) read as stray digits when turned, and unsure ones.
            if (tournee && lu.confiance < CONFIANCE_MIN_TOURNEE) return;
            // Read unsure, a lone glyph is a symbol the reader does not know (the perpendicularity
            // sign of a tolerance frame reads as "1"), and glyphs all well under the text's height
            // are pieces of the drawing (an arc beside an arrowhead reads as "> 4").
            if (lu.confiance < CONFIANCE_MIN_DOUTEUSE && (k.ligne.glyphes == 1 || k.ligne.taille < TAILLE_MIN_COTE))
                return;
            const bool seul = lu.texte.trimmed().size() <= 1;
            if (k.en_marge && seul) return;
            // A lone character read unsure is a mark the reader does not know (a symbol, a speck
            // of a scan); one well under the text's height is a short stroke of the drawing.
            if (seul && lu.confiance < CONFIANCE_MIN_DOUTEUSE) return;
            // One character out of a line of several glyphs, and longer than one: the reader
            // passed over the rest of a text it cannot read (set along an oblique line).
            const double long_ligne = tournee ? k.r.height : k.r.width, haut_ligne = tournee ? k.r.width : k.r.height;
            if (seul && k.ligne.glyphes >= 2 && long_ligne > LIGNE_D_UN_SEUL_MAX * haut_ligne) return;
            DetectionItem item;
            item.texte = lu.texte;
            item.confiance = lu.confiance;
            item.angle_deg = lu.angle_deg;
            QRectF tight;
            for (QPolygonF b : lu.detected_boxes.value<QVector<QPolygonF>>()) {
                b.translate(k.c.x, k.c.y);
                tight = tight.united(b.boundingRect());
                item.fragment_boxes.push_back(b);
            }
            item.roi = tight.isEmpty() ? k.boite : tight.intersected(page);
            const bool en_travers = std::abs(std::remainder(lu.angle_deg, 180.0)) > 45.0;
            if (seul && (en_travers ? item.roi.width() : item.roi.height()) < PART_MIN_DE_LA_HAUTEUR * hauteur_texte)
                return;
            kept.push_back(item);
            if (on_detection) on_detection(kept.back());
        };
        if (!tournee) {
            // Each line is taken in turn as soon as it and those before it are read.
            en_parallele(candidats.size(), fils, lire, [&](size_t i) {
                Candidat& k = candidats[i];
                if (!k.lu && !k.c.empty()) memoire.garder(grey, k.c, 0.0, k.lectures[0]);
                accepter(k);
            });
        } else {
            // A page's vertical texts mostly read one way: where a line reads about as well both
            // ways (figures alike upside down, "69"), the way the page's other lines read decides.
            en_parallele(candidats.size(), fils, lire, [](size_t) {});
            int vers_le_haut = 0, vers_le_bas = 0;
            for (Candidat& k : candidats) {
                k.ecart = valeur_de(k.lectures[0]) - valeur_de(k.lectures[1]);
                if (k.ecart >= ECART_SENS) ++vers_le_haut;
                if (k.ecart <= -ECART_SENS) ++vers_le_bas;
            }
            for (Candidat& k : candidats) {
                if (std::abs(k.ecart) >= ECART_SENS || vers_le_haut == vers_le_bas)
                    k.sens = k.ecart < 0 ? 1 : 0;
                else
                    k.sens = vers_le_bas > vers_le_haut ? 1 : 0;
                accepter(k);
            }
        }
        if (options.progres) options.progres((n_passe + 1) / 3.0);
    }
    return kept;
}

}  // namespace core::ocr_engine::detail
