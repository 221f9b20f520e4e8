#pragma once
// Text reading on tesseract: a dimension in a crop (with its boxes and reading angle), the free
// text of a note, and the whole-page dimension finder of the automatic ballooning engine.
// Every reader may be called from several threads at once; each thread gets its own engine.
#include "core/reading/detection.h"
#include "core/replaceable.h"

#include <QString>
#include <QVariant>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace core::ocr_engine {

// A dimension reading of a crop.
struct LectureCote {
    QString texte;
    double confiance = 0.0;   // 0..1, the reader's own mean confidence
    QVariant preview;         // a QImage of the crop as it was read (straightened, binarised), or invalid
    QVariant detected_boxes;  // QVector<QPolygonF> of the words found, in pixels of the crop given, or invalid
    double angle_deg = 0.0;   // reading direction of the text, degrees counter-clockwise on screen
};

// A note reading: multi-line text.
struct LectureNote {
    QString texte;
    double confiance = 0.0;
};

// Callbacks of the whole-page finder: each kept reading, and each text line about to be read.
using SurDetection = std::function<void(const DetectionItem&)>;
using SurProvisoire = std::function<void(const QRectF&)>;

// What reads the candidate lines that the whole-page finder cuts out of a page. The finder finds
// the lines, chooses their reading direction and decides which readings to keep; a reader only
// reads. Tesseract's is the default; another recogniser serves the same lines in its place.
class LecteurDeLignes {
public:
    virtual ~LecteurDeLignes() = default;
    // One candidate line: `crop` is grey (CV_8UC1), in page pixels, the line with a margin of
    // what lies around it on the page, and not turned; its text runs at `angle_deg`
    // (counter-clockwise: 0 across, 90 upwards, 270 downwards). `seuil_page`: the page's
    // binarisation threshold when the page is a crop of a larger one. The boxes of the reading
    // are in crop pixels. Called from several threads at once.
    virtual LectureCote lire_ligne(const cv::Mat& crop, double angle_deg, std::optional<double> seuil_page) const = 0;
    // Makes the calling thread ready to read (loads its model), ahead of its first line.
    virtual void preparer_fil() const {}
};

// Tesseract's line reader. `cascade`: a line that holds a figure and does not parse as a
// dimension is read again at two other scales, and the majority wins.
std::shared_ptr<const LecteurDeLignes> lecteur_tesseract(bool cascade = false);

struct OptionsDetection {
    // Threshold of the whole page, when the image is a crop of it: a crop mostly blank or mostly
    // ink binarises badly on its own histogram.
    std::optional<double> classical_otsu_reference;
    // Drop what lies in the page's outer margin (title-block frame, border marks).
    bool apply_page_margin_filters = true;
    // A line that does not parse as a dimension is read again, by a vote of several preparations
    // (tesseract's reader; another reader takes its own settings).
    bool cascade = false;
    // Told the share of the image done (0..1) as the passes end.
    std::function<void(double)> progres;
    // The reader of the candidate lines; when none, lecteur_appris::lecteur_par_defaut: tesseract's
    // (with `cascade`), or the learned recogniser's with tesseract's as its arbiter where that
    // is switched on and its models load.
    std::shared_ptr<const LecteurDeLignes> lecteur;
    // Threads that read the lines of a page: 0 for every core, 1 for the calling thread alone;
    // otherwise the calling thread takes the readings in turn while the others read. The
    // readings, their order and the callbacks' calls are the same whatever the number; the
    // callbacks are always called on the calling thread.
    int fils = 0;
};

// The replaceable reading backend; the tesseract one is the default. Tests put failing or
// scripted backends in place to exercise the callers' fault paths.
class Backend {
public:
    virtual ~Backend() = default;
    virtual LectureCote recognize_with_detection(const cv::Mat& image, std::optional<double> forced_angle_deg) = 0;
    virtual LectureNote recognize_note_text(const cv::Mat& crop) = 0;
    virtual DetectionList detect_dimensions(const cv::Mat& image, const SurDetection& on_detection,
                                            const SurProvisoire& on_provisional, const OptionsDetection& options) = 0;
    virtual double page_binarization_threshold(const cv::Mat& page) = 0;
    // Readies what detect_dimensions will read a page of `pixels` pixels with; nothing by default.
    virtual void preparer_lecture(double pixels, const OptionsDetection& options) {
        (void)pixels;
        (void)options;
    }
};

std::shared_ptr<Backend> tesseract_backend();
// The backend the readers below call: tesseract unless a replacement is in place. Defined with
// the engine, so that what only includes this header does not link the engine in.
extern core::Replaceable<Backend> backend;

// Reads `image` (grey or RGB) as one dimension: with the learned recogniser where it is switched
// on and its models load (lecteur_appris::lecteur_de_vignettes, tesseract as its arbiter), else
// with tesseract alone. The drawing's long straight lines, arrowheads and whatever the crop's edge
// cuts are taken out first. Without a forced angle, the crop is read as given and, unless that
// reading is a sure dimension, turned by 90 degrees (the learned reader turns it by 270 where its
// classifier finds the text running downwards); the reading that parses as a dimension wins, the
// unturned one unless the turned one is clearly better or the text stands upright. With a forced
// angle, only at that angle. An empty image reads as "". Errors of the engine (no language
// data...) are raised.
LectureCote recognize_with_detection(const cv::Mat& image, std::optional<double> forced_angle_deg = std::nullopt);

// Reads `crop` as the free, multi-line text of a note.
LectureNote recognize_note_text(const cv::Mat& crop);

// Every dimension of `image` (a page or a crop of one), in its pixels; `on_detection` gets each kept
// reading as soon as it is kept, `on_provisional` each text line before its reading is looked at.
// The lines are read on `options.fils` threads; the callbacks come on the calling thread, in the
// order a reading one line after another gives.
DetectionList detect_dimensions(const cv::Mat& image, const SurDetection& on_detection,
                                const SurProvisoire& on_provisional = {}, const OptionsDetection& options = {});

// Has the threads that detect_dimensions will read a page of `pixels` pixels on (with `options`)
// load their reader now, without waiting: a caller with other work to do first (a render, the
// analysis of the work zone) calls it before that work, which the loading then overlaps.
void preparer_lecture(double pixels, const OptionsDetection& options = {});

// The Otsu threshold of the whole page (0..255), for crops read later with detect_dimensions.
double page_binarization_threshold(const cv::Mat& page);

// The usual misreads of drawing symbols put right: "@12" -> "Ø12", "25+0.1" -> "25±0.1", "+-" -> "±"...
QString normaliser_cote(const QString& brut);

// The tessdata directory used: TESSDATA_PREFIX when it holds eng.traineddata, else the
// distribution's. Empty when none is found.
QString tessdata_dir();

}  // namespace core::ocr_engine
