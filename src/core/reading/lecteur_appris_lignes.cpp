// The page finder's candidate lines read by the learned recogniser: the finder finds the lines
// and their direction (its blob analysis costs far less than the learned detector over a whole
// page); each line is cut to its text, turned upright and recognised in the width bucket that
// holds it, tesseract reading what the recogniser cannot take.
#include "core/reading/lecteur_appris.h"
#include "core/reading/lecteur_appris_glyphes.h"

#include "core/reading/ocr_engine_p.h"

#include <QLoggingCategory>
#include <QPolygonF>
#include <QVector>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace core::lecteur_appris {
namespace {

Q_LOGGING_CATEGORY(lc, "core.lecteur_appris", QtInfoMsg)

using ocr_engine::LecteurDeLignes;
using ocr_engine::LectureCote;

// Two glyphs one above the other, each at least this share of the tallest, make two rows: a
// stacked deviation. Dots, bars and the minus of a "±" are smaller.
constexpr double GLYPHE_D_UNE_RANGEE = 0.4;
constexpr double RECOUVREMENT_COLONNE = 0.5;  // share of the narrower glyph's width
constexpr double GLYPHE_COUCHE = 1.15;        // width over height of a glyph lying on its side
constexpr double MARGE_RECONNAISSANCE = 0.5;  // paper around a line's text, in glyph heights

// The recogniser widths the finder's lines use: every set of networks holds one per width it
// meets, and a few widths serve the short lines of dimensions.
bool largeur_gardee(int largeur) {
    return largeur == 160 || largeur == 320 || largeur == 640;
}

// Whether `texte` holds a character of the East Asian scripts (CJK and what follows them).
bool etranger(const QString& texte) {
    return std::any_of(texte.begin(), texte.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
}

cv::Mat tourner(const cv::Mat& m, int quarts) {
    if (quarts == 0) return m;
    cv::Mat t;
    cv::rotate(m, t,
               quarts == 1   ? cv::ROTATE_90_CLOCKWISE
               : quarts == 2 ? cv::ROTATE_180
                             : cv::ROTATE_90_COUNTERCLOCKWISE);
    return t;
}

}  // namespace

std::vector<cv::Rect> glyphes(const cv::Mat& ink) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> g;
    for (int i = 1; i < n; ++i) {
        const cv::Rect r(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (r.height >= 3 && stats.at<int>(i, cv::CC_STAT_AREA) >= 4) g.push_back(r);
    }
    return g;
}

namespace {
double hauteur_d_une_rangee(const std::vector<cv::Rect>& g) {
    int haute = 0;
    for (const cv::Rect& r : g) haute = std::max(haute, r.height);
    return GLYPHE_D_UNE_RANGEE * haute;
}
}  // namespace

bool deux_rangees(const std::vector<cv::Rect>& g) {
    const double min_h = hauteur_d_une_rangee(g);
    for (size_t i = 0; i < g.size(); ++i) {
        if (g[i].height < min_h) continue;
        for (size_t j = i + 1; j < g.size(); ++j) {
            const cv::Rect &a = g[i], &b = g[j];
            if (b.height < min_h) continue;
            const int commun = std::min(a.br().x, b.br().x) - std::max(a.x, b.x);
            if (commun < RECOUVREMENT_COLONNE * std::min(a.width, b.width)) continue;
            if (a.br().y <= b.y || b.br().y <= a.y) return true;
        }
    }
    return false;
}

// The recogniser reads a glyph turned by a quarter as it reads it upright, and the finder's
// passes cut text of the other direction into such glyphs (a vertical text in the upright
// passes, the columns of stacked limits in the turned one); tesseract reads them as nothing, and
// leaves the text to the pass of its direction.
bool pour_tesseract(const std::vector<cv::Rect>& g) {
    const double min_h = hauteur_d_une_rangee(g);
    const auto hautes = std::count_if(g.begin(), g.end(), [&](const cv::Rect& r) { return r.height >= min_h; });
    if (hautes <= 1) return true;
    // Figures and capitals stand taller than wide; turned by a quarter, wider than tall.
    const auto couches = std::count_if(
        g.begin(), g.end(), [&](const cv::Rect& r) { return r.height >= min_h && r.width > GLYPHE_COUCHE * r.height; });
    if (2 * couches >= hautes) return true;
    return deux_rangees(g);
}

int quarts_vers_le_droit(double angle_deg) {
    const long q = std::lround(angle_deg / 90.0);
    return int(((q % 4) + 4) % 4);
}

namespace {

// The box of `r` (pixels of a crop of `taille` once turned clockwise by `quarts` quarters) in the
// crop's own pixels, corners in reading order from the text's top left.
QPolygonF boite_dans_le_crop(const cv::Rect& r, int quarts, cv::Size taille) {
    // The turned crop's point (x, y) on the crop as it lay before.
    const auto avant = [&](double x, double y) -> QPointF {
        switch (quarts) {
            case 1:
                return {y, double(taille.height) - x};
            case 2:
                return {double(taille.width) - x, double(taille.height) - y};
            case 3:
                return {double(taille.width) - y, x};
            default:
                return {x, y};
        }
    };
    return QPolygonF({avant(r.x, r.y), avant(r.br().x, r.y), avant(r.br().x, r.br().y), avant(r.x, r.br().y)});
}

class LecteurAppris final : public LecteurDeLignes {
public:
    LecteurAppris(std::shared_ptr<const Lecteur> lecteur, std::shared_ptr<const LecteurDeLignes> arbitre)
        : lecteur_(std::move(lecteur)), arbitre_(std::move(arbitre)) {}

