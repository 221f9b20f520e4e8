// make_sample_drawing OUTDIR: writes the drawings the tests and the demo run on.
//   sample_drawing.pdf   an A4 landscape vector drawing: frame, title block, three views of a
//                        part and a dimension of every kind the readers handle, as real text
//   sample_drawing.png   the same page at the work resolution (the loader's own render)
//   sample_drawing.json  every text drawn, with its kind, rotation and box in points and pixels
//   multi_page.pdf       three pages of different sizes (A4 portrait, A3 landscape, A5 portrait)
//   raster_only.pdf      a page that only embeds an image of the drawing: no text of its own
//
// sample_drawing.json: "pdf", "png", "dpi" (of the PNG), "page_size_pt", "page_size_px", and
// "texts", one entry per text drawn: "text", "kind" (linear, linear_tolerance, limits,
// diameter_fit, radius, angle, chamfer, reference, repetition, gdt, note, title_block,
// general_tolerance), "rotation" (degrees counter-clockwise), "font_pt", "box_pt" and "box_px"
// ([x, y, w, h] from the page's top-left corner, in points and in PNG pixels); the texts that
// make up one dimension (stacked deviations, the cells of a tolerance frame, the lines of the
// note block) also carry "group" (the whole dimension) and "part". "gdt_frames" gives the
// outer box of each tolerance frame.
#include "core/drawing/pdf_loader.h"
#include "feuille.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainterPath>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

using dessin::Ancre;
using dessin::ecrire;
using dessin::FAMILLE;
using dessin::Feuille;
using dessin::fin_pdf;
using dessin::Ligne;
using dessin::mise_en_page;
using dessin::Releve;

// Frame (20 mm binding margin on the left, 10 mm elsewhere) and title block of the A4 sheet.
void cadre_et_cartouche(Feuille& f, Releve& r) {
    f.cadre(20, 10, 267, 190);
    const double x0 = 167, y0 = 166, w = 120;
    f.cadre(x0, y0, w, 34);
    f.ligne(x0, 177, x0 + w, 177, Ligne::Fine);
    f.ligne(x0, 184, x0 + w, 184, Ligne::Fine);
    f.ligne(x0, 192, x0 + w, 192, Ligne::Fine);
    f.ligne(x0 + 45, 177, x0 + 45, 192, Ligne::Fine);
    f.ligne(x0 + 85, 177, x0 + 85, 184, Ligne::Fine);
    f.ligne(x0 + 45, 192, x0 + 45, 200, Ligne::Fine);
    r.texte("title_block", "SUPPORT DE PALIER", x0 + w / 2, 174, 12, Ancre::Centre);
    r.texte("title_block", "Plan VIR-0001", x0 + 2, 182, 8, Ancre::Gauche);
    r.texte("title_block", "Echelle 1:1", x0 + 47, 182, 8, Ancre::Gauche);
    r.texte("title_block", "Format A4", x0 + 87, 182, 8, Ancre::Gauche);
    r.texte("title_block", "Unites: mm", x0 + 2, 189.5, 8, Ancre::Gauche);
    r.texte("title_block", "Matiere: EN AW-6061", x0 + 47, 189.5, 8, Ancre::Gauche);
    r.texte("title_block", "Tolerances generales", x0 + 2, 197.5, 8, Ancre::Gauche);
    r.texte("general_tolerance", "ISO 2768-m", x0 + 47, 197.5, 9, Ancre::Gauche);
}

