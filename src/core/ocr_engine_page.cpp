// The whole-page dimension finder: text lines found by tesseract's layout analysis on the page
// as it is, on the page without its long lines, and on the page turned by a quarter, each line
// then read as a dimension and kept when it parses as one.
#include "core/ocr_engine_p.h"

#include <QPolygonF>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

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

// Black text on white, from the page grey and the threshold.
cv::Mat binariser(const cv::Mat& grey, double seuil) {
    cv::Mat bin;
    cv::threshold(grey, bin, seuil, 255, cv::THRESH_BINARY);
    return bin;
}

// The page's long horizontal and vertical strokes (borders, dimension and hatch lines), as a mask.
cv::Mat lignes_longues(const cv::Mat& bin) {
    cv::Mat ink;
    cv::bitwise_not(bin, ink);
    const int lh = std::max(LIGNE_LONGUE_MIN_PX, int(bin.cols * LIGNE_LONGUE_RATIO));
    const int lv = std::max(LIGNE_LONGUE_MIN_PX, int(bin.rows * LIGNE_LONGUE_RATIO));
    cv::Mat h, v;
    cv::morphologyEx(ink, h, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(lh, 1)));
    cv::morphologyEx(ink, v, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, lv)));
    cv::Mat lignes = h | v;
    // Anti-aliased edges of a line would be left as specks.
    cv::dilate(lignes, lignes, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    return lignes;
}

// The text lines of `bin` (black on white), in its pixels: glyph-sized blobs of ink joined with
// their neighbours along the line. Tesseract's own layout analysis misses short texts that sit
// among the strokes of a drawing; blobs do not.
struct LigneTexte {
    cv::Rect boite;
    int glyphes = 0;
};

std::vector<LigneTexte> lignes_de_texte(const cv::Mat& bin) {
    cv::Mat ink;
    cv::bitwise_not(bin, ink);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<int> glyphes, hauteurs;
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int aire = stats.at<int>(i, cv::CC_STAT_AREA);
        if (h < 3 || h > HAUTEUR_LIGNE_MAX_PX || w > 3 * h + 8 || aire < 6) continue;
        if (aire < 0.06 * w * h) continue;  // a thin arc or a corner of the drawing, not a glyph
        glyphes.push_back(i);
        if (h >= HAUTEUR_LIGNE_MIN_PX) hauteurs.push_back(h);
    }
    std::vector<LigneTexte> lignes;
    if (glyphes.empty() || hauteurs.empty()) return lignes;
    std::nth_element(hauteurs.begin(), hauteurs.begin() + hauteurs.size() / 2, hauteurs.end());
    const int hm = hauteurs[hauteurs.size() / 2];
    cv::Mat masque = cv::Mat::zeros(ink.size(), CV_8UC1);
    std::vector<uchar> est_glyphe(size_t(n), 0);
    for (int g : glyphes) est_glyphe[size_t(g)] = 1;
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* m = masque.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (est_glyphe[size_t(l[x])]) m[x] = 255;
    }
    // Characters and the words of one dimension ("Ø12 H7") are closer than about a character
    // height; two dimensions side by side are farther apart.
    cv::Mat joint;
    cv::dilate(masque, joint, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(std::max(3, int(1.2 * hm)) | 1, 3)));
    cv::Mat lab2;
    const int n2 = cv::connectedComponents(joint, lab2, 8, CV_32S);
    std::vector<LigneTexte> boites(static_cast<size_t>(n2));
    for (int g : glyphes) {
        const cv::Rect r(stats.at<int>(g, cv::CC_STAT_LEFT), stats.at<int>(g, cv::CC_STAT_TOP),
                         stats.at<int>(g, cv::CC_STAT_WIDTH), stats.at<int>(g, cv::CC_STAT_HEIGHT));
        // The first glyph pixel of the blob names its line.
        int k = 0;
        for (int y = r.y; y < r.y + r.height && !k; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (labels.at<int>(y, x) == g) {
                    k = lab2.at<int>(y, x);
                    break;
                }
        if (k <= 0) continue;
        LigneTexte& l = boites[size_t(k)];
        l.boite = l.glyphes ? (l.boite | r) : r;
        ++l.glyphes;
    }
    for (const LigneTexte& l : boites)
        if (l.glyphes && l.boite.height >= HAUTEUR_LIGNE_MIN_PX && l.boite.height <= HAUTEUR_LIGNE_MAX_PX &&
            l.boite.width >= 4)
            lignes.push_back(l);
    return lignes;
}

