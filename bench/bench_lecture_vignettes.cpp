// The crop reader of drawn bubbles, tesseract's alone against the learned recogniser's (with
// tesseract as its arbiter), in the same run: each known dimension of the generated drawings
// and scans cut out with a margin as a user's drag leaves it, read without a forced angle.
//
//   bench_lecture_vignettes [--detail] [--marge PX]
// Per drawing and in total: the share read exactly (spaces aside), the share whose reading has
// the dimension's typed value (parser's type, nominal, deviations, fit, count), and the median
// time per crop, read on one thread (the learned networks run their layers on several); the CPU
// time of the whole series, every thread of the process counted, is printed too, the steadier
// figure on a shared machine. The anchor is tesseract's reader; the ratios are the learned one's
// over it; then the growth of the resident memory that the learned reader brings (one reading
// thread). --detail prints every crop the two read differently.
#include "core/drawing/pdf_loader.h"
#include "core/reading/lecteur_appris.h"
#include "core/reading/lecteur_appris_vignettes.h"
#include "core/reading/ocr_engine_p.h"
#include "mesure.h"
#include "support/cotes_attendues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/core.hpp>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace la = core::lecteur_appris;
using core::ocr_engine::LectureCote;

struct Vignette {
    cv::Mat image;
    QString attendu;
    bool tournee = false;  // the dimension's box stands taller than wide
};

struct Score {
    int n = 0, exactes = 0, typees = 0;
    bench::Serie ms;
    double cpu_s = 0.0;
};

double cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QString sans_espaces(QString s) {
    s.remove(QLatin1Char(' '));
    return s;
}

// The drawings: the sample one, the case drawings and the scans, each PNG with its JSON.
std::vector<std::pair<QString, QString>> dessins() {
    const QDir f(QStringLiteral(VIRELO_FIXTURES_DIR));
    std::vector<std::pair<QString, QString>> d{{f.filePath("sample_drawing.png"), f.filePath("sample_drawing.json")}};
    const auto liste = [&](const QDir& dir, const char* fichier, const char* cle) {
        QFile j(dir.filePath(QString::fromLatin1(fichier)));
        if (!j.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_lecture_vignettes: %s unreadable (target fixtures)\n",
                         qPrintable(j.fileName()));
            return;
        }
        for (const QJsonValue& v : QJsonDocument::fromJson(j.readAll()).object()[QLatin1String(cle)].toArray())
            d.emplace_back(dir.filePath(v["png"].toString()), dir.filePath(v["json"].toString()));
    };
    liste(f, "drawings.json", "cases");
    liste(QDir(f.filePath("scans")), "scans.json", "scans");
    return d;
}

void compter(Score& s, const QString& lu, const QString& attendu) {
    ++s.n;
    if (sans_espaces(lu) == sans_espaces(attendu)) ++s.exactes;
    if (testsupport::meme_valeur(lu, attendu)) ++s.typees;
}

struct Lu {
    QString texte;
    double ms = 0.0;
};

// Every crop read by `lecteur`, counted in `s` and in the totals `total`.
std::vector<Lu> lire(const std::vector<Vignette>& vs, const std::function<LectureCote(const cv::Mat&)>& lecteur,
                     Score& s, Score& total) {
    std::vector<Lu> lus;
    const double debut = cpu_s();
    for (const Vignette& v : vs) {
        LectureCote r;
        const double ms = bench::chrono_ms([&] { r = lecteur(v.image); });
        s.ms.ajouter(ms);
        total.ms.ajouter(ms);
        compter(s, r.texte, v.attendu);
        compter(total, r.texte, v.attendu);
        lus.push_back({r.texte, ms});
    }
    s.cpu_s += cpu_s() - debut;
    total.cpu_s += cpu_s() - debut;
    return lus;
}

