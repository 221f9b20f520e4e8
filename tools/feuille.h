#pragma once
// What the fixture generators draw with: a sheet on a QPdfWriter in millimetres with the line
// types of ISO 128, and the record of every text drawn (its string, kind, direction and box in
// points and in work-render pixels) that the generators write beside each drawing.
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

namespace dessin {

inline constexpr double PT_PAR_MM = 72.0 / 25.4;
inline constexpr int RESOLUTION = 1200;  // device units per inch of the writer: fine enough for 0.1 mm
inline const QString FAMILLE = QStringLiteral("DejaVu Sans");
// The ISO 3098 lettering of CAD programs (Debian's fonts-osifont).
inline const QString FAMILLE_ISO = QStringLiteral("osifont");

// Thickness of the line types, in mm (ISO 128: thick 0.5, thin 0.25).
inline constexpr double TRAIT_FORT = 0.5;
inline constexpr double TRAIT_FIN = 0.25;

enum class Ligne { Forte, Fine, Cachee, Axe };
enum class Ancre { Gauche, Centre, Droite };

QJsonArray boite_json(const QRectF& r);

// One sheet being drawn. Coordinates are millimetres from the page's top-left corner; every text
// drawn is recorded with its box in points, as a reader of the PDF sees it.
class Feuille {
public:
    explicit Feuille(QPdfWriter& writer);

    QPainter& painter() { return painter_; }

    QPointF dev(double x_mm, double y_mm) const { return {x_mm * k_mm(), y_mm * k_mm()}; }

    void trait(Ligne type);
    void ligne(double x1, double y1, double x2, double y2, Ligne type = Ligne::Forte);
    void polyligne(const QList<QPointF>& points_mm, bool fermee, Ligne type = Ligne::Forte);
    void cadre(double x, double y, double w, double h, Ligne type = Ligne::Forte);
    void cercle(double cx, double cy, double r, Ligne type = Ligne::Forte);
    // An arc of centre (cx, cy), angles in degrees counter-clockwise from the x axis.
    void arc(double cx, double cy, double r, double debut_deg, double etendue_deg, Ligne type = Ligne::Forte);
    // A filled arrowhead at (x, y) pointing along the direction (dx, dy).
    void fleche(double x, double y, double dx, double dy);
    // A dimension line between two points with an arrowhead at each end.
    void ligne_cote(double x1, double y1, double x2, double y2);
    // A leader from a feature point (arrowhead there) to a shoulder, then along to `fin_x`.
    void ligne_repere(double x, double y, double coude_x, double coude_y, double fin_x);
    // Section hatching: thin lines at `angle_deg` every `pas` mm over the closed outline
    // `contour_mm`, left out of the rectangles `reserves_mm` (text the draughtsman kept clear).
    void hachures(const QList<QPointF>& contour_mm, double pas, double angle_deg = 45,
                  const QList<QRectF>& reserves_mm = {});

    // The family every text is drawn in from now on (FAMILLE unless told).
    void police(const QString& famille) { famille_ = famille; }
    const QString& police() const { return famille_; }

    // Draws `texte` with its baseline through (x, y) (mm), rotated counter-clockwise by
    // `rotation` degrees about that point, anchored there by its left end, centre or right end.
    // Returns the text's box in points (advance by ascent + descent, as PDF readers box words).
    // `contour`: the glyphs are drawn as filled outlines, so that the PDF holds no text for them.
    QRectF texte(const QString& texte, double x, double y, double taille_pt, Ancre ancre = Ancre::Centre,
                 double rotation = 0, bool contour = false);
    // The advance of `texte` in mm at `taille_pt`.
    double largeur_mm(const QString& texte, double taille_pt) const;

private:
    double k_mm() const { return RESOLUTION / 25.4; }

    QPdfWriter& writer_;
    QPainter painter_;
    QString famille_ = FAMILLE;
};

// The record of the texts of one drawing, for its .json.
class Releve {
public:
    explicit Releve(Feuille& feuille) : feuille_(feuille) {}

    // Draws and records one text; `rotation` in degrees counter-clockwise.
    void texte(const QString& genre, const QString& texte, double x, double y, double taille_pt,
               Ancre ancre = Ancre::Centre, double rotation = 0, bool contour = false);
    // Records a text that was not drawn on the sheet (an invisible text layer, say).
    void ajouter(const QJsonObject& texte) { textes_.push_back(texte); }
    // The last text's box in mm, as drawn.
    QRectF derniere_boite_mm() const;
    // Notes on the last text which drawing lines run through or touch its glyphs ("crossed_by").
    void traverse_par(const QStringList& lignes);

    // Marks the texts recorded since `depuis` as parts of one dimension whose full text is `groupe`.
    void grouper(qsizetype depuis, const QString& groupe, const QStringList& parties);

    qsizetype nombre() const { return qsizetype(textes_.size()); }

    void cadre_gdt(const QString& groupe, const QRectF& box_mm);

    QJsonArray textes() const;
    QJsonArray cadres() const { return cadres_; }

    // Points to pixels of the work render (PDF_RENDER_DPI).
    static QRectF en_pixels(const QRectF& pt);

private:
    Feuille& feuille_;
    std::vector<QJsonObject> textes_;
    QJsonArray cadres_;
};

void mise_en_page(QPdfWriter& writer, QPageSize::PageSizeId taille, QPageLayout::Orientation orientation);
// Ends the painting of `path` and checks that the file was written.
void fin_pdf(QPainter& painter, const QString& path);
// `data` into `path`, atomically.
void ecrire(const QString& path, const QByteArray& data);
// A PDF of one page written by hand, for what QPdfWriter does not write (invisible text, forms,
// page boxes away from the origin): `page` the page dictionary's own entries (its boxes,
// /Rotate, /Resources), `contenu` its content stream (object 4), `objets` the objects the
// resources name, numbered from 5 in their order (a font, an image, a form...).
QByteArray pdf_d_une_page(const QByteArray& page, const QByteArray& contenu, const QList<QByteArray>& objets);

// A generator's main: its one argument is the output folder, given to `generer`; a usage line
// or the error on stderr otherwise. Runs on the offscreen platform unless told otherwise.
int lancer(int argc, char** argv, const char* nom, int (*generer)(const QString& dossier));

// A PDF of one page of `taille` that only shows `image` over the whole page: no text of its own.
void pdf_d_image(const QString& path, const QImage& image, QPageSize::PageSizeId taille,
                 QPageLayout::Orientation orientation);
// The loader's own work render of page 0 of `pdf`, written as the PNG `png_path` with its
// resolution: its pixels are those of the PDF path. Returns the image written.
QImage ecrire_rendu_png(const QString& pdf, const QString& png_path);

}  // namespace dessin
