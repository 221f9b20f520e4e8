// The driver `inspection` as a user runs it, whole process against a plain tool doing the least
// the same input asks for, the two run in turn (A B A B ...):
// - start-up: `--help`, `info` and `show` against `pdfinfo` on the sample drawing;
// - raster reading: `detect` on an image (the page finder) against one plain `tesseract --psm 11`
//   pass over the same image, on the sample A4 page and on a generated A2 sheet;
// - vector reading: `detect` on a vector PDF against `pdftotext -bbox` of the same page, on the
//   sample A4 page and on a generated A0 sheet, and the floor of that reading against it (the
//   driver's libraries with the page's words listed, then with the page rendered too);
// - with --lourd, an A0 sheet scanned at 300 dpi (14032 x 9920 px) against tesseract on it.
// Each row prints the median wall time, CPU time and peak memory with their spread, and the wall
// ratio taken pair by pair.
//
//   bench_pilote [RUNS] [--lourd] [--garder DIR]   (RUNS: 5 by default, after one warm-up run each;
//   --garder keeps the generated sheets in DIR, to profile a run on them)
#include "core/drawing/pdf_loader.h"
#include "mesure.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

const QString FIXTURES = QStringLiteral(VIRELO_FIXTURES_DIR);
const QString INSPECTION = QStringLiteral(VIRELO_INSPECTION);

// `motif` repeated `nx` x `ny` times, as one image.
cv::Mat pavage(const cv::Mat& motif, int nx, int ny) {
    cv::Mat page(motif.rows * ny, motif.cols * nx, motif.type());
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            motif.copyTo(page(cv::Rect(i * motif.cols, j * motif.rows, motif.cols, motif.rows)));
    return page;
}

void ecrire_png(const cv::Mat& rgb, const QString& path) {
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    if (!cv::imwrite(path.toStdString(), bgr)) throw std::runtime_error("ecriture impossible: " + path.toStdString());
}

// An A0 landscape sheet as CAD exports it: a frame, a title block, and the dimension texts of the
// sample drawing sixteen times over (four by four), each over a dimension line.
QString feuille_a0_vectorielle(const QString& dossier) {
    QFile json(FIXTURES + QStringLiteral("/sample_drawing.json"));
    if (!json.open(QIODevice::ReadOnly)) throw std::runtime_error("sample_drawing.json introuvable");
    const QJsonArray textes = QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("texts")).toArray();
    const QString path = dossier + QStringLiteral("/a0.pdf");
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A0), QPageLayout::Landscape, QMarginsF()));
    const double w = 3370.4, h = 2383.9, a4w = w / 4, a4h = h / 4;
    QPainter p(&writer);
    p.setPen(QPen(Qt::black, 1.4));
    p.drawRect(QRectF(28, 28, w - 56, h - 56));
    const QRectF cartouche(w - 28 - 510, h - 28 - 170, 510, 170);
    p.drawRect(cartouche);
    for (int k = 1; k < 4; ++k)
        p.drawLine(QPointF(cartouche.left(), cartouche.top() + k * 42.5), cartouche.topRight() + QPointF(0, k * 42.5));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(14);
    p.setFont(f);
    p.drawText(cartouche.adjusted(10, 0, 0, -127), Qt::AlignVCenter, QStringLiteral("SUPPORT DE PALIER - A0"));
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (const QJsonValue& v : textes) {
                const QJsonObject t = v.toObject();
                if (t.value(QStringLiteral("kind")).toString() == QLatin1String("title_block")) continue;
                const QJsonArray b = t.value(QStringLiteral("box_pt")).toArray();
                const QRectF boite(b[0].toDouble() + i * a4w, b[1].toDouble() + j * a4h, b[2].toDouble(),
                                   b[3].toDouble());
                if (cartouche.intersects(boite)) continue;
                f.setPointSizeF(t.value(QStringLiteral("font_pt")).toDouble());
                p.setFont(f);
                p.setPen(QPen(Qt::black, 0.35));
                p.save();
                if (t.value(QStringLiteral("rotation")).toInt() == 90) {
                    p.translate(boite.left(), boite.bottom());
                    p.rotate(-90);
                    p.drawText(QRectF(0, 0, boite.height(), boite.width()), Qt::AlignCenter,
                               t.value(QStringLiteral("text")).toString());
                    p.drawLine(QPointF(-20, boite.width() + 2), QPointF(boite.height() + 20, boite.width() + 2));
                } else {
                    p.drawText(boite, Qt::AlignCenter, t.value(QStringLiteral("text")).toString());
                    p.drawLine(QPointF(boite.left() - 20, boite.bottom() + 2),
                               QPointF(boite.right() + 20, boite.bottom() + 2));
                }
                p.restore();
            }
    if (!p.end()) throw std::runtime_error("ecriture impossible: " + path.toStdString());
    return path;
}

void titre(const char* t) {
    std::printf("\n%s\n", t);
    std::fflush(stdout);
}