// Front view: a block 60 x 30 with a 45 degree bevel 12 mm deep on its top right edge and a
// 1 mm chamfer on its top left edge; the bore and the holes are hidden.
void vue_de_face(Feuille& f, Releve& r) {
    const double X = 40, Y = 75;  // bottom-left corner of the part
    f.polyligne({{X, Y}, {X + 60, Y}, {X + 60, Y - 18}, {X + 48, Y - 30}, {X + 1, Y - 30}, {X, Y - 29}}, true);
    f.ligne(X + 19, Y, X + 19, Y - 30, Ligne::Cachee);
    f.ligne(X + 31, Y, X + 31, Y - 30, Ligne::Cachee);
    f.ligne(X + 25, Y + 3, X + 25, Y - 33, Ligne::Axe);
    f.ligne(X + 3.7, Y, X + 3.7, Y - 30, Ligne::Cachee);
    f.ligne(X + 10.3, Y, X + 10.3, Y - 30, Ligne::Cachee);
    f.ligne(X + 49.7, Y, X + 49.7, Y - 28.3, Ligne::Cachee);
    f.ligne(X + 56.3, Y, X + 56.3, Y - 21.7, Ligne::Cachee);

    // 60 overall, over the view.
    f.ligne(X, Y - 31, X, Y - 42, Ligne::Fine);
    f.ligne(X + 60, Y - 19, X + 60, Y - 42, Ligne::Fine);
    f.ligne_cote(X, Y - 40, X + 60, Y - 40);
    r.texte("linear", "60", X + 30, Y - 41, 10);
    // (12): the bevel's run, a reference dimension.
    f.ligne(X + 48, Y - 31, X + 48, Y - 36, Ligne::Fine);
    f.ligne_cote(X + 48, Y - 34, X + 60, Y - 34);
    r.texte("reference", "(12)", X + 54, Y - 35, 10);
    // 30 overall height, on the left: the text reads from the right-hand side (rotated 90).
    f.ligne(X - 1, Y, X - 11, Y, Ligne::Fine);
    f.ligne(X - 1, Y - 30, X - 11, Y - 30, Ligne::Fine);
    f.ligne_cote(X - 9, Y, X - 9, Y - 30);
    r.texte("linear", "30", X - 10, Y - 15, 10, Ancre::Centre, 90);
    // 45 degree angle between the top face and the bevel.
    f.ligne(X + 49, Y - 30, X + 68, Y - 30, Ligne::Fine);
    f.arc(X + 48, Y - 30, 16, -45, 45, Ligne::Fine);
    f.fleche(X + 64, Y - 30, 0, -1);
    f.fleche(X + 48 + 16 / std::numbers::sqrt2, Y - 30 + 16 / std::numbers::sqrt2, -1, 1);
    r.texte("angle", "45°", X + 68, Y - 21, 10, Ancre::Gauche);
    // 1x45 degree chamfer, by a leader.
    f.ligne_repere(X + 0.4, Y - 29.6, X - 4, Y - 43, X - 12);
    r.texte("chamfer", "1x45°", X - 4, Y - 44, 10, Ancre::Droite);
}

// The outline of a w x h plate whose corners are rounded to `rayon`.
void trait_contour_arrondi(Feuille& f, double x, double y, double w, double h, double rayon) {
    f.trait(Ligne::Forte);
    QPainterPath path;
    const QPointF a = f.dev(x, y), b = f.dev(x + w, y + h);
    const double r = f.dev(rayon, 0).x();
    path.addRoundedRect(QRectF(a, b), r, r);
    f.painter().drawPath(path);
}

