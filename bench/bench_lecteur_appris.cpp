// The learned reader against tesseract, in the same run: time per page, peak memory of each
// reading, and how many of the page's dimensions each finds and reads exactly.
//
//   bench_lecteur_appris [--lignes] [--a0] [--detecteur] [PNG [JSON]]
//   bench_lecteur_appris --scans [--detecteur] [--detail]
// By default the generated sample drawing (build/fixtures/sample_drawing.png and .json); --a0
// reads a sheet four times as wide and high made of 4 x 4 copies of it (an A0 sheet from an A4
// one). --scans reads every scan that tools/make_scans makes (fixtures/scans/scans.json), one
// row per reader and scan, then the totals over them. The readers: one plain tesseract pass over
// the page (the anchor: sparse-text layout, one thread, every line it gives kept when it parses
// as a dimension), the whole-page finder with tesseract's line reader, the same finder with the
// learned recogniser's, and with --detecteur the learned detector over the whole page. Recall,
// exact share and precision as the tests count them. Wall and CPU time are both printed: on a
// shared machine the CPU time is the steadier figure. Peak memory is the growth of the process's
// peak resident set over the reading (reset before each). --lignes prints every line the
// learned detector read. --detail prints, under each reader's row, the dimensions it missed and
// those it read to another value (with the finding's size beside the text's), and its findings
// over no dimension.
#include "core/dimensions/parser.h"
#include "core/drawing/pdf_loader.h"
#include "core/reading/lecteur_appris.h"
#include "core/reading/ocr_engine.h"
#include "mesure.h"
#include "support/cotes_attendues.h"
#include "support/cotes_exemple.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPolygonF>
#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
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
    core::DetectionList lues;
};

Mesure mesurer(const char* nom, const std::function<core::DetectionList()>& lire,
               const QVector<testsupport::CoteAttendue>& attendues,
               const QVector<testsupport::CoteAttendue>& non_cotes) {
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
    m.score = testsupport::noter(lues, attendues, non_cotes);
    m.lues = lues;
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
    std::printf("  %-32s %7.2f s %7.2f s %7.0f MiB   %s\n", m.nom, m.secondes, m.cpu, m.pic_mib,
                qPrintable(testsupport::decrire(m.score)));
}

// What a reading missed and misread of `attendues`, and its findings over none, as the score
// counts them.
void afficher_ecarts(const Mesure& m, const QVector<testsupport::CoteAttendue>& attendues) {
    for (const testsupport::CoteAttendue& c : attendues) {
        QStringList sur;
        for (const core::DetectionItem& d : m.lues)
            if (testsupport::recouvrement(d.roi, c.boite) >= 0.5)
                sur << QStringLiteral("\"%1\" (%2 x %3 px of %4 x %5)")
                           .arg(d.texte)
                           .arg(d.roi.width(), 0, 'f', 0)
                           .arg(d.roi.height(), 0, 'f', 0)
                           .arg(c.boite.width(), 0, 'f', 0)
                           .arg(c.boite.height(), 0, 'f', 0);
        if (sur.isEmpty())
            std::printf("      missed: \"%s\"\n", qPrintable(c.texte));
        else if (std::none_of(m.lues.begin(), m.lues.end(), [&](const core::DetectionItem& d) {
                     return testsupport::recouvrement(d.roi, c.boite) >= 0.5 &&
                            testsupport::meme_valeur(d.texte, c.texte);
                 }))
            std::printf("      misread: \"%s\" as %s\n", qPrintable(c.texte), qPrintable(sur.join(", ")));
    }
    for (const core::DetectionItem& d : m.lues)
        if (std::none_of(attendues.begin(), attendues.end(), [&](const testsupport::CoteAttendue& c) {
                return testsupport::recouvrement(d.roi, c.boite) >= 0.5;
            }))
            std::printf("      extra: \"%s\" at %.0f,%.0f\n", qPrintable(d.texte), d.roi.x(), d.roi.y());
}

// The sums of several pages' measures, row by row.
void ajouter(std::vector<Mesure>& total, const std::vector<Mesure>& page) {
    if (total.empty()) {
        total = page;
        return;
    }
    for (size_t i = 0; i < page.size(); ++i) {
        Mesure& t = total[i];
        const Mesure& m = page[i];
        t.secondes += m.secondes, t.cpu += m.cpu, t.pic_mib = std::max(t.pic_mib, m.pic_mib);
        t.score.attendues += m.score.attendues, t.score.trouvees += m.score.trouvees;
        t.score.exactes += m.score.exactes, t.score.lectures += m.score.lectures;
        t.score.justes += m.score.justes, t.score.typees += m.score.typees, t.score.fausses += m.score.fausses;
    }
}

