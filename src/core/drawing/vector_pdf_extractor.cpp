#include "core/drawing/vector_pdf_extractor.h"

#include "core/dimensions/parser.h"
#include "core/dimensions/tolerance_generale.h"
#include "core/drawing/pdf_loader.h"
#include "core/numeric.h"
#include "core/reading/non_cotes.h"

#include "core/drawing/contenu_pdf.h"
#include "core/drawing/pdf_loader_p.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace core::vector_pdf_extractor {
namespace {

bool a_des_caracteres(const QString& texte) {
    for (const QChar c : texte)
        if (c.isLetterOrNumber()) return true;
    return false;
}

// Poppler does not expose a word's direction: it follows from where its characters stand, the
// last one from the first.
int rotation_de(const Poppler::TextBox& mot) {
    const qsizetype n = mot.text().size();
    if (n < 2) {
        const QRectF b = mot.boundingBox();
        return b.width() > b.height() ? 90 : 0;
    }
    const QPointF d = mot.charBoundingBox(int(n - 1)).center() - mot.charBoundingBox(0).center();
    if (std::abs(d.x()) >= std::abs(d.y())) return d.x() >= 0 ? 0 : 180;
    return d.y() < 0 ? 90 : 270;
}

// Whether the page carries a word with a letter or a digit.
bool a_du_texte(const Poppler::Page& page) {
    for (const auto& mot : page.textList())
        if (mot && a_des_caracteres(mot->text())) return true;
    return false;
}

// The page's text in reading order.
QString texte_de(const Poppler::Page& page) {
    // Poppler's words lie in the displayed page's frame (origin at its top-left corner, turned
    // with the page), but a null rectangle selects by the raw crop box: a crop box away from the
    // origin or a turned page would lose part of the text. The page as displayed, with a margin
    // for words cut by its edge (nothing lies farther, poppler drops what is off the page).
    const QSizeF taille = page.pageSizeF();
    return page.text(QRectF(-taille.width(), -taille.height(), 3 * taille.width(), 3 * taille.height()));
}

std::vector<MotPdf> mots_de(const Poppler::Page& page) {
    std::vector<MotPdf> mots;
    for (const auto& mot : page.textList()) {
        if (!mot) continue;
        mots.push_back(MotPdf{mot->text(), mot->boundingBox(), rotation_de(*mot), mot->hasSpaceAfter()});
    }
    return mots;
}

// The direction a shift from one point to another reads in: 0, 90, 180 or 270.
int direction_de(const QPointF& d) {
    if (std::abs(d.x()) >= std::abs(d.y())) return d.x() >= 0 ? 0 : 180;
    return d.y() < 0 ? 90 : 270;
}

// The page's words, a word of one character turned the way its line reads: the box of a single
// glyph only tells upright from lying, not which way it faces. The word poppler chains it to
// tells; failing that, the nearest word lying the same way within a few glyph sizes (the datum
// letters or the symbol of a rotated tolerance frame).
std::vector<MotPdf> mots_orientes(const Poppler::Page& page) {
    const auto liste = page.textList();
    std::vector<MotPdf> mots;
    std::unordered_map<const Poppler::TextBox*, int> indice;
    for (const auto& mot : liste) {
        if (!mot) continue;
        indice[mot.get()] = int(mots.size());
        mots.push_back(MotPdf{mot->text(), mot->boundingBox(), rotation_de(*mot), mot->hasSpaceAfter()});
    }
    std::vector<int> suivant(mots.size(), -1), precedent(mots.size(), -1);
    for (const auto& mot : liste) {
        if (!mot || !mot->nextWord()) continue;
        const auto it = indice.find(mot->nextWord());
        if (it == indice.end()) continue;
        suivant[indice[mot.get()]] = it->second;
        precedent[it->second] = indice[mot.get()];
    }
    // A glyph is settled by its chain, or else by the nearest settled word lying the same way,
    // pass after pass, so that a row of glyphs settles from its one longer word.
    std::vector<char> fixe(mots.size(), 1);
    for (int i = 0; i < int(mots.size()); ++i) {
        if (mots[i].texte.trimmed().size() != 1) continue;
        const QPointF c = mots[i].boite_pt.center();
        if (suivant[i] >= 0)
            mots[i].rotation_deg = direction_de(mots[suivant[i]].boite_pt.center() - c);
        else if (precedent[i] >= 0)
            mots[i].rotation_deg = direction_de(c - mots[precedent[i]].boite_pt.center());
        else
            fixe[i] = 0;
    }
    for (int passe = 0; passe < 8; ++passe) {
        std::vector<std::pair<double, int>> fixes;  // settled words by the x of their centre
        for (int i = 0; i < int(mots.size()); ++i)
            if (fixe[i] && std::isfinite(mots[i].boite_pt.center().x()))
                fixes.push_back({mots[i].boite_pt.center().x(), i});
        std::sort(fixes.begin(), fixes.end());
        std::vector<std::pair<int, int>> trouves;  // word, rotation
        for (int i = 0; i < int(mots.size()); ++i) {
            if (fixe[i]) continue;
            const MotPdf& m = mots[i];
            const QPointF c = m.boite_pt.center();
            const double portee = 3.0 * std::max(m.boite_pt.width(), m.boite_pt.height());
            if (!std::isfinite(c.x()) || !std::isfinite(c.y()) || !std::isfinite(portee)) continue;
            const int inverse = (m.rotation_deg + 180) % 360;
            double meilleur = portee;
            int choix = -1;
            for (auto it = std::lower_bound(fixes.begin(), fixes.end(), std::pair(c.x() - portee, -1));
                 it != fixes.end() && it->first <= c.x() + portee; ++it) {
                const MotPdf& v = mots[it->second];
                if (v.rotation_deg != m.rotation_deg && v.rotation_deg != inverse) continue;
                const QPointF d = v.boite_pt.center() - c;
                const double dist = std::hypot(d.x(), d.y());
                if (dist < meilleur) {
                    meilleur = dist;
                    choix = it->second;
                }
            }
            if (choix >= 0) trouves.push_back({i, mots[choix].rotation_deg});
        }
        if (trouves.empty()) break;
        for (const auto& [i, r] : trouves) {
            mots[i].rotation_deg = r;
            fixe[i] = 1;
        }
    }
    return mots;
}

// ---- Dimension zones -------------------------------------------------------------------------
// Every length below is in text heights (a word's box across its reading direction), so that the
// rules hold for any type size and any scale.

// One line: centres within this share of the smaller height.
constexpr double LIGNE = 0.3;
// One type size: the smaller height at least this share of the larger.
constexpr double MEME_TAILLE = 0.75;
// Words of one text: the next starts at most this far past the end of the previous (a space is
// about 0.27), or overlaps it by at most RECOUVREMENT.
constexpr double ECART_MOT = 0.6;
constexpr double RECOUVREMENT = 0.3;
// A gap wider than this reads as a space even when poppler reports none.
constexpr double ECART_ESPACE = 0.15;
// Deviations: in type no larger than the nominal's (TAILLE_DEVIATION_MAX leaves room for the
// rounding of box sides), starting within ECART_DEVIATION nominal heights of its end, centred
// within its height grown by MARGE_DEVIATION on each side. Some programs stack them in the
// nominal's own size, off its line. A deviation below TAILLE_DEVIATION of the nominal's height is
// kept out of the nominal's line and left to this rule.
constexpr double TAILLE_DEVIATION = 0.9;
constexpr double TAILLE_DEVIATION_MAX = 1.05;
constexpr double ECART_DEVIATION = 1.0;
constexpr double MARGE_DEVIATION = 0.25;
// Compartments of a tolerance frame: texts centred in cells, about a text height apart.
constexpr double ECART_CASE = 1.6;
// The same word drawn twice (a bold effect): same text, boxes within this share of a height.
constexpr double DOUBLON = 0.2;
// A frame: lines of ink over this share of the side they run along, at most one text height
// away, looked for from CADRE_DEDANS inside the text box (the box holds some paper above the
// glyphs and below the baseline, where a tight frame may run).
constexpr double CADRE_PLEIN = 0.9;
constexpr double CADRE_DEDANS = 0.15;
constexpr int ENCRE = 170;  // a grey level below this is ink

// A box in the frame of its reading direction: u along the text, v across it, downwards as the
// glyphs stand, whatever the direction on the page.
struct Boite {
    int rotation = 0;
    double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
    double h() const { return v1 - v0; }
    double vc() const { return (v0 + v1) / 2.0; }
};

Boite vers_lecture(const QRectF& b, int rotation) {
    const double x0 = b.left(), x1 = b.right(), y0 = b.top(), y1 = b.bottom();
    switch (rotation) {
        case 90:
            return {90, -y1, -y0, x0, x1};  // reads upwards, glyph tops to the left
        case 180:
            return {180, -x1, -x0, -y1, -y0};
        case 270:
            return {270, y0, y1, -x1, -x0};  // reads downwards, glyph tops to the right
        default:
            return {0, x0, x1, y0, y1};
    }
}

QPointF vers_page(double u, double v, int rotation) {
    switch (rotation) {
        case 90:
            return {v, -u};
        case 180:
            return {-u, -v};
        case 270:
            return {-v, u};
        default:
            return {u, v};
    }
}

Boite reunion(const Boite& a, const Boite& b) {
    return {a.rotation, std::min(a.u0, b.u0), std::max(a.u1, b.u1), std::min(a.v0, b.v0), std::max(a.v1, b.v1)};
}

// A deviation as written beside a nominal: a signed number, or a zero.
bool est_deviation(const QString& texte) {
    const QString t = texte.trimmed();
    if (t.isEmpty()) return false;
    qsizetype i = 0;
    static const QString signes = QStringLiteral("+-\u00B1\u2212\u2013\u2012");
    const bool signe = signes.contains(t[0]);
    if (signe) ++i;
    bool chiffre = false, separateur = false, zero = true;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c.isDigit()) {
            chiffre = true;
            if (c != QLatin1Char('0')) zero = false;
        } else if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && !separateur) {
            separateur = true;
        } else {
            return false;
        }
    }
    return chiffre && (signe || zero);
}

