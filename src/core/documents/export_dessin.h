#pragma once
// What the exports draw over a page: its numbered bubbles, sub-bubbles, dimension frames and
// location grid, computed once from the gathered material and painted on any QPainter (PDF
// page, plan image, Word picture) in the page image's pixel coordinates.
#include "core/documents/export_types.h"
#include "models/bubble.h"
#include "models/grille.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

class QPainter;

namespace core::export_dessin {

struct BulleDessin {
    QPointF centre;
    double rayon = 0.0;
    QString label;
    QColor couleur;
    std::optional<QRectF> cadre;  // the dimension's rectangle, when frames are drawn
    bool note = false;            // note bubbles are drawn dashed, as on the canvas
};

struct Annotations {
    std::vector<BulleDessin> bulles;
    std::vector<BulleDessin> sous_bulles;
    std::optional<models::GrilleReperage> grille;
    bool halo = true;
};

struct Style {
    std::optional<QString> couleur_unique;
    bool halo = true;
    bool cadres = true;
    std::optional<models::GrilleReperage> grille;
};

// The drawing of one page's bubbles. A bubble missing from `positions` is placed on `image`
// (an empty image places it beside its dimension), one missing from `radii` gets the uniform
// radius times `echelle`. A bubble takes the colour of its characteristic's verdict (a repeated
// one, that of its occurrences); sub-bubbles that of their sub-line, found through their label
// "N.k" and `numeros`. Raises std::invalid_argument "Couleur invalide: <text>".
Annotations annotations_page(const models::BubbleList& bulles, const QHash<int, int>& numeros, const cv::Mat& image,
                             const BubblePositions* positions, const BubbleRadii* radii, const SousBulles* sous_bulles,
                             double echelle, const Style& style);

// Image pixels per millimetre of a page printed at its own size from the work image.
double px_par_mm_travail();

// Paints `a` with the painter's current transform mapping image pixels to the device, where
// `px_par_mm` image pixels make a millimetre on paper: a sub-bubble's label is printed with
// digits at least bubble_style::HAUTEUR_CHIFFRE_MIN_MM high, its circle grown to hold it.
void peindre(QPainter& p, const Annotations& a, double px_par_mm = px_par_mm_travail());

// The resolution a page image was rendered at, in pixels per inch of the page: from the size of
// the source page in points when known, else the work resolution.
double dpi_image(const cv::Mat& image, const std::optional<QSizeF>& taille_page_source);

// The radius a sub-bubble is drawn with for its label `label` (at least `rayon`), and the pixel
// size of its label's font, on paper of `px_par_mm` image pixels per millimetre.
struct TailleMarque {
    double rayon = 0;
    double police_px = 0;
};
TailleMarque taille_sous_bulle(double rayon, const QString& label, double px_par_mm);

// The font the marks are written in: bold, with a fallback that has the GD&T symbols.
QFont police_marques();

// A page image as a QImage that can be painted on (RGB32), sharing nothing with the Mat.
// Raises std::invalid_argument "Image de page vide." or "Image de page non prise en charge."
QImage vers_qimage(const cv::Mat& image);

// "A4", "A3", "Letter"...; raises std::invalid_argument "Format de papier inconnu: <name>".
QPageSize taille_papier(const QString& nom);
// "portrait", "landscape" or none; raises std::invalid_argument "Orientation inconnue: <text>".
std::optional<QPageLayout::Orientation> orientation(const std::optional<QString>& texte);

}  // namespace core::export_dessin
