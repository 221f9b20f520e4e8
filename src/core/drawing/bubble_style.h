#pragma once
// How a bubble looks wherever it is drawn (canvas, plan image, PDF and Word exports): its
// colour by status, its default radius and the size of a sub-bubble.
#include "models/bubble.h"

#include <QColor>

namespace core::bubble_style {

// Radius in work-image pixels of a bubble at scale 1.0.
inline constexpr double RAYON_UNIFORME = 14.0;

// A sub-bubble is drawn smaller than its bubble on the canvas. On paper its label is never
// printed with digits under HAUTEUR_CHIFFRE_MIN_MM, its circle grown to hold it (the exports
// see to it, knowing the scale of the page).
inline constexpr double RAPPORT_SOUS_BULLE = 0.6;
inline double rayon_sous_bulle(double rayon_parent) {
    return rayon_parent * RAPPORT_SOUS_BULLE;
}

// The smallest height of a mark's digits on paper that a reader still reads (ISO 3098's
// smallest lettering is 1.8 mm; a drawing is read at arm's length).
inline constexpr double HAUTEUR_CHIFFRE_MIN_MM = 2.0;

// The colour of a status: grey unread, blue read, orange to measure, green conforming, red not.
QColor couleur_statut(models::Statut statut);

}  // namespace core::bubble_style