// The number of an item of a list ("1.", "2)"): a note's numbering, set apart from its text.
bool est_numero_de_liste(const QString& texte) {
    const QString t = texte.trimmed();
    if (t.size() < 2 || (t.back() != QLatin1Char('.') && t.back() != QLatin1Char(')'))) return false;
    for (qsizetype i = 0; i + 1 < t.size(); ++i)
        if (!t[i].isDigit()) return false;
    return true;
}

class Ensembles {
public:
    explicit Ensembles(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    int racine(int a) {
        while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
        return a;
    }
    void unir(int a, int b) {
        a = racine(a);
        b = racine(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<int> parent_;
};

// For each box, the nearest box that carries its line on: same direction and type size, centres
// level, starting after it and at most `ecart` heights past its end; -1 when there is none.
// `permis(i, j)` may refuse a pair. Boxes are only compared within a band of their own line.
template <typename Permis>
std::vector<int> suivants(const std::vector<Boite>& b, double ecart, Permis permis) {
    std::vector<int> ordre(b.size());
    std::iota(ordre.begin(), ordre.end(), 0);
    std::sort(ordre.begin(), ordre.end(), [&](int x, int y) {
        return std::tuple(b[x].rotation, b[x].vc(), x) < std::tuple(b[y].rotation, b[y].vc(), y);
    });
    std::vector<int> res(b.size(), -1);
    for (int i = 0; i < int(b.size()); ++i) {
        const Boite& a = b[i];
        const double bande = LIGNE * a.h();
        auto it = std::lower_bound(
            ordre.begin(), ordre.end(), std::pair(a.rotation, a.vc() - bande),
            [&](int k, const std::pair<int, double>& cle) { return std::pair(b[k].rotation, b[k].vc()) < cle; });
        double meilleur = std::numeric_limits<double>::infinity();
        for (; it != ordre.end() && b[*it].rotation == a.rotation && b[*it].vc() <= a.vc() + bande; ++it) {
            const int j = *it;
            const Boite& c = b[j];
            if (j == i || c.u0 <= a.u0) continue;
            const double hmin = std::min(a.h(), c.h()), hmax = std::max(a.h(), c.h());
            if (hmin < MEME_TAILLE * hmax || std::abs(c.vc() - a.vc()) > LIGNE * hmin) continue;
            const double gap = c.u0 - a.u1;
            if (gap < -RECOUVREMENT * hmax || gap > ecart * hmax || !permis(i, j)) continue;
            if (gap < meilleur || (gap == meilleur && j < res[i])) {
                meilleur = gap;
                res[i] = j;
            }
        }
    }
    return res;
}

struct Echelle {
    double sx = 1.0, sy = 1.0;
};

Echelle echelle_pour(const QSizeF& pt, const cv::Mat& image) {
    const double k = pdf_loader::PDF_RENDER_DPI / 72.0;
    if (image.empty()) return {k, k};
    const QSize taille(image.cols, image.rows);
    if (pdf_loader::taille_rendu(pt, pdf_loader::PDF_RENDER_DPI) == taille) return {k, k};
    // A render at another whole resolution keeps the exact grid of that resolution; any other
    // size is taken as the page stretched over the image.
    const double dpi = round_half_even(72.0 * image.cols / pt.width());
    if (dpi >= 1.0 && pdf_loader::taille_rendu(pt, dpi) == taille) return {dpi / 72.0, dpi / 72.0};
    return {image.cols / pt.width(), image.rows / pt.height()};
}

// The grey level of a pixel of an 8-bit image of one, three or four channels.
int gris(const cv::Mat& m, int x, int y) {
    const uchar* p = m.ptr<uchar>(y) + std::ptrdiff_t(x) * m.channels();
    return m.channels() == 1 ? p[0] : (p[0] + p[1] + p[2]) / 3;
}

// The frame drawn around `zone` (pixels) on the page image, for a text `hauteur` pixels high
// across its reading direction; none when one of its four sides is missing.
std::optional<QRectF> cadre_autour(const cv::Mat& img, const QRectF& zone, double hauteur) {
    if (img.empty() || img.depth() != CV_8U || (img.channels() != 1 && img.channels() != 3 && img.channels() != 4))
        return std::nullopt;
    if (!std::isfinite(hauteur) || !(hauteur > 0) || !zone.isValid()) return std::nullopt;
    const QRectF page(0, 0, img.cols, img.rows);
    if (!page.contains(zone)) return std::nullopt;
    const int portee = int(std::ceil(std::max(3.0, hauteur)));
    const int dedans = int(std::floor(CADRE_DEDANS * hauteur));
    const int x0 = int(std::floor(zone.left())), x1 = std::min(img.cols, int(std::ceil(zone.right())));
    const int y0 = int(std::floor(zone.top())), y1 = std::min(img.rows, int(std::ceil(zone.bottom())));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    // Whether ink covers enough of the pixels from `a` to `b` (exclusive) of a row or a column;
    // gives up as soon as too much paper was seen.
    const auto pleine = [&](int fixe, int a, int b, bool est_rangee) {
        const double manques_max = (1.0 - CADRE_PLEIN) * (b - a);
        int manques = 0;
        for (int t = a; t < b; ++t)
            if ((est_rangee ? gris(img, t, fixe) : gris(img, fixe, t)) >= ENCRE && ++manques > manques_max)
                return false;
        return true;
    };
    const auto rangee = [&](int y, int a, int b) { return pleine(y, a, b, true); };
    const auto colonne = [&](int x, int a, int b) { return pleine(x, a, b, false); };
    // The search starts inside the box even where the box is thinner than `dedans` (an image not
    // in the page's proportions), so that it never starts outside the image.
    int haut = -1, bas = -1, gauche = -1, droite = -1;
    for (int y = std::min(y0 + dedans, y1 - 1); y >= std::max(0, y0 - portee) && haut < 0; --y)
        if (rangee(y, x0, x1)) haut = y;
    for (int y = std::max(y1 - 1 - dedans, y0); y < std::min(img.rows, y1 + portee) && bas < 0; ++y)
        if (y > haut && rangee(y, x0, x1)) bas = y;
    if (haut < 0 || bas < 0 || bas - haut < hauteur / 2) return std::nullopt;
    for (int x = std::min(x0 + dedans, x1 - 1); x >= std::max(0, x0 - portee) && gauche < 0; --x)
        if (colonne(x, haut, bas + 1)) gauche = x;
    for (int x = std::max(x1 - 1 - dedans, x0); x < std::min(img.cols, x1 + portee) && droite < 0; ++x)
        if (x > gauche && colonne(x, haut, bas + 1)) droite = x;
    if (gauche < 0 || droite < 0) return std::nullopt;
    return QRectF(gauche, haut, droite - gauche + 1, bas - haut + 1);
}

// A lone sign ("+", "-", "±").
bool est_signe(const QString& texte) {
    static const QString signes = QStringLiteral("+-\u00B1\u2212\u2013\u2012");
    const QString t = texte.trimmed();
    return t.size() == 1 && signes.contains(t[0]);
}

// A number as written, without sign: digits with at most one decimal separator; its value and
// its number of decimals.
std::optional<std::pair<double, int>> nombre_nu(const QString& texte) {
    const QString t = texte.trimmed();
    if (t.isEmpty()) return std::nullopt;
    int separateurs = 0, decimales = 0;
    for (const QChar c : t) {
        if (c.isDigit()) {
            if (separateurs) ++decimales;
        } else if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            if (++separateurs > 1) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double v = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return std::pair(v, decimales);
}

// A sign written apart from its figures ("- 0.05", as some programs space a deviation) becomes
// one word with them. Not between two numbers of one size: "12.5 - 12.7" is a pair of limits.
void coller_signes(std::vector<MotPdf>& mots, std::vector<Boite>& b) {
    const int n = int(mots.size());
    std::vector<char> absorbe(static_cast<std::size_t>(n), 0);
    const auto meme_ligne = [&](int i, int j) {
        const double hmin = std::min(b[i].h(), b[j].h()), hmax = std::max(b[i].h(), b[j].h());
        return b[i].rotation == b[j].rotation && hmin >= MEME_TAILLE * hmax &&
               std::abs(b[i].vc() - b[j].vc()) <= LIGNE * hmin;
    };
    for (int i = 0; i < n; ++i) {
        if (absorbe[i] || !est_signe(mots[i].texte)) continue;
        int chiffres = -1, avant = -1;
        double apres_min = std::numeric_limits<double>::infinity(), avant_min = apres_min;
        for (int j = 0; j < n; ++j) {
            if (j == i || absorbe[j] || !meme_ligne(i, j)) continue;
            const double h = std::max(b[i].h(), b[j].h());
            const double apres = b[j].u0 - b[i].u1, devant = b[i].u0 - b[j].u1;
            if (apres >= -RECOUVREMENT * h && apres <= ECART_MOT * h && apres < apres_min && nombre_nu(mots[j].texte)) {
                apres_min = apres;
                chiffres = j;
            }
            if (devant >= -RECOUVREMENT * h && devant <= ECART_MOT * h && devant < avant_min) {
                avant_min = devant;
                avant = j;
            }
        }
        if (chiffres < 0) continue;
        const QString devant = avant >= 0 ? mots[avant].texte.trimmed() : QString();
        if (!devant.isEmpty() && devant.back().isDigit()) continue;
        mots[i].texte = mots[i].texte.trimmed() + mots[chiffres].texte.trimmed();
        mots[i].boite_pt = mots[i].boite_pt.united(mots[chiffres].boite_pt);
        mots[i].espace_apres = mots[chiffres].espace_apres;
        b[i] = reunion(b[i], b[chiffres]);
        absorbe[chiffres] = 1;
    }
    std::vector<MotPdf> restants;
    std::vector<Boite> boites;
    for (int i = 0; i < n; ++i) {
        if (absorbe[i]) continue;
        restants.push_back(std::move(mots[i]));
        boites.push_back(b[i]);
    }
    mots.swap(restants);
    b.swap(boites);
}

// Limits written one over the other in one type size ("16.00" over "15.50"): of a text that is a
// plain number, the number just under it, as wide a part of it, with as many decimals, a little
// smaller; -1 when there is none.
constexpr double ECART_LIMITES = 0.5;          // between the two lines, in text heights
constexpr double RECOUVREMENT_LIMITES = 0.5;   // of the narrower along the text
constexpr double ECART_RELATIF_LIMITES = 0.2;  // of the upper limit

// A text made of words or of runs of words, in reading order.
struct Texte {
    std::vector<int> mots;  // indices of the words, in the order they are read
    Boite boite;
    QString texte;
};

DetectionList zones_de(const std::vector<MotPdf>& tous, const Echelle& k, const cv::Mat& image) {
    // The words that can take part, each once.
    std::vector<MotPdf> mots;
    std::vector<Boite> b;
    {
        std::vector<int> ordre;
        std::vector<Boite> bt;
        for (const MotPdf& m : tous) {
            const QRectF r = m.boite_pt;
            const bool fini =
                std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
            bt.push_back(vers_lecture(r, m.rotation_deg));
            if (fini && r.width() > 0 && r.height() > 0 && !m.texte.trimmed().isEmpty())
                ordre.push_back(int(bt.size()) - 1);
        }
        std::sort(ordre.begin(), ordre.end(), [&](int x, int y) {
            return std::tuple(bt[x].rotation, tous[x].texte, bt[x].v0, bt[x].u0, x) <
                   std::tuple(bt[y].rotation, tous[y].texte, bt[y].v0, bt[y].u0, y);
        });
        std::vector<int> gardes;
        for (std::size_t n = 0; n < ordre.size(); ++n) {
            const int i = ordre[n];
            const double tol = DOUBLON * bt[i].h();
            bool doublon = false;
            for (std::size_t p = gardes.size(); p-- > 0 && !doublon;) {
                const int j = gardes[p];
                if (bt[j].rotation != bt[i].rotation || tous[j].texte != tous[i].texte || bt[i].v0 - bt[j].v0 > tol)
                    break;
                doublon = std::abs(bt[i].u0 - bt[j].u0) <= tol && std::abs(bt[i].h() - bt[j].h()) <= tol;
            }
            if (!doublon) gardes.push_back(i);
        }
        std::sort(gardes.begin(), gardes.end());  // back to poppler's order
        for (int i : gardes) {
            mots.push_back(tous[i]);
            b.push_back(bt[i]);
        }
    }
    coller_signes(mots, b);
    const int n = int(mots.size());
    std::vector<char> deviation(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) deviation[i] = est_deviation(mots[i].texte);

    // Lines of words. A smaller deviation after a word is left for the nominal-and-deviations rule.
    std::vector<Texte> lignes;
    {
        const std::vector<int> suite = suivants(b, ECART_MOT, [&](int i, int j) {
            return !(deviation[j] && !deviation[i] && b[j].h() < TAILLE_DEVIATION * b[i].h());
        });
        Ensembles e{std::size_t(n)};
        for (int i = 0; i < n; ++i)
            if (suite[i] >= 0) e.unir(i, suite[i]);
        std::vector<int> ligne_de(static_cast<std::size_t>(n), -1);
        for (int i = 0; i < n; ++i) {
            const int r = e.racine(i);
            if (ligne_de[r] < 0) {
                ligne_de[r] = int(lignes.size());
                lignes.push_back({{}, b[i], {}});
            }
            Texte& t = lignes[ligne_de[r]];
            t.mots.push_back(i);
            t.boite = reunion(t.boite, b[i]);
        }
        for (Texte& t : lignes) {
            std::sort(t.mots.begin(), t.mots.end(),
                      [&](int x, int y) { return std::tuple(b[x].u0, b[x].v0, x) < std::tuple(b[y].u0, b[y].v0, y); });
            for (std::size_t m = 0; m < t.mots.size(); ++m) {
                const int i = t.mots[m];
                if (m > 0) {
                    const int p = t.mots[m - 1];
                    if (mots[p].espace_apres || b[i].u0 - b[p].u1 > ECART_ESPACE * std::max(b[i].h(), b[p].h()))
                        t.texte += QLatin1Char(' ');
                }
                t.texte += mots[i].texte.trimmed();
            }
        }
    }
    const int nl = int(lignes.size());
    std::vector<char> ligne_deviation(static_cast<std::size_t>(nl), 0);
    for (int l = 0; l < nl; ++l)
        ligne_deviation[l] =
            std::all_of(lignes[l].mots.begin(), lignes[l].mots.end(), [&](int i) { return deviation[i]; });

    // Deviations onto their nominal: the nearest text ending just before them, in larger type.
    std::vector<std::vector<int>> deviations_de(static_cast<std::size_t>(nl));
    std::vector<char> prise(static_cast<std::size_t>(nl), 0);  // part of another line's dimension
    {
        std::vector<int> par_fin;
        double hmax = 0.0;
        for (int l = 0; l < nl; ++l)
            if (!ligne_deviation[l]) {
                par_fin.push_back(l);
                hmax = std::max(hmax, lignes[l].boite.h());
            }
        const auto cle = [&](int l) { return std::pair(lignes[l].boite.rotation, lignes[l].boite.u1); };
        std::sort(par_fin.begin(), par_fin.end(),
                  [&](int x, int y) { return std::pair(cle(x), x) < std::pair(cle(y), y); });
        for (int d = 0; d < nl; ++d) {
            if (!ligne_deviation[d]) continue;
            const Boite& bd = lignes[d].boite;
            auto it =
                std::lower_bound(par_fin.begin(), par_fin.end(), std::pair(bd.rotation, bd.u0 - ECART_DEVIATION * hmax),
                                 [&](int l, const std::pair<int, double>& c) { return cle(l) < c; });
            int meilleur = -1;
            std::pair<double, double> score{std::numeric_limits<double>::infinity(), 0.0};
            for (; it != par_fin.end() && cle(*it) <= std::pair(bd.rotation, bd.u0 + RECOUVREMENT * hmax); ++it) {
                const Boite& bn = lignes[*it].boite;
                const double hn = bn.h(), gap = bd.u0 - bn.u1;
                if (gap < -RECOUVREMENT * hn || gap > ECART_DEVIATION * hn || bd.h() > TAILLE_DEVIATION_MAX * hn)
                    continue;
                if (bd.vc() < bn.v0 - MARGE_DEVIATION * hn || bd.vc() > bn.v1 + MARGE_DEVIATION * hn) continue;
                const std::pair<double, double> s{gap, std::abs(bd.vc() - bn.vc())};
                if (s < score) {
                    score = s;
                    meilleur = *it;
                }
            }
            if (meilleur >= 0) {
                deviations_de[meilleur].push_back(d);
                prise[d] = 1;
            }
        }
        for (auto& ds : deviations_de)
            std::sort(ds.begin(), ds.end(), [&](int x, int y) {
                return std::tuple(lignes[x].boite.v0, lignes[x].boite.u0, x) <
                       std::tuple(lignes[y].boite.v0, lignes[y].boite.u0, y);
            });
    }

    // Tolerance frames: a geometric tolerance takes the compartments that follow it on its line.
    std::vector<char> gdt(static_cast<std::size_t>(nl), 0);
    for (int l = 0; l < nl; ++l)
        gdt[l] = !ligne_deviation[l] && parser::parse_cote(lignes[l].texte, true).type_cote == models::CoteType::GDT;
    std::vector<std::vector<int>> cases_de(static_cast<std::size_t>(nl));
    if (std::any_of(gdt.begin(), gdt.end(), [](char g) { return g; })) {
        std::vector<Boite> bl;
        bl.reserve(lignes.size());
        for (const Texte& t : lignes) bl.push_back(t.boite);
        const std::vector<int> suite = suivants(
            bl, ECART_CASE, [&](int, int j) { return !ligne_deviation[j] && !gdt[j] && deviations_de[j].empty(); });
        for (int l = 0; l < nl; ++l) {
            if (!gdt[l] || prise[l]) continue;
            for (int c = suite[l]; c >= 0 && !prise[c]; c = suite[c]) {
                cases_de[l].push_back(c);
                prise[c] = 1;
            }
        }
    }

    // Limits one over the other: the lower joins the upper.
    std::vector<int> limite_basse(static_cast<std::size_t>(nl), -1);
    {
        std::vector<std::optional<std::pair<double, int>>> valeur(static_cast<std::size_t>(nl));
        for (int l = 0; l < nl; ++l)
            if (!ligne_deviation[l] && !prise[l] && deviations_de[l].empty() && cases_de[l].empty())
                valeur[l] = nombre_nu(lignes[l].texte);
        for (int l = 0; l < nl; ++l) {
            if (!valeur[l] || valeur[l]->second == 0 || prise[l]) continue;
            const Boite& h = lignes[l].boite;
            int meilleure = -1;
            double ecart_min = std::numeric_limits<double>::infinity();
            for (int m = 0; m < nl; ++m) {
                if (m == l || !valeur[m] || prise[m] || limite_basse[m] >= 0 || lignes[m].boite.rotation != h.rotation)
                    continue;
                const Boite& bas = lignes[m].boite;
                const double hmin = std::min(h.h(), bas.h()), hmax = std::max(h.h(), bas.h());
                if (hmin < MEME_TAILLE * hmax || valeur[m]->second != valeur[l]->second) continue;
                const double ecart = bas.v0 - h.v1;
                if (ecart < -RECOUVREMENT * hmin || ecart > ECART_LIMITES * hmax) continue;
                const double commun = std::min(h.u1, bas.u1) - std::max(h.u0, bas.u0);
                if (commun < RECOUVREMENT_LIMITES * std::min(h.u1 - h.u0, bas.u1 - bas.u0)) continue;
                const double haute = valeur[l]->first, basse = valeur[m]->first;
                if (!(haute > basse) || haute - basse > ECART_RELATIF_LIMITES * haute) continue;
                if (ecart < ecart_min) {
                    ecart_min = ecart;
                    meilleure = m;
                }
            }
            if (meilleure < 0) continue;
            limite_basse[l] = meilleure;
            prise[meilleure] = 1;
        }
    }

    DetectionList zones;
    for (int l = 0; l < nl; ++l) {
        if (prise[l]) continue;
        Texte z = lignes[l];
        for (int c : cases_de[l]) {
            z.mots.insert(z.mots.end(), lignes[c].mots.begin(), lignes[c].mots.end());
            z.boite = reunion(z.boite, lignes[c].boite);
            z.texte += QLatin1Char(' ') + lignes[c].texte;
        }
        for (int d : deviations_de[l]) {
            z.mots.insert(z.mots.end(), lignes[d].mots.begin(), lignes[d].mots.end());
            z.boite = reunion(z.boite, lignes[d].boite);
            z.texte += QLatin1Char(' ') + lignes[d].texte;
        }
        if (const int m = limite_basse[l]; m >= 0) {
            z.mots.insert(z.mots.end(), lignes[m].mots.begin(), lignes[m].mots.end());
            z.boite = reunion(z.boite, lignes[m].boite);
            z.texte += QLatin1Char('/') + lignes[m].texte;
        }
        const models::CoteType type = parser::parse_cote(z.texte, true).type_cote;
        if (type == models::CoteType::UNKNOWN || type == models::CoteType::NOTE || est_numero_de_liste(z.texte) ||
            non_cotes::est_un_texte_non_cote(z.texte))
            continue;

        const int rot = z.boite.rotation;
        DetectionItem item;
        item.texte = z.texte;
        item.confiance = 1.0;
        item.angle_deg = rot == 270 ? -90.0 : double(rot);
        QRectF pt;
        for (int i : z.mots) {
            pt = pt.isNull() ? mots[i].boite_pt : pt.united(mots[i].boite_pt);
            const Boite& w = b[i];
            QPolygonF coins;
            for (const auto& [u, v] : {std::pair(w.u0, w.v0), {w.u1, w.v0}, {w.u1, w.v1}, {w.u0, w.v1}}) {
                const QPointF p = vers_page(u, v, rot);
                coins << QPointF(p.x() * k.sx, p.y() * k.sy);
            }
            item.fragment_boxes.push_back(coins);
        }
        item.roi = QRectF(pt.x() * k.sx, pt.y() * k.sy, pt.width() * k.sx, pt.height() * k.sy);
        const bool debout = rot == 90 || rot == 270;
        const auto emprise_de = [&](const QRectF& r) {
            return Emprise{r.center().x(), r.center().y(), debout ? r.height() : r.width(),
                           debout ? r.width() : r.height(), item.angle_deg};
        };
        item.emprise = emprise_de(item.roi);
        item.geometrie_lue = true;
        if (const auto cadre = cadre_autour(image, item.roi, debout ? item.roi.width() : item.roi.height())) {
            item.encadree = true;
            item.emprise = emprise_de(*cadre);
        }
        zones.push_back(std::move(item));
    }
    return zones;
}

// Top down, then left to right.
void trier(DetectionList& zones) {
    std::stable_sort(zones.begin(), zones.end(), [](const DetectionItem& a, const DetectionItem& c) {
        return std::tuple(a.roi.top(), a.roi.left()) < std::tuple(c.roi.top(), c.roi.left());
    });
}

// ---- Oblique text ----------------------------------------------------------------------------
// Poppler lays words out in the four right-angle directions only: a text along an oblique line
// ("12.5" at 60 degrees) comes out in pieces ("12", ".5"), each boxed in the nearest of them. The
// page's content says where each text drawn starts and in which direction (contenu_pdf): the
// pieces that lie along one such baseline, one after the other, are one text again.

// A direction this far from the four right angles is oblique.
constexpr double OBLIQUE_MIN_DEG = 3.0;
// Runs of one line: directions and sizes alike, the start of one on the other's baseline.
constexpr double MEME_DIRECTION_DEG = 1.0;
constexpr double MEME_LIGNE_OBLIQUE = 0.2;  // across the baseline, in type sizes
// A piece lies on a baseline when its centre stands this far above it (type sizes), from the
// descenders to the capitals' tops, and lies in a direction no farther than this from it.
constexpr double CENTRE_BAS = -0.35;
constexpr double CENTRE_HAUT = 1.15;
constexpr double DIRECTION_PIECE_MAX_DEG = 55.0;
// The glyphs of a type size, over and under the baseline: the box of a text as read.
constexpr double ASCENDANTE = 0.93;
constexpr double DESCENDANTE = 0.24;

struct TexteOblique {
    QString texte;
    QPointF origine;  // a point of its baseline, in points of the displayed page
    double angle_deg = 0.0;
    double taille = 0.0;
    double debut = 0.0, fin = 0.0;  // along the baseline from `origine`
};

double ecart_angulaire(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// A point in the frame of a reading direction (the u of vers_lecture).
double u_de(const QPointF& p, int rotation) {
    switch (rotation) {
        case 90:
            return -p.y();
        case 180:
            return -p.x();
        case 270:
            return p.y();
        default:
            return p.x();
    }
}

// The oblique texts of the page, from its words and the texts its content draws; the words
// they take are removed from `mots`.
std::vector<TexteOblique> textes_obliques(std::vector<MotPdf>& mots,
                                          const std::vector<contenu_pdf::TexteDessine>& dessines) {
    struct LigneOblique {
        double angle = 0.0, taille = 0.0;
        QPointF origine;
        std::vector<QPointF> debuts;
    };
    std::vector<LigneOblique> lignes;
    for (const contenu_pdf::TexteDessine& t : dessines) {
        if (t.invisible || !t.debut_pt || !(t.taille_pt > 0)) continue;
        const double reste = std::abs(std::remainder(t.angle_deg, 90.0));
        if (reste < OBLIQUE_MIN_DEG) continue;
        const double a = t.angle_deg * std::numbers::pi / 180;
        const QPointF haut(-std::sin(a), -std::cos(a));
        LigneOblique* ligne = nullptr;
        for (LigneOblique& l : lignes) {
            if (ecart_angulaire(l.angle, t.angle_deg) > MEME_DIRECTION_DEG ||
                std::abs(l.taille - t.taille_pt) > 0.1 * l.taille)
                continue;
            const QPointF d = *t.debut_pt - l.origine;
            if (std::abs(d.x() * haut.x() + d.y() * haut.y()) <= MEME_LIGNE_OBLIQUE * l.taille) {
                ligne = &l;
                break;
            }
        }
        if (!ligne) {
            lignes.push_back({t.angle_deg, t.taille_pt, *t.debut_pt, {}});
            ligne = &lignes.back();
        }
        ligne->debuts.push_back(*t.debut_pt);
    }

    std::vector<TexteOblique> textes;
    std::vector<char> pris(mots.size(), 0);
    for (const LigneOblique& l : lignes) {
        const double a = l.angle * std::numbers::pi / 180;
        const QPointF dir(std::cos(a), -std::sin(a)), haut(-std::sin(a), -std::cos(a));
        const double s = l.taille;
        struct Piece {
            int mot;
            double debut, fin;
        };
        std::vector<Piece> pieces;
        for (int i = 0; i < int(mots.size()); ++i) {
            if (pris[i]) continue;
            const QRectF& r = mots[i].boite_pt;
            if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !(r.width() > 0) || !(r.height() > 0)) continue;
            if (ecart_angulaire(mots[i].rotation_deg, l.angle) > DIRECTION_PIECE_MAX_DEG) continue;
            const QPointF d = r.center() - l.origine;
            const double travers = d.x() * haut.x() + d.y() * haut.y();
            if (travers < CENTRE_BAS * s || travers > CENTRE_HAUT * s) continue;
            // Along its own direction poppler's box is exact: the first glyph's start to the last
            // one's end, which the baseline's direction stretches.
            const Boite b = vers_lecture(r, mots[i].rotation_deg);
            const double u0 = u_de(l.origine, b.rotation);
            const double etirement = std::cos((l.angle - b.rotation) * std::numbers::pi / 180);
            if (!(etirement > 0.1)) continue;
            const Piece p{i, (b.u0 - u0) / etirement, (b.u1 - u0) / etirement};
            if (p.fin < -ECART_MOT * s) continue;
            pieces.push_back(p);
        }
        std::sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.debut < y.debut; });
        std::vector<double> debuts;
        for (const QPointF& p : l.debuts) {
            const QPointF d = p - l.origine;
            debuts.push_back(d.x() * dir.x() + d.y() * dir.y());
        }
        for (size_t k = 0; k < pieces.size();) {
            size_t fin = k + 1;
            while (fin < pieces.size() && pieces[fin].debut - pieces[fin - 1].fin <= ECART_MOT * s) ++fin;
            // Only what a text of this line starts in: the words of another text that happen to
            // stand on its baseline farther along are not its own.
            const double de = pieces[k].debut - RECOUVREMENT * s, a_ = pieces[fin - 1].fin;
            const bool commence =
                std::any_of(debuts.begin(), debuts.end(), [&](double d) { return d >= de && d <= a_; });
            if (commence) {
                TexteOblique t{{}, l.origine, l.angle, s, pieces[k].debut, pieces[k].debut};
                for (size_t m = k; m < fin; ++m) {
                    const MotPdf& mot = mots[pieces[m].mot];
                    if (m > k && (mots[pieces[m - 1].mot].espace_apres ||
                                  pieces[m].debut - pieces[m - 1].fin > ECART_ESPACE * s))
                        t.texte += QLatin1Char(' ');
                    t.texte += mot.texte.trimmed();
                    t.fin = std::max(t.fin, pieces[m].fin);
                    pris[pieces[m].mot] = 1;
                }
                textes.push_back(t);
            }
            k = fin;
        }
    }
    std::vector<MotPdf> restants;
    for (size_t i = 0; i < mots.size(); ++i)
        if (!pris[i]) restants.push_back(std::move(mots[i]));
    mots.swap(restants);
    return textes;
}

// The zones of the oblique texts that are dimensions: one each, with its real angle.
DetectionList zones_obliques(const std::vector<TexteOblique>& textes, const Echelle& k) {
    DetectionList zones;
    for (const TexteOblique& t : textes) {
        const models::CoteType type = parser::parse_cote(t.texte, true).type_cote;
        if (type == models::CoteType::UNKNOWN || type == models::CoteType::NOTE || est_numero_de_liste(t.texte) ||
            non_cotes::est_un_texte_non_cote(t.texte))
            continue;
        const double a = t.angle_deg * std::numbers::pi / 180;
        const QPointF dir(std::cos(a), -std::sin(a)), haut(-std::sin(a), -std::cos(a));
        const auto point = [&](double le_long, double au_dessus) {
            const QPointF p = t.origine + dir * le_long + haut * (au_dessus * t.taille);
            return QPointF(p.x() * k.sx, p.y() * k.sy);
        };
        // Its corners in reading order from the top left of the text as read.
        QPolygonF coins;
        coins << point(t.debut, ASCENDANTE) << point(t.fin, ASCENDANTE) << point(t.fin, -DESCENDANTE)
              << point(t.debut, -DESCENDANTE);
        DetectionItem item;
        item.texte = t.texte;
        item.confiance = 1.0;
        item.angle_deg = t.angle_deg;
        item.fragment_boxes.push_back(coins);
        item.roi = coins.boundingRect();
        const double echelle = (k.sx + k.sy) / 2;
        const QPointF centre = (coins[0] + coins[2]) / 2;
        item.emprise = Emprise{centre.x(), centre.y(), (t.fin - t.debut) * echelle,
                               (ASCENDANTE + DESCENDANTE) * t.taille * echelle, t.angle_deg};
        item.geometrie_lue = true;
        zones.push_back(std::move(item));
    }
    return zones;
}

// A page opened for the text it shows: poppler's own page, or the page of a copy without its
// invisible text when it has some (an OCR layer is no text of the drawing); with what its
// content draws as text. `page` is null when every text of the page is invisible.
struct PageVisible {
    std::unique_ptr<Poppler::Document> doc;
    std::unique_ptr<Poppler::Page> page;
    QSizeF taille_pt;
    std::vector<contenu_pdf::TexteDessine> dessines;
};

PageVisible ouvrir_visible(const QString& path, int page_index) {
    PageVisible p;
    p.doc = pdf_loader::detail::ouvrir_document(path);
    p.page = pdf_loader::detail::ouvrir_page(*p.doc, page_index, path);
    p.taille_pt = p.page->pageSizeF();
    contenu_pdf::ContenuPage contenu;
    try {
        contenu = contenu_pdf::lire(path, page_index);
    } catch (const std::runtime_error&) {
        return p;  // a content qpdf cannot read: the words as poppler lays them out
    }
    if (contenu.tout_invisible()) {
        p.page.reset();
    } else if (contenu.a_du_texte_invisible()) {
        std::unique_ptr<Poppler::Document> copie = Poppler::Document::loadFromData(contenu.sans_invisible);
        std::unique_ptr<Poppler::Page> page =
            copie && !copie->isLocked() && copie->numPages() == 1 ? copie->page(0) : nullptr;
        // Whatever the copy, the invisible text is never taken for the drawing's.
        p.page = std::move(page);
        if (p.page) p.doc = std::move(copie);
    }
    p.dessines = std::move(contenu.textes);
    return p;
}

}  // namespace

bool is_vector_native_page(const QString& path, int page_index) {
    const PageVisible p = ouvrir_visible(path, page_index);
    return p.page && a_du_texte(*p.page);
}

std::vector<bool> pages_vectorielles(const QString& path) {
    const auto doc = pdf_loader::detail::ouvrir_document(path);
    std::vector<bool> pages;
    pages.reserve(size_t(doc->numPages()));
    for (int i = 0; i < doc->numPages(); ++i)
        pages.push_back(a_du_texte(*pdf_loader::detail::ouvrir_page(*doc, i, path)));
    return pages;
}

QString texte_page(const QString& path, int page_index) {
    const PageVisible p = ouvrir_visible(path, page_index);
    return p.page ? texte_de(*p.page) : QString();
}

TextePage lire_texte_page(const QString& path, int page_index) {
    const PageVisible p = ouvrir_visible(path, page_index);
    if (!p.page) return {};
    return TextePage{a_du_texte(*p.page), texte_de(*p.page)};
}

std::vector<MotPdf> mots_page(const QString& path, int page_index) {
    const PageVisible p = ouvrir_visible(path, page_index);
    return p.page ? mots_de(*p.page) : std::vector<MotPdf>{};
}

MotsDeLaPage lire_mots_de_la_page(const QString& path, int page_index) {
    PageVisible p = ouvrir_visible(path, page_index);
    MotsDeLaPage m;
    m.taille_pt = p.taille_pt;
    // One extraction of the words for both: the test is a_du_texte's on them.
    if (p.page) m.mots = mots_orientes(*p.page);
    m.vectoriel = std::any_of(m.mots.begin(), m.mots.end(), [](const MotPdf& w) { return a_des_caracteres(w.texte); });
    m.dessines = std::move(p.dessines);
    return m;
}

DetectionList zones_de_la_page(MotsDeLaPage mots, const cv::Mat& page_image) {
    const Echelle k = echelle_pour(mots.taille_pt, page_image);
    const std::vector<TexteOblique> obliques = textes_obliques(mots.mots, mots.dessines);
    DetectionList zones = zones_de(mots.mots, k, page_image);
    zones += zones_obliques(obliques, k);
    trier(zones);
    return zones;
}

DetectionList extract_dimension_zones(const QString& path, int page_index, const cv::Mat& page_image) {
    return zones_de_la_page(lire_mots_de_la_page(path, page_index), page_image);
}

std::optional<double> resolution_du_scan(const QString& path, int page_index) {
    contenu_pdf::ContenuPage contenu;
    try {
        contenu = contenu_pdf::lire(path, page_index);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    const double page = contenu.taille_pt.width() * contenu.taille_pt.height();
    std::optional<double> dpi;
    for (const contenu_pdf::ImageDessinee& i : contenu.images) {
        if (i.largeur_pt <= 0 || i.hauteur_pt <= 0 || i.largeur_pt * i.hauteur_pt < 0.5 * page) continue;
        const double d = std::min(i.largeur_px * 72.0 / i.largeur_pt, i.hauteur_px * 72.0 / i.hauteur_pt);
        if (std::isfinite(d) && (!dpi || d < *dpi)) dpi = d;
    }
    return dpi;
}

DetectionList zones_des_mots(const std::vector<MotPdf>& mots, double pixels_par_point) {
    DetectionList zones = zones_de(mots, Echelle{pixels_par_point, pixels_par_point}, cv::Mat());
    trier(zones);
    return zones;
}

std::optional<QString> find_general_tolerance_class(const TextePage& page) {
    return tolerance_generale::classe_generale_dans_texte(page.texte);
}

models::OrderedMap<int, double> find_decimal_tolerance_table(const TextePage& page) {
    return tolerance_generale::table_decimales_dans_texte(page.texte);
}

std::optional<QString> find_general_tolerance_class(const QString& path, int page_index) {
    return tolerance_generale::classe_generale_dans_texte(texte_page(path, page_index));
}

models::OrderedMap<int, double> find_decimal_tolerance_table(const QString& path, int page_index) {
    return tolerance_generale::table_decimales_dans_texte(texte_page(path, page_index));
}

}  // namespace core::vector_pdf_extractor
