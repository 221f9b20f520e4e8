#pragma once
// The open inspection project: pages and their bubbles, work zones, grids and the
// general-tolerance settings.
#include "models/bubble.h"
#include "models/grille.h"
#include "models/ordered_map.h"
#include "models/tableau_tolerance.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace models {

struct ZonePhoto {
    int page = 0;
    double x = 0.0;
    double y = 0.0;
    double largeur = 0.0;
    double hauteur = 0.0;
    bool operator==(const ZonePhoto&) const = default;
};

// The largest bubble (and sub-line) id: the id counter gives none above it, and the project file
// accepts none above it, so that every project can be saved and read again.
inline constexpr int ID_MAX = 1'000'000'000;

// The working copy of the drawing carried inside the project file.
struct PlanEmbarque {
    QString nom;         // file name of the source drawing
    QByteArray donnees;  // its bytes at the time it was embedded
    QString empreinte;   // SHA-256 of those bytes, hex
    bool operator==(const PlanEmbarque&) const = default;
};

class InspectionProject {
public:
    InspectionProject();

    QString identifiant;  // names the project's working folder; kept across save and load
    OrderedMap<int, BubbleList> pages;
    int active_page_index = 0;
    std::vector<int> selected_pages;
    QString source_file;
    OrderedMap<int, std::vector<RoiPixels>> zones_travail;
    OrderedMap<int, GrilleReperage> grilles;
    std::optional<ZonePhoto> zone_photo;
    bool zone_photo_visible = false;
    double echelle_bulle = 1.0;
    std::optional<PlanEmbarque> plan_embarque;

    // General tolerance and units.
    std::optional<QString> iso_classe_generale;
    OrderedMap<int, double> tolerance_par_decimales;
    std::optional<TableauTolerance> tableau_tolerance;
    std::optional<QString> origine_tolerance_generale;
    bool mode_tolerance_avance = false;
    std::optional<double> tolerance_generale_perso;
    std::optional<double> tolerance_generale_perso_inf;
    OrderedMap<QString, ChoixTolerance> tolerances_par_type;
    QString systeme_unites = QStringLiteral("mm");

    // The active page's list: the very list that `pages` holds under `active_page_index`
    // (inserted empty when the page has no entry). Assigning to it replaces that page's list.
    BubbleList& bubbles() { return pages[active_page_index]; }
    // Read-only look-up of the active page's list, inserting nothing (empty when it has no entry).
    const BubbleList& active_bubbles() const;

    // An id that no bubble of the project bears; ids are never given twice in a project's life.
    // Raises std::runtime_error once ID_MAX has been given.
    int next_id();
    // Number shown on the first bubble of a page, minus one: the bubbles of the pages before it.
    int bubble_number_offset(int page_index) const;
    // Bubble id to the number displayed for it across pages (1-based, in page order).
    QHash<int, int> global_bubble_numbers() const;
    // Selected pages in their order, then any other page that holds an entry.
    std::vector<int> ordered_page_indices() const;

    // The bubble with that id on any page, or null.
    BubblePtr find_bubble(int bubble_id) const;

    int id_counter() const { return _prochain_id; }
    void set_id_counter(int value) { _prochain_id = value; }

private:
    int _prochain_id = 1;
};

}  // namespace models
