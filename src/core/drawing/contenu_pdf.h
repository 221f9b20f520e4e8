#pragma once
// What a PDF page's content draws as text, read from its content streams (qpdf) rather than from
// the words poppler lays out: where each text-showing operation starts on the page as displayed,
// in which direction and size, and whether it shows anything (an OCR layer over a scan is drawn
// in text render mode 3, neither filled nor stroked); and the page without its invisible text.
#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace core::contenu_pdf {

// One text-showing operation (Tj, TJ, ' or ").
struct TexteDessine {
    // Its start on the page as displayed (points, origin at the top-left corner of the crop box
    // turned with the page, y downwards, as poppler boxes words); none when the content does not
    // say it (a text shown right after another in one text object starts where that one's
    // glyphs end, which only the font's widths tell).
    std::optional<QPointF> debut_pt;
    // The direction of its baseline on the displayed page, counter-clockwise, in (-180, 180].
    double angle_deg = 0.0;
    // Its type size on the page, in points.
    double taille_pt = 0.0;
    // Render mode 3 or 7: its glyphs are neither filled nor stroked.
    bool invisible = false;
};

// One image XObject drawn (a scan's page, a logo): its samples and the sides of the
// parallelogram it fills on the page, in points.
struct ImageDessinee {
    int largeur_px = 0, hauteur_px = 0;
    double largeur_pt = 0.0, hauteur_pt = 0.0;
};

struct ContenuPage {
    // In the order the content draws them, forms included (where they are drawn).
    std::vector<TexteDessine> textes;
    std::vector<ImageDessinee> images;
    // The size of the page as displayed, in points.
    QSizeF taille_pt;
    // When the page shows invisible text: the document reduced to that page, with every
    // invisible text-showing operation taken out, as a PDF in memory (its page is page 0).
    // Empty otherwise.
    QByteArray sans_invisible;

    bool a_du_texte_invisible() const { return !sans_invisible.isEmpty(); }
    // Whether it shows text at all, visible or not.
    bool a_du_texte() const { return !textes.empty(); }
    bool tout_invisible() const;
};

// Reads page `page_index` of the PDF at `path`. Raises std::runtime_error when qpdf cannot read
// the file or the page.
ContenuPage lire(const QString& path, int page_index);

}  // namespace core::contenu_pdf