void ligne(const char* nom, const Score& t, const Score& a) {
    const auto part = [](int k, int n) { return n ? double(k) / n : 0.0; };
    std::printf("  %-34s %4d  exact %.2f | %.2f  typed %.2f | %.2f  ms/crop %6.1f | %6.1f  (x%.2f)\n", nom, t.n,
                part(t.exactes, t.n), part(a.exactes, a.n), part(t.typees, t.n), part(a.typees, a.n), t.ms.mediane(),
                a.ms.mediane(), t.ms.mediane() > 0 ? a.ms.mediane() / t.ms.mediane() : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    bench::relancer_sur_un_fil_openmp(argv, "BENCH_LECTURE_VIGNETTES_RELANCE");
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool detail = args.removeAll(QStringLiteral("--detail")) > 0;
    double marge = 8.0;
    if (const qsizetype i = args.indexOf(QStringLiteral("--marge")); i >= 0 && i + 1 < args.size())
        marge = args[i + 1].toDouble();

    QString raison;
    const std::shared_ptr<const la::Lecteur> appris = la::Lecteur::ouvrir(la::dossier_modeles(), &raison);
    if (!appris) {
        std::fprintf(stderr, "bench_lecture_vignettes: learned reader unavailable: %s\n", qPrintable(raison));
        return 1;
    }
    const la::LecteurDeVignettes vignettes(appris);
    const auto tesseract = [](const cv::Mat& m) { return core::ocr_engine::detail::lire_cote(m, std::nullopt); };
    const auto apprise = [&](const cv::Mat& m) { return vignettes.lire(m, std::nullopt); };

    std::printf("crop reader: tesseract alone | learned with tesseract as arbiter; margin %.0f px, 1 thread\n", marge);
    Score tt, ta, tournees_t, tournees_a;
    bool chaud = false;
    long avant_appris_kio = 0;
    for (const auto& [png, json] : dessins()) {
        cv::Mat page;
        try {
            page = core::pdf_loader::load_source_array(png, 0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_lecture_vignettes: %s: %s\n", qPrintable(png), e.what());
            return 1;
        }
        std::vector<Vignette> vs;
        for (const testsupport::CoteAttendue& c : testsupport::cotes_attendues(json)) {
            const QRect r = c.boite.adjusted(-marge, -marge, marge, marge).toAlignedRect();
            const cv::Rect dans = cv::Rect(r.x(), r.y(), r.width(), r.height()) & cv::Rect(0, 0, page.cols, page.rows);
            if (dans.empty()) continue;
            vs.push_back({page(dans).clone(), c.texte, c.boite.height() > 1.3 * c.boite.width()});
        }
        if (vs.empty()) continue;
        if (!chaud) {  // each reader's model loads before the first crop timed
            tesseract(vs.front().image);
            bench::remettre_crete();
            avant_appris_kio = bench::kio("VmRSS:");
            apprise(vs.front().image);
            chaud = true;
        }
        Score t, a;
        const std::vector<Lu> lus_t = lire(vs, tesseract, t, tt);
        const std::vector<Lu> lus_a = lire(vs, apprise, a, ta);
        ligne(qPrintable(QFileInfo(png).completeBaseName()), t, a);
        for (size_t i = 0; i < vs.size(); ++i) {
            const Vignette& v = vs[i];
            if (v.tournee) {
                compter(tournees_t, lus_t[i].texte, v.attendu);
                compter(tournees_a, lus_a[i].texte, v.attendu);
                tournees_t.ms.ajouter(lus_t[i].ms);
                tournees_a.ms.ajouter(lus_a[i].ms);
            }
            if (detail && lus_t[i].texte != lus_a[i].texte)
                std::printf("      %-28s tesseract \"%s\"  learned \"%s\"\n", qPrintable(v.attendu),
                            qPrintable(lus_t[i].texte), qPrintable(lus_a[i].texte));
        }
    }
    ligne("upright crops (taller than wide)", tournees_t, tournees_a);
    ligne("all crops", tt, ta);
    const auto part = [](int k, int n) { return n ? double(k) / n : 0.0; };
    std::printf("  total %d crops: exact %.2f | %.2f (%+.2f), typed %.2f | %.2f (%+.2f), cpu %.1f s | %.1f s (x%.2f)\n",
                tt.n, part(tt.exactes, tt.n), part(ta.exactes, ta.n), part(ta.exactes, ta.n) - part(tt.exactes, tt.n),
                part(tt.typees, tt.n), part(ta.typees, ta.n), part(ta.typees, ta.n) - part(tt.typees, tt.n), tt.cpu_s,
                ta.cpu_s, tt.cpu_s > 0 ? ta.cpu_s / tt.cpu_s : 0.0);
    // Tesseract's engine is loaded and its readings hold little: the growth is the learned
    // reader's networks (the detector's among them once a crop of stacked rows is read).
    std::printf("  resident memory: peak %.0f MiB over %.0f MiB before the learned reader's first crop\n",
                double(bench::kio("VmHWM:") - avant_appris_kio) / 1024.0, double(avant_appris_kio) / 1024.0);
    return 0;
}
