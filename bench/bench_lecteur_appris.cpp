// The learned reader against tesseract on one page, in the same run: time per page, peak memory
// of each reading, and how many of the page's dimensions each finds and reads exactly.
//
//   bench_lecteur_appris [--lignes] [--a0] [PNG [JSON]]
// By default the generated sample drawing (build/fixtures/sample_drawing.png and .json); --a0
// reads a sheet four times as wide and high made of 4 x 4 copies of it (an A0 sheet from an A4
// one), without the one-thread run. The
// anchor is one plain tesseract pass over the page (sparse-text layout, one thread, every line it
// gives kept when it parses as a dimension); today's tesseract finder runs too. Wall and CPU time
// are both printed: on a shared machine the CPU time is the steadier figure. Peak memory is the growth of
// the process's peak resident set over the reading (reset before each). --lignes prints every line
// the learned reader read.
#include "core/dimensions/parser.h"
#include "core/drawing/pdf_loader.h"
#include "core/reading/lecteur_appris.h"
#include "core/reading/ocr_engine.h"
#include "support/cotes_attendues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPolygonF>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace la = core::lecteur_appris;

// Resident set size and its peak, in MiB, from /proc/self/status.
double memoire_mib(const char* cle) {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind(cle, 0) == 0) return std::stod(ligne.substr(std::string(cle).size())) / 1024.0;
    return 0.0;
}

// Lets the next peak be measured from now (Linux: "5" resets VmHWM to the current RSS).
void remettre_pic() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// User and system time of the process so far, in seconds: on a shared machine the wall time of a
// reading depends on the other loads, its CPU time much less.
double cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Mesure {
    const char* nom = "";
    double secondes = 0.0;
    double cpu = 0.0;
    double pic_mib = 0.0;
    testsupport::Score score;
};

Mesure mesurer(const char* nom, const std::function<core::DetectionList()>& lire,
               const QVector<testsupport::CoteAttendue>& attendues) {
    Mesure m;
    m.nom = nom;
    remettre_pic();
    const double avant = memoire_mib("VmRSS:");
    QElapsedTimer t;
    const double cpu0 = cpu_s();
    t.start();
    const core::DetectionList lues = lire();
    m.secondes = t.nsecsElapsed() / 1e9;
    m.cpu = cpu_s() - cpu0;
    m.pic_mib = memoire_mib("VmHWM:") - avant;
    m.score = testsupport::noter(lues, attendues);
    return m;
}

bool est_une_cote(const QString& texte) {
    const auto t = core::parser::parse_cote(texte, true).type_cote;
    return t != models::CoteType::UNKNOWN && t != models::CoteType::NOTE;
}

// One tesseract pass over the whole page, as a plain OCR tool would make it.
core::DetectionList passe_tesseract(tesseract::TessBaseAPI& api, const cv::Mat& gris) {
    core::DetectionList items;
    api.SetImage(gris.data, gris.cols, gris.rows, 1, int(gris.step));
    if (api.Recognize(nullptr) != 0) return items;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return items;
    do {
        std::unique_ptr<char[]> brut(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!brut) continue;
        const QString texte = core::ocr_engine::normaliser_cote(QString::fromUtf8(brut.get()));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &x0, &y0, &x1, &y1) || !est_une_cote(texte)) continue;
        core::DetectionItem d;
        d.roi = QRectF(x0, y0, x1 - x0, y1 - y0);
        d.texte = texte;
        d.confiance = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0;
        items.push_back(d);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return items;
}

void afficher(const Mesure& m) {
    std::printf("%-34s %7.2f s %7.2f s %7.0f MiB   %s\n", m.nom, m.secondes, m.cpu, m.pic_mib,
                qPrintable(testsupport::decrire(m.score)));
}

}  // namespace