struct Page {
    QString nom;
    cv::Mat image;
    QVector<testsupport::CoteAttendue> attendues, non_cotes;
};

// Each reader on `p`, in the same run.
std::vector<Mesure> lire_page(const Page& p, tesseract::TessBaseAPI& api,
                              const std::shared_ptr<const la::Lecteur>& lecteur, bool detecteur) {
    cv::Mat gris = p.image;
    if (gris.channels() == 3) cv::cvtColor(p.image, gris, cv::COLOR_RGB2GRAY);
    core::ocr_engine::OptionsDetection tesseract;
    tesseract.lecteur = core::ocr_engine::lecteur_tesseract();
    core::ocr_engine::OptionsDetection appris;
    appris.lecteur = la::lecteur_de_lignes(lecteur, core::ocr_engine::lecteur_tesseract());
    std::vector<Mesure> m;
    m.push_back(mesurer(
        "tesseract, one plain pass (anchor)", [&] { return passe_tesseract(api, gris); }, p.attendues, p.non_cotes));
    m.push_back(mesurer(
        "finder, tesseract lines", [&] { return core::ocr_engine::detect_dimensions(p.image, {}, {}, tesseract); },
        p.attendues, p.non_cotes));
    m.push_back(mesurer(
        "finder, learned lines", [&] { return core::ocr_engine::detect_dimensions(p.image, {}, {}, appris); },
        p.attendues, p.non_cotes));
    if (detecteur)
        m.push_back(mesurer(
            "learned detector, whole page", [&] { return lecteur->detect_dimensions(p.image, {}); }, p.attendues,
            p.non_cotes));
    return m;
}

void comparer(const std::vector<Mesure>& m) {
    const Mesure &plain = m[0], &finder = m[1], &appris = m[2];
    std::printf("  learned lines / plain pass: wall %.2fx, cpu %.2fx, recall %+.2f, exact %+.2f\n",
                appris.secondes / plain.secondes, appris.cpu / plain.cpu, appris.score.rappel() - plain.score.rappel(),
                appris.score.part_exacte() - plain.score.part_exacte());
    std::printf(
        "  learned lines / tesseract lines: wall %.2fx, cpu %.2fx, recall %+.2f, exact %+.2f, precision %+.2f\n",
        appris.secondes / finder.secondes, appris.cpu / finder.cpu, appris.score.rappel() - finder.score.rappel(),
        appris.score.part_exacte() - finder.score.part_exacte(), appris.score.precision() - finder.score.precision());
}

}  // namespace

