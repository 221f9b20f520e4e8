// bench_engine [RUNS] [--a0]: the automatic ballooning engine on the sample page, in process, each
// mode run in turn with its anchor and the ratio taken pair by pair:
// - full page (historic reader), one-click and zone modes against one plain tesseract pass over
//   the same page (sparse text, its engine ready beforehand);
// - vector-PDF mode as a run makes it (the page rendered at the work resolution, then the mode)
//   against poppler's own text extraction of that page (open + textList()).
// Beside each raster mode, the share of its time spent outside the readers (mode choice,
// preparation of the work zone, grouping and masking, back-mapping, footprints, arbitration).
// --a0 adds the peak memory of the page finder on an A0 sheet against one tesseract pass over it.
#include "controllers/auto_balloon_worker.h"
#include "core/drawing/pdf_loader.h"
#include "core/reading/ocr_cotes.h"
#include "core/reading/ocr_engine.h"
#include "mesure.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <poppler-qt6.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace oe = core::ocr_engine;

namespace {

// The real readers, timed: the time inside a reader less the time its callbacks spent in the
// engine (footprints, back-mapping, emission) is the reading itself.
class Chronometre : public controllers::AutoBalloonBackend {
public:
    double lecture_ms = 0.0;

    core::DetectionList lire_cotes(const cv::Mat& crop, const cv::Mat& page, const std::array<int, 4>& zone,
                                   const oe::SurDetection& d, const oe::SurProvisoire& p, bool entiere,
                                   std::optional<double> seuil) override {
        return chronometrer(
            [&](const oe::SurDetection& dd, const oe::SurProvisoire& pp) {
                return AutoBalloonBackend::lire_cotes(crop, page, zone, dd, pp, entiere, seuil);
            },
            d, p);
    }
    core::DetectionList detect_dimensions(const cv::Mat& image, const oe::SurDetection& d, const oe::SurProvisoire& p,
                                          const oe::OptionsDetection& o) override {
        return chronometrer(
            [&](const oe::SurDetection& dd, const oe::SurProvisoire& pp) {
                return AutoBalloonBackend::detect_dimensions(image, dd, pp, o);
            },
            d, p);
    }

private:
    template <typename F>
    core::DetectionList chronometrer(F&& lire, const oe::SurDetection& d, const oe::SurProvisoire& p) {
        double rappels_ms = 0.0;
        const oe::SurDetection dd = [&](const core::DetectionItem& item) {
            rappels_ms += bench::chrono_ms([&] {
                if (d) d(item);
            });
        };
        const oe::SurProvisoire pp = [&](const QRectF& r) {
            rappels_ms += bench::chrono_ms([&] {
                if (p) p(r);
            });
        };
        core::DetectionList out;
        lecture_ms += bench::chrono_ms([&] { out = lire(dd, pp); }) - rappels_ms;
        return out;
    }
};

struct Run {
    double total_ms = 0.0;
    double lecture_ms = 0.0;
    qsizetype trouvees = 0;
};

Run lancer(const cv::Mat& image, bool un_clic, const std::vector<models::RoiPixels>& zones = {},
           const std::optional<QString>& pdf = std::nullopt) {
    core::ocr_cotes::CHAINE_RAPIDE_ACTIVE = un_clic;
    auto chrono = std::make_shared<Chronometre>();
    const auto remplacement = controllers::auto_balloon_backend.replace(chrono);
    controllers::AutoBalloonWorker worker(image, zones, pdf, 0);
    Run r;
    QObject::connect(worker.signals.get(), &controllers::AutoBalloonWorkerSignals::finished,
                     [&](const core::DetectionList& l) { r.trouvees = l.size(); });
    r.total_ms = bench::chrono_ms([&] { worker.run(); });
    r.lecture_ms = chrono->lecture_ms;
    return r;
}

// One plain pass of tesseract over a grey page, on an engine made once.
class PasseSimple {
public:
    PasseSimple() {
        if (api_.Init(oe::tessdata_dir().toLocal8Bit().constData(), "eng") != 0)
            throw std::runtime_error("tesseract: langue eng introuvable");
        api_.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    }
    ~PasseSimple() { api_.End(); }
    PasseSimple(const PasseSimple&) = delete;
    PasseSimple& operator=(const PasseSimple&) = delete;
    double lire_ms(const cv::Mat& gris) {
        return bench::chrono_ms([&] {
            api_.SetImage(gris.data, gris.cols, gris.rows, 1, int(gris.step));
            std::unique_ptr<char[]> texte(api_.GetUTF8Text());
            api_.Clear();
        });
    }

private:
    tesseract::TessBaseAPI api_;
};

// A mode against the plain pass, in turn, with the share of the mode's time outside the readers.
void mode(const char* nom, int n, const std::function<Run()>& run, const std::function<double()>& ancre) {
    bench::Serie hors_lecteurs;
    qsizetype trouvees = 0;
    const bench::Comparaison c = bench::comparer(
        n, 1,
        [&] {
            const Run r = run();
            hors_lecteurs.ajouter(100.0 * (r.total_ms - r.lecture_ms) / r.total_ms);
            trouvees = r.trouvees;
            return r.total_ms;
        },
        ancre);
    std::printf("%s: %lld dimensions\n", nom, (long long)trouvees);
    bench::imprimer(c, nom, "one tesseract pass (sparse text)");
    std::printf("  %-44s %s\n", "share outside the readers", hors_lecteurs.texte("%", 1).c_str());
}

// The sample page repeated over an A0 sheet, portrait, at the work resolution.
cv::Mat feuille_a0(const cv::Mat& motif) {
    cv::Mat page(9361, 6622, CV_8UC3, cv::Scalar::all(255));
    for (int y = 0; y < page.rows; y += motif.rows)
        for (int x = 0; x < page.cols; x += motif.cols) {
            const cv::Rect r = cv::Rect(x, y, motif.cols, motif.rows) & cv::Rect(0, 0, page.cols, page.rows);
            motif(cv::Rect(0, 0, r.width, r.height)).copyTo(page(r));
        }
    return page;
}

void memoire_a0(const cv::Mat& motif, PasseSimple& passe) {
    cv::Mat page = feuille_a0(motif);
    cv::Mat gris;
    cv::cvtColor(page, gris, cv::COLOR_RGB2GRAY);
    const long avant = bench::kio("VmRSS:");
    bench::remettre_crete();
    qsizetype cotes = 0;
    const double finder_ms = bench::chrono_ms([&] { cotes = oe::detect_dimensions(page, {}, {}).size(); });
    const long crete_finder = bench::kio("VmHWM:") - avant;
    bench::remettre_crete();
    const long avant_passe = bench::kio("VmRSS:");
    const double passe_ms = passe.lire_ms(gris);
    const long crete_passe = bench::kio("VmHWM:") - avant_passe;
    std::printf("\nA0 sheet %d x %d px (RGB page %.0f MiB and its grey held before either starts), one run each:\n",
                page.cols, page.rows, page.total() * 4 / 1048576.0);
    std::printf("  %-44s %.1f s, %lld dimensions, peak above the start %ld MiB\n", "page finder", finder_ms / 1000.0,
                (long long)cotes, crete_finder / 1024);
    std::printf("  %-44s %.1f s, peak above the start %ld MiB\n", "anchor: one tesseract pass", passe_ms / 1000.0,
                crete_passe / 1024);
    std::printf("  %-44s time %.2f x, peak memory %.2f x\n", "ratio", finder_ms / passe_ms,
                double(crete_finder) / double(std::max(1L, crete_passe)));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int n = 5;
    bool a0 = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--a0") == 0)
            a0 = true;
        else
            n = std::max(1, std::atoi(argv[i]));
    }
    bench::entete_machine(n, 1);
    const cv::Mat image = core::pdf_loader::load_source_array(VIRELO_FIXTURES_DIR "/sample_drawing.png", 0);
    std::printf("page: the sample drawing, %d x %d px\n", image.cols, image.rows);
    cv::Mat gris;
    cv::cvtColor(image, gris, cv::COLOR_RGB2GRAY);
    PasseSimple passe;
    const auto ancre = [&] { return passe.lire_ms(gris); };

