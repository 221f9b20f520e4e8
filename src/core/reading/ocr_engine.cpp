#include "core/reading/ocr_engine.h"

#include "core/dimensions/parser.h"
#include "core/reading/lecteur_appris.h"
#include "core/reading/lecteur_appris_vignettes.h"
#include "core/reading/non_cotes.h"
#include "core/reading/ocr_engine_p.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPolygonF>
#include <QRegularExpression>

#include <opencv2/imgproc.hpp>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace core::ocr_engine {
namespace {

constexpr int BORDURE_PX = 16;  // white margin: tesseract misses glyphs touching the edge
constexpr double ECHELLE_MIN = 0.4;
constexpr double ECHELLE_MAX = 6.0;
constexpr double CONFIANCE_SUFFISANTE = 0.6;  // a reading across that parses, this sure, needs no turned one
constexpr double CONFIANCE_DOUTEUSE = 0.6;    // below this a reading is put to the vote
constexpr double VOIX_BASE = 0.25;            // a vote's weight besides its confidence
constexpr double MARGE_TOURNEE = 0.25;        // what the turned reading must win by, in valeur()
constexpr double DEBOUT_RATIO = 1.3;          // ink this much taller than wide reads upright
constexpr int DPI_SOURCE = 300;

// What a drawing's dimensions are made of, with the glyphs the English model gives for the
// symbols it lacks ("@"/"©" for Ø, "+" for ±); normaliser_cote puts those right afterwards.
// Letters that only pass for digits (I, l, O, o, Q, q, S...) stay out.
constexpr char LISTE_BLANCHE_COTE[] = "0123456789.,+-/()°@©xX:=<>%\"' ABCDEFGHJKMNPRTUVYZabcdefghjkmnprstuvz";

// ---- OpenMP --------------------------------------------------------------------------------

// Tesseract's LSTM opens OpenMP teams of its own; with one engine per pool thread that
// oversubscribes the machine many times over. OMP_THREAD_LIMIT is set for whatever reads it
// later (child processes among them) while the program is still single-threaded: setenv races
// with any concurrent getenv. libgomp itself read the environment when it was loaded, before
// this runs, so each reading thread also makes its parallel regions inactive through the
// runtime's own calls (looked up at run time: the library may be built without OpenMP).
const bool omp_limite_par_defaut = [] {
    if (!qEnvironmentVariableIsSet("OMP_THREAD_LIMIT")) qputenv("OMP_THREAD_LIMIT", "1");
    return true;
}();

void limiter_openmp_du_fil() {
    using SetInt = void (*)(int);
    static const auto set_max_active_levels =
        reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    static const auto set_num_threads = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (set_max_active_levels) set_max_active_levels(0);
    if (set_num_threads) set_num_threads(1);
}

}  // namespace

