#include "core/reading/ocr_cotes.h"

#include <algorithm>
#include <cmath>

namespace core::ocr_cotes {

// ---- zone re-read --------------------------------------------------------------------------

namespace relecture_zone {
namespace {

bool a_un_chiffre(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

cv::Mat vignette_droite(const cv::Mat& page, const Emprise& emprise) {
    // A little paper around the ink: tesseract misses glyphs that touch the edge.
    return vignette_redressee(page, emprise, std::max(2.0, 0.15 * emprise.hauteur));
}

LectureZone lire_zone(const cv::Mat& page, const Emprise& emprise) {
    const cv::Mat v = vignette_droite(page, emprise);
    if (v.empty()) return {};
    auto r = ocr_engine::recognize_with_detection(v, 0.0);
    // A footprint's angle is known up to a half turn when it came from a box without order.
    if (!a_un_chiffre(r.texte) || r.confiance < 0.6) {
        auto retournee = ocr_engine::recognize_with_detection(v, 180.0);
        const auto merite = [](const ocr_engine::LectureCote& l) {
            return (a_un_chiffre(l.texte) ? 1.0 : 0.0) + l.confiance - (l.texte.isEmpty() ? 2.0 : 0.0);
        };
        if (merite(retournee) > merite(r)) r = retournee;
    }
    return {r.texte, r.confiance};
}

std::shared_ptr<const Composant> composant_integre() {
    static const auto c = std::make_shared<const Composant>(Composant{&lire_zone, &vignette_droite});
    return c;
}

core::Replaceable<const Composant> composant{&composant_integre};

}  // namespace relecture_zone

// ---- progress reporter ---------------------------------------------------------------------

Avancement& avancement() {
    static Avancement a;
    return a;
}

double Avancement::fraction_locked() const {
    if (reflet_) return *reflet_;
    const double part = prevu_ > 0.0 ? std::clamp(fait_ / prevu_, 0.0, 1.0) : 0.0;
    return std::max(plancher_, std::clamp(debut_ + (fin_ - debut_) * part, 0.0, 1.0));
}

void Avancement::demarrer() {
    std::lock_guard lock(mutex_);
    actif_ = true;
    etape_.clear();
    debut_ = 0.0;
    fin_ = 1.0;
    prevu_ = fait_ = plancher_ = 0.0;
    reflet_.reset();
}

void Avancement::terminer() {
    std::lock_guard lock(mutex_);
    actif_ = false;
    reflet_.reset();
    plancher_ = 1.0;
    etape_.clear();
}

void Avancement::prevoir(const QString& etape, double cout) {
    std::lock_guard lock(mutex_);
    plancher_ = fraction_locked();
    if (std::isfinite(cout) && cout > 0.0) prevu_ += cout;
    if (etape_.isEmpty()) etape_ = etape;
}

void Avancement::entrer(const QString& etape) {
    std::lock_guard lock(mutex_);
    etape_ = etape;
}

void Avancement::prevoir_zone(double megapixels, bool premieres, bool cascade) {
    std::lock_guard lock(mutex_);
    plancher_ = fraction_locked();
    // The first passes read everything; the cascade re-reads what they left, about half again.
    double cout = megapixels * U_LECTURE_PAR_MPX * (premieres ? 1.0 : 0.5) * (cascade ? 1.5 : 1.0);
    if (std::isfinite(cout) && cout > 0.0) prevu_ += cout;
    etape_ = QStringLiteral("lecture");
}

void Avancement::plage(double debut, double fin) {
    std::lock_guard lock(mutex_);
    plancher_ = fraction_locked();
    if (!std::isfinite(debut) || !std::isfinite(fin)) return;
    debut_ = std::clamp(debut, 0.0, 1.0);
    fin_ = std::clamp(std::max(fin, debut), 0.0, 1.0);
    prevu_ = fait_ = 0.0;
}

void Avancement::avancer(double unites) {
    std::lock_guard lock(mutex_);
    if (std::isfinite(unites) && unites > 0.0) fait_ += unites;
}

void Avancement::refleter(double fraction, const QString& etape) {
    std::lock_guard lock(mutex_);
    actif_ = true;
    reflet_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    etape_ = etape;
}

bool Avancement::actif() const {
    std::lock_guard lock(mutex_);
    return actif_;
}

double Avancement::fraction() const {
    std::lock_guard lock(mutex_);
    return fraction_locked();
}

QString Avancement::etape() const {
    std::lock_guard lock(mutex_);
    return etape_;
}

Avancement::Echantillon Avancement::echantillon() const {
    std::lock_guard lock(mutex_);
    return Echantillon{actif_, fraction_locked(), etape_};
}

// ---- the reader of a crop ------------------------------------------------------------------

DetectionList lire_cotes(const cv::Mat& crop, const cv::Mat& page, const std::array<int, 4>& zone,
                         const ocr_engine::SurDetection& on_detection, const ocr_engine::SurProvisoire& on_provisional,
                         bool page_entiere, std::optional<double> seuil_page) {
    ocr_engine::OptionsDetection options;
    // The crop binarises as the page around it does: a zone mostly blank or mostly ink would
    // bias a threshold of its own.
    if (seuil_page)
        options.classical_otsu_reference = *seuil_page;
    else if (!page.empty())
        options.classical_otsu_reference = ocr_engine::page_binarization_threshold(page);
    // The frame's marks run along the sheet's edges: only a whole page read as it is can hold
    // them. A work zone found inside the frame has none, and dimensions drawn close to the frame
    // lie in its outer band.
    options.apply_page_margin_filters = page_entiere && zone == std::array<int, 4>{0, 0, page.cols, page.rows};
    options.cascade = cascade_active();
    // Each pass is a third of the reading units that prevoir_zone announced for this crop.
    const double unites =
        double(crop.rows) * crop.cols / 1000000.0 * Avancement::U_LECTURE_PAR_MPX * (options.cascade ? 1.5 : 1.0);
    double fait = 0.0;
    options.progres = [&](double part) {
        avancement().avancer(unites * part - fait);
        fait = unites * part;
    };
    return ocr_engine::detect_dimensions(crop, on_detection, on_provisional, options);
}

std::vector<DetectionList> chaine_rapide_lire(const std::vector<cv::Mat>& images) {
    std::vector<DetectionList> out;
    for (const auto& im : images) {
        // The crop reader sets the thread's engine up even on a blank image, which the page
        // finder would pass over without ever starting it.
        ocr_engine::recognize_with_detection(im, 0.0);
        out.push_back(lire_cotes(im, im, {0, 0, im.cols, im.rows}, {}, {}));
    }
    return out;
}

}  // namespace core::ocr_cotes