    mode(
        "full page (historic reader)", n, [&] { return lancer(image, false); }, ancre);
    mode(
        "one-click", n, [&] { return lancer(image, true); }, ancre);
    // Four zones as a user draws them: two close enough to be read as one crop, two apart.
    const std::vector<models::RoiPixels> zones{
        {520, 230, 80, 55}, {700, 280, 80, 50}, {860, 790, 290, 200}, {340, 1090, 150, 60}};
    mode(
        "zones (4 zones, 3 groups)", n, [&] { return lancer(image, true, zones); }, ancre);

    // The vector-PDF mode reads no pixel of text: the page's own words, grouped into dimensions,
    // narrowed by the drawing's work zone and its ink. A run starts from the PDF file.
    const QString pdf = QStringLiteral(VIRELO_FIXTURES_DIR "/sample_drawing.pdf");
    const auto poppler = [&] {
        return bench::chrono_ms([&] {
            const auto doc = Poppler::Document::load(pdf);
            const auto page = doc->page(0);
            const auto mots = page->textList();
        });
    };
    for (const bool avec_zone : {false, true}) {
        qsizetype trouvees = 0;
        const std::vector<models::RoiPixels> z =
            avec_zone ? std::vector<models::RoiPixels>{{860, 790, 290, 200}} : std::vector<models::RoiPixels>{};
        const bench::Comparaison c = bench::comparer(
            std::max(n, 5), 1,
            [&] {
                return bench::chrono_ms([&] {
                    const cv::Mat rendu = core::pdf_loader::load_source_array(pdf, 0);
                    trouvees = lancer(rendu, true, z, pdf).trouvees;
                });
            },
            poppler);
        const char* nom = avec_zone ? "vector, one zone (render + mode)" : "vector (render + mode)";
        std::printf("%s: %lld dimensions\n", nom, (long long)trouvees);
        bench::imprimer(c, nom, "poppler open + textList()");
    }

    if (a0) memoire_a0(image, passe);
    return 0;
}