// ---- per-thread engine ---------------------------------------------------------------------
namespace detail {

struct Moteur {
    tesseract::TessBaseAPI api;
    bool pret = false;
    ~Moteur() {
        if (pret) api.End();
    }
};

// The calling thread's engine, initialised on its first use only: loading the model costs far
// more than a reading.
tesseract::TessBaseAPI& moteur() {
    thread_local Moteur m;
    if (!m.pret) {
        limiter_openmp_du_fil();
        const QString dir = tessdata_dir();
        if (dir.isEmpty()) throw std::runtime_error("donnees de langue de tesseract introuvables");
        const QByteArray path = QFile::encodeName(dir);
        if (m.api.Init(path.constData(), "eng", tesseract::OEM_LSTM_ONLY) != 0)
            throw std::runtime_error("initialisation de tesseract impossible: " + path.toStdString());
        m.api.SetVariable("user_defined_dpi", "300");
        m.api.SetVariable("debug_file", "/dev/null");
        m.pret = true;
    }
    return m.api;
}

// ---- image preparation ---------------------------------------------------------------------

cv::Mat en_gris(const cv::Mat& image) {
    if (image.depth() != CV_8U) throw std::invalid_argument("image de profondeur non prise en charge");
    switch (image.channels()) {
        case 1:
            return image;
        case 3: {
            cv::Mat g;
            cv::cvtColor(image, g, cv::COLOR_RGB2GRAY);
            return g;
        }
        case 4: {
            cv::Mat g;
            cv::cvtColor(image, g, cv::COLOR_RGBA2GRAY);
            return g;
        }
        default:
            throw std::invalid_argument("image a nombre de canaux non pris en charge");
    }
}

bool a_un_chiffre(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

bool est_une_cote(const QString& texte) {
    const core::parser::CoteParsee cote = core::parser::parse_cote(texte, /*allow_bare_number=*/true);
    if (cote.type_cote == models::CoteType::UNKNOWN || cote.type_cote == models::CoteType::NOTE) return false;
    // A date parses as a toleranced length ("2023-11-14"): it is none.
    if (non_cotes::est_un_texte_non_cote(texte)) return false;
    // No drawing writes a figure after a leading zero without a decimal point ("±01", "005"):
    // the reading lost the point, and the value it parses to is not the drawing's.
    static const QRegularExpression zero_en_tete(QStringLiteral("(?<![\\d.,])0\\d"));
    if (texte.contains(zero_en_tete)) return false;
    // Each run of letters, and each run of other marks than a number's own (figures, decimal
    // points, signs), must count for something: a text that parses alike without it was only
    // read as a dimension by passing over it ("8T" for "18" read upside down, "12.40 er" for a
    // nominal with its deviations, "<8"), or by moving a mark out of its place ("+0.021 Ø50 0"
    // reads as a plain length: its diameter sign stands after a deviation).
    const auto lettre = [](QChar c) { return c.isLetter() && c.unicode() < 0x80; };
    // Degree and minute signs and brackets may go unwritten in what the parser takes: they are
    // no strays ("1x45", "(+0.018/0)"). A bracket left open is one.
    static const QString propres = QStringLiteral(".,+-°'()");
    const auto marque = [&](QChar c) { return !lettre(c) && !c.isDigit() && !c.isSpace() && !propres.contains(c); };
    if (texte.count(QLatin1Char('(')) != texte.count(QLatin1Char(')')) &&
        core::parser::parse_cote(QString(texte).remove(QLatin1Char('(')).remove(QLatin1Char(')')),
                                 /*allow_bare_number=*/true) == cote)
        return false;
    for (qsizetype a = 0; a < texte.size();) {
        const bool en_lettres = lettre(texte[a]);
        if (!en_lettres && !marque(texte[a])) {
            ++a;
            continue;
        }
        qsizetype b = a;
        while (b < texte.size() && (en_lettres ? lettre(texte[b]) : marque(texte[b]))) ++b;
        if (core::parser::parse_cote(texte.left(a) + texte.mid(b), /*allow_bare_number=*/true) == cote) return false;
        a = b;
    }
    return true;
}

// How much a dimension reading is worth when two angles compete: a dimension always holds a
// digit, and a reading at the wrong angle seldom does, whatever tesseract's confidence in it.
double merite(const QString& texte, double confiance) {
    if (texte.isEmpty()) return -1.0;
    return (a_un_chiffre(texte) ? 1.0 : 0.0) + confiance;
}

// Dark text on light paper: a crop where ink is the majority is turned over.
cv::Mat encre_foncee(const cv::Mat& grey) {
    cv::Mat bin;
    cv::threshold(grey, bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (2.0 * cv::countNonZero(bin) >= double(bin.total())) return grey;
    cv::Mat inv;
    cv::bitwise_not(grey, inv);
    return inv;
}

bool debout(cv::Size encre) {
    return encre.height > DEBOUT_RATIO * encre.width;
}

QImage en_qimage(const cv::Mat& grey) {
    QImage img(grey.data, grey.cols, grey.rows, int(grey.step), QImage::Format_Grayscale8);
    return img.copy();
}

cv::Mat redresser(const cv::Mat& grey, double angle_deg, cv::Matx23d& vers) {
    const double a = std::fmod(angle_deg, 360.0);
    if (a == 0.0) {
        vers = cv::Matx23d(1, 0, 0, 0, 1, 0);
        return grey;
    }
    const double rad = a * M_PI / 180.0;
    const double c = std::abs(std::cos(rad)), s = std::abs(std::sin(rad));
    const int w = grey.cols, h = grey.rows;
    const int nw = std::max(1, int(std::lround(w * c + h * s)));
    const int nh = std::max(1, int(std::lround(w * s + h * c)));
    // Pixel centres onto pixel centres, so that quarter turns stay exact.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((w - 1) / 2.0f, (h - 1) / 2.0f), -a, 1.0);
    m.at<double>(0, 2) += (nw - 1) / 2.0 - (w - 1) / 2.0;
    m.at<double>(1, 2) += (nh - 1) / 2.0 - (h - 1) / 2.0;
    cv::Mat out;
    cv::warpAffine(grey, out, m, cv::Size(nw, nh), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    vers = cv::Matx23d(m.ptr<double>(0)[0], m.ptr<double>(0)[1], m.ptr<double>(0)[2], m.ptr<double>(1)[0],
                       m.ptr<double>(1)[1], m.ptr<double>(1)[2]);
    return out;
}

}  // namespace detail

namespace {
using detail::a_un_chiffre;
using detail::CONTRASTE_MIN;
using detail::en_gris;
using detail::en_qimage;
using detail::encre_foncee;
using detail::est_une_cote;
using detail::merite;
using detail::moteur;
using detail::redresser;

// The median height of the glyph-sized connected components of the ink, or 0 without ink.
double hauteur_caracteres(const cv::Mat& grey) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(grey, &lo, &hi);
    if (hi - lo < CONTRASTE_MIN) return 0.0;
    cv::Mat ink;
    cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<int> heights;
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (area < 4 || h < 3) continue;  // specks
        if (w > 6 * h) continue;          // leader and dimension lines, underlines
        heights.push_back(h);
    }
    if (heights.empty()) return 0.0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

struct Preparee {
    cv::Mat bin;          // black text on white, with a white border
    cv::Matx23d inverse;  // from `bin` pixels back to crop pixels
    cv::Size encre;       // the text's extent, turned, before scaling
    bool vide = true;     // no ink at all
};

Preparee preparer(const cv::Mat& grey_in, double angle_deg, const detail::Preparation& prep = {}) {
    Preparee p;
    cv::Matx23d vers;
    cv::Mat grey = redresser(prep.seuil ? grey_in : encre_foncee(grey_in), angle_deg, vers);
    if (prep.isoler) {
        detail::TexteIsole t = detail::isoler_texte(grey, prep.seuil);
        if (t.vide) return p;
        grey = t.grey;
        vers(0, 2) -= t.cadre.x;
        vers(1, 2) -= t.cadre.y;
        p.encre = t.cadre.size();
    } else {
        p.encre = grey.size();
    }
    const double hc = hauteur_caracteres(grey);
    if (hc <= 0.0) return p;
    const double s = std::clamp(prep.hauteur_cible / hc, ECHELLE_MIN, ECHELLE_MAX);
    cv::Mat scaled;
    if (std::abs(s - 1.0) < 0.05) {
        scaled = grey;
    } else {
        cv::resize(grey, scaled, cv::Size(), s, s, s > 1.0 ? cv::INTER_CUBIC : cv::INTER_AREA);
    }
    cv::Mat bin;
    if (prep.seuil)
        cv::threshold(scaled, bin, *prep.seuil, 255, cv::THRESH_BINARY);
    else
        cv::threshold(scaled, bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::copyMakeBorder(bin, p.bin, BORDURE_PX, BORDURE_PX, BORDURE_PX, BORDURE_PX, cv::BORDER_CONSTANT,
                       cv::Scalar(255));
    const double sx = scaled.cols / double(grey.cols), sy = scaled.rows / double(grey.rows);
    const cv::Matx23d total(vers(0, 0) * sx, vers(0, 1) * sx, vers(0, 2) * sx + BORDURE_PX, vers(1, 0) * sy,
                            vers(1, 1) * sy, vers(1, 2) * sy + BORDURE_PX);
    cv::invertAffineTransform(total, p.inverse);
    p.vide = false;
    return p;
}

QPointF appliquer(const cv::Matx23d& m, double x, double y) {
    return QPointF(m(0, 0) * x + m(0, 1) * y + m(0, 2), m(1, 0) * x + m(1, 1) * y + m(1, 2));
}

// ---- one tesseract pass --------------------------------------------------------------------

struct Passe {
    QString texte;
    double confiance = 0.0;
    QVector<QPolygonF> boites;  // crop pixels, corners in reading order from the top left
};

Passe lire(tesseract::TessBaseAPI& api, const Preparee& p, tesseract::PageSegMode psm, const char* liste_blanche) {
    Passe r;
    api.SetPageSegMode(psm);
    api.SetVariable("tessedit_char_whitelist", liste_blanche);
    api.SetImage(p.bin.data, p.bin.cols, p.bin.rows, 1, int(p.bin.step));
    api.SetSourceResolution(DPI_SOURCE);
    struct Nettoyage {
        tesseract::TessBaseAPI& api;
        ~Nettoyage() { api.Clear(); }  // drops the image and results, keeps the model
    } nettoyage{api};
    std::unique_ptr<char[]> texte(api.GetUTF8Text());
    if (!texte) return r;
    r.texte = QString::fromUtf8(texte.get());
    r.confiance = std::clamp(api.MeanTextConf() / 100.0, 0.0, 1.0);
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            int l = 0, t = 0, rr = 0, b = 0;
            if (!it->BoundingBox(tesseract::RIL_WORD, &l, &t, &rr, &b)) continue;
            r.boites.push_back(QPolygonF({appliquer(p.inverse, l, t), appliquer(p.inverse, rr, t),
                                          appliquer(p.inverse, rr, b), appliquer(p.inverse, l, b)}));
        } while (it->Next(tesseract::RIL_WORD));
    }
    return r;
}

}  // namespace

// ---- dimension reading ---------------------------------------------------------------------

namespace detail {

namespace {

using Lecture = LectureAngle;

// One reading of the crop at angle `a`, or none when it holds no ink.
std::optional<Lecture> lire_a(tesseract::TessBaseAPI& api, const cv::Mat& grey, double a, const Preparation& prep) {
    const Preparee p = preparer(grey, a, prep);
    if (p.vide) return std::nullopt;
    // Stacked tolerances make a crop two lines high; a single-line pass would merge them.
    const bool bloc = p.bin.rows - 2 * BORDURE_PX > 2.6 * prep.hauteur_cible;
    const Passe r = lire(api, p, bloc ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE, LISTE_BLANCHE_COTE);
    QString texte = r.texte;
    texte.replace(QLatin1Char('\n'), QLatin1Char(' '));
    texte = normaliser_cote(texte);
    Lecture l;
    l.cote.confiance = texte.isEmpty() ? 0.0 : r.confiance;
    l.cote.texte = texte;
    if (prep.apercu) l.cote.preview = QVariant::fromValue(en_qimage(p.bin));
    l.cote.detected_boxes = QVariant::fromValue(r.boites);
    l.cote.angle_deg = a;
    l.plausible = est_une_cote(texte);
    l.debout = debout(p.encre);
    return l;
}

// What a reading is worth against another of the same crop: above all that it parses as a
// dimension (a reading at the wrong angle rarely does, however sure tesseract is of it), then
// that it holds a digit, then tesseract's confidence.
double valeur(const Lecture& l) {
    return (l.plausible ? 2.0 : 0.0) + merite(l.cote.texte, l.cote.confiance);
}

// An unsure reading of a number read again at two other scales; a reading that parses wins over
// those that do not, then the text with the most votes, each weighed by its confidence (a "±"
// taken for a "4" at one scale is seldom taken so at the others, and tesseract is unsure of it
// when it is).
Lecture voter(tesseract::TessBaseAPI& api, const cv::Mat& grey, const Lecture& premiere, const Preparation& prep) {
    std::vector<Lecture> voix{premiere};
    for (double h : {prep.hauteur_cible * 0.75, prep.hauteur_cible * 1.3}) {
        Preparation autre = prep;
        autre.hauteur_cible = h;
        if (auto l = lire_a(api, grey, premiere.cote.angle_deg, autre)) voix.push_back(*l);
    }
    auto score = [&](const Lecture& v) {
        double voix_pour = 0.0;
        for (const Lecture& w : voix)
            if (w.cote.texte == v.cote.texte) voix_pour += VOIX_BASE + w.cote.confiance;
        return (v.plausible ? 3.0 : 0.0) + (a_un_chiffre(v.cote.texte) ? 1.0 : 0.0) + voix_pour;
    };
    // Of the voices for the winning text, the surest.
    return *std::max_element(voix.begin(), voix.end(), [&](const Lecture& a, const Lecture& b) {
        return std::pair(score(a), a.cote.confiance) < std::pair(score(b), b.cote.confiance);
    });
}

}  // namespace

std::optional<LectureAngle> lire_au_bon_angle(std::optional<double> forced,
                                              const std::function<std::optional<LectureAngle>(double)>& lire_a) {
    std::optional<LectureAngle> best = lire_a(forced.value_or(0.0));
    if (!forced && !(best && best->plausible && best->cote.confiance >= CONFIANCE_SUFFISANTE && !best->debout)) {
        // Text is mostly written across: the turned reading must do clearly better to win, unless
        // the ink stands upright. Read across, an upright text rarely parses; a text across, read
        // turned, hardly ever.
        if (auto tournee = lire_a(90.0)) {
            const double marge = best && best->debout ? -MARGE_TOURNEE : MARGE_TOURNEE;
            if (!best || valeur(*tournee) > valeur(*best) + marge) best = tournee;
        }
    }
    return best;
}

LectureCote lire_cote(const cv::Mat& image, std::optional<double> forced, const Preparation& prep) {
    if (image.empty()) return {};
    if (forced && !std::isfinite(*forced)) throw std::invalid_argument("angle force non fini");
    const cv::Mat grey = en_gris(image);
    auto& api = moteur();
    std::optional<Lecture> best = lire_au_bon_angle(forced, [&](double a) { return lire_a(api, grey, a, prep); });
    if (!best) return {};
    // Words are no dimensions: they are not worth the extra readings.
    if (a_un_chiffre(best->cote.texte) && (best->cote.confiance < CONFIANCE_DOUTEUSE || prep.voter))
        best = voter(api, grey, *best, prep);
    LectureCote r = best->cote;
    if (forced) r.angle_deg = *forced;
    return r;
}

LectureCote lire_ligne(const cv::Mat& image, double angle_deg, const Preparation& prep, bool cascade) {
    if (image.empty()) return {};
    if (!std::isfinite(angle_deg)) throw std::invalid_argument("angle force non fini");
    const cv::Mat grey = en_gris(image);
    auto& api = moteur();
    const std::optional<Lecture> premiere = lire_a(api, grey, angle_deg, prep);
    if (!premiere) return {};
    // The cascade's second reading of an unparsed figure is the vote itself: its plain reading
    // is the first one again, and a vote already made gives the same voices.
    const Lecture& l = *premiere;
    const bool a_voter = a_un_chiffre(l.cote.texte) &&
                         (l.cote.confiance < CONFIANCE_DOUTEUSE || prep.voter || (cascade && !l.plausible));
    LectureCote r = a_voter ? voter(api, grey, l, prep).cote : l.cote;
    r.angle_deg = angle_deg;
    return r;
}

}  // namespace detail

namespace {

// ---- the tesseract backend -----------------------------------------------------------------

class TesseractBackend final : public Backend {
public:
    LectureCote recognize_with_detection(const cv::Mat& image, std::optional<double> forced) override {
        // The learned recogniser reads most dimensions better; tesseract reads alone without it.
        if (const auto appris = lecteur_appris::lecteur_de_vignettes()) return appris->lire(image, forced);
        return detail::lire_cote(image, forced);
    }

