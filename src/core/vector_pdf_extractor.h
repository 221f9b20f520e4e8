#pragma once
// The text a PDF page carries itself (vector-native pages): whether it has any, the page's text,
// and its words with their boxes, from which the dimension zones of the page are built.
#include <QRectF>
#include <QString>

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

// True when the page carries text of its own: at least one word with a letter or a digit.
// Raises std::runtime_error "plan introuvable: PATH", "plan illisible: PATH" or
// "page hors limites: N".
bool is_vector_native_page(const QString& path, int page_index);

// The page's text in reading order (lines separated by "\n"); empty for a page without text.
// Raises as is_vector_native_page.
QString texte_page(const QString& path, int page_index);

// The page's words in poppler's reading order. Raises as is_vector_native_page.
std::vector<MotPdf> mots_page(const QString& path, int page_index);

// The ISO 2768 general tolerance class stated in the page's text ("m" for "ISO 2768-m"), or none.
// Raises as is_vector_native_page.
std::optional<QString> find_general_tolerance_class(const QString& path, int page_index);
// The tolerance-by-decimals table stated in the page's text (decimals to tolerance, above zero
// only); empty when none. Raises as is_vector_native_page.
models::OrderedMap<int, double> find_decimal_tolerance_table(const QString& path, int page_index);

}  // namespace core::vector_pdf_extractor