int main(int argc, char** argv) {
    bench::relancer_sur_un_fil_openmp(argv, "BENCH_LECTEUR_APPRIS_RELANCE");
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool lignes = args.removeAll(QStringLiteral("--lignes")) > 0;
    const bool a0 = args.removeAll(QStringLiteral("--a0")) > 0;
    const bool scans = args.removeAll(QStringLiteral("--scans")) > 0;
    const bool detecteur = args.removeAll(QStringLiteral("--detecteur")) > 0;
    const bool detail = args.removeAll(QStringLiteral("--detail")) > 0;

    // The pages: PNG and its JSON, or every scan.
    std::vector<std::pair<QString, QString>> fichiers;
    if (scans) {
        const QDir d(QStringLiteral(VIRELO_FIXTURES_DIR "/scans"));
        QFile f(d.filePath(QStringLiteral("scans.json")));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_lecteur_appris: %s unreadable (target fixtures)\n", qPrintable(f.fileName()));
            return 1;
        }
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object()["scans"].toArray())
            fichiers.emplace_back(d.filePath(v["png"].toString()), d.filePath(v["json"].toString()));
    } else {
        const QString png = args.value(0, QStringLiteral(VIRELO_FIXTURES_DIR "/sample_drawing.png"));
        QString json = args.value(1);
        if (json.isEmpty()) json = png.left(png.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".json");
        fichiers.emplace_back(png, json);
    }
    std::vector<Page> pages;
    for (const auto& [png, json] : fichiers) {
        Page p;
        p.nom = QFileInfo(png).fileName();
        try {
            p.image = core::pdf_loader::load_source_array(png, 0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_lecteur_appris: %s: %s\n", qPrintable(png), e.what());
            return 1;
        }
        p.attendues = testsupport::cotes_attendues(json);
        p.non_cotes = testsupport::textes_non_cotes(json);
        if (a0) {
            cv::Mat grand;
            cv::repeat(p.image, 4, 4, grand);
            QVector<testsupport::CoteAttendue> toutes, autres;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    for (testsupport::CoteAttendue c : p.attendues) {
                        c.boite.translate(j * p.image.cols, i * p.image.rows);
                        toutes.push_back(c);
                    }
                    for (testsupport::CoteAttendue c : p.non_cotes) {
                        c.boite.translate(j * p.image.cols, i * p.image.rows);
                        autres.push_back(c);
                    }
                }
            p.image = grand;
            p.attendues = toutes;
            p.non_cotes = autres;
        }
        pages.push_back(std::move(p));
    }
    std::printf("OpenCV threads %d, ideal threads %d; RSS %.0f MiB\n", cv::getNumThreads(), QThread::idealThreadCount(),
                memoire_mib("VmRSS:"));

    QString raison;
    QElapsedTimer t;
    t.start();
    const std::shared_ptr<const la::Lecteur> lecteur = la::Lecteur::ouvrir(la::dossier_modeles(), &raison);
    if (!lecteur) {
        std::fprintf(stderr, "bench_lecteur_appris: learned reader unavailable: %s\n", qPrintable(raison));
        return 1;
    }
    std::printf("learned reader opened in %.2f s (tile %d x %d, %zu recogniser widths, %d sets of networks at most)\n",
                t.nsecsElapsed() / 1e9, lecteur->tuile().width, lecteur->tuile().height,
                lecteur->largeurs_reconnaisseur().size(), la::Lecteur::jeux_max());

    tesseract::TessBaseAPI api;
    const QByteArray tessdata = QFile::encodeName(core::ocr_engine::tessdata_dir());
    if (api.Init(tessdata.constData(), "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        std::fprintf(stderr, "bench_lecteur_appris: tesseract cannot start\n");
        return 1;
    }
    api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    api.SetVariable("user_defined_dpi", "300");
    // The readers' threads load their models on their first page: one small reading first.
    {
        const cv::Mat petite =
            pages[0].image(cv::Rect(0, 0, std::min(800, pages[0].image.cols), std::min(600, pages[0].image.rows)));
        Page chauffe{QString(), petite, {}, {}};
        lire_page(chauffe, api, lecteur, false);
    }

    std::printf("\n  %-32s %9s %9s %11s   %s\n", "reader", "wall", "cpu", "peak", "dimensions");
    std::vector<Mesure> total;
    for (const Page& p : pages) {
        std::printf("%s: %d x %d px, %lld dimensions known\n", qPrintable(p.nom), p.image.cols, p.image.rows,
                    static_cast<long long>(p.attendues.size()));
        const std::vector<Mesure> m = lire_page(p, api, lecteur, detecteur);
        for (const Mesure& x : m) {
            afficher(x);
            if (detail) afficher_ecarts(x, p.attendues);
        }
        comparer(m);
        ajouter(total, m);
    }
    if (pages.size() > 1) {
        std::printf("all %zu pages (times summed, peak the highest):\n", pages.size());
        for (const Mesure& x : total) afficher(x);
        comparer(total);
        std::printf("  time per page:");
        for (const Mesure& x : total) std::printf("  %s %.2f s", x.nom, x.secondes / double(pages.size()));
        std::printf("\n");
    }

    if (lignes) {
        std::printf("\nlines read by the learned detector:\n");
        for (const la::LigneLue& l : lecteur->lire_lignes(pages[0].image)) {
            QPolygonF p;
            for (const cv::Point2f& c : l.coins) p << QPointF(c.x, c.y);
            const QRectF r = p.boundingRect();
            std::printf("  [%5.0f %5.0f %4.0f %4.0f] %5.1f deg  %.2f  %s\n", r.x(), r.y(), r.width(), r.height(),
                        l.angle_deg, l.confiance, qPrintable(l.texte));
        }
    }
    api.End();
    return 0;
}
