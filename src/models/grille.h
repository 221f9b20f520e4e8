#pragma once
// The location grid of a page: lettered columns and numbered rows over a frame in
// work-image pixels, as drawing sheets carry them along their border ("B3").
#include <QString>

namespace models {

struct GrilleReperage {
    bool active = true;
    double x = 0.0;  // frame of the grid in work-image pixels
    double y = 0.0;
    double largeur = 0.0;
    double hauteur = 0.0;
    int colonnes = 8;  // lettered A, B, C ... from the left
    int lignes = 6;    // numbered 1, 2, 3 ... from the top

    static constexpr int MAX_DIVISIONS = 26 * 27;  // up to "ZZ"

    bool operator==(const GrilleReperage&) const = default;

    // Positive size (a frame drawn from its far corner is turned round) and divisions in 1..MAX_DIVISIONS.
    GrilleReperage normalisee() const;
    // A grid gives references only when switched on, with a frame of positive finite size.
    bool utilisable() const;
    // Letters of a column index from 0: A..Z, AA..AZ, BA ...
    static QString lettres_colonne(int index);
};

}  // namespace models
