#pragma once
// Internals of the tesseract readers shared by the crop readers and the whole-page finder.
#include "core/reading/ocr_engine.h"

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace tesseract {
class TessBaseAPI;
}

namespace core::ocr_engine::detail {

// The calling thread's engine, initialised on its first use.
tesseract::TessBaseAPI& moteur();

// 8-bit grey from grey, RGB or RGBA; other depths are invalid arguments.
cv::Mat en_gris(const cv::Mat& image);

inline constexpr double CONTRASTE_MIN = 32.0;  // grey levels: below this a crop holds only paper

// Dark text on light paper: a crop where ink is the majority comes back turned over.
cv::Mat encre_foncee(const cv::Mat& grey);
// Whether text whose ink spans `encre` (turned to its reading angle) stands upright.
bool debout(cv::Size encre);
// The crop turned so that text reading at `angle_deg` (counter-clockwise) reads left to right,
// paper filling the corners; `vers` receives the map from crop pixels to the turned image.
cv::Mat redresser(const cv::Mat& grey, double angle_deg, cv::Matx23d& vers);
// A copy of a grey image (CV_8UC1), as a reading's preview.
QImage en_qimage(const cv::Mat& grey);

bool a_un_chiffre(const QString& s);
// Whether the parser takes `texte` for a dimension (a bare number counts: drawings write most
// lengths so). A reading that parses only once the parser passes over a run of letters or marks
// is a misreading, not a dimension: "8T" for "18" read upside down, "9TD" for "Ø16", "12.40 er"
// for "12.40" with its stacked deviations, "(35" for "(35)".
bool est_une_cote(const QString& texte);
double merite(const QString& texte, double confiance);

// How a crop is made ready for tesseract.
struct Preparation {
    double hauteur_cible = 40.0;  // capital height to scale to: tesseract reads poorly under ~30 px
    std::optional<double> seuil;  // a fixed binarisation threshold (the page's), else the crop's Otsu
    bool voter = false;           // read at three scales and keep the majority, however sure the first
    bool isoler = true;           // take drawing lines and cut neighbours out first (isoler_texte)
    bool apercu = true;           // keep the image read as the reading's preview
};

// The text of a crop (dark on light, grey) on clean paper: long straight lines taken out,
// strokes and texts cut by the crop's edge dropped while a whole text remains, the rest cut to
// the kept ink with a margin. `cadre` is where `grey` lies in the crop. `vide` when no glyph is
// left (paper, a lone line).
struct TexteIsole {
    cv::Mat grey;
    cv::Rect cadre;
    bool vide = true;
};
TexteIsole isoler_texte(const cv::Mat& grey, std::optional<double> seuil);

// A crop's reading at one angle, as the crop reader weighs it against another angle.
struct LectureAngle {
    LectureCote cote;
    bool plausible = false;  // parses as a dimension
    bool debout = false;     // the text's ink, turned to this angle, stands taller than wide
};
// The crop reader's choice of angle over `lire_a` (the crop read at an angle, none without ink):
// the forced angle alone; else across and, unless that is a sure dimension, turned by 90, the
// reading across kept unless the turned one is clearly better or the text stands upright.
std::optional<LectureAngle> lire_au_bon_angle(std::optional<double> forced,
                                              const std::function<std::optional<LectureAngle>(double)>& lire_a);

// The dimension reading of a crop (the body of recognize_with_detection).
LectureCote lire_cote(const cv::Mat& image, std::optional<double> forced_angle_deg, const Preparation& prep = {});

// A candidate line of the page finder read at `angle_deg`: as lire_cote at that forced angle and,
// with `cascade`, an unsure or unparsed reading of a figure put to the vote of three scales
// (the one vote lire_cote and a second voting lire_cote would both make).
LectureCote lire_ligne(const cv::Mat& image, double angle_deg, const Preparation& prep, bool cascade);

// Runs `lire(i)` for every i of [0, n) and calls `accepter(i)` on the calling thread for each i in
// increasing order, once lire(i) has ended: with `fils` 1, lire runs on the calling thread; else
// on up to `fils` - 1 threads of the page readers (0: every core), while the calling thread
// accepts. An error of lire(i) is raised on the calling thread when its turn comes,
// after accepter has run for every index before it. Once this returns, by an error or not, no
// lire runs any more.
void en_parallele(size_t n, int fils, const std::function<void(size_t)>& lire,
                  const std::function<void(size_t)>& accepter);
// Has up to `n` threads of the page readers run `preparer` now, without waiting for them: a
// reader's model loads while the page's lines are being found.
void prechauffer(int n, std::function<void()> preparer);
// The threads a page of `pixels` pixels is read on when `fils` are asked for: one more than a
// thread per PIXELS_PAR_FIL pixels at most, since a thread pays its reader's loading before its
// first line, and a thread loading while the others read holds back the line it took.
inline constexpr double PIXELS_PAR_FIL = 500000.0;
int fils_pour(double pixels, int fils);
// Has the threads that fils_pour gives load `lecteur`'s model now, none when the page is read on
// the calling thread alone.
void preparer_fils(double pixels, int fils, const std::shared_ptr<const LecteurDeLignes>& lecteur);
// The number of threads `fils` asks for (0: every core).
int nombre_de_fils(int fils);

// Otsu's threshold of an image, grey or colour.
double seuil_otsu(const cv::Mat& image);

struct OptionsPage {
    std::optional<double> seuil;                     // the page threshold, when `image` is a crop of a page
    bool filtre_marges = true;                       // drop what lies in the outer margin (frame, zone marks)
    std::function<void(double)> progres;             // share of the image done, 0..1, as passes end
    std::shared_ptr<const LecteurDeLignes> lecteur;  // never none
    int fils = 0;                                    // threads reading the lines, 0: every core
};

// Every dimension of `image`: a plain pass, a pass with the long lines removed and a pass over
// the vertical runs of glyphs, each read upwards and downwards; readings merged by overlap and
// kept when they parse as a dimension.
DetectionList lire_page(const cv::Mat& image, const SurDetection& on_detection, const SurProvisoire& on_provisional,
                        const OptionsPage& options);

}  // namespace core::ocr_engine::detail