    LectureNote recognize_note_text(const cv::Mat& crop) override {
        LectureNote note;
        if (crop.empty()) return note;
        // A note spans several lines and may run to the crop's edge: read as it is.
        detail::Preparation prep;
        prep.isoler = false;
        const Preparee p = preparer(en_gris(crop), 0.0, prep);
        if (p.vide) return note;
        const Passe r = lire(moteur(), p, tesseract::PSM_SINGLE_BLOCK, "");
        QStringList lignes;
        for (const QString& l : r.texte.split(QLatin1Char('\n'))) {
            const QString t = l.simplified();
            if (!t.isEmpty()) lignes << t;
        }
        note.texte = lignes.join(QLatin1Char('\n'));
        note.confiance = note.texte.isEmpty() ? 0.0 : r.confiance;
        return note;
    }

    DetectionList detect_dimensions(const cv::Mat& image, const SurDetection& on_detection,
                                    const SurProvisoire& on_provisional, const OptionsDetection& options) override;
    double page_binarization_threshold(const cv::Mat& page) override;
    void preparer_lecture(double pixels, const OptionsDetection& options) override {
        detail::preparer_fils(pixels, options.fils,
                              options.lecteur ? options.lecteur : lecteur_appris::lecteur_par_defaut(options.cascade));
    }
};

}  // namespace

// ---- public entry points -------------------------------------------------------------------

std::shared_ptr<Backend> tesseract_backend() {
    static const auto b = std::make_shared<TesseractBackend>();
    return b;
}

core::Replaceable<Backend> backend{&tesseract_backend};

LectureCote recognize_with_detection(const cv::Mat& image, std::optional<double> forced_angle_deg) {
    return backend.get()->recognize_with_detection(image, forced_angle_deg);
}

LectureNote recognize_note_text(const cv::Mat& crop) {
    return backend.get()->recognize_note_text(crop);
}

DetectionList detect_dimensions(const cv::Mat& image, const SurDetection& on_detection,
                                const SurProvisoire& on_provisional, const OptionsDetection& options) {
    return backend.get()->detect_dimensions(image, on_detection, on_provisional, options);
}

double page_binarization_threshold(const cv::Mat& page) {
    return backend.get()->page_binarization_threshold(page);
}

void preparer_lecture(double pixels, const OptionsDetection& options) {
    backend.get()->preparer_lecture(pixels, options);
}

QString tessdata_dir() {
    auto holds_eng = [](const QString& d) { return QFileInfo(QDir(d).filePath("eng.traineddata")).isFile(); };
    const QString env = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!env.isEmpty()) {
        // Tesseract 4+ takes the folder itself; older habits point at its parent.
        if (holds_eng(env)) return QDir(env).absolutePath();
        if (holds_eng(QDir(env).filePath("tessdata"))) return QDir(QDir(env).filePath("tessdata")).absolutePath();
    }
    QDir base(QStringLiteral("/usr/share/tesseract-ocr"));
    QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& v : versions) {
        QString d = base.filePath(v + QStringLiteral("/tessdata"));
        if (holds_eng(d)) return d;
    }
    for (const char* d : {"/usr/share/tessdata", "/usr/local/share/tessdata"})
        if (holds_eng(QString::fromLatin1(d))) return QString::fromLatin1(d);
    return {};
}

