#pragma once
// What an automatic run does with a reading that lands where a bubble already is: keep both,
// replace the bubble's reading, fold the bubble into the one being replaced, or drop the reading.
#include "models/bubble.h"

#include <QString>

namespace core::detection_conflict {

// Two rectangles are one place when their intersection covers more than this share of the
// smaller of them (never of their union, so that a short reading inside a long one counts).
inline constexpr double OVERLAP_DUPLICATE_RATIO = 0.5;
// A reading of the same place replaces the bubble's on confidence alone only when it is this
// much surer: two OCR passes over one text differ by a few hundredths.
inline constexpr double CONFIANCE_MARGE = 0.1;

enum class Decision {
    KEEP,     // another dimension beside the bubble: both stay
    REPLACE,  // the reading is the better one of this place: it goes onto the bubble
    MERGE,    // the bubble is a piece of the place the reading replaces elsewhere: it goes
    SKIP,     // the bubble is the better reading of this place: the reading is dropped
};

// What the merge passes besides the two types, the overlap and the upgrade.
struct Contexte {
    bool has_replacement_target = false;  // an earlier bubble of this reading got REPLACE
    bool source_vectoriel = false;        // the reading is the drawing's own text (confidence 1.0)
    double existing_confiance = 0.0;
    double new_confiance = 0.0;
};

// Whether `new_texte` is a fuller reading of `existing_libelle`: it holds the bubble's label
// (blanks and case aside) and more ("25" -> "25 ±0.1", "Ø12" -> "Ø12 H7"). Never for an unread
// bubble ("?") or an empty text.
bool substring_upgrade(const QString& existing_libelle, const QString& new_texte);

// The decision for one bubble that the reading overlaps by `ratio` (intersection over the smaller
// area, 0..1). At or below OVERLAP_DUPLICATE_RATIO: KEEP. Over it, a note stays (KEEP: a note
// frames a region, and the dimensions inside it have bubbles of their own). Otherwise the reading
// is the better one when it does not lose the bubble's type (it has a type, or the bubble has
// none) and it is an upgrade, or types an untyped bubble, or is the drawing's own text over an
// OCR reading, or is surer by CONFIANCE_MARGE. A better reading REPLACEs the bubble, or MERGEs it
// when another bubble is already being replaced; one that is not better is SKIPped.
Decision resolve_detection_conflict(models::CoteType existing_type, models::CoteType new_type, double ratio,
                                    bool upgrade, const Contexte& contexte);

}  // namespace core::detection_conflict
