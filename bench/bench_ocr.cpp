// Reading many crops of a drawing: OcrWorkers on the application's thread pool against the same
// crops read one after another on one thread (the anchor), in turn, round by round. Reading must
// scale with the pool's threads, and a thread's engine set-up must be paid once per thread, not
// once per crop: it is paid in the warm-up round, outside the figures.
//
//   bench_ocr [crops] [rounds]      (default 120 crops, 5 rounds after one warm-up round)
// Crops come from the sample drawing (build/fixtures/sample_drawing.png + .json) when it has
// been generated, else from a page of dimension texts drawn here.
#include "controllers/ocr_worker.h"
#include "core/reading/ocr_engine.h"
#include "mesure.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThreadPool>
#include <QTransform>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <vector>

namespace {

cv::Mat en_mat_gris(const QImage& image) {
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    return cv::Mat(g.height(), g.width(), CV_8UC1, const_cast<uchar*>(g.constBits()), g.bytesPerLine()).clone();
}

std::vector<cv::Mat> decouper(const cv::Mat& page, const std::vector<QRectF>& boites) {
    std::vector<cv::Mat> crops;
    for (const QRectF& b : boites) {
        const QRect r = b.adjusted(-4, -4, 4, 4).toAlignedRect();
        const cv::Rect c = cv::Rect(r.x(), r.y(), r.width(), r.height()) & cv::Rect(0, 0, page.cols, page.rows);
        if (!c.empty()) crops.push_back(page(c).clone());
    }
    return crops;
}

// The texts of the generated sample drawing, when it is there.
std::vector<cv::Mat> crops_du_dessin() {
    const QString dir = QStringLiteral(VIRELO_FIXTURES_DIR);
    QFile json(dir + QStringLiteral("/sample_drawing.json"));
    const QImage png(dir + QStringLiteral("/sample_drawing.png"));
    if (png.isNull() || !json.open(QIODevice::ReadOnly)) return {};
    std::vector<QRectF> boites;
    for (const auto& v : QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("texts")).toArray()) {
        const QJsonArray b = v.toObject().value(QStringLiteral("box_px")).toArray();
        if (b.size() == 4) boites.emplace_back(b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble());
    }
    return decouper(en_mat_gris(png), boites);
}

// A page of dimension texts in DejaVu Sans, a quarter of them vertical.
std::vector<cv::Mat> crops_dessines() {
    const QStringList textes{QStringLiteral("25±0.1"),  QStringLiteral("Ø12 H7"),    QStringLiteral("4x Ø6"),
                             QStringLiteral("M8x1.25"), QStringLiteral("R5"),        QStringLiteral("2x45°"),
                             QStringLiteral("120"),     QStringLiteral("12.5±0.05"), QStringLiteral("Ø25 +0.2/-0.1")};
    QImage page(2400, 1700, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    const QFontMetrics fm(font);
    std::vector<QRectF> boites;
    QPainter p(&page);
    p.setFont(font);
    p.setPen(Qt::black);
    int i = 0;
    for (int y = 60; y < 1600; y += 170)
        for (int x = 60; x < 2250; x += 270, ++i) {
            const QString t = textes[i % textes.size()];
            const QRectF r(0, 0, fm.horizontalAdvance(t), fm.height());
            p.save();
            p.translate(x, y);
            if (i % 4 == 3) p.rotate(-90);
            p.drawText(QPointF(0, fm.ascent()), t);
            boites.push_back(p.transform().mapRect(r));
            p.restore();
        }
    p.end();
    return decouper(en_mat_gris(page), boites);
}

}  // namespace

int main(int argc, char** argv) {
    // Fonts need a GUI application; no display is needed for them.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 120;
    const int tours = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    std::vector<cv::Mat> motifs = crops_du_dessin();
    const bool dessin = !motifs.empty();
    if (!dessin) motifs = crops_dessines();
    std::vector<cv::Mat> crops;
    for (int i = 0; i < n; ++i) crops.push_back(motifs[i % motifs.size()]);
    bench::entete_machine(tours, 1);
    std::printf("%d crops from %s (%zu distinct)\n", n, dessin ? "the sample drawing" : "a drawn page", motifs.size());

    // One thread, one after another, on a thread that lives through every round: its engine is
    // set up once, by the first reading.
    std::vector<QString> seq(crops.size());
    QThreadPool un_fil;
    un_fil.setMaxThreadCount(1);
    un_fil.setExpiryTimeout(-1);
    double premiere_ms = 0;
    un_fil.start(
        [&] { premiere_ms = bench::chrono_ms([&] { core::ocr_engine::recognize_with_detection(crops[0]); }); });
    un_fil.waitForDone();
    const auto seul = [&] {
        double ms = 0;
        un_fil.start([&] {
            ms = bench::chrono_ms([&] {
                for (size_t i = 0; i < crops.size(); ++i)
                    seq[i] = core::ocr_engine::recognize_with_detection(crops[i]).texte;
            });
        });
        un_fil.waitForDone();
        return ms;
    };

    // The same crops read by OcrWorkers on the global pool, as the controller starts them.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);  // each pool thread sets its engine up once, in the warm-up round
    std::vector<QString> par(crops.size());
    const auto pool_ms = [&] {
        QObject recepteur;
        QEventLoop loop;
        size_t recus = 0;
        return bench::chrono_ms([&] {
            for (size_t i = 0; i < crops.size(); ++i) {
                auto w = std::make_shared<controllers::OcrWorker>(int(i), crops[i].clone());
                QObject::connect(w->signals.get(), &controllers::OcrWorkerSignals::finished, &recepteur,
                                 [&](const controllers::Lecture& lecture) {
                                     par[size_t(lecture.bubble_id)] = lecture.texte;
                                     if (++recus == crops.size()) loop.quit();
                                 });
                controllers::OcrWorker::start(w, pool);
            }
            if (recus < crops.size()) loop.exec();
        });
    };
    const bench::Comparaison c = bench::comparer(tours, 1, pool_ms, seul);
    pool->waitForDone();

    int differences = 0;
    for (size_t i = 0; i < crops.size(); ++i) differences += seq[i] != par[i];
    std::printf("engine set-up on a new thread: %.0f ms (first reading)\n", premiere_ms);
    bench::imprimer(c, "pool of " + std::to_string(pool->maxThreadCount()) + " threads, every crop",
                    "one thread, every crop");
    std::printf("  %-44s %.2fx (from the median ratio; %.2fx-%.2fx)\n", "speed-up", 1.0 / c.rapport.mediane(),
                1.0 / c.rapport.max(), 1.0 / c.rapport.min());
    std::printf("readings differing from the single thread: %d\n", differences);
    return differences == 0 ? 0 : 1;
}
