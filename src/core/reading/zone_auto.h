#pragma once
// The drawing's own work zone on a page: the inside of its frame, without the title block, where
// the dimensions of the views are; and the sorting of the readings made there.
#include "core/reading/detection.h"

#include <QRectF>
#include <QString>

#include <opencv2/core.hpp>

#include <array>
#include <utility>
#include <vector>

namespace core::zone_auto {

// A zone narrower or lower than this (in page pixels) holds no drawing.
inline constexpr int ZONE_MIN_PX = 8;

// A page ready for reading and its work zone (left, top, right, bottom; right and bottom
// exclusive), on the pixel grid of the page given.
struct Preparation {
    cv::Mat prete;
    std::array<int, 4> zone{0, 0, 0, 0};
    // The title block, a convex polygon in page pixels (painted white on `prete` when it was
    // painted); empty when none was found.
    std::vector<cv::Point> cartouche;
};

// Finds the drawing's frame on `page` (grey or RGB, 8 bits): the work zone is the inside of the
// frame, and the prepared page is a copy of `page` with the title block in the frame's
// bottom-right corner painted white. A page without a frame is its own work zone. An empty
// page gives an empty zone. The page is only read. Without `peindre`, the prepared page is
// `page` itself and the title block is only given as `cartouche`: a screen of ink (Encre) needs
// no painted copy, which is two hundred megabytes for an A0 page.
Preparation preparer(const cv::Mat& page, bool peindre = true);

// A page rectangle (x, y, w, h), integer, as the engine keys readings by.
using RectPage = std::array<int, 4>;
// Readings as the sorting rules take them: (text, page rectangle).
using Lectures = std::vector<std::pair<QString, RectPage>>;

// The screen of text fragments of a page: a reading cut out of a longer text ("12" read alone
// out of "Ø12 H7", a number inside a sentence of a note). A reading is a fragment when a glyph
// of the same size stands next to it along its line, closer than a word space. The page is
// shared, only read, and must outlive the screen; only the ink around each rectangle asked
// about is looked at.
class Fragments {
public:
    explicit Fragments(const cv::Mat& page);
    bool est_fragment(const RectPage& rect) const;

private:
    cv::Mat page_;
    double seuil_ = 0.0;  // grey levels below it are ink
};

// The ink a prepared page (RGB or grey, as `preparer` gives it) still shows: the title block,
// painted white or given as `cartouche`, shows none. The paper's level is the median grey of one
// pixel in 64; ink is darker than 85% of it. A page that is empty or of two channels raises
// cv::Exception. The page is shared and only read: it is not to be written into while the
// screen is in use.
class Encre {
public:
    explicit Encre(const cv::Mat& prete, const std::vector<cv::Point>& cartouche = {});
    double papier() const { return papier_; }
    // Whether the part of `rect` on the page holds ink; a rectangle off the page holds none.
    bool restante(const RectPage& rect) const;

private:
    cv::Mat page_;
    cv::Rect boite_;     // the title block's box on the page, empty when none
    cv::Mat cartouche_;  // over boite_: non-zero in the title block
    double papier_ = 0.0;
};

// The readings of a whole work zone to keep, each as its pair, in the order given: all but the
// fragments of longer texts, and what reperes::filtrer drops.
Lectures finir(const cv::Mat& page, const Lectures& lues, const Fragments& fragments);

// The page's own dimensions (a vector PDF's, in the pixels of `page`) that a run without user
// zones keeps: those centred in the work zone of `prep` (edges included) with ink under them on
// its prepared page, less what reperes::filtrer drops; as positions in `lues`, in order. All of
// them when the work zone is narrower or lower than ZONE_MIN_PX. `page` is the page `prep` was
// made from. Raises as Encre, and std::invalid_argument for a rectangle that is not finite.
std::vector<qsizetype> retenir(const cv::Mat& page, const Preparation& prep, const DetectionList& lues);

namespace reperes {
// The readings that are neither zone markers of the frame nor the other numbers a drawing holds
// that are no dimension, in the order given:
// - markers: lone numbers (one or two digits) or letters (I and O left out, as sheets skip them)
//   standing in a row in the band along one edge of `page` and labelled in sequence: a reading
//   is one when its label is in a run of at least REPERES_MIN consecutive labels of its row.
//   Dimensions written near an edge ("10", "20", "30"), or a drawing repeated on a sheet, make
//   no such run;
// - dates and identifiers (non_cotes::est_un_texte_non_cote);
// - item numbers in their balloons: a lone number of at most three figures with a circle drawn
//   round it on `page`.
inline constexpr int REPERES_MIN = 3;
Lectures filtrer(const cv::Mat& page, const Lectures& lues);

// Whether a circle is drawn round the text at `rect` of `page` (grey or RGB, 8 bits).
bool dans_une_bulle(const cv::Mat& page, const RectPage& rect);
}  // namespace reperes

}  // namespace core::zone_auto