void ligne(int n, const QStringList& a, const QStringList& b, const std::string& nom_a, const std::string& nom_b) {
    bench::imprimer(bench::comparer_processus(n, 1, a, b), nom_a, nom_b);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bench::demarrer_lanceur();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int n = 5;
    bool lourd = false;
    QString garder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lourd") == 0)
            lourd = true;
        else if (std::strcmp(argv[i], "--garder") == 0 && i + 1 < argc)
            garder = QString::fromLocal8Bit(argv[++i]);
        else
            n = std::max(1, std::atoi(argv[i]));
    }
    for (const char* outil : {"tesseract", "pdftotext", "pdfinfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(outil)).isEmpty()) {
            std::fprintf(stderr, "bench_pilote: %s introuvable (scripts/setup l'installe)\n", outil);
            return 2;
        }
    bench::entete_machine(n, 1);
    std::printf("driver: %s\nOMP_THREAD_LIMIT %s (tesseract's own threads %s)\n", qPrintable(INSPECTION),
                qEnvironmentVariableIsSet("OMP_THREAD_LIMIT") ? qgetenv("OMP_THREAD_LIMIT").constData() : "unset",
                qEnvironmentVariableIsSet("OMP_THREAD_LIMIT") ? "as limited" : "as it starts them");

    QTemporaryDir temporaire;
    if (!garder.isEmpty() && !QDir().mkpath(garder)) {
        std::fprintf(stderr, "bench_pilote: dossier impossible: %s\n", qPrintable(garder));
        return 2;
    }
    const QDir dossier(garder.isEmpty() ? temporaire.path() : garder);
    const QString pdf = FIXTURES + QStringLiteral("/sample_drawing.pdf");
    const QString png = FIXTURES + QStringLiteral("/sample_drawing.png");
    const QString projet = dossier.filePath(QStringLiteral("projet.vrl"));
    if (bench::lancer(
            {INSPECTION, QStringLiteral("new"), pdf, QStringLiteral("--save"), projet, QStringLiteral("--force")})
            .statut != 0) {
        std::fprintf(stderr, "bench_pilote: inspection new a echoue\n");
        return 1;
    }
    const QString a2 = dossier.filePath(QStringLiteral("a2.png"));
    ecrire_png(pavage(core::pdf_loader::load_source_array(png, 0), 2, 2), a2);
    const QString a0 = feuille_a0_vectorielle(dossier.path());

    titre("Start-up (the sample A4 drawing)");
    const QStringList pdfinfo{QStringLiteral("pdfinfo"), pdf};
    ligne(n, {INSPECTION, QStringLiteral("--help")}, pdfinfo, "inspection --help", "pdfinfo");
    ligne(n, {INSPECTION, QStringLiteral("info"), pdf}, pdfinfo, "inspection info (PDF)", "pdfinfo");
    ligne(n, {INSPECTION, QStringLiteral("info"), a2}, pdfinfo, "inspection info (A2 PNG)", "pdfinfo");
    ligne(n, {INSPECTION, QStringLiteral("show"), projet}, pdfinfo, "inspection show", "pdfinfo");

    titre("Raster reading: the page finder (detect) against one tesseract pass");
    const auto tesseract = [](const QString& image) {
        return QStringList{QStringLiteral("tesseract"), image, QStringLiteral("-"), QStringLiteral("--psm"),
                           QStringLiteral("11")};
    };
    ligne(n, {INSPECTION, QStringLiteral("detect"), png}, tesseract(png), "detect, sample A4 PNG (2339x1653)",
          "tesseract --psm 11");
    ligne(n, {INSPECTION, QStringLiteral("detect"), a2}, tesseract(a2), "detect, A2 sheet PNG (4678x3306)",
          "tesseract --psm 11");

    titre("Vector reading: detect on a vector PDF against pdftotext -bbox");
    const auto pdftotext = [](const QString& f) {
        return QStringList{QStringLiteral("pdftotext"), QStringLiteral("-bbox"), f, QStringLiteral("/dev/null")};
    };
    ligne(n, {INSPECTION, QStringLiteral("detect"), pdf}, pdftotext(pdf), "detect, sample A4 PDF", "pdftotext -bbox");
    ligne(n, {INSPECTION, QStringLiteral("detect"), a0}, pdftotext(a0), "detect, A0 sheet PDF", "pdftotext -bbox");
    titre("The floor of the vector reading: its libraries, the words listed (and the page rendered)");
    const QString plancher = QStringLiteral(VIRELO_PLANCHER_VECTORIEL);
    for (const auto& [f, nom] : {std::pair(pdf, "A4"), std::pair(a0, "A0")}) {
        ligne(n, {plancher, f}, pdftotext(f), std::string("libraries + words, ") + nom, "pdftotext -bbox");
        ligne(n, {plancher, f, QStringLiteral("--rendu")}, pdftotext(f),
              std::string("libraries + words + 200 dpi render, ") + nom, "pdftotext -bbox");
    }

    if (lourd) {
        titre("An A0 sheet scanned at 300 dpi (14032 x 9920 px)");
        const QString scan = dossier.filePath(QStringLiteral("a0_300dpi.png"));
        ecrire_png(pavage(core::pdf_loader::rendu_lecture(pdf, 0, 300.0), 4, 4), scan);
        ligne(std::min(n, 3), {INSPECTION, QStringLiteral("detect"), scan}, tesseract(scan), "detect, A0 scan 300 dpi",
              "tesseract --psm 11");
    }
    return 0;
}
