#pragma once
// The learned reader of raster pages: PP-OCRv4's text detector (DB), direction classifier and
// recogniser (CTC over its dictionary) run by OpenCV's dnn on the ONNX files that
// scripts/setup-models prepares. Where those files are missing it is unavailable, and the
// tesseract readers of ocr_engine stay in use.
#include "core/reading/detection.h"
#include "core/reading/ocr_engine.h"

#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace core::lecteur_appris {

// ---- building blocks ------------------------------------------------------------------------

// Four corners of a text region. Out of the detector: top-left, top-right, bottom-right,
// bottom-left as the region lies on the image; for a reading: the same corners of the text as it
// reads (its top-left first, then along its baseline).
using Quadrilatere = std::array<cv::Point2f, 4>;

// PaddleOCR's DB post-processing settings, at its defaults.
struct ParametresDb {
    double seuil_pixel = 0.3;  // a pixel is text above this probability
    double seuil_boite = 0.6;  // a region is kept when its mean probability reaches this
    double dilatation = 1.5;   // the shrunk text kernel grown back by area x this / perimeter
    double cote_min_px = 3.0;  // a region with a shorter side is noise
    int candidats_max = 1000;
};

struct BoiteTexte {
    Quadrilatere coins;
    double score = 0.0;  // mean probability inside the region before it was grown
};

// The text regions of a detector's probability map (CV_32FC1 in 0..1, or CV_8UC1 in 0..255), in
// its pixels, top to bottom then left to right. Another type is an invalid argument.
std::vector<BoiteTexte> boites_db(const cv::Mat& probabilites, const ParametresDb& p = {});

struct LectureLigne {
    QString texte;
    double confiance = 0.0;  // 0..1
};

// Greedy CTC decoding of a recogniser's output (T x C, or 1 x T x C, CV_32F): each step's best
// class, repeats merged, the blank (class 0) dropped; class i in 1..n is alphabet[i-1] and class
// n+1 the space. The confidence is the mean probability of the classes kept (0 when none).
LectureLigne decoder_ctc(const cv::Mat& probabilites, const QStringList& alphabet);

// The detector's tiles over a page: each exactly `tuile` in size (reaching past the page where it
// is smaller, padded with paper), neighbours overlapping by at least `recouvrement`. The cores
// (the pixels taken from each tile) partition the page, each at least half the overlap away from
// its tile's inner edges.
struct Tuile {
    cv::Rect cadre;
    cv::Rect coeur;
};
std::vector<Tuile> tuiles(cv::Size page, cv::Size tuile, int recouvrement);

// Detector input shapes (width, height) proven on OpenCV 4.6's dnn: its transposed convolution
// brings the process down at others (2048 x 2048 among them), so no other shape is ever run.
inline constexpr std::array<std::pair<int, int>, 5> FORMES_DETECTEUR_SURES{
    {{640, 640}, {768, 768}, {960, 960}, {1024, 1024}, {1280, 1280}}};
bool forme_detecteur_sure(cv::Size forme);

// Text as read put in the parser's terms: the Greek phi that the dictionary holds in place of
// the diameter sign becomes "Ø", full-width forms their ASCII twins, then the usual misreads as
// ocr_engine::normaliser_cote puts them right.
QString normaliser(const QString& brut);

// ---- the reader -----------------------------------------------------------------------------

// The folder of the prepared models: VIRELO_MODELS_DIR, else $XDG_CACHE_HOME/virelo/models (or
// ~/.cache/virelo/models), with the PP-OCRv4 files in its "pp-ocrv4" subfolder.
QString dossier_modeles();

// One text line of a page as read.
struct LigneLue {
    Quadrilatere coins;  // page pixels, in reading order
    QString texte;       // as recognised, not normalised
    double confiance = 0.0;
    double angle_deg = 0.0;  // reading direction, degrees counter-clockwise on screen, in [0, 360)
};

class Lecteur {
public:
    // The reader of the models in `dossier` (the "pp-ocrv4" folder itself), each file loaded once
    // and its shapes checked; none when a file is missing, unreadable, foreign or of a detector
    // shape not proven safe, with the reason in `raison`.
    static std::shared_ptr<const Lecteur> ouvrir(const QString& dossier, QString* raison = nullptr);

    cv::Size tuile() const { return tuile_; }
    std::vector<int> largeurs_reconnaisseur() const;

    // The detector's probabilities (CV_32FC1) for one tile: grey CV_8UC1 of exactly tuile()'s
    // size; any other shape is an invalid argument and never reaches the network.
    cv::Mat probabilites_tuile(const cv::Mat& gris) const;

    // Every text line of `image` (grey, RGB or RGBA, 8 bits), read upright whatever its quarter
    // turn; `on_provisional` gets each line's box before it is read. A page with nothing to read
    // (empty, under 8 pixels a side, of one shade), too large, or of another depth: a log line and
    // no line. A failure of the networks raises std::runtime_error.
    std::vector<LigneLue> lire_lignes(const cv::Mat& image, const ocr_engine::SurProvisoire& on_provisional = {},
                                      const std::function<void(double)>& progres = {}) const;

