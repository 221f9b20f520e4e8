// bench_engine [RUNS]: the automatic ballooning engine on the sample page, in full-page
// (historic reader) and one-click modes, against one plain tesseract pass over the same page.
// The readers do the reading; what the engine adds around them (mode choice, preparation of the
// work zone, back-mapping, footprints, arbitration) must stay a small share of a run.
#include "controllers/auto_balloon_worker.h"
#include "core/ocr_cotes.h"
#include "core/ocr_engine.h"
#include "core/pdf_loader.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <opencv2/imgproc.hpp>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace oe = core::ocr_engine;

namespace {

double maintenant_ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The real readers, timed: the time inside a reader less the time its callbacks spent in the
// engine (footprints, back-mapping, emission) is the reading itself.
class Chronometre : public controllers::AutoBalloonBackend {
public:
    double lecture_ms = 0.0;

    core::DetectionList lire_cotes(const cv::Mat& crop, const cv::Mat& page, const std::array<int, 4>& zone,
                                   const oe::SurDetection& d, const oe::SurProvisoire& p, bool entiere) override {
        return chronometrer(
            [&](const oe::SurDetection& dd, const oe::SurProvisoire& pp) {
                return AutoBalloonBackend::lire_cotes(crop, page, zone, dd, pp, entiere);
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
            QElapsedTimer t;
            t.start();
            if (d) d(item);
            rappels_ms += maintenant_ms(t);
        };
        const oe::SurProvisoire pp = [&](const QRectF& r) {
            QElapsedTimer t;
            t.start();
            if (p) p(r);
            rappels_ms += maintenant_ms(t);
        };
        QElapsedTimer t;
        t.start();
        core::DetectionList out = lire(dd, pp);
        lecture_ms += maintenant_ms(t) - rappels_ms;
        return out;
    }
};

struct Mesure {
    double total_ms = 0.0;
    double lecture_ms = 0.0;
    qsizetype trouvees = 0;
};

Mesure mesurer(const cv::Mat& image, bool un_clic) {
    core::ocr_cotes::CHAINE_RAPIDE_ACTIVE = un_clic;
    auto chrono = std::make_shared<Chronometre>();
    controllers::set_auto_balloon_backend(chrono);
    controllers::AutoBalloonWorker worker(image);
    Mesure m;
    QObject::connect(worker.signals.get(), &controllers::AutoBalloonWorkerSignals::finished,
                     [&](const core::DetectionList& l) { m.trouvees = l.size(); });
    QElapsedTimer t;
    t.start();
    worker.run();
    m.total_ms = maintenant_ms(t);
    m.lecture_ms = chrono->lecture_ms;
    controllers::set_auto_balloon_backend(nullptr);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const cv::Mat image = core::pdf_loader::load_source_array(VIRELO_FIXTURES_DIR "/sample_drawing.png", 0);
    std::printf("page: %d x %d px, %d run(s) each, best kept\n", image.cols, image.rows, runs);

    // One plain pass of tesseract over the whole page, its engine ready beforehand.
    cv::Mat gris;
    cv::cvtColor(image, gris, cv::COLOR_RGB2GRAY);
    tesseract::TessBaseAPI api;
    if (api.Init(oe::tessdata_dir().toLocal8Bit().constData(), "eng") != 0) {
        std::fprintf(stderr, "tesseract: langue eng introuvable\n");
        return 1;
    }
    double simple_ms = 1e300;
    for (int i = 0; i < runs; ++i) {
        api.SetImage(gris.data, gris.cols, gris.rows, 1, int(gris.step));
        QElapsedTimer t;
        t.start();
        std::unique_ptr<char[]> texte(api.GetUTF8Text());
        simple_ms = std::min(simple_ms, maintenant_ms(t));
    }
    api.End();

    // The readers' engines start on first use: one run of each mode before any timing.
    mesurer(image, false);
    mesurer(image, true);
    std::printf("%-28s %10s %10s %10s %9s %9s %6s\n", "", "total ms", "lecture", "moteur", "/simple", "moteur %",
                "cotes");
    std::printf("%-28s %10.1f\n", "tesseract, une passe", simple_ms);
    for (const bool un_clic : {false, true}) {
        Mesure best;
        best.total_ms = 1e300;
        for (int i = 0; i < runs; ++i) {
            const Mesure m = mesurer(image, un_clic);
            if (m.total_ms < best.total_ms) best = m;
        }
        const double moteur = best.total_ms - best.lecture_ms;
        std::printf("%-28s %10.1f %10.1f %10.1f %9.2f %8.1f%% %6lld\n",
                    un_clic ? "un clic" : "page entiere (historique)", best.total_ms, best.lecture_ms, moteur,
                    best.total_ms / simple_ms, 100.0 * moteur / best.total_ms, (long long)best.trouvees);
    }
    return 0;
}
