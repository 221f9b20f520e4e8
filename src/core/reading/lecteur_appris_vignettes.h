#pragma once
// The dimension reader of a user's crop (recognize_with_detection) on the learned recogniser:
// the crop read as the page finder's lines are, tesseract's crop reader as the arbiter where it
// reads better, stacked rows read by the learned detector's regions, and the angle chosen as
// tesseract's crop reader chooses it.
#include "core/reading/lecteur_appris.h"
#include "core/reading/ocr_engine.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>

namespace core::lecteur_appris {

class LecteurDeVignettes {
public:
    explicit LecteurDeVignettes(std::shared_ptr<const Lecteur> appris);

    // `image` (grey, RGB or RGBA) read as one dimension, with the contract of
    // recognize_with_detection: without a forced angle, read across and, unless that is a sure
    // dimension, turned by a quarter (upwards, or downwards where the direction classifier finds
    // it so); with one, at that angle alone. At each angle, text of two rows (stacked deviations
    // or limits, several lines) is the dimension that the detector's regions of the crop make
    // once joined as Lecteur::detect_dimensions joins them; one row, or rows it makes no joined
    // dimension of, are read as the finder's lines are (lecteur_de_lignes), tesseract's crop
    // reader at that angle as the arbiter. A forced angle off the quarter turns, and a crop the
    // learned reader reads nothing in, are tesseract's alone. Errors as recognize_with_detection's.
    ocr_engine::LectureCote lire(const cv::Mat& image, std::optional<double> forced_angle_deg) const;

private:
    std::shared_ptr<const Lecteur> appris_;
    std::shared_ptr<const ocr_engine::LecteurDeLignes> lignes_;
};

// The crop reader of recognize_with_detection: with ACTIF, the learned one over lecteur(); none
// when switched off or without the models (tesseract's crop reader then reads alone).
std::shared_ptr<const LecteurDeVignettes> lecteur_de_vignettes();

}  // namespace core::lecteur_appris
