#pragma once
// The reading chain of the automatic ballooning engine and of the zone re-read: its switches,
// the dimension reader of a crop, the zone reader of a footprint, the carrying over of a
// reading's attributes, and the progress reporter that the process host samples.
#include "core/reading/detection.h"
#include "core/reading/emprise.h"
#include "core/reading/ocr_engine.h"
#include "core/replaceable.h"

#include <QString>

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace core::ocr_cotes {

// ---- switches (settable at run time, read at each use) -------------------------------------

// The voting reader `lire_cotes` is used by the engine.
inline std::atomic<bool> ACTIF{true};
// One-click reading of a whole page, and zone announcements in zone mode.
inline std::atomic<bool> CHAINE_RAPIDE_ACTIVE{true};
// The reader escalates to slower passes on what the first ones missed.
inline std::atomic<bool> CASCADE_ACTIVE{true};

inline bool actif() {
    return ACTIF.load();
}
inline bool chaine_rapide_active() {
    return CHAINE_RAPIDE_ACTIVE.load();
}
inline bool cascade_active() {
    return CASCADE_ACTIVE.load();
}

// ---- the reader of a crop ------------------------------------------------------------------

// Reads every dimension of `crop`, which is the part of `page` bounded by `zone` (left, top,
// right, bottom; right and bottom exclusive). Readings and provisional rectangles are in crop
// pixels. The crop is binarised at the page's threshold. `page_entiere` (the crop is a whole
// drawing's work zone) drops what lies in the outer margin when the zone is the whole page, which
// still holds the frame and its marks; a zone found inside the frame is read to its edges.
// Progress goes to avancement() as the passes end. `seuil_page`: the page's threshold when the
// caller has it already (a run reads many crops of one page: it is computed once, not per crop).
DetectionList lire_cotes(const cv::Mat& crop, const cv::Mat& page, const std::array<int, 4>& zone,
                         const ocr_engine::SurDetection& on_detection, const ocr_engine::SurProvisoire& on_provisional,
                         bool page_entiere = false, std::optional<double> seuil_page = std::nullopt);

// The fast chain's entry for a batch of images; the child process warms its engine with it.
std::vector<DetectionList> chaine_rapide_lire(const std::vector<cv::Mat>& images);

// ---- reading attributes --------------------------------------------------------------------

namespace contexte {
// A reading made of the five new fields that keeps the optional attributes of `item`
// (`emprise`, `geometrie_lue`, `encadree`), neither moved nor scaled.
DetectionItem garder_attributs(const DetectionItem& item, const QRectF& roi, const QString& texte, double confiance,
                               double angle_deg, const QVector<QPolygonF>& fragment_boxes);
}  // namespace contexte

// ---- zone re-read --------------------------------------------------------------------------

namespace relecture_zone {

struct LectureZone {
    QString texte;
    double confiance = 0.0;
};

// The text inside footprint `emprise` of `page`, read on the straightened crop.
LectureZone lire_zone(const cv::Mat& page, const Emprise& emprise);
// The crop of `page` under `emprise`, straightened by its angle, with a little surround.
cv::Mat vignette_droite(const cv::Mat& page, const Emprise& emprise);

// The zone reader is an optional component: callers look its operations up while they run,
// and an empty function means it is absent.
using LireZone = std::function<LectureZone(const cv::Mat&, const Emprise&)>;
using VignetteDroite = std::function<cv::Mat(const cv::Mat&, const Emprise&)>;
struct Composant {
    LireZone lire_zone;
    VignetteDroite vignette_droite;
};
std::shared_ptr<const Composant> composant_integre();  // the two operations above
// The component callers look up: the built-in one unless a replacement is in place.
extern core::Replaceable<const Composant> composant;

}  // namespace relecture_zone

// ---- progress reporter ---------------------------------------------------------------------

// The progress of the ballooning run on this process. The engine reports from the thread that
// runs it; the process host samples it from another, so every operation takes the lock.
// Progress is counted in units: each step is announced with its cost (`prevoir`) before it
// is entered, and `plage` narrows the part of the run the next steps fill.
class Avancement {
public:
    static constexpr double U_PREPARATION_PAR_MPX = 4.0;  // preparation units per megapixel of page
    static constexpr double U_LECTURE_PAR_MPX = 20.0;     // reading units per megapixel of zone

    void demarrer();
    void terminer();
    void prevoir(const QString& etape, double cout);
    void entrer(const QString& etape);
    void prevoir_zone(double megapixels, bool premieres, bool cascade);
    void plage(double debut, double fin);
    // Reading units done, reported by the reader as it goes.
    void avancer(double unites);
    // A sample of another process's reporter, taken over as it is.
    void refleter(double fraction, const QString& etape);

    bool actif() const;
    double fraction() const;  // 0..1, never going back during a run
    QString etape() const;

    // The three values read together, as the child process's sampler posts them: separate
    // reads could pair one step's fraction with the next step's name.
    struct Echantillon {
        bool actif = false;
        double fraction = 0.0;
        QString etape;
    };
    Echantillon echantillon() const;

private:
    double fraction_locked() const;

    mutable std::mutex mutex_;
    bool actif_ = false;
    QString etape_;
    double debut_ = 0.0, fin_ = 1.0;   // the current range of the run
    double prevu_ = 0.0, fait_ = 0.0;  // units announced and done within the range
    double plancher_ = 0.0;            // the fraction reached: progress never goes back
    std::optional<double> reflet_;
};

Avancement& avancement();

}  // namespace core::ocr_cotes
