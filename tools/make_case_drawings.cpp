// make_case_drawings OUTDIR: writes one drawing per case that drawings made by others carry and
// the sample drawing does not, each as NAME.pdf, its work render NAME.png and NAME.json:
//   drawing_ocr_layer        a scan wrapped in a PDF with an invisible OCR text layer (text
//                            render mode 3) holding part of the page's text
//   drawing_outlined         a CAD export whose dimensions are outlines: only the title block
//                            (with its date) is text
//   drawing_stacked          stacked deviations in every layout CAD programs export, and stacked limits
//   drawing_oblique          aligned dimensions along lines at 30, 45 and 60 degrees (and -30, -60)
//   drawing_double_border    a double border with grid markers between its two lines
//   drawing_skewed_scan      a grey scan turned by 2 degrees, with noise and JPEG artefacts
//                            (the PDF wraps the PNG, which is the image the tests read)
//   drawing_frameless        a page without frame or title block, dimensions close to its edges
//   drawing_not_dimensions   numbers that are no dimensions in the drawing area: grid markers,
//                            item balloons and a parts list, a revision table with its letters
//                            and dates, the drawing number, a scale
//   drawing_iso_lettering    the plate in the ISO 3098 lettering of CAD programs (osifont)
//   drawing_section          a part in section: 45 degree hatching behind and around dimensions,
//                            centre lines, extension and dimension lines running through or
//                            touching their texts
//   drawing_section_iso      the same in ISO 3098 lettering
// and drawings.json, the list of the cases: "name", "pdf", "png", "json", "text_dimensions"
// (whether the PDF carries its dimensions as visible text) and "description".
//
// NAME.json has the fields of sample_drawing.json (see make_sample_drawing): "texts", one entry
// per text with "text", "kind", "rotation", "font_pt", "box_pt", "box_px" and, for the parts of
// one dimension, "group" and "part"; "outlined" marks a text drawn as outlines, "font" the
// family of a text not in DejaVu Sans, "crossed_by" the lines through or touching it. Kinds of texts
// that are no dimension: note, title_block, general_tolerance, drawing_number, scale, date,
// grid_marker, item_balloon, parts_list, revision, view_label and invisible_text (the OCR
// layer: in the PDF's text, never on the page). "skew_deg" gives the turn of a scan, whose
// boxes are those of the turned texts.
#include "core/drawing/pdf_loader.h"
#include "feuille.h"
#include "scan.h"

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

