// bench_bullage [RUNS]: one automatic ballooning run of the sample page in the ballooning child
// process (virelo-bullage) against the same run on the thread pool, for the raster page and for
// the vector PDF; their ratio is the hosting overhead (the image copy into shared memory, the
// messages and the 30 ms polling included), which must stay small beside the engine's work.
// Also the GUI thread's longest stall during the hosted runs, which each polling pass must keep
// within its budget, and the copy of the page into a block alone.
#include "controllers/auto_balloon_worker.h"
#include "controllers/bullage_processus.h"
#include "controllers/bullage_shm.h"
#include "core/drawing/pdf_loader.h"
#include "core/project_file/app_settings.h"
#include "core/reading/detection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace bpr = controllers::bullage_processus;
using controllers::AutoBalloonWorker;

// The bench times the host's polling passes itself: it drives them from its own timer.
struct BenchTag;
template <>
struct TestAccess<BenchTag> {
    static QTimer* minuteur(bpr::ProcessusBullage& h) { return h._minuteur.get(); }
    static void relever(bpr::ProcessusBullage& h) { h._relever(); }
};
using Access = TestAccess<BenchTag>;

namespace {

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The longest time the GUI thread went without serving a 1 ms timer, while it runs.
class Veilleur {
public:
    Veilleur() {
        minuterie_.setTimerType(Qt::PreciseTimer);
        minuterie_.setInterval(1);
        QObject::connect(&minuterie_, &QTimer::timeout, &minuterie_, [this] {
            const double maintenant = ms(horloge_);
            pire_ms_ = std::max(pire_ms_, maintenant - dernier_ms_ - 1.0);
            dernier_ms_ = maintenant;
        });
    }
    void demarrer() {
        horloge_.start();
        dernier_ms_ = 0.0;
        minuterie_.start();
    }
    void arreter() { minuterie_.stop(); }
    double pire_ms() const { return pire_ms_; }

private:
    QTimer minuterie_;
    QElapsedTimer horloge_;
    double dernier_ms_ = 0.0;
    double pire_ms_ = 0.0;
};

// One run from its launch, made from the event loop, to its `finished` on the GUI thread.
double un_run(const cv::Mat& image, const std::optional<QString>& pdf,
              const std::function<void(const std::shared_ptr<AutoBalloonWorker>&)>& lancer, qsizetype* trouvees) {
    auto worker = std::make_shared<AutoBalloonWorker>(image, std::vector<models::RoiPixels>{}, pdf, 0);
    QEventLoop boucle;
    QObject::connect(worker->signals.get(), &controllers::AutoBalloonWorkerSignals::finished, &boucle,
                     [&](const core::DetectionList& l) {
                         *trouvees = l.size();
                         boucle.quit();
                     });
    QElapsedTimer t;
    t.start();
    QTimer::singleShot(0, &boucle, [&] { lancer(worker); });
    boucle.exec();
    return ms(t);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    core::register_metatypes();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The settings of this run only: the user's own are not touched.
    QTemporaryDir reglages;
    core::app_settings::redirect_to_temporary_storage(reglages.path());
    core::app_settings::set_chemin_processus_bullage(QStringLiteral(VIRELO_BULLAGE_EXE));

    // One pool thread kept alive, as the child keeps its one engine thread: both read with
    // readers that were started before the timing.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1);
    const auto sur_le_pool = [&pool](const std::shared_ptr<AutoBalloonWorker>& w) { bpr::demarrer_sur_pool(w, &pool); };
    double pire_lancement_ms = 0.0;
    const auto heberge = [&pool, &pire_lancement_ms](const std::shared_ptr<AutoBalloonWorker>& w) {
        QElapsedTimer t;
        t.start();
        bpr::lancer(w, &pool);
        pire_lancement_ms = std::max(pire_lancement_ms, ms(t));
    };
    bpr::ProcessusBullage& hote = bpr::ProcessusBullage::instance();
    if (!hote.demarrer()) {
        std::fprintf(stderr, "bench_bullage: processus de bullage indisponible (%s)\n", VIRELO_BULLAGE_EXE);
        return 1;
    }
    // The same passes, every RELEVE_MS, each one timed.
    Access::minuteur(hote)->stop();
    double pire_passe_ms = 0.0;
    QTimer releve;
    releve.setInterval(bpr::RELEVE_MS);
    QObject::connect(&releve, &QTimer::timeout, &releve, [&] {
        QElapsedTimer t;
        t.start();
        Access::relever(hote);
        pire_passe_ms = std::max(pire_passe_ms, ms(t));
    });
    releve.start();

    const QString png = QStringLiteral(VIRELO_FIXTURES_DIR "/sample_drawing.png");
    const QString pdf = QStringLiteral(VIRELO_FIXTURES_DIR "/sample_drawing.pdf");
    const cv::Mat page_png = core::pdf_loader::load_source_array(png, 0);
    const cv::Mat page_pdf = core::pdf_loader::load_source_array(pdf, 0);
    std::printf("page: %d x %d px (%d canaux), %d run(s) each, best kept; machine shared with other work\n",
                page_png.cols, page_png.rows, page_png.channels(), runs);

    Veilleur veilleur;
    std::printf("%-22s %12s %12s %18s %7s\n", "", "pool ms", "heberge ms", "ratio heberge/pool", "cotes");
    struct Cas {
        const char* nom;
        const cv::Mat& image;
        std::optional<QString> pdf;
    };
    for (const Cas& c : {Cas{"page raster (un clic)", page_png, std::nullopt}, Cas{"pdf vectoriel", page_pdf, pdf}}) {
        qsizetype n_pool = 0, n_heberge = 0;
        // Untimed first runs: the readers of each side start on first use.
        un_run(c.image, c.pdf, sur_le_pool, &n_pool);
        un_run(c.image, c.pdf, heberge, &n_heberge);
        double pool_ms = 1e300, heberge_ms = 1e300;
        pire_lancement_ms = pire_passe_ms = 0.0;
        for (int i = 0; i < runs; ++i) {
            pool_ms = std::min(pool_ms, un_run(c.image, c.pdf, sur_le_pool, &n_pool));
            veilleur.demarrer();
            heberge_ms = std::min(heberge_ms, un_run(c.image, c.pdf, heberge, &n_heberge));
            veilleur.arreter();
        }
        std::printf("%-22s %12.1f %12.1f %18.3f %3lld/%lld\n", c.nom, pool_ms, heberge_ms, heberge_ms / pool_ms,
                    (long long)n_pool, (long long)n_heberge);
        std::printf("%-22s plus longue passe %.2f ms (budget %.0f ms), plus long lancement %.2f ms\n", "",
                    pire_passe_ms, bpr::BUDGET_RELEVE_S * 1000.0, pire_lancement_ms);
    }

    double copie_ms = 1e300;
    for (int i = 0; i < std::max(runs, 5); ++i) {
        QElapsedTimer t;
        t.start();
        auto bloc = controllers::bullage_shm::Bloc::creer(page_png.total() * page_png.elemSize());
        bloc->ecrire(page_png);
        copie_ms = std::min(copie_ms, ms(t));
    }
    std::printf("copie de la page dans un bloc (%.1f Mio): %.2f ms\n",
                double(page_png.total() * page_png.elemSize()) / 1048576.0, copie_ms);
    std::printf(
        "fil graphique, plus long arret pendant les runs heberges: %.2f ms (lancements, passes et "
        "ordonnancement du systeme compris)\n",
        veilleur.pire_ms());
    bpr::arreter();
    pool.waitForDone();
    return 0;
}