    LectureCote lire_ligne(const cv::Mat& crop, double angle_deg, std::optional<double> seuil_page) const override {
        LectureCote r;
        r.angle_deg = angle_deg;
        if (crop.empty()) return r;
        if (!std::isfinite(angle_deg)) throw std::invalid_argument("angle force non fini");
        const cv::Mat gris = ocr_engine::detail::en_gris(crop);
        const int quarts = quarts_vers_le_droit(angle_deg);
        // Turned first: what isoler_texte takes for the drawing's lines is told by the glyphs'
        // height, which is their width across a vertical line.
        const ocr_engine::detail::TexteIsole iso = ocr_engine::detail::isoler_texte(tourner(gris, quarts), seuil_page);
        if (iso.vide || iso.grey.cols < 2 || iso.grey.rows < 2) return r;
        const cv::Mat& droit = iso.grey;
        cv::Mat ink;
        cv::threshold(droit, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        const std::vector<cv::Rect> g = glyphes(ink);
        if (g.empty()) return r;
        if (pour_tesseract(g)) return arbitre_->lire_ligne(crop, angle_deg, seuil_page);
        // Upright as far as the finder knows: a vertical line read the wrong way round is the
        // other direction's reading, which the finder makes too.
        if (quarts % 2 == 1 && lecteur_->a_l_envers(droit)) return r;
        // Cut close, a line loses its first or last figure ("70" read "7"): the recogniser learnt
        // on the detector's boxes, grown by about their height around the text.
        int haut = 0;
        for (const cv::Rect& b : g) haut = std::max(haut, b.height);
        const int marge = std::max(2, int(std::lround(MARGE_RECONNAISSANCE * haut)));
        cv::Mat large;
        cv::copyMakeBorder(droit, large, marge, marge, marge, marge, cv::BORDER_CONSTANT, cv::Scalar(255));
        const LectureLigne lu = lecteur_->reconnaitre_ligne(large, &largeur_gardee);
        r.texte = normaliser(lu.texte);
        r.confiance = r.texte.isEmpty() ? 0.0 : lu.confiance;
        cv::Rect encre;
        for (const cv::Rect& b : g) encre |= b;
        r.detected_boxes =
            QVariant::fromValue(QVector<QPolygonF>{boite_dans_le_crop(encre + iso.cadre.tl(), quarts, gris.size())});
        // The dictionary is mostly Chinese: a character of it on a drawing is a misreading. A
        // lone character is as often a piece of the drawing (an arrowhead read "7"), which the
        // recogniser reads as surely as a glyph and tesseract with the doubt the finder weighs.
        if (r.texte.size() <= 1 || etranger(r.texte)) return arbitre_->lire_ligne(crop, angle_deg, seuil_page);
        if (ocr_engine::detail::est_une_cote(r.texte) || !ocr_engine::detail::a_un_chiffre(r.texte)) return r;
        // A figure the recogniser did not make a dimension of: tesseract's reading, when it does.
        LectureCote t = arbitre_->lire_ligne(crop, angle_deg, seuil_page);
        return ocr_engine::detail::est_une_cote(t.texte) ? t : r;
    }

    void preparer_fil() const override {
        lecteur_->preparer_fil(&largeur_gardee);
        arbitre_->preparer_fil();
    }

private:
    std::shared_ptr<const Lecteur> lecteur_;
    std::shared_ptr<const LecteurDeLignes> arbitre_;
};

}  // namespace

std::shared_ptr<const LecteurDeLignes> lecteur_de_lignes(std::shared_ptr<const Lecteur> lecteur,
                                                         std::shared_ptr<const LecteurDeLignes> arbitre) {
    if (!lecteur || !arbitre) throw std::invalid_argument("lecteur de lignes appris sans lecteur ou sans arbitre");
    return std::make_shared<const LecteurAppris>(std::move(lecteur), std::move(arbitre));
}

std::shared_ptr<const LecteurDeLignes> lecteur_de_lignes_de(const QString& dossier, bool cascade) {
    const std::shared_ptr<const Lecteur> appris = ouvrir_ou_signaler(dossier);
    if (!appris) return ocr_engine::lecteur_tesseract(cascade);
    return lecteur_de_lignes(appris, ocr_engine::lecteur_tesseract(cascade));
}

std::shared_ptr<const LecteurDeLignes> lecteur_par_defaut(bool cascade) {
    std::shared_ptr<const LecteurDeLignes> tesseract = ocr_engine::lecteur_tesseract(cascade);
    if (!ACTIF) return tesseract;
    const std::shared_ptr<const Lecteur> appris = lecteur();
    if (!appris) return tesseract;
    static std::mutex mutex;
    static std::shared_ptr<const LecteurDeLignes> simple, en_cascade;
    const std::lock_guard<std::mutex> verrou(mutex);
    std::shared_ptr<const LecteurDeLignes>& l = cascade ? en_cascade : simple;
    if (!l) {
        l = lecteur_de_lignes(appris, tesseract);
        qCDebug(lc) << "lignes de la page lues par le lecteur appris";
    }
    return l;
}

}  // namespace core::lecteur_appris