double recouvrement(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    const double petite = std::min(a.width() * a.height(), b.width() * b.height());
    return petite > 0 ? (i.width() * i.height()) / petite : 0.0;
}

struct Passe {
    const cv::Mat* lecture;  // the grey image the lines are read on
    bool tournee;            // lines found on the page turned clockwise by a quarter
    cv::Mat bin;             // where the lines are looked for
};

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
    const cv::Mat grey = en_gris(image);
    const double seuil = options.seuil ? *options.seuil : seuil_otsu(grey);
    const cv::Mat bin = binariser(grey, seuil);
    const cv::Mat lignes = lignes_longues(bin);
    cv::Mat sans_lignes = grey.clone();
    sans_lignes.setTo(255, lignes);
    cv::Mat bin_sans = bin.clone();
    bin_sans.setTo(255, lignes);
    cv::Mat bin_tournee;
    cv::rotate(bin_sans, bin_tournee, cv::ROTATE_90_CLOCKWISE);

    const Passe passes[] = {{&grey, false, bin}, {&sans_lignes, false, bin_sans}, {&sans_lignes, true, bin_tournee}};
    const QRectF page(0, 0, grey.cols, grey.rows);
    const QRectF interieur = options.filtre_marges
                                 ? page.adjusted(grey.cols * MARGE_PAGE_RATIO, grey.rows * MARGE_PAGE_RATIO,
                                                 -grey.cols * MARGE_PAGE_RATIO, -grey.rows * MARGE_PAGE_RATIO)
                                 : page;
    Preparation prep;
    prep.seuil = options.seuil;
    int n_passe = 0;
    std::vector<QRectF> vues;  // upright lines of several glyphs
    for (const Passe& passe : passes) {
        for (const LigneTexte& ligne : lignes_de_texte(passe.bin)) {
            const cv::Rect& l = ligne.boite;
            // Turned, a horizontal text falls apart into single glyphs: the turned pass takes only
            // runs of several glyphs, and none over upright text the first passes saw.
            if (passe.tournee && ligne.glyphes < 2) continue;
            // Back to the page: a clockwise quarter turn maps (x, y) to (rows - 1 - y, x).
            const cv::Rect r = passe.tournee ? cv::Rect(l.y, grey.rows - l.x - l.width, l.height, l.width) : l;
            const QRectF boite(r.x, r.y, r.width, r.height);
            if (!interieur.contains(boite.center())) continue;
            if (passe.tournee && std::any_of(vues.begin(), vues.end(),
                                             [&](const QRectF& v) { return recouvrement(v, boite) > RECOUVREMENT_VU; }))
                continue;
            if (std::any_of(kept.begin(), kept.end(),
                            [&](const DetectionItem& k) { return recouvrement(k.roi, boite) > RECOUVREMENT_DOUBLON; }))
                continue;
            if (!passe.tournee && ligne.glyphes >= 2) vues.push_back(boite);
            if (on_provisional) on_provisional(boite);
            const int m = 3 + (passe.tournee ? r.width : r.height) / 6;
            const cv::Rect c =
                cv::Rect(r.x - m, r.y - m, r.width + 2 * m, r.height + 2 * m) & cv::Rect(0, 0, grey.cols, grey.rows);
            if (c.empty()) continue;
            const cv::Mat crop = (*passe.lecture)(c);
            const double angle = passe.tournee ? 90.0 : 0.0;
            LectureCote lu = lire_cote(crop, angle, prep);
            if (options.cascade && !lu.texte.isEmpty() && !est_une_cote(lu.texte)) {
                Preparation vote = prep;
                vote.voter = true;
                lu = lire_cote(crop, angle, vote);
            }
            if (!est_une_cote(lu.texte)) continue;
            // Runs of glyphs across upright text that the upright passes did not see as lines
            // (arrowheads, hatching) read as stray digits when turned, and unsure ones.
            if (passe.tournee && lu.confiance < CONFIANCE_MIN_TOURNEE) continue;
            DetectionItem item;
            item.texte = lu.texte;
            item.confiance = lu.confiance;
            item.angle_deg = angle;
            QRectF tight;
            for (QPolygonF b : lu.detected_boxes.value<QVector<QPolygonF>>()) {
                b.translate(c.x, c.y);
                tight = tight.united(b.boundingRect());
                item.fragment_boxes.push_back(b);
            }
            item.roi = tight.isEmpty() ? boite : tight.intersected(page);
            kept.push_back(item);
            if (on_detection) on_detection(kept.back());
        }
        ++n_passe;
        if (options.progres) options.progres(n_passe / 3.0);
    }
    return kept;
}

}  // namespace core::ocr_engine::detail