    // One text line already cut out (grey, RGB or RGBA), turned over when the direction
    // classifier finds it upside down.
    LectureLigne lire_ligne(const cv::Mat& ligne) const;
    // The two halves of lire_ligne on an upright grey line (CV_8UC1, 2 pixels a side at least):
    // whether the classifier finds it upside down, and its reading as it stands.
    bool a_l_envers(const cv::Mat& gris) const { return retourner(gris); }
    // `gardee`: the recogniser widths it may use, all when none (each width is one network more
    // in each set of networks).
    LectureLigne reconnaitre_ligne(const cv::Mat& gris, const std::function<bool(int)>& gardee = {}) const {
        return reconnaitre(gris, gardee);
    }
    // Loads one more set of networks (the classifier and the recognisers `gardee` keeps) ahead of
    // the first lines, while the reader holds fewer than jeux_max(); else does nothing.
    void preparer_fil(const std::function<bool(int)>& gardee = {}) const;
    // The most sets of networks the reader holds at once: the threads reading with it take a
    // set for each run of a network, and wait for one when all are taken. The memory of the
    // networks is this many sets whatever the number of threads.
    static int jeux_max();

    // The dimensions of `image`, as the tesseract page finder gives them: lines normalised,
    // stacked deviations joined to their nominal, kept when they parse as a dimension; boxes in
    // the image's pixels. `options`: the page-margin filter and the progress are honoured.
    DetectionList detect_dimensions(const cv::Mat& image, const ocr_engine::SurDetection& on_detection,
                                    const ocr_engine::SurProvisoire& on_provisional = {},
                                    const ocr_engine::OptionsDetection& options = {}) const;

private:
    struct Reconnaisseur {
        int largeur = 0;
        std::string fichier;
    };
    struct Reseaux;
    struct Emprunt;
    struct FinDeFil;
    Lecteur() = default;
    static void suivre_le_fil();
    // A free set, the one holding `fichier` first; a new one while fewer than jeux_max() exist;
    // else it waits for one. With `seulement_nouveau`, a new set or none.
    std::unique_ptr<Reseaux> emprunter(const std::string& fichier, bool seulement_nouveau = false) const;
    void rendre(std::unique_ptr<Reseaux> r) const;
    // Free sets moved into `liberes` (for the caller to destroy outside its locks) until the
    // reader holds no more than `gardes`.
    void liberer_les_libres(int gardes, std::vector<std::unique_ptr<Reseaux>>& liberes) const;
    cv::Mat executer(const std::string& fichier, const cv::Mat& blob) const;
    std::vector<BoiteTexte> detecter(const cv::Mat& gris) const;
    bool retourner(const cv::Mat& gris) const;
    LectureLigne reconnaitre(const cv::Mat& gris, const std::function<bool(int)>& gardee = {}) const;

    std::string detecteur_;
    std::string classifieur_;
    std::vector<Reconnaisseur> reconnaisseurs_;  // by increasing width
    QStringList alphabet_;
    cv::Size tuile_;
    // The sets of networks not in use; freed with the reader, or as the threads that used them
    // end (the readers' pools let their idle threads go).
    mutable std::mutex mutex_;
    mutable std::condition_variable rendu_;
    mutable std::vector<std::unique_ptr<Reseaux>> libres_;
    mutable int jeux_ = 0;  // sets alive, in use or free

public:
    ~Lecteur();
};

// The reader of `dossier`, or none with the reason logged: as a warning when the folder exists
// (its files are missing or broken), as a debug line when it does not (the models were never
// prepared, and tesseract reading is the plain set-up).
std::shared_ptr<const Lecteur> ouvrir_ou_signaler(const QString& dossier);

// The reader of dossier_modeles(), opened on first use; none when its models are unusable, which
// is logged once (ouvrir_ou_signaler). Thread-safe.
std::shared_ptr<const Lecteur> lecteur();

// ---- the page finder's line reader ----------------------------------------------------------

// The whole-page finder's candidate lines read by the recogniser of `lecteur` rather than by
// tesseract: each line turned upright by its angle, cut to its text (drawing lines and what the
// crop's edge cuts taken out) and recognised; at a quarter turn, a reading that the classifier
// finds upside down is left to the other direction. `arbitre` (tesseract's reader) reads what
// the recogniser reads worse: two rows of glyphs (stacked deviations), a lone glyph or glyphs
// lying on their side (which it reads as if upright), and the lines it reads as nothing, as one
// character or with a character of its Chinese dictionary. Where a figure's learned reading
// does not parse as a dimension, tesseract's wins when it does.
std::shared_ptr<const ocr_engine::LecteurDeLignes> lecteur_de_lignes(
    std::shared_ptr<const Lecteur> lecteur, std::shared_ptr<const ocr_engine::LecteurDeLignes> arbitre);

// The finder's line reader of the models in `dossier` (the "pp-ocrv4" folder): the learned one
// with tesseract's (with `cascade`) as its arbiter, or tesseract's alone when the models are
// unusable, which is logged with the reason (ouvrir_ou_signaler).
std::shared_ptr<const ocr_engine::LecteurDeLignes> lecteur_de_lignes_de(const QString& dossier, bool cascade);

// Whether the finder reads its lines with the learned recogniser when its models load: on,
// unless the environment sets VIRELO_LECTEUR_APPRIS to 0 (tesseract alone, as before it).
inline std::atomic<bool> ACTIF{qEnvironmentVariable("VIRELO_LECTEUR_APPRIS") != QLatin1String("0")};

// The finder's default line reader: with ACTIF, the learned one over lecteur() (its fallback
// logged once), else, or without the models, tesseract's (with `cascade`).
std::shared_ptr<const ocr_engine::LecteurDeLignes> lecteur_par_defaut(bool cascade);

}  // namespace core::lecteur_appris