namespace {

using dessin::Ancre;
using dessin::Feuille;
using dessin::Ligne;
using dessin::Releve;

constexpr double PAGE_W = 297, PAGE_H = 210;  // A4 landscape, mm

struct Dessin {
    QJsonArray textes;
    QJsonArray cadres;
};

// A sheet written to `pdf` by `dessiner`, which records its texts.
Dessin feuille_pdf(const QString& pdf, const QString& titre, const std::function<void(Feuille&, Releve&)>& dessiner) {
    QPdfWriter writer(pdf);
    writer.setTitle(titre);
    writer.setCreator(QStringLiteral("make_case_drawings"));
    dessin::mise_en_page(writer, QPageSize::A4, QPageLayout::Landscape);
    Feuille f(writer);
    Releve r(f);
    dessiner(f, r);
    dessin::fin_pdf(f.painter(), pdf);
    return {r.textes(), r.cadres()};
}

// ---- what the sheets are made of ---------------------------------------------------------------

// The lines of a horizontal dimension from x1 to x2 (mm): extension lines from the feature at
// `y_pied` to just past the dimension line at `y`.
void lignes_cote_h(Feuille& f, double x1, double x2, double y_pied, double y) {
    const double sens = y < y_pied ? -1.0 : 1.0;
    f.ligne(x1, y_pied + sens, x1, y + 2 * sens, Ligne::Fine);
    f.ligne(x2, y_pied + sens, x2, y + 2 * sens, Ligne::Fine);
    f.ligne_cote(x1, y, x2, y);
}

// The same for a vertical dimension from y1 to y2 whose line runs at `x`.
void lignes_cote_v(Feuille& f, double y1, double y2, double x_pied, double x) {
    const double sens = x < x_pied ? -1.0 : 1.0;
    f.ligne(x_pied + sens, y1, x + 2 * sens, y1, Ligne::Fine);
    f.ligne(x_pied + sens, y2, x + 2 * sens, y2, Ligne::Fine);
    f.ligne_cote(x, y1, x, y2);
}

// A horizontal dimension, its text centred over the line.
void cote_h(Feuille& f, Releve& r, double x1, double x2, double y_pied, double y, const QString& texte,
            const QString& genre = QStringLiteral("linear")) {
    lignes_cote_h(f, x1, x2, y_pied, y);
    r.texte(genre, texte, (x1 + x2) / 2, y - 1, 10);
}

// A vertical dimension, its text reading upwards left of the line.
void cote_v(Feuille& f, Releve& r, double y1, double y2, double x_pied, double x, const QString& texte,
            const QString& genre = QStringLiteral("linear")) {
    lignes_cote_v(f, y1, y2, x_pied, x);
    r.texte(genre, texte, x - 1, (y1 + y2) / 2, 10, Ancre::Centre, 90);
}

// An aligned dimension of the edge from p1 to p2, its line `ecart` mm off the edge on the side
// the text stands, the text centred over it along the edge.
void cote_alignee(Feuille& f, Releve& r, QPointF p1, QPointF p2, double ecart, const QString& texte,
                  const QString& genre = QStringLiteral("linear")) {
    QPointF d = p2 - p1;
    const double n = std::hypot(d.x(), d.y());
    d /= n;
    const QPointF haut(d.y(), -d.x());  // across the edge, towards the glyphs' tops
    const QPointF a = p1 + haut * ecart, b = p2 + haut * ecart;
    f.ligne(p1.x() + haut.x(), p1.y() + haut.y(), a.x() + haut.x() * 2, a.y() + haut.y() * 2, Ligne::Fine);
    f.ligne(p2.x() + haut.x(), p2.y() + haut.y(), b.x() + haut.x() * 2, b.y() + haut.y() * 2, Ligne::Fine);
    f.ligne_cote(a.x(), a.y(), b.x(), b.y());
    const QPointF m = (a + b) / 2 + haut;
    r.texte(genre, texte, m.x(), m.y(), 10, Ancre::Centre, std::atan2(-d.y(), d.x()) * 180 / std::numbers::pi);
}

// The title block in the frame's bottom-right corner with the usual fields, each name small in
// its cell's corner and its value under it: the date, the drawing number and the scale stand
// alone, and the date parses as a dimension.
void cartouche(Feuille& f, Releve& r, const QString& titre, const QString& numero, const QString& echelle,
               const QString& date) {
    const double x0 = 167, w = 120;
    f.cadre(x0, 166, w, 34);
    f.ligne(x0, 177, x0 + w, 177, Ligne::Fine);
    f.ligne(x0, 184, x0 + w, 184, Ligne::Fine);
    f.ligne(x0, 192, x0 + w, 192, Ligne::Fine);
    f.ligne(x0 + 45, 177, x0 + 45, 200, Ligne::Fine);
    f.ligne(x0 + 85, 177, x0 + 85, 192, Ligne::Fine);
    r.texte("title_block", titre, x0 + w / 2, 174, 12, Ancre::Centre);
    const auto champ = [&](double x, double y_haut, double y_bas, const QString& nom, const QString& genre,
                           const QString& valeur) {
        r.texte("title_block", nom, x + 1, y_haut + 2.2, 5, Ancre::Gauche);
        r.texte(genre, valeur, x + 3, y_bas - 1.3, 8, Ancre::Gauche);
    };
    champ(x0, 177, 184, "Plan", "drawing_number", numero);
    champ(x0 + 45, 177, 184, "Echelle", "scale", echelle);
    champ(x0 + 85, 177, 184, "Date", "date", date);
    champ(x0, 184, 192, "Unites", "title_block", "mm");
    champ(x0 + 45, 184, 192, "Matiere", "title_block", "S235");
    champ(x0 + 85, 184, 192, "Feuille", "title_block", "1/1");
    r.texte("title_block", "Tolerances generales", x0 + 2, 197.5, 8, Ancre::Gauche);
    r.texte("general_tolerance", "ISO 2768-m", x0 + 48, 197.5, 8, Ancre::Gauche);
}

void cadre_et_cartouche(Feuille& f, Releve& r, const QString& titre, const QString& numero, const QString& echelle,
                        const QString& date) {
    f.cadre(20, 10, 267, 190);
    cartouche(f, r, titre, numero, echelle, date);
}

// A plate with a bore, two holes and a cut corner, with a dimension of each usual kind; (X, Y)
// is its top-left corner. `contour`: the dimension texts are outlines.
void plaque(Feuille& f, Releve& r, double X, double Y, bool contour = false) {
    const auto texte = [&](const QString& genre, const QString& t, double x, double y, Ancre a = Ancre::Centre,
                           double rot = 0) { r.texte(genre, t, x, y, 10, a, rot, contour); };
    f.polyligne({{X, Y}, {X + 110, Y}, {X + 120, Y + 10}, {X + 120, Y + 70}, {X, Y + 70}}, true);
    f.cercle(X + 60, Y + 35, 6);
    f.ligne(X + 51, Y + 35, X + 69, Y + 35, Ligne::Axe);
    f.ligne(X + 60, Y + 26, X + 60, Y + 44, Ligne::Axe);
    for (const double cx : {15.0, 105.0}) {
        f.cercle(X + cx, Y + 55, 3.3);
        f.ligne(X + cx - 5, Y + 55, X + cx + 5, Y + 55, Ligne::Axe);
    }
    lignes_cote_h(f, X, X + 120, Y + 9, Y - 10);
    texte("linear", "120", X + 60, Y - 11);
    lignes_cote_h(f, X, X + 60, Y + 44, Y + 84);
    texte("linear_tolerance", "60±0.1", X + 30, Y + 83);
    lignes_cote_v(f, Y, Y + 70, X, X - 10);
    texte("linear", "70", X - 11, Y + 35, Ancre::Centre, 90);
    f.ligne_repere(X + 64.2, Y + 30.8, X + 78, Y + 20, X + 82);
    texte("diameter_fit", "Ø12 H7", X + 83, Y + 21.2, Ancre::Gauche);
    f.ligne_repere(X + 107.3, Y + 57.3, X + 112, Y + 80, X + 116);
    texte("repetition", "2x Ø6.6", X + 117, Y + 81.2, Ancre::Gauche);
    f.ligne_repere(X + 115, Y + 5, X + 126, Y - 4, X + 130);
    texte("chamfer", "10x45°", X + 131, Y - 2.8, Ancre::Gauche);
    lignes_cote_v(f, Y + 35, Y + 70, X + 120, X + 140);
    f.ligne(X + 67, Y + 35, X + 121, Y + 35, Ligne::Fine);
    texte("reference", "(35)", X + 139, Y + 52.5, Ancre::Centre, 90);
}

// ---- the cases ---------------------------------------------------------------------------------

void plan_plaque(Feuille& f, Releve& r, bool contour) {
    cadre_et_cartouche(f, r, "PLATINE SUPPORT", "DRW-2210-B", "1:1", "2023-11-14");
    plaque(f, r, 45, 45, contour);
}

// One dimension whose parts are stacked: the nominal centred at (cx, y) on its baseline, then
// each deviation `ecart` mm after the nominal's end, its baseline `dy` mm lower (in the
// dimension's own frame, turned by `rotation`).
struct Partie {
    QString texte;
    double dy = 0;
    double taille = 7;
    double ecart = 0.9;
};

void empilee(Feuille& f, Releve& r, const QString& groupe, double cx, double y, const QString& nominal,
             const QList<Partie>& ecarts, double rotation = 0) {
    const qsizetype depuis = r.nombre();
    const double w = f.largeur_mm(nominal, 10);
    const double a = rotation * std::numbers::pi / 180;
    const auto sur_feuille = [&](double u, double v) {
        return QPointF(cx + u * std::cos(a) + v * std::sin(a), y - u * std::sin(a) + v * std::cos(a));
    };
    const QPointF n = sur_feuille(-w / 2, 0);
    r.texte("limits", nominal, n.x(), n.y(), 10, Ancre::Gauche, rotation);
    QStringList parties{"nominal"};
    for (const Partie& p : ecarts) {
        const QPointF q = sur_feuille(w / 2 + p.ecart, p.dy);
        r.texte("limits", p.texte, q.x(), q.y(), p.taille, Ancre::Gauche, rotation);
        parties << (parties.size() == 1 ? "upper" : "lower");
    }
    r.grouper(depuis, groupe, parties);
}

// Two limits one over the other in the nominal's size, centred at (cx, y) for the upper one.
void limites_empilees(Feuille& f, Releve& r, const QString& haute, const QString& basse, double cx, double y,
                      double rotation = 0) {
    const qsizetype depuis = r.nombre();
    const double a = rotation * std::numbers::pi / 180;
    const double ecart = 4.3;  // baseline to baseline
    r.texte("limits", haute, cx, y, 10, Ancre::Centre, rotation);
    r.texte("limits", basse, cx + ecart * std::sin(a), y + ecart * std::cos(a), 10, Ancre::Centre, rotation);
    r.grouper(depuis, haute + "/" + basse, {"upper limit", "lower limit"});
    (void)f;
}

void plan_empiles(Feuille& f, Releve& r) {
    cadre_et_cartouche(f, r, "AXE ETAGE", "DRW-2211-A", "2:1", "2024-01-09");
    // A stepped shaft.
    const double X = 45, Y = 65;
    f.polyligne({{X, Y + 10},
                 {X + 40, Y + 10},
                 {X + 40, Y},
                 {X + 100, Y},
                 {X + 100, Y + 8},
                 {X + 150, Y + 8},
                 {X + 150, Y + 42},
                 {X + 100, Y + 42},
                 {X + 100, Y + 50},
                 {X + 40, Y + 50},
                 {X + 40, Y + 40},
                 {X, Y + 40}},
                true);
    f.ligne(X - 4, Y + 25, X + 154, Y + 25, Ligne::Axe);
    // Upper deviation raised over the lower one, both smaller, centred on the nominal.
    lignes_cote_h(f, X, X + 40, Y + 9, Y - 6);
    empilee(f, r, "12.40 +0.15/-0.05", X + 17, Y - 7, "12.40", {{"+0.15", -1.9}, {"-0.05", 0.6}});
    // The lower deviation on the nominal's baseline, the upper one raised, one of them zero.
    lignes_cote_h(f, X + 40, X + 100, Y - 1, Y - 16);
    empilee(f, r, "8.20 +0.03/0", X + 67, Y - 17, "8.20", {{"0.00", 0}, {"+0.03", -3.4}});
    // Signs apart from their figures.
    lignes_cote_h(f, X + 100, X + 150, Y + 7, Y - 6);
    empilee(f, r, "30.00 +0.10/-0.05", X + 122, Y - 7, "30.00", {{"+ 0.10", -3.4}, {"- 0.05", 0}});
    // Limits one over the other, under the shaft.
    lignes_cote_h(f, X, X + 150, Y + 41, Y + 62);
    limites_empilees(f, r, "150.20", "149.80", X + 75, Y + 58.5);
    // A diameter with a zero deviation.
    lignes_cote_h(f, X + 40, X + 100, Y + 51, Y + 72);
    empilee(f, r, "Ø50 +0.021/0", X + 67, Y + 71, "Ø50", {{"+0.021", -3.4}, {"0", 0}});
    // Vertical: the step's diameter, its deviations turned with it.
    lignes_cote_v(f, Y + 8, Y + 42, X + 150, X + 165);
    empilee(f, r, "34 +0.1/-0.2", X + 164, Y + 27, "34", {{"+0.1", -1.9}, {"-0.2", 0.6}}, 90);
    lignes_cote_v(f, Y + 10, Y + 40, X, X - 12);
    limites_empilees(f, r, "30.05", "29.95", X - 17.3, Y + 25, 90);

    // A hub beside the shaft: deviations in the nominal's own size, stacked round its centre
    // line, and two plain dimensions.
    const double H = 225, V = 60;
    f.cadre(H, V, 40, 40);
    f.cercle(H + 20, V + 20, 8);
    lignes_cote_h(f, H, H + 40, V - 1, V - 8);
    empilee(f, r, "40 +0.3/-0.2", H + 16, V - 14, "40", {{"+0.3", -2.5, 10, 1.2}, {"-0.2", 2.5, 10, 1.2}});
    cote_v(f, r, V, V + 40, H + 40, H + 50, "40");
    f.ligne_repere(H + 25.7, V + 25.7, H + 32, V + 50, H + 36);
    r.texte("linear_tolerance", "Ø16±0.05", H + 37, V + 51.2, 10, Ancre::Gauche);
}

void plan_obliques(Feuille& f, Releve& r) {
    cadre_et_cartouche(f, r, "GOUSSET", "DRW-2212-C", "1:1", "2024-02-19");
    const auto vers = [](QPointF p, double angle_deg, double longueur) {
        const double a = angle_deg * std::numbers::pi / 180;
        return p + QPointF(longueur * std::cos(a), -longueur * std::sin(a));
    };
    // A gusset whose edge rises at 30 degrees, and a wedge whose edge rises at 60.
    const QPointF a(45, 150), b = vers(a, 30, 90);
    f.polyligne({a, b, QPointF(b.x(), a.y())}, true);
    cote_alignee(f, r, a, b, 8, "25.4 ±0.1", "linear_tolerance");
    cote_h(f, r, a.x(), b.x(), a.y(), 162, "78");
    const QPointF c(150, 150), d = vers(c, 60, 45);
    f.polyligne({c, d, QPointF(d.x(), c.y())}, true);
    cote_alignee(f, r, c, d, 8, "12.5");
    // A bore dimensioned along a diameter at 45 degrees.
    const QPointF centre(230, 80);
    f.cercle(centre.x(), centre.y(), 10);
    const QPointF p = vers(centre, 225, 10), q = vers(centre, 45, 10), fin = vers(centre, 45, 28);
    f.ligne(p.x(), p.y(), fin.x(), fin.y(), Ligne::Fine);
    f.fleche(p.x(), p.y(), p.x() - q.x(), p.y() - q.y());
    f.fleche(q.x(), q.y(), q.x() - p.x(), q.y() - p.y());
    const QPointF t = vers(centre, 45, 20) + QPointF(-0.8, -0.8);
    r.texte("diameter", "Ø10", t.x(), t.y(), 10, Ancre::Centre, 45);
    // Edges falling at 30 and 60 degrees, read downwards to the right.
    const QPointF e(45, 40), g = vers(e, -30, 60);
    f.polyligne({e, g, QPointF(g.x(), e.y())}, true);
    cote_alignee(f, r, e, g, -7, "18");
    const QPointF h(150, 30), k = vers(h, -60, 45);
    f.polyligne({h, k, QPointF(h.x(), k.y())}, true);
    cote_alignee(f, r, h, k, -7, "7.5");
    // Plain dimensions beside them.
    cote_v(f, r, 110, 150, 45, 33, "40");
}

// Grid markers between the frame and an outer border: letters across, figures down, each in
// the middle of its field, the fields parted by short strokes.
void reperes_de_grille(Feuille& f, Releve& r, double x0, double y0, double x1, double y1, double gx0, double gy0,
                       double gx1, double gy1) {
    const QString lettres = QStringLiteral("ABCDEFGH");
    const int n_lettres = int(lettres.size()), n_chiffres = 6;
    const double pas_x = (gx1 - gx0) / n_lettres, pas_y = (gy1 - gy0) / n_chiffres;
    for (int i = 0; i < n_lettres; ++i) {
        const double cx = gx0 + (i + 0.5) * pas_x;
        r.texte("grid_marker", lettres.mid(i, 1), cx, (y0 + gy0) / 2 + 1.2, 9);
        r.texte("grid_marker", lettres.mid(i, 1), cx, (gy1 + y1) / 2 + 1.2, 9);
        if (i > 0) {
            f.ligne(gx0 + i * pas_x, y0, gx0 + i * pas_x, gy0, Ligne::Fine);
            f.ligne(gx0 + i * pas_x, gy1, gx0 + i * pas_x, y1, Ligne::Fine);
        }
    }
    for (int i = 0; i < n_chiffres; ++i) {
        const double cy = gy0 + (i + 0.5) * pas_y;
        r.texte("grid_marker", QString::number(i + 1), (x0 + gx0) / 2, cy + 1.2, 9);
        r.texte("grid_marker", QString::number(i + 1), (gx1 + x1) / 2, cy + 1.2, 9);
        if (i > 0) {
            f.ligne(x0, gy0 + i * pas_y, gx0, gy0 + i * pas_y, Ligne::Fine);
            f.ligne(gx1, gy0 + i * pas_y, x1, gy0 + i * pas_y, Ligne::Fine);
        }
    }
}

void plan_double_cadre(Feuille& f, Releve& r) {
    f.cadre(10, 5, 282, 200, Ligne::Fine);
    cadre_et_cartouche(f, r, "PLATINE SUPPORT", "DRW-2213-A", "1:1", "2024-03-04");
    reperes_de_grille(f, r, 10, 5, 292, 205, 20, 10, 287, 200);
    plaque(f, r, 45, 40);
    // Dimensions close to the frame's inner line.
    f.ligne_repere(215, 30, 228, 16, 232);
    r.texte("radius", "R3", 233, 17.2, 10, Ancre::Gauche);
    f.cadre(205, 28, 20, 12);
    cote_v(f, r, 28, 40, 205, 197, "12");
}

void plan_sans_cadre(Feuille& f, Releve& r) {
    // The plate up against the top-left corner: its dimensions lie within a few millimetres of
    // the sheet's edges, where a scanner or a plotter leaves them.
    plaque(f, r, 15, 15);
    // A block near the bottom-right corner.
    const double X = 250, Y = 160;
    f.cadre(X, Y, 30, 30);
    f.cercle(X + 15, Y + 15, 4);
    cote_v(f, r, Y, Y + 30, X + 30, X + 38, "30");
    lignes_cote_h(f, X, X + 30, Y + 31, Y + 37);
    r.texte("linear", "30", X + 15, Y + 36, 10);
    f.ligne_repere(X + 12.2, Y + 17.8, X + 2, Y + 44, X - 2);
    r.texte("diameter", "Ø8", X - 3, Y + 45.2, 10, Ancre::Droite);
    r.texte("note", "Casser les angles vifs", 110, 150, 9, Ancre::Gauche);
}

void plan_non_cotes(Feuille& f, Releve& r) {
    cadre_et_cartouche(f, r, "ENSEMBLE GUIDE", "DRW-2210-B", "1:2", "2023-11-14");
    // Zone markers in the margin outside the frame: figures across, letters down.
    for (int i = 0; i < 8; ++i) {
        const double cx = 20 + (i + 0.5) * 267.0 / 8;
        r.texte("grid_marker", QString::number(i + 1), cx, 8.2, 9);
        r.texte("grid_marker", QString::number(i + 1), cx, 206.8, 9);
    }
    const QString lettres = QStringLiteral("ABCDEF");
    for (int i = 0; i < 6; ++i) {
        const double cy = 10 + (i + 0.5) * 190.0 / 6;
        r.texte("grid_marker", lettres.mid(i, 1), 15, cy + 1.2, 9);
        r.texte("grid_marker", lettres.mid(i, 1), 292, cy + 1.2, 9);
    }
    // The drawing number repeated in the top-left corner, in its box.
    f.cadre(20, 10, 40, 9, Ligne::Fine);
    r.texte("drawing_number", "DRW-2210-B", 40, 16.3, 10);
    // The revision table in the top-right corner.
    const double tx = 197, ty = 10;
    f.cadre(tx, ty, 90, 21, Ligne::Fine);
    for (int i = 1; i < 3; ++i) f.ligne(tx, ty + 7 * i, tx + 90, ty + 7 * i, Ligne::Fine);
    f.ligne(tx + 12, ty, tx + 12, ty + 21, Ligne::Fine);
    f.ligne(tx + 38, ty, tx + 38, ty + 21, Ligne::Fine);
    r.texte("revision", "REV", tx + 6, ty + 5.2, 8);
    r.texte("revision", "DATE", tx + 25, ty + 5.2, 8);
    r.texte("revision", "DESCRIPTION", tx + 40, ty + 5.2, 8, Ancre::Gauche);
    r.texte("revision", "A", tx + 6, ty + 12.2, 8);
    r.texte("date", "2023-11-14", tx + 25, ty + 12.2, 8);
    r.texte("revision", "Premiere edition", tx + 40, ty + 12.2, 8, Ancre::Gauche);
    r.texte("revision", "B", tx + 6, ty + 19.2, 8);
    r.texte("date", "2024-02-03", tx + 25, ty + 19.2, 8);
    r.texte("revision", "Cote 45 modifiee", tx + 40, ty + 19.2, 8, Ancre::Gauche);
    // The parts list over the title block, its item numbers and quantities.
    const double px = 167, py = 138;
    f.cadre(px, py, 120, 28, Ligne::Forte);
    for (int i = 1; i < 4; ++i) f.ligne(px, py + 7 * i, px + 120, py + 7 * i, Ligne::Fine);
    f.ligne(px + 12, py, px + 12, py + 28, Ligne::Fine);
    f.ligne(px + 100, py, px + 100, py + 28, Ligne::Fine);
    r.texte("parts_list", "REP", px + 6, py + 5.2, 8);
    r.texte("parts_list", "DESIGNATION", px + 14, py + 5.2, 8, Ancre::Gauche);
    r.texte("parts_list", "QTE", px + 110, py + 5.2, 8);
    const QStringList noms{"PLATINE", "AXE GUIDE", "VIS CHC M6x20"};
    const QStringList quantites{"1", "1", "4"};
    for (int i = 0; i < 3; ++i) {
        r.texte("parts_list", QString::number(i + 1), px + 6, py + 12.2 + 7 * i, 8);
        r.texte("parts_list", noms[i], px + 14, py + 12.2 + 7 * i, 8, Ancre::Gauche);
        r.texte("parts_list", quantites[i], px + 110, py + 12.2 + 7 * i, 8);
    }

    // The assembly: a plate, a shaft through it, screws; its items in balloons.
    const double X = 45, Y = 60;
    f.cadre(X, Y, 90, 40);
    f.cadre(X + 35, Y - 25, 20, 90);
    f.ligne(X + 45, Y - 30, X + 45, Y + 70, Ligne::Axe);
    for (const double vx : {10.0, 80.0}) f.cadre(X + vx - 3, Y - 6, 6, 6);
    const auto bulle = [&](int numero, QPointF centre, QPointF pointe) {
        f.cercle(centre.x(), centre.y(), 4.5, Ligne::Fine);
        QPointF d = pointe - centre;
        d /= std::hypot(d.x(), d.y());
        f.ligne(centre.x() + d.x() * 4.5, centre.y() + d.y() * 4.5, pointe.x(), pointe.y(), Ligne::Fine);
        f.painter().setPen(Qt::NoPen);
        f.painter().setBrush(Qt::black);
        f.painter().drawEllipse(f.dev(pointe.x(), pointe.y()), 0.5 * 1200 / 25.4, 0.5 * 1200 / 25.4);
        r.texte("item_balloon", QString::number(numero), centre.x(), centre.y() + 1.75, 10);
    };
    bulle(1, QPointF(X + 20, Y + 60), QPointF(X + 15, Y + 35));
    bulle(2, QPointF(X + 68, Y - 38), QPointF(X + 52, Y - 20));
    bulle(3, QPointF(X + 100, Y - 15), QPointF(X + 82, Y - 5));
    cote_h(f, r, X, X + 90, Y + 41, Y + 52, "90");
    cote_v(f, r, Y, Y + 40, X, X - 10, "40");
    f.ligne_repere(X + 55, Y + 50, X + 70, Y + 75, X + 74);
    r.texte("diameter_fit", "Ø20 h6", X + 75, Y + 76.2, 10, Ancre::Gauche);

    // A detail view of the plate at another scale, with its label.
    const double D = 60, E = 147;
    f.polyligne({{D, E}, {D + 50, E}, {D + 50, E + 25}, {D + 10, E + 25}, {D, E + 15}}, true);
    r.texte("view_label", "VUE A", D + 25, E + 36, 10);
    r.texte("scale", "(1:2)", D + 25, E + 41.5, 10);
    cote_h(f, r, D, D + 50, E - 1, E - 8, "45");
    f.ligne_repere(D + 4, E + 20.5, D - 8, E + 30, D - 12);
    r.texte("chamfer", "C10", D - 13, E + 31.2, 10, Ancre::Droite);
    f.ligne_repere(D + 50, E + 12, D + 62, E + 6, D + 66);
    r.texte("radius", "R2", D + 67, E + 7.2, 10, Ancre::Gauche);
}

// A flanged bushing in full section beside its end view, dimensioned as scanned drawings are:
// the section's hatching behind some texts and kept clear round another, centre lines and
// extension lines running through texts, texts standing on or cut by their dimension lines.
// Each crossed text says by what ("crossed_by").
void plan_coupe(Feuille& f, Releve& r) {
    cadre_et_cartouche(f, r, "DOUILLE A COLLERETTE", "DRW-2215-A", "1:1", "2024-04-08");
    const double axe = 95;
    // The section: a flange Ø90 from x 40 to 60, the body Ø56 to x 150, a bore Ø28 and a
    // radial hole Ø8 at x 110 through the upper wall. Three pieces of material.
    const QList<QPointF> haut_gauche{{40, 50}, {60, 50}, {60, 67}, {106, 67}, {106, 81}, {40, 81}};
    const QList<QPointF> haut_droit{{114, 67}, {150, 67}, {150, 81}, {114, 81}};
    const QList<QPointF> bas{{40, 109}, {150, 109}, {150, 123}, {60, 123}, {60, 140}, {40, 140}};
    f.hachures(haut_gauche, 2.5);
    f.hachures(haut_droit, 2.5);
    for (const QList<QPointF>* p : {&haut_gauche, &haut_droit, &bas}) f.polyligne(*p, true);
    f.ligne(24, axe, 158, axe, Ligne::Axe);
    f.ligne(110, 62, 110, 24, Ligne::Axe);

    // The flange's diameter, the axis running through its text.
    lignes_cote_v(f, 50, 140, 40, 32);
    r.texte("diameter", "Ø90", 31, axe, 10, Ancre::Centre, 90);
    r.traverse_par({"centre_line"});
    // The body's length, the hole's centre line and extension lines through its text.
    f.ligne(60, 49, 60, 30, Ligne::Fine);
    f.ligne(150, 66, 150, 30, Ligne::Fine);
    f.ligne_cote(60, 32, 150, 32);
    r.texte("linear_tolerance", "90 ±0.2", 105, 31, 10);
    r.traverse_par({"extension_line", "centre_line"});
    f.ligne(106, 66, 106, 16, Ligne::Fine);
    f.ligne(114, 66, 114, 16, Ligne::Fine);
    f.ligne_cote(106, 18, 114, 18);
    r.texte("diameter", "Ø8", 110, 17, 10);
    // The flange's thickness standing on its dimension line, then a plain one in the chain.
    lignes_cote_h(f, 40, 60, 50, 42);
    r.texte("linear", "20", 50, 42, 10);
    r.traverse_par({"dimension_line"});
    f.ligne_cote(60, 42, 110, 42);
    r.texte("linear", "50", 85, 41, 10);
    // The overall length, its line unbroken through the middle of its figures.
    f.ligne(40, 141, 40, 152, Ligne::Fine);
    f.ligne(150, 124, 150, 152, Ligne::Fine);
    f.ligne_cote(40, 150, 150, 150);
    r.texte("linear", "110", 95, 151.3, 10);
    r.traverse_par({"dimension_line"});
    // Diameters inside the section: the body's over the hatched wall, the bore's on the axis.
    f.ligne_cote(140, 67, 140, 123);
    r.texte("diameter_fit", "Ø56 h6", 139, 74.5, 10, Ancre::Centre, 90);
    r.traverse_par({"hatching"});
    f.ligne_cote(125, 81, 125, 109);
    r.texte("diameter_fit", "Ø28 H7", 124, axe, 10, Ancre::Centre, 90);
    r.traverse_par({"centre_line"});
    // The lower wall's thickness written level over its hatching.
    f.ligne_cote(100, 109, 100, 123);
    r.texte("linear", "14", 101.5, 117.3, 10, Ancre::Gauche);
    r.traverse_par({"hatching"});
    // The lower flange's height within its hatching, kept clear round the text.
    f.ligne_cote(52, 109, 52, 140);
    r.texte("linear_tolerance", "31 ±0.05", 51, 124.5, 10, Ancre::Centre, 90);
    f.hachures(bas, 2.5, 45, {r.derniere_boite_mm().adjusted(-0.8, -0.8, 0.8, 0.8)});
    r.texte("view_label", "COUPE A-A", 95, 162, 10);

    // The end view: the flange, the body, the bore, four holes on their pitch circle.
    const double cx = 222;
    f.cercle(cx, axe, 45);
    f.cercle(cx, axe, 28);
    f.cercle(cx, axe, 14);
    f.cercle(cx, axe, 36.5, Ligne::Axe);
    for (const double a : {45.0, 135.0, 225.0, 315.0}) {
        const double t = a * std::numbers::pi / 180;
        f.cercle(cx + 36.5 * std::cos(t), axe - 36.5 * std::sin(t), 3.3);
    }
    f.ligne(cx - 50, axe, cx + 50, axe, Ligne::Axe);
    f.ligne(cx, axe - 50, cx, axe + 50, Ligne::Axe);
    // The cutting plane's ends and their letters.
    f.ligne(cx - 54, axe, cx - 50, axe);
    f.ligne(cx + 50, axe, cx + 54, axe);
    r.texte("view_label", "A", cx - 52, axe - 3, 10);
    r.texte("view_label", "A", cx + 52, axe - 3, 10);
    // The pitch circle's diameter on the horizontal centre line, the vertical one through it.
    f.ligne_cote(cx - 36.5, axe, cx + 36.5, axe);
    r.texte("diameter", "Ø73", cx, axe - 1, 10);
    r.traverse_par({"centre_line"});
    const double d = 36.5 * std::cos(std::numbers::pi / 4);
    f.ligne_repere(cx + d + 2.3, axe - d - 2.3, cx + 36, axe - 40, cx + 40);
    r.texte("repetition", "4x Ø6.6", cx + 41, axe - 38.8, 10, Ancre::Gauche);
}

// ---- the invisible text layer of a scan --------------------------------------------------------

QByteArray winansi(const QString& texte) {
    QByteArray out;
    for (const QChar c : texte) {
        const ushort u = c.unicode();
        const char o = u < 256 ? char(u) : '?';
        if (o == '(' || o == ')' || o == '\\') out += '\\';
        out += o;
    }
    return out;
}

// A one-page PDF written by hand: `jpeg` over the whole page, then, in text render mode 3
// (neither filled nor stroked), each text of `couche` at its box, as OCR programs lay out what
// they read. QPdfWriter writes no invisible text.
void pdf_scan_avec_couche(const QString& path, const QSizeF& page_pt, const QByteArray& jpeg, QSize image,
                          const QJsonArray& couche) {
    QByteArray contenu = "q " + QByteArray::number(page_pt.width(), 'f', 3) + " 0 0 " +
                         QByteArray::number(page_pt.height(), 'f', 3) + " 0 0 cm /Im0 Do Q\nBT 3 Tr\n";
    for (const QJsonValue v : couche) {
        const QJsonArray b = v["box_pt"].toArray();
        const double taille = v["font_pt"].toDouble();
        const double base = b[1].toDouble() + b[3].toDouble() * 0.8;  // baseline, from the page's top
        contenu += "/F1 " + QByteArray::number(taille, 'f', 2) + " Tf 1 0 0 1 " +
                   QByteArray::number(b[0].toDouble(), 'f', 3) + " " +
                   QByteArray::number(page_pt.height() - base, 'f', 3) + " Tm (" + winansi(v["text"].toString()) +
                   ") Tj\n";
    }
    contenu += "ET\n";
    const QByteArray page = "/MediaBox [0 0 " + QByteArray::number(page_pt.width(), 'f', 3) + " " +
                            QByteArray::number(page_pt.height(), 'f', 3) +
                            "] /Resources << /Font << /F1 5 0 R >> /XObject << /Im0 6 0 R >> >>";
    const QByteArray police = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    const QByteArray scan = "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width()) +
                            " /Height " + QByteArray::number(image.height()) +
                            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                            QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
    const QByteArray pdf = dessin::pdf_d_une_page(page, contenu, {police, scan});
    dessin::ecrire(path, pdf);
}

// ---- writing the cases ---------------------------------------------------------------------------

struct Cas {
    QString nom;
    QString description;
    bool texte_vectoriel = true;
};

// NAME.json beside NAME.pdf and NAME.png.
void ecrire_releve(const QDir& dir, const QString& nom, QJsonObject releve, QSize png) {
    const QString pdf = dir.filePath(nom + ".pdf");
    const QSizeF pt = core::pdf_loader::page_size_points(pdf, 0);
    releve["pdf"] = nom + ".pdf";
    releve["png"] = nom + ".png";
    releve["dpi"] = core::pdf_loader::PDF_RENDER_DPI;
    releve["page_size_pt"] = QJsonArray{pt.width(), pt.height()};
    releve["page_size_px"] = QJsonArray{png.width(), png.height()};
    dessin::ecrire(dir.filePath(nom + ".json"), QJsonDocument(releve).toJson(QJsonDocument::Indented));
}

// A vector drawing: the PDF, its work render and its texts.
void cas_vectoriel(const QDir& dir, const QString& nom, const QString& titre,
                   const std::function<void(Feuille&, Releve&)>& dessiner) {
    const QString pdf = dir.filePath(nom + ".pdf");
    const Dessin d = feuille_pdf(pdf, titre, dessiner);
    const QImage png = dessin::ecrire_rendu_png(pdf, dir.filePath(nom + ".png"));
    ecrire_releve(dir, nom, QJsonObject{{"texts", d.textes}, {"gdt_frames", d.cadres}}, png.size());
}

void cas_couche_ocr(const QDir& dir, const QTemporaryDir& tmp) {
    const QString source = tmp.filePath("plaque.pdf");
    const Dessin d = feuille_pdf(source, "PLATINE SUPPORT", [](Feuille& f, Releve& r) { plan_plaque(f, r, false); });
    const cv::Mat rendu = core::pdf_loader::load_source_array(source, 0);
    const QImage image = QImage(rendu.data, rendu.cols, rendu.rows, int(rendu.step), QImage::Format_RGB888).copy();
    // What an OCR program put in the layer: the title block's fields and a few dimensions it
    // read (one of them wrong), not the turned texts nor the rest.
    QJsonArray couche;
    for (const QJsonValue v : d.textes) {
        const QString kind = v["kind"].toString();
        const QString texte = v["text"].toString();
        const bool lu = kind == "title_block" || kind == "drawing_number" || kind == "date" || kind == "scale" ||
                        texte == "120" || texte == "Ø12 H7" || texte == "60±0.1";
        if (!lu || v["rotation"].toDouble() != 0) continue;
        QJsonObject o = v.toObject();
        o["kind"] = "invisible_text";
        o["text"] = texte == "60±0.1" ? QStringLiteral("60+0.1") : texte;
        couche.append(o);
    }
    const QString pdf = dir.filePath("drawing_ocr_layer.pdf");
    pdf_scan_avec_couche(pdf, core::pdf_loader::page_size_points(source, 0), dessin::en_jpeg(image, 85), image.size(),
                         couche);
    const QImage png = dessin::ecrire_rendu_png(pdf, dir.filePath("drawing_ocr_layer.png"));
    QJsonArray textes = d.textes;
    for (const QJsonValue v : couche) textes.append(v);
    ecrire_releve(dir, "drawing_ocr_layer", QJsonObject{{"texts", textes}, {"gdt_frames", d.cadres}}, png.size());
}

void cas_scan_incline(const QDir& dir, const QTemporaryDir& tmp) {
    constexpr double ANGLE_DEG = 2.0;
    const QString source = tmp.filePath("incline.pdf");
    const Dessin d = feuille_pdf(source, "PLATINE SUPPORT", [](Feuille& f, Releve& r) {
        cadre_et_cartouche(f, r, "PLATINE SUPPORT", "DRW-2214-A", "1:1", "2024-03-11");
        plaque(f, r, 45, 45);
    });
    const cv::Mat rendu = core::pdf_loader::load_source_array(source, 0);
    const QImage image = QImage(rendu.data, rendu.cols, rendu.rows, int(rendu.step), QImage::Format_RGB888).copy();
    cv::Mat rotation;
    dessin::Numerisation n;
    n.angle_deg = ANGLE_DEG;
    QImage scan = dessin::scanner(image, n, rotation);
    const int dpm = int(std::lround(core::pdf_loader::PDF_RENDER_DPI / 0.0254));
    scan.setDotsPerMeterX(dpm);
    scan.setDotsPerMeterY(dpm);
    const QString png_path = dir.filePath("drawing_skewed_scan.png");
    if (!scan.save(png_path, "PNG")) throw std::runtime_error(("ecriture impossible: " + png_path).toStdString());
    dessin::pdf_d_image(dir.filePath("drawing_skewed_scan.pdf"), scan, QPageSize::A4, QPageLayout::Landscape);
    ecrire_releve(
        dir, "drawing_skewed_scan",
        QJsonObject{{"texts", dessin::tourner_boites(d.textes, rotation, 1.0, core::pdf_loader::PDF_RENDER_DPI)},
                    {"skew_deg", ANGLE_DEG}},
        scan.size());
}

int generer(const QString& dossier) {
    if (!QDir().mkpath(dossier)) throw std::runtime_error(("dossier impossible a creer: " + dossier).toStdString());
    const QDir dir(dossier);
    if (QFontInfo(QFont(dessin::FAMILLE)).family() != dessin::FAMILLE)
        throw std::runtime_error("police DejaVu Sans introuvable (paquet fonts-dejavu-core)");
    if (QFontInfo(QFont(dessin::FAMILLE_ISO)).family() != dessin::FAMILLE_ISO)
        throw std::runtime_error("police osifont introuvable (paquet fonts-osifont)");
    const QTemporaryDir tmp;
    if (!tmp.isValid()) throw std::runtime_error("dossier temporaire impossible a creer");

    cas_couche_ocr(dir, tmp);
    cas_vectoriel(dir, "drawing_outlined", "PLATINE SUPPORT", [](Feuille& f, Releve& r) { plan_plaque(f, r, true); });
    cas_vectoriel(dir, "drawing_stacked", "AXE ETAGE", plan_empiles);
    cas_vectoriel(dir, "drawing_oblique", "GOUSSET", plan_obliques);
    cas_vectoriel(dir, "drawing_double_border", "PLATINE SUPPORT", plan_double_cadre);
    cas_scan_incline(dir, tmp);
    cas_vectoriel(dir, "drawing_frameless", "PLATINE", plan_sans_cadre);
    cas_vectoriel(dir, "drawing_not_dimensions", "ENSEMBLE GUIDE", plan_non_cotes);
    cas_vectoriel(dir, "drawing_iso_lettering", "PLATINE SUPPORT", [](Feuille& f, Releve& r) {
        f.police(dessin::FAMILLE_ISO);
        plan_plaque(f, r, false);
    });
    cas_vectoriel(dir, "drawing_section", "DOUILLE A COLLERETTE", plan_coupe);
    cas_vectoriel(dir, "drawing_section_iso", "DOUILLE A COLLERETTE", [](Feuille& f, Releve& r) {
        f.police(dessin::FAMILLE_ISO);
        plan_coupe(f, r);
    });

    const QList<Cas> cas{
        {"drawing_ocr_layer", "scan in a PDF, with an invisible OCR text layer over part of its text", false},
        {"drawing_outlined", "CAD export with dimensions as outlines, the title block as text", false},
        {"drawing_stacked", "stacked deviations in every layout, stacked limits", true},
        {"drawing_oblique", "aligned dimensions at 30, 45, 60, -30 and -60 degrees", true},
        {"drawing_double_border", "double border with grid markers between its lines", true},
        {"drawing_skewed_scan", "grey scan turned by 2 degrees, with noise and JPEG artefacts", false},
        {"drawing_frameless", "no frame nor title block, dimensions close to the sheet's edges", true},
        {"drawing_not_dimensions", "grid markers, item balloons, parts list, revisions, drawing number, scale", true},
        {"drawing_iso_lettering", "the plate of drawing_outlined as text in ISO 3098 lettering (osifont)", true},
        {"drawing_section", "section with 45 degree hatching behind dimensions, lines through their texts", true},
        {"drawing_section_iso", "drawing_section in ISO 3098 lettering (osifont)", true}};
    QJsonArray liste;
    for (const Cas& c : cas)
        liste.append(QJsonObject{{"name", c.nom},
                                 {"pdf", c.nom + ".pdf"},
                                 {"png", c.nom + ".png"},
                                 {"json", c.nom + ".json"},
                                 {"text_dimensions", c.texte_vectoriel},
                                 {"description", c.description}});
    dessin::ecrire(dir.filePath("drawings.json"),
                   QJsonDocument(QJsonObject{{"cases", liste}}).toJson(QJsonDocument::Indented));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return dessin::lancer(argc, argv, "make_case_drawings", generer);
}