QString normaliser_cote(const QString& brut) {
    QString s = brut;
    // Look-alike code points onto the ones the parser knows.
    s.replace(QChar(0x2300), QChar(0x00D8));  // ⌀
    s.replace(QChar(0x2205), QChar(0x00D8));  // ∅
    s.replace(QChar(0x00F8), QChar(0x00D8));  // ø
    s.replace(QChar(0x00BA), QChar(0x00B0));  // º
    s.replace(QChar(0x2014), QLatin1Char('-'));
    s.replace(QChar(0x2013), QLatin1Char('-'));
    s.replace(QChar(0x2212), QLatin1Char('-'));
    s = s.simplified();

    static const QRegularExpression plus_moins(QStringLiteral("\\+\\s*/?\\s*-|-\\s*/?\\s*\\+"));
    s.replace(plus_moins, QStringLiteral("±"));
    // The diameter sign, missing from the English model, comes out as "@", "©" or "®" anywhere,
    // and as "0", "O" or "G" where a dimension starts (the text's start, after "(" or a count "4x").
    static const QRegularExpression diametre_signe(QStringLiteral("[@©®]\\s*(?=\\.?\\d)"));
    s.replace(diametre_signe, QStringLiteral("Ø"));
    static const QRegularExpression diametre_debut(QStringLiteral("(^|\\(|\\d[xX]\\s?)[0OoG](?=\\d)"));
    s.replace(diametre_debut, QStringLiteral("\\1Ø"));
    // "±" read as "+" between a value and its tolerance, unless the text holds another deviation
    // beside the two: stacked deviations read as one line, in either order, give a signed
    // number, a fraction or a lone zero ("25 +0.1 0", "+0.2 25 +0.1").
    static const QRegularExpression plus_seul(QStringLiteral("(?<![\\d.,])(\\d[\\d.,]*+)\\s*\\+\\s*(\\d[\\d.,]*+)"));
    static const QRegularExpression autre_ecart(QStringLiteral("[-+±/]\\s*\\d|(?<![\\d.,])0(?![\\d.,])"));
    if (const auto m = plus_seul.match(s); m.hasMatch()) {
        const QString reste = s.left(m.capturedStart()) + QLatin1Char(' ') + s.mid(m.capturedEnd());
        if (!reste.contains(autre_ecart))
            s.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + QStringLiteral("±") + m.captured(2));
    }
    static const QRegularExpression autour_pm(QStringLiteral("\\s*±\\s*"));
    s.replace(autour_pm, QStringLiteral("±"));
    static const QRegularExpression apres_diametre(QStringLiteral("Ø\\s+"));
    s.replace(apres_diametre, QStringLiteral("Ø"));
    return s.trimmed();
}