int main(int argc, char** argv) {
    // Tesseract's OpenMP teams would make the anchor a many-core pass: the runtime reads its limit
    // when it is loaded, so the bench starts itself again with it set (the readers' own set-up
    // puts it in the environment too late for this process).
    if (qgetenv("OMP_THREAD_LIMIT") != "1" || !qEnvironmentVariableIsSet("BENCH_LECTEUR_APPRIS_RELANCE")) {
        qputenv("OMP_THREAD_LIMIT", "1");
        qputenv("BENCH_LECTEUR_APPRIS_RELANCE", "1");
        execv("/proc/self/exe", argv);
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool lignes = args.removeAll(QStringLiteral("--lignes")) > 0;
    const bool a0 = args.removeAll(QStringLiteral("--a0")) > 0;
    const QString png = args.value(0, QStringLiteral(VIRELO_FIXTURES_DIR "/sample_drawing.png"));
    QString json = args.value(1);
    if (json.isEmpty()) json = png.left(png.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".json");

    cv::Mat page;
    try {
        page = core::pdf_loader::load_source_array(png, 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_lecteur_appris: %s: %s\n", qPrintable(png), e.what());
        return 1;
    }
    QVector<testsupport::CoteAttendue> attendues = testsupport::cotes_attendues(json);
    if (a0) {
        cv::Mat grand;
        cv::repeat(page, 4, 4, grand);
        QVector<testsupport::CoteAttendue> toutes;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (testsupport::CoteAttendue c : attendues) {
                    c.boite.translate(j * page.cols, i * page.rows);
                    toutes.push_back(c);
                }
        page = grand;
        attendues = toutes;
    }
    std::printf("page %s: %d x %d px, %lld dimensions known; OpenCV threads %d; RSS %.0f MiB\n", qPrintable(png),
                page.cols, page.rows, static_cast<long long>(attendues.size()), cv::getNumThreads(),
                memoire_mib("VmRSS:"));

    QString raison;
    QElapsedTimer t;
    t.start();
    const std::shared_ptr<const la::Lecteur> lecteur = la::Lecteur::ouvrir(la::dossier_modeles(), &raison);
    if (!lecteur) {
        std::fprintf(stderr, "bench_lecteur_appris: learned reader unavailable: %s\n", qPrintable(raison));
        return 1;
    }
    std::printf("learned reader opened in %.2f s (tile %d x %d, %zu recogniser widths)\n\n", t.nsecsElapsed() / 1e9,
                lecteur->tuile().width, lecteur->tuile().height, lecteur->largeurs_reconnaisseur().size());

    tesseract::TessBaseAPI api;
    const QByteArray tessdata = QFile::encodeName(core::ocr_engine::tessdata_dir());
    if (api.Init(tessdata.constData(), "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        std::fprintf(stderr, "bench_lecteur_appris: tesseract cannot start\n");
        return 1;
    }
    api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    api.SetVariable("user_defined_dpi", "300");
    cv::Mat gris = page;
    if (page.channels() == 3) cv::cvtColor(page, gris, cv::COLOR_RGB2GRAY);

    const Mesure plain = mesurer(
        "tesseract, one plain pass (anchor)", [&] { return passe_tesseract(api, gris); }, attendues);
    const Mesure finder = mesurer(
        "tesseract finder (today's)", [&] { return core::ocr_engine::detect_dimensions(page, {}); }, attendues);
    const Mesure appris = mesurer(
        "learned reader", [&] { return lecteur->detect_dimensions(page, {}); }, attendues);
    Mesure appris_1 = appris;
    if (!a0) {
        const int fils = cv::getNumThreads();
        cv::setNumThreads(1);
        appris_1 = mesurer(
            "learned reader, one OpenCV thread", [&] { return lecteur->detect_dimensions(page, {}); }, attendues);
        cv::setNumThreads(fils);
    }

    std::printf("%-34s %9s %9s %11s   %s\n", "reader", "wall", "cpu", "peak", "dimensions");
    for (const Mesure& m : {plain, finder, appris}) afficher(m);
    if (!a0) afficher(appris_1);
    std::printf("\nlearned / plain pass: wall %.2fx (one OpenCV thread %s), cpu %.2fx, recall %+.2f, exact %+.2f\n",
                appris.secondes / plain.secondes,
                a0 ? "not run" : qPrintable(QStringLiteral("%1x").arg(appris_1.secondes / plain.secondes, 0, 'f', 2)),
                appris.cpu / plain.cpu, appris.score.rappel() - plain.score.rappel(),
                appris.score.part_exacte() - plain.score.part_exacte());
    std::printf("learned / finder:     time %.2fx, recall %+.2f, exact %+.2f\n", appris.secondes / finder.secondes,
                appris.score.rappel() - finder.score.rappel(), appris.score.part_exacte() - finder.score.part_exacte());

    if (lignes) {
        std::printf("\nlines read by the learned reader:\n");
        for (const la::LigneLue& l : lecteur->lire_lignes(page)) {
            QPolygonF p;
            for (const cv::Point2f& c : l.coins) p << QPointF(c.x, c.y);
            const QRectF r = p.boundingRect();
            std::printf("  [%5.0f %5.0f %4.0f %4.0f] %5.1f deg  %.2f  %s\n", r.x(), r.y(), r.width(), r.height(),
                        l.angle_deg, l.confiance, qPrintable(l.texte));
        }
        std::printf("\ndimensions found by the learned reader:\n");
        for (const core::DetectionItem& d : lecteur->detect_dimensions(page, {}))
            std::printf("  [%5.0f %5.0f %4.0f %4.0f] %5.1f deg  %.2f  %s\n", d.roi.x(), d.roi.y(), d.roi.width(),
                        d.roi.height(), d.angle_deg, d.confiance, qPrintable(d.texte));
    }
    api.End();
    return 0;
}
