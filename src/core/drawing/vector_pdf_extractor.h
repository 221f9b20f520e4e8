#pragma once
// The text a PDF page carries itself (vector-native pages): whether it has any, the page's text,
// and its words with their boxes, from which the dimension zones of the page are built.
#include "core/drawing/contenu_pdf.h"
#include "core/reading/detection.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

#include "models/ordered_map.h"

namespace core::vector_pdf_extractor {

// One word of a PDF page as poppler lays it out.
struct MotPdf {
    QString texte;
    // The word's box in PDF points, origin at the page's top-left corner (y downwards), as the
    // page is displayed; multiply by dpi / 72 for the pixels of a render at that dpi.
    QRectF boite_pt;
    // The direction of the word's baseline, counter-clockwise in degrees: 0, 90, 180 or 270.
    // A word of one character is taken as 0 when its box is taller than wide, else as 90.
    int rotation_deg = 0;
    // Whether the word is followed by a space on its line.
    bool espace_apres = false;
};

// True when the page carries text of its own: at least one word with a letter or a digit that
// it shows. Text drawn invisible (render mode 3, as OCR programs lay their reading over a scan)
// is no text of the drawing's, here and in every function below. Raises std::runtime_error "plan introuvable: PATH",
// "plan illisible: PATH" or "page hors limites: N".
bool is_vector_native_page(const QString& path, int page_index);

// is_vector_native_page of every page of the PDF, from one opening. Raises as is_vector_native_page.
std::vector<bool> pages_vectorielles(const QString& path);

// The page's text in reading order (lines separated by "\n"); empty for a page without text.
// Raises as is_vector_native_page.
QString texte_page(const QString& path, int page_index);

// The page's words in poppler's reading order. Raises as is_vector_native_page.
std::vector<MotPdf> mots_page(const QString& path, int page_index);

// The page's dimensions, read from its own text: the words of one dimension gathered into one zone
// each, in work-image pixels, top down then left to right. Every zone's text parses as a
// dimension (parser::parse_cote with bare numbers allowed gives neither UNKNOWN nor NOTE), so
// title-block entries, the sentences of notes and stray words give none; nor does the number of
// a note's item set apart from its text ("1."), nor a date or an identifier that parses as one
// (non_cotes).
//
// What makes one dimension:
// - the words of one line in the same direction and type size, a little apart ("Ø12" "H7"): joined
//   by a space where poppler reports one or a gap shows, glued where the glyphs touch (some
//   writers put every glyph in a word of its own);
// - deviations written after a nominal in smaller type, stacked or alone, or stacked in its own
//   size: signed numbers or "0" starting within a nominal's height of its end, centred within its
//   height. They follow it, the upper one first: "40" with "+0.2" over "-0.1" reads "40 +0.2 -0.1";
// - the compartments of a tolerance frame: a text that parses as a geometric tolerance takes the
//   texts that follow it on its line, up to 1.6 text heights apart ("⊥ Ø0.05 A B").
// - limits one over the other in one size ("16.00" over "15.50"): "16.00/15.50";
// - a sign written apart from its figures ("- 0.05") is one word with them.
// Text in the four right-angle directions is grouped so; a text along an oblique line, which
// poppler cuts into pieces, is put together again from where the page's content starts it: one
// zone with its real angle ("12.5" at 60 degrees, not "12" and ".5").
//
// Each zone: `roi` the union of its word boxes; `fragment_boxes` one polygon per word, its four
// corners in reading order from the top left of the text as read (as emprise_lue expects);
// `angle_deg` the reading direction, counter-clockwise: 0, 90 (text reading upwards), 180 or -90,
// or the oblique text's own;
// `confiance` 1.0; `emprise` the rotated box of its words (`geometrie_lue` true), or of the frame
// drawn around them when `encadree`.
// `encadree`: only found on the page image: lines of ink within a text height of the zone on its
// four sides (a basic dimension in its box, a tolerance frame). Without an image it stays false.
//
// Scale: points x PDF_RENDER_DPI / 72 when `page_image` is empty or has the size of the work
// render; otherwise the resolution that gives the image's size, when a whole one does, else the
// image's size over the page's size on each axis. The image is only read.
// Raises as is_vector_native_page; a page without text (a scanned drawing) gives no zone.
DetectionList extract_dimension_zones(const QString& path, int page_index, const cv::Mat& page_image = cv::Mat());

// What extract_dimension_zones reads of the page's file, from one opening of the PDF and before
// any image is looked at (a render can be made meanwhile): its vector-native test and its words.
struct MotsDeLaPage {
    bool vectoriel = false;  // as is_vector_native_page
    QSizeF taille_pt;
    std::vector<MotPdf> mots;                         // visible, their directions as the page draws them
    std::vector<contenu_pdf::TexteDessine> dessines;  // where the content starts each text
};
// Raises as is_vector_native_page.
MotsDeLaPage lire_mots_de_la_page(const QString& path, int page_index);
// extract_dimension_zones of the page `mots` were read from.
DetectionList zones_de_la_page(MotsDeLaPage mots, const cv::Mat& page_image);

// The resolution of the scan that the page wraps, in samples per inch: when images drawn on it
// cover half of the page or more, the lowest resolution of those images along either side. None
// for a page drawn otherwise, or whose content cannot be read. A finer render of such a page
// holds nothing that its scan does not.
std::optional<double> resolution_du_scan(const QString& path, int page_index);

// The zones that `mots` make, at `pixels_par_point`, as extract_dimension_zones makes them from a
// page's words (no page image: no frame is looked for).
DetectionList zones_des_mots(const std::vector<MotPdf>& mots, double pixels_par_point);

// What a page's own text says, read once: the questions about it are asked of this value
// without opening the PDF again.
struct TextePage {
    // As is_vector_native_page.
    bool vectoriel = false;
    // As texte_page.
    QString texte;
};

// The page's text with its vector-native test, from one opening of the PDF. Raises as
// is_vector_native_page.
TextePage lire_texte_page(const QString& path, int page_index);

// The ISO 2768 general tolerance class stated in the page's text ("m" for "ISO 2768-m"), or none.
std::optional<QString> find_general_tolerance_class(const TextePage& page);
// The tolerance-by-decimals table stated in the page's text (decimals to tolerance, above zero
// only); empty when none.
models::OrderedMap<int, double> find_decimal_tolerance_table(const TextePage& page);
// The same, from the file (one opening each). Raise as is_vector_native_page.
std::optional<QString> find_general_tolerance_class(const QString& path, int page_index);
models::OrderedMap<int, double> find_decimal_tolerance_table(const QString& path, int page_index);

}  // namespace core::vector_pdf_extractor