namespace {

class LecteurTesseract final : public LecteurDeLignes {
public:
    explicit LecteurTesseract(bool cascade) : cascade_(cascade) {}
    LectureCote lire_ligne(const cv::Mat& crop, double angle_deg, std::optional<double> seuil_page) const override {
        detail::Preparation prep;
        prep.seuil = seuil_page;
        prep.apercu = false;  // the page finder shows no preview
        return detail::lire_ligne(crop, angle_deg, prep, cascade_);
    }
    void preparer_fil() const override { moteur(); }

private:
    bool cascade_;
};

}  // namespace

std::shared_ptr<const LecteurDeLignes> lecteur_tesseract(bool cascade) {
    static const auto simple = std::make_shared<const LecteurTesseract>(false);
    static const auto en_cascade = std::make_shared<const LecteurTesseract>(true);
    return cascade ? en_cascade : simple;
}

DetectionList TesseractBackend::detect_dimensions(const cv::Mat& image, const SurDetection& on_detection,
                                                  const SurProvisoire& on_provisional,
                                                  const OptionsDetection& options) {
    detail::OptionsPage o;
    o.seuil = options.classical_otsu_reference;
    o.filtre_marges = options.apply_page_margin_filters;
    o.progres = options.progres;
    o.lecteur = options.lecteur ? options.lecteur : lecteur_appris::lecteur_par_defaut(options.cascade);
    o.fils = options.fils;
    return detail::lire_page(image, on_detection, on_provisional, o);
}

double TesseractBackend::page_binarization_threshold(const cv::Mat& page) {
    return detail::seuil_otsu(page);
}

}  // namespace core::ocr_engine
