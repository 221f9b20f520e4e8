// The learned reader's pure parts: DB post-processing of the detector's map, CTC decoding of the
// recogniser's output, the detector's tiling of a page and the normalisation of what it reads.
#include "core/reading/lecteur_appris.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace core::lecteur_appris {
namespace {

// minAreaRect's corners in PaddleOCR's order (get_mini_boxes): the two leftmost give the left
// side, each side's upper point first.
Quadrilatere ordonner(const cv::RotatedRect& r) {
    std::array<cv::Point2f, 4> p;
    r.points(p.data());
    std::sort(p.begin(), p.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    const bool g = p[1].y > p[0].y, d = p[3].y > p[2].y;
    return {g ? p[0] : p[1], d ? p[2] : p[3], d ? p[3] : p[2], g ? p[1] : p[0]};
}

// The mean of the map inside the polygon, over its bounding box (PaddleOCR's box_score_fast).
double score_moyen(const cv::Mat& carte, const Quadrilatere& q, double echelle) {
    float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (const cv::Point2f& p : q) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const int xmin = std::clamp(int(std::floor(x0)), 0, carte.cols - 1);
    const int xmax = std::clamp(int(std::ceil(x1)), 0, carte.cols - 1);
    const int ymin = std::clamp(int(std::floor(y0)), 0, carte.rows - 1);
    const int ymax = std::clamp(int(std::ceil(y1)), 0, carte.rows - 1);
    cv::Mat masque = cv::Mat::zeros(ymax - ymin + 1, xmax - xmin + 1, CV_8UC1);
    std::array<cv::Point, 4> pts;
    for (size_t i = 0; i < 4; ++i) pts[i] = cv::Point(int(q[i].x) - xmin, int(q[i].y) - ymin);
    cv::fillPoly(masque, std::vector<std::vector<cv::Point>>{{pts.begin(), pts.end()}}, cv::Scalar(1));
    return cv::mean(carte(cv::Rect(xmin, ymin, masque.cols, masque.rows)), masque)[0] / echelle;
}

// Starts and core bounds of the tiles along one axis.
struct Pose {
    int debut, coeur_debut, coeur_fin;
};
std::vector<Pose> poses(int longueur, int taille, int recouvrement) {
    if (longueur <= taille) return {{0, 0, longueur}};
    const int pas = taille - recouvrement;
    const int n = (longueur - taille + pas - 1) / pas + 1;
    std::vector<Pose> p(size_t(n), Pose{0, 0, 0});
    for (int i = 0; i < n; ++i) p[size_t(i)].debut = i + 1 < n ? i * pas : longueur - taille;
    // Each core ends in the middle of the overlap with the next tile.
    for (size_t i = 0; i < p.size(); ++i) {
        p[i].coeur_debut = i == 0 ? 0 : p[i - 1].coeur_fin;
        p[i].coeur_fin = i + 1 == p.size() ? longueur : (p[i + 1].debut + p[i].debut + taille) / 2;
    }
    return p;
}

}  // namespace

std::vector<BoiteTexte> boites_db(const cv::Mat& probabilites, const ParametresDb& p) {
    std::vector<BoiteTexte> boites;
    if (probabilites.empty()) return boites;
    double echelle = 1.0;
    if (probabilites.type() == CV_8UC1)
        echelle = 255.0;
    else if (probabilites.type() != CV_32FC1)
        throw std::invalid_argument("carte de probabilites de type non pris en charge");
    cv::Mat masque;
    cv::compare(probabilites, p.seuil_pixel * echelle, masque, cv::CMP_GT);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(masque, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    masque.release();
    const size_t n = std::min(contours.size(), size_t(std::max(0, p.candidats_max)));
    for (size_t i = 0; i < n; ++i) {
        const cv::RotatedRect r = cv::minAreaRect(contours[i]);
        if (std::min(r.size.width, r.size.height) < p.cote_min_px) continue;
        const double score = score_moyen(probabilites, ordonner(r), echelle);
        if (score < p.seuil_boite) continue;
        // The detector marks a text's shrunk kernel: PaddleOCR grows the box back by offsetting
        // it (pyclipper, round joins) by area x ratio / perimeter, whose minimal rectangle is the
        // box grown by that distance on every side.
        const double w = r.size.width, h = r.size.height;
        const double d = w * h * p.dilatation / (2.0 * (w + h));
        const cv::RotatedRect g(r.center, cv::Size2f(float(w + 2 * d), float(h + 2 * d)), r.angle);
        if (std::min(g.size.width, g.size.height) < p.cote_min_px + 2) continue;
        BoiteTexte b{ordonner(g), score};
        for (cv::Point2f& c : b.coins) {
            c.x = std::clamp(c.x, 0.0f, float(probabilites.cols - 1));
            c.y = std::clamp(c.y, 0.0f, float(probabilites.rows - 1));
        }
        boites.push_back(b);
    }
    std::stable_sort(boites.begin(), boites.end(), [](const BoiteTexte& a, const BoiteTexte& b) {
        return std::make_pair(a.coins[0].y, a.coins[0].x) < std::make_pair(b.coins[0].y, b.coins[0].x);
    });
    return boites;
}

LectureLigne decoder_ctc(const cv::Mat& probabilites, const QStringList& alphabet) {
    if (probabilites.empty()) return {};
    if (probabilites.depth() != CV_32F || probabilites.channels() != 1)
        throw std::invalid_argument("sortie du reconnaisseur de type non pris en charge");
    cv::Mat m;
    if (probabilites.dims == 3 && probabilites.size[0] == 1)
        m = probabilites.reshape(1, std::vector<int>{probabilites.size[1], probabilites.size[2]});
    else if (probabilites.dims == 2)
        m = probabilites;
    else
        throw std::invalid_argument("sortie du reconnaisseur de forme non prise en charge");
    LectureLigne l;
    double somme = 0.0;
    int gardes = 0, precedente = -1;
    const int espace = int(alphabet.size()) + 1;
    for (int t = 0; t < m.rows; ++t) {
        cv::Point meilleure;
        double p = 0.0;
        cv::minMaxLoc(m.row(t), nullptr, &p, nullptr, &meilleure);
        const int k = meilleure.x;
        if (k != 0 && k != precedente && k <= espace) {
            l.texte += k == espace ? QStringLiteral(" ") : alphabet[k - 1];
            somme += p;
            ++gardes;
        }
        precedente = k;
    }
    l.confiance = gardes ? somme / gardes : 0.0;
    return l;
}

std::vector<Tuile> tuiles(cv::Size page, cv::Size tuile, int recouvrement) {
    if (page.width <= 0 || page.height <= 0) return {};
    if (tuile.width <= 0 || tuile.height <= 0 || recouvrement < 0 ||
        2 * recouvrement >= std::min(tuile.width, tuile.height))
        throw std::invalid_argument("tuilage impossible");
    std::vector<Tuile> t;
    for (const Pose& y : poses(page.height, tuile.height, recouvrement))
        for (const Pose& x : poses(page.width, tuile.width, recouvrement))
            t.push_back(
                {cv::Rect(x.debut, y.debut, tuile.width, tuile.height),
                 cv::Rect(x.coeur_debut, y.coeur_debut, x.coeur_fin - x.coeur_debut, y.coeur_fin - y.coeur_debut)});
    return t;
}

bool forme_detecteur_sure(cv::Size forme) {
    return std::any_of(FORMES_DETECTEUR_SURES.begin(), FORMES_DETECTEUR_SURES.end(), [&](const std::pair<int, int>& f) {
        return f.first == forme.width && f.second == forme.height;
    });
}

QString normaliser(const QString& brut) {
    QString s;
    s.reserve(brut.size());
    for (QChar c : brut) {
        const char16_t u = c.unicode();
        if (u == 0x03A6 || u == 0x03C6 || u == 0x0278)  // Φ φ ɸ
            s += QChar(0x00D8);
        else if (u >= 0xFF01 && u <= 0xFF5E)  // full-width ASCII
            s += QChar(char16_t(u - 0xFF01 + 0x21));
        else if (u == 0x3000)
            s += QLatin1Char(' ');
        else
            s += c;
    }
    return ocr_engine::normaliser_cote(s);
}

}  // namespace core::lecteur_appris
