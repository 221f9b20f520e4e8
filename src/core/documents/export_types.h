#pragma once
// The material that the controller gathers for the report writers: page images, bubble anchors,
// radii and numbered sub-bubbles per page, and the option records of the writers with their
// defaults. Geometry is in work-image pixels of the page it comes with, never scaled.
#include "core/documents/entreprise.h"
#include "models/grille.h"
#include "models/ordered_map.h"

#include <QHash>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace core {

// One page to export: its index and its image (grey CV_8UC1 or RGB CV_8UC3, shared read-only).
struct PageImage {
    int page_index = 0;
    cv::Mat image;
};
using PageImages = std::vector<PageImage>;

// A page selection; none means "every page of the project, in export order".
using PageSelection = std::optional<std::vector<int>>;

// Bubble id to the centre of its bubble (x, y).
using BubblePositions = QHash<int, QPointF>;
// Bubble id to the radius of its bubble.
using BubbleRadii = QHash<int, double>;

// One numbered sub-bubble: centre, radius and label "N.k" (bubble number N, sub-line rank k from 1).
struct SousBulle {
    double x = 0.0;
    double y = 0.0;
    double rayon = 0.0;
    QString label;
    bool operator==(const SousBulle&) const = default;
};
using SousBulles = std::vector<SousBulle>;

// The same, keyed by page index, one entry per gathered page.
using PositionsMap = models::OrderedMap<int, BubblePositions>;
using RadiiMap = models::OrderedMap<int, BubbleRadii>;
using SousBullesMap = models::OrderedMap<int, SousBulles>;

// Size of a page of the source drawing in points (1/72 inch), width then height, as displayed.
using PageSizePoints = QSizeF;

// The page material of one page, for the composed export and the page previews.
struct ApercuPage {
    cv::Mat image;
    std::optional<BubblePositions> positions;
    std::optional<BubbleRadii> radii;
    std::optional<PageSizePoints> taille_page_source;
    std::optional<SousBulles> sous_bulles;
};
// Page index to its material, one entry per distinct page.
using ApercusPages = models::OrderedMap<int, ApercuPage>;

// Who issues a document: the organisation that the AS9102 forms name (fields 10 and 11), shown
// in the documents' header and written as their author. None: the stored company profile
// (entreprise::charger(), as the composed export does); an empty Entreprise: no issuer.
using Emetteur = std::optional<entreprise::Entreprise>;

// Options of the PDF and Word reports (the writers' keyword arguments). A bubble missing from
// the positions or radii is placed on the page image with the uniform radius times the
// project's bubble scale.
struct ReportOptions {
    QString lang;  // empty: the default export language
    std::optional<PositionsMap> positions;
    std::optional<RadiiMap> radii;
    std::optional<SousBullesMap> sous_bulles;  // none: no sub-bubble is drawn
    Emetteur emetteur;
};

// Options of the plan exports (plan image, plan PDF over the drawing or from the page image).
struct PlanOptions {
    std::optional<BubblePositions> positions;
    std::optional<BubbleRadii> radii;
    // Size of the source page in points; the raster plan PDF takes it as its page size
    // (none: the paper size and orientation). The overlay reads the size from the drawing.
    std::optional<PageSizePoints> source_page_size;
    std::optional<QString> couleur_unique;         // one colour for every bubble ("#c00000", "red"); none: by status
    bool halo = true;                              // a white ring under each bubble, for contrast on dark lines
    bool cadres = true;                            // the frame of each bubble's dimension
    std::optional<models::GrilleReperage> grille;  // the page's location grid, drawn when usable
    std::optional<SousBulles> sous_bulles;
    Emetteur emetteur;  // the author of the plan PDFs (the plan image names none)
};

// Options of the AS9102 forms, the data tables and the FAI workbook.
struct DocumentOptions {
    Emetteur emetteur;
};

// Plan options of a composed export: the look of the bubbles on its plan pages.
struct OptionsPlan {
    std::optional<QString> couleur_unique;
    bool halo = true;
    bool cadres = true;
};

// Options of AS9102 form 3 in a composed export: which kinds of bubble are characteristics.
struct OptionsForm3 {
    bool inclure_notes = true;
    bool inclure_references = true;
};

// An export profile of the application: replaced texts (text key to text) and a date format
// (QDate::toString notation, e.g. "dd.MM.yyyy").
struct ProfilExport {
    std::optional<QHash<QString, QString>> textes;
    std::optional<QString> format_date;
};

}  // namespace core