// Top view, under the front view: the 60 x 40 plate with R5 corners, the bore and four holes.
void vue_de_dessus(Feuille& f, Releve& r) {
    const double X = 40, Y = 95;  // top-left corner of the plate's envelope
    trait_contour_arrondi(f, X, Y, 60, 40, 5);
    f.ligne(X + 1, Y, X + 1, Y + 40, Ligne::Forte);
    f.ligne(X + 48, Y, X + 48, Y + 40, Ligne::Forte);
    const double bx = X + 25, by = Y + 20;
    f.cercle(bx, by, 6);
    f.ligne(bx - 9, by, bx + 9, by, Ligne::Axe);
    f.ligne(bx, by - 9, bx, by + 32, Ligne::Axe);
    for (const QPointF& c : {QPointF(7, 7), QPointF(53, 7), QPointF(7, 33), QPointF(53, 33)}) {
        f.cercle(X + c.x(), Y + c.y(), 3.3);
        f.ligne(X + c.x() - 5, Y + c.y(), X + c.x() + 5, Y + c.y(), Ligne::Axe);
        f.ligne(X + c.x(), Y + c.y() - 5, X + c.x(), Y + c.y() + 5, Ligne::Axe);
    }

    // The bore, its fit and its orientation tolerance under it.
    const double a = std::numbers::pi / 4;
    f.ligne_repere(bx + 6 * std::cos(a), by - 6 * std::sin(a), X + 66, Y + 9, X + 70);
    r.texte("diameter_fit", "Ø12 H7", X + 71, Y + 10, 10, Ancre::Gauche);
    const QString groupe = QStringLiteral("|⊥|Ø0.05|A|B|");
    const double gx = X + 71, gy = Y + 12, gh = 6;
    const double cellules[] = {7, 15, 6, 6};
    const QStringList textes{"⊥", "Ø0.05", "A", "B"};
    const QStringList parties{"symbol", "value", "datum", "datum"};
    const qsizetype depuis = r.nombre();
    double cx = gx;
    for (int i = 0; i < 4; ++i) {
        f.cadre(cx, gy, cellules[i], gh, Ligne::Fine);
        r.texte("gdt", textes[i], cx + cellules[i] / 2, gy + gh - 1.7, 10);
        cx += cellules[i];
    }
    r.grouper(depuis, groupe, parties);
    r.cadre_gdt(groupe, QRectF(gx, gy, cx - gx, gh));

    // 4x the 6.6 holes, by a leader from the lower right one.
    const double b = std::numbers::pi / 6;
    f.ligne_repere(X + 53 + 3.3 * std::cos(b), Y + 33 - 3.3 * std::sin(b), X + 68, Y + 27, X + 72);
    r.texte("repetition", "4x Ø6.6", X + 73, Y + 28, 10, Ancre::Gauche);
    // R5 corners, by a leader from the top left one.
    const double c = 3 * std::numbers::pi / 4;
    f.ligne_repere(X + 5 + 5 * std::cos(c), Y + 5 - 5 * std::sin(c), X - 5, Y - 5, X - 9);
    r.texte("radius", "R5", X - 10, Y - 4, 10, Ancre::Droite);
    // 25 +/- 0.1 from the left face to the bore's axis, under the view.
    f.ligne(X, Y + 36, X, Y + 52, Ligne::Fine);
    f.ligne_cote(X, Y + 50, bx, Y + 50);
    r.texte("linear_tolerance", "25±0.1", X + 12.5, Y + 49, 10);
}

// Left view, on the right of the front view (first-angle projection): depth 40 by height 30.
void vue_de_gauche(Feuille& f, Releve& r) {
    const double X = 130, Y = 75;
    f.cadre(X, Y - 30, 40, 30);
    f.ligne(X, Y - 18, X + 40, Y - 18, Ligne::Forte);
    f.ligne(X, Y - 29, X + 40, Y - 29, Ligne::Forte);
    f.ligne(X + 14, Y, X + 14, Y - 30, Ligne::Cachee);
    f.ligne(X + 26, Y, X + 26, Y - 30, Ligne::Cachee);
    f.ligne(X + 20, Y + 3, X + 20, Y - 33, Ligne::Axe);

    // 40 with its limit deviations stacked after the nominal: the upper one above, the lower
    // one on the nominal's baseline, one size smaller (the usual way of writing them).
    f.ligne(X, Y + 1, X, Y + 12, Ligne::Fine);
    f.ligne(X + 40, Y + 1, X + 40, Y + 12, Ligne::Fine);
    f.ligne_cote(X, Y + 10, X + 40, Y + 10);
    const qsizetype depuis = r.nombre();
    r.texte("limits", "40", X + 17, Y + 9, 10, Ancre::Centre);
    r.texte("limits", "+0.2", X + 20.5, Y + 5.6, 7, Ancre::Gauche);
    r.texte("limits", "-0.1", X + 20.5, Y + 9, 7, Ancre::Gauche);
    r.grouper(depuis, QStringLiteral("40 +0.2/-0.1"), {"nominal", "upper", "lower"});
}

