// A user's crop read by the learned recogniser: one row is a line of the page finder's kind
// (lecteur_de_lignes and its rules on what tesseract reads better), rows stacked are the
// detector's regions joined as the learned page reader joins them; the crop is read at the angles
// that tesseract's crop reader tries, and the readings weighed by its rule.
#include "core/reading/lecteur_appris_vignettes.h"

#include "core/reading/ocr_engine_p.h"

#include "core/reading/lecteur_appris_glyphes.h"

#include <QPolygonF>
#include <QVector>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

namespace core::lecteur_appris {
namespace {

using ocr_engine::LecteurDeLignes;
using ocr_engine::LectureCote;
using ocr_engine::detail::LectureAngle;

// Tesseract's crop reader at the line's angle, as the arbiter of the learned line reader.
class ArbitreDeVignettes final : public LecteurDeLignes {
public:
    LectureCote lire_ligne(const cv::Mat& crop, double angle_deg, std::optional<double> seuil_page) const override {
        ocr_engine::detail::Preparation prep;
        prep.seuil = seuil_page;
        return ocr_engine::detail::lire_cote(crop, angle_deg, prep);
    }
    void preparer_fil() const override { ocr_engine::detail::moteur(); }
};

constexpr int BORD_DETECTEUR_PX = 32;  // paper added around a crop before the detector reads it

// Whether `a` is a whole number of quarter turns, which the line reader takes.
bool quart_de_tour(double a) {
    return std::abs(std::remainder(a, 90.0)) < 1e-6;
}

}  // namespace

LecteurDeVignettes::LecteurDeVignettes(std::shared_ptr<const Lecteur> appris)
    : appris_(std::move(appris)), lignes_(lecteur_de_lignes(appris_, std::make_shared<const ArbitreDeVignettes>())) {}

LectureCote LecteurDeVignettes::lire(const cv::Mat& image, std::optional<double> forced) const {
    if (image.empty()) return {};
    if (forced && !std::isfinite(*forced)) throw std::invalid_argument("angle force non fini");
    if (forced && !quart_de_tour(*forced)) return ocr_engine::detail::lire_cote(image, forced);
    const cv::Mat grey = ocr_engine::detail::encre_foncee(ocr_engine::detail::en_gris(image));
    // Rows stacked (a nominal with its deviations, stacked limits, several lines) are the
    // detector's regions, joined as the page finder joins them: found once for every angle tried.
    std::optional<DetectionList> regions;
    const auto par_regions = [&](double a) -> std::optional<LectureCote> {
        if (!regions) {
            // A user's drag leaves little paper around the text, less than the detector needs.
            cv::Mat large;
            cv::copyMakeBorder(grey, large, BORD_DETECTEUR_PX, BORD_DETECTEUR_PX, BORD_DETECTEUR_PX, BORD_DETECTEUR_PX,
                               cv::BORDER_CONSTANT, cv::Scalar(255));
            ocr_engine::OptionsDetection o;
            o.apply_page_margin_filters = false;
            regions = appris_->detect_dimensions(large, {}, {}, o);
        }
        // A dimension of one region is a part of the rows the detector missed the others of.
        for (const DetectionItem& d : *regions) {
            if (quarts_vers_le_droit(d.angle_deg) != quarts_vers_le_droit(a) || d.fragment_boxes.size() < 2) continue;
            LectureCote r;
            r.texte = d.texte;
            r.confiance = d.confiance;
            QVector<QPolygonF> boites = d.fragment_boxes;
            for (QPolygonF& b : boites) b.translate(-BORD_DETECTEUR_PX, -BORD_DETECTEUR_PX);
            r.detected_boxes = QVariant::fromValue(boites);
            return r;
        }
        return std::nullopt;
    };
    const auto lire_a = [&](double a) -> std::optional<LectureAngle> {
        cv::Matx23d vers;
        const ocr_engine::detail::TexteIsole iso =
            ocr_engine::detail::isoler_texte(ocr_engine::detail::redresser(grey, a, vers), std::nullopt);
        if (iso.vide) return std::nullopt;
        cv::Mat encre;
        cv::threshold(iso.grey, encre, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        LectureAngle l;
        l.debout = ocr_engine::detail::debout(iso.cadre.size());
        // Stacked rows lie wider than tall; a text standing upright is one of the other
        // direction, its glyphs one above the other, which the turned reading takes.
        std::optional<LectureCote> empilee;
        if (!l.debout && deux_rangees(glyphes(encre))) empilee = par_regions(a);
        // Else the one row is read as the finder's lines are, tesseract reading what the
        // recogniser reads worse (the rows the detector could not join among them).
        l.cote = empilee ? *empilee : lignes_->lire_ligne(grey, a, std::nullopt);
        if (l.cote.texte.isEmpty()) return std::nullopt;
        l.cote.angle_deg = a;
        // The arbiter's readings come with the image tesseract read; the recogniser's with the text
        // as it was cut out, binarised as tesseract's.
        if (!l.cote.preview.isValid()) {
            cv::Mat apercu;
            cv::bitwise_not(encre, apercu);
            l.cote.preview = QVariant::fromValue(ocr_engine::detail::en_qimage(apercu));
        }
        l.plausible = ocr_engine::detail::est_une_cote(l.cote.texte);
        return l;
    };
    std::optional<LectureAngle> best = ocr_engine::detail::lire_au_bon_angle(forced, [&](double a) {
        std::optional<LectureAngle> l = lire_a(a);
        // Turned upwards, a text that runs downwards reads upside down, which the line reader
        // leaves unread: it is the other quarter's.
        if (!l && !forced && a == 90.0) l = lire_a(270.0);
        return l;
    });
    if (!best) return ocr_engine::detail::lire_cote(image, forced);
    return best->cote;
}

std::shared_ptr<const LecteurDeVignettes> lecteur_de_vignettes() {
    if (!ACTIF) return nullptr;
    static const std::shared_ptr<const LecteurDeVignettes> l = [] {
        std::shared_ptr<const Lecteur> appris = lecteur();
        return appris ? std::make_shared<const LecteurDeVignettes>(std::move(appris))
                      : std::shared_ptr<const LecteurDeVignettes>();
    }();
    return l;
}

}  // namespace core::lecteur_appris