void notes(Releve& r) {
    const QStringList lignes{"NOTES:", "1. Ebavurer et casser les angles vifs.", "2. Anodisation noire.",
                             "3. Cotes en millimetres."};
    const qsizetype depuis = r.nombre();
    for (qsizetype i = 0; i < lignes.size(); ++i)
        r.texte("note", lignes[i], 25, 160 + 5.5 * double(i), 9, Ancre::Gauche);
    QStringList parties;
    for (qsizetype i = 0; i < lignes.size(); ++i) parties << QStringLiteral("line %1").arg(i);
    r.grouper(depuis, lignes.join('\n'), parties);
}

QJsonObject dessin_exemple(const QString& pdf_path) {
    QPdfWriter writer(pdf_path);
    writer.setTitle(QStringLiteral("SUPPORT DE PALIER"));
    writer.setCreator(QStringLiteral("make_sample_drawing"));
    mise_en_page(writer, QPageSize::A4, QPageLayout::Landscape);
    Feuille f(writer);
    Releve r(f);
    cadre_et_cartouche(f, r);
    vue_de_face(f, r);
    vue_de_dessus(f, r);
    vue_de_gauche(f, r);
    notes(r);
    fin_pdf(f.painter(), pdf_path);
    return QJsonObject{{"texts", r.textes()}, {"gdt_frames", r.cadres()}};
}

void pages_multiples(const QString& path) {
    QPdfWriter writer(path);
    mise_en_page(writer, QPageSize::A4, QPageLayout::Portrait);
    struct Page {
        QPageSize::PageSizeId taille;
        QPageLayout::Orientation orientation;
    };
    const Page pages[] = {{QPageSize::A4, QPageLayout::Portrait},
                          {QPageSize::A3, QPageLayout::Landscape},
                          {QPageSize::A5, QPageLayout::Portrait}};
    Feuille f(writer);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            writer.setPageLayout(QPageLayout(QPageSize(pages[i].taille), pages[i].orientation, QMarginsF(0, 0, 0, 0)));
            if (!writer.newPage()) throw std::runtime_error("nouvelle page refusee");
        }
        const QSizeF mm = writer.pageLayout().fullRect(QPageLayout::Millimeter).size();
        f.cadre(10, 10, mm.width() - 20, mm.height() - 20);
        f.texte(QStringLiteral("Page %1").arg(i + 1), mm.width() / 2, mm.height() / 2, 24);
    }
    fin_pdf(f.painter(), path);
}

int generer(const QString& dossier) {
    if (!QDir().mkpath(dossier)) throw std::runtime_error(("dossier impossible a creer: " + dossier).toStdString());
    const QDir dir(dossier);
    if (QFontInfo(QFont(FAMILLE)).family() != FAMILLE)
        throw std::runtime_error("police DejaVu Sans introuvable (paquet fonts-dejavu-core)");

    const QString pdf = dir.filePath("sample_drawing.pdf");
    QJsonObject releve = dessin_exemple(pdf);

    // The PNG is the loader's own work render, so that its pixels are those of the PDF path.
    const QString png_path = dir.filePath("sample_drawing.png");
    const QImage png = dessin::ecrire_rendu_png(pdf, png_path);

    const QSizeF pt = core::pdf_loader::page_size_points(pdf, 0);
    releve["pdf"] = "sample_drawing.pdf";
    releve["png"] = "sample_drawing.png";
    releve["dpi"] = core::pdf_loader::PDF_RENDER_DPI;
    releve["page_size_pt"] = QJsonArray{pt.width(), pt.height()};
    releve["page_size_px"] = QJsonArray{png.width(), png.height()};
    ecrire(dir.filePath("sample_drawing.json"), QJsonDocument(releve).toJson(QJsonDocument::Indented));

    pages_multiples(dir.filePath("multi_page.pdf"));
    dessin::pdf_d_image(dir.filePath("raster_only.pdf"), png.scaledToWidth(png.width() / 2, Qt::SmoothTransformation),
                        QPageSize::A4, QPageLayout::Landscape);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return dessin::lancer(argc, argv, "make_sample_drawing", generer);
}
