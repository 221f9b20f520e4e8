// Merging an automatic run's readings into a page: 500 and 2,000 readings into a page already
// holding as many bubbles, each reading a new dimension (the heaviest path: an undo step, a read,
// a canvas item), with the time per reading and how it grows with the page; then the longest
// single pass of the ballooning queue over 500 to 10,000 queued readings, against its 30 ms
// budget. The anchor of each ratio is measured in the same run. Best of three runs.
#include "controllers/auto_balloon_worker.h"
#include "controllers/inspection_ctrl.h"
#include "views/canvas_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <memory>

struct BenchTag;
template <>
struct TestAccess<BenchTag> {
    using C = controllers::InspectionController;
    static void detection(C& c, const core::FoundDetection& d) { c._on_auto_balloon_detection_found(d); }
    static std::size_t recouvrements(C& c, const QRectF& r) { return c._find_overlapping_bubbles(r).size(); }
    static void mettre_en_file(C& c, controllers::EvenementBullage e) { c._mettre_en_file(std::move(e)); }
    static void traiter(C& c) { c._traiter_file_bullage(); }
    static bool file_vide(C& c) { return c._file_bullage.empty(); }
    static QTimer* horloge(C& c) { return c._horloge_file; }
};
using Acces = TestAccess<BenchTag>;

namespace {

// An A3 sheet at the work resolution, in grey.
constexpr int LARGEUR = 4677, HAUTEUR = 3307;
constexpr int PAS_X = 50, PAS_Y = 25;  // one dimension per cell: 93 x 132 cells

QRectF case_de(int i) {
    const int colonnes = LARGEUR / PAS_X;
    return QRectF(10 + PAS_X * (i % colonnes), 10 + PAS_Y * (i / colonnes), 40, 20);
}

core::FoundDetection lecture(int i) {
    core::FoundDetection d;
    d.roi = case_de(i);
    d.texte = QStringLiteral("%1 ±0.1").arg(10 + i % 90);
    d.confiance = 0.9;
    // As the engine sends them: the footprint measured on its side.
    d.emprise = core::Emprise{d.roi.center().x(), d.roi.center().y(), 40, 20, 0};
    d.fragment_boxes = {QPolygonF(d.roi)};
    return d;
}

struct Page {
    views::InspectionCanvas canvas;
    controllers::InspectionController c{&canvas};
    // `deja` bubbles on the page, in the first cells.
    explicit Page(int deja) {
        canvas.load_image_array(cv::Mat(HAUTEUR, LARGEUR, CV_8UC1, cv::Scalar(255)));
        for (int i = 0; i < deja; ++i) {
            const QRectF r = case_de(i);
            auto b = std::make_shared<models::BubbleAnnotation>(
                c.project->next_id(), models::RoiPixels{int(r.x()), int(r.y()), 40, 20},
                QStringLiteral("%1").arg(i % 90 + 10), models::CoteType::LINEAR);
            c.project->bubbles().push_back(b);
            canvas.add_bubble_item(b->id, r, b->statut, false, std::nullopt);
        }
    }
};

struct Fusion {
    double par_lecture_s = 1e9;   // the whole merge of one reading
    double recouvrement_s = 1e9;  // of which its overlap scan of the page
};

// Merging n readings into a page of n bubbles, per reading, best of three.
Fusion fusion(int n) {
    Fusion f;
    for (int tour = 0; tour < 3; ++tour) {
        Page p(n);
        QElapsedTimer chrono;
        chrono.start();
        std::size_t trouves = 0;
        for (int i = 0; i < n; ++i) trouves += Acces::recouvrements(p.c, case_de(n + i));
        f.recouvrement_s = std::min(f.recouvrement_s, double(chrono.nsecsElapsed()) / 1e9 / n);
        chrono.restart();
        for (int i = 0; i < n; ++i) Acces::detection(p.c, lecture(n + i));
        f.par_lecture_s = std::min(f.par_lecture_s, double(chrono.nsecsElapsed()) / 1e9 / n);
        if (trouves != 0 || int(p.c.project->bubbles().size()) != 2 * n) std::printf("  wrong count!\n");
    }
    return f;
}

struct Passes {
    double plus_longue_ms = 0.0;
    int passes = 0;
};

// The queue of n readings drained pass by pass, as its timer drains it.
Passes file(int n) {
    Page p(0);
    auto worker = std::make_shared<controllers::AutoBalloonWorker>(cv::Mat());
    for (int i = 0; i < n; ++i) Acces::mettre_en_file(p.c, controllers::DetectionBullage{worker, lecture(i)});
    Passes out;
    while (!Acces::file_vide(p.c)) {
        QElapsedTimer chrono;
        chrono.start();
        Acces::traiter(p.c);
        out.plus_longue_ms = std::max(out.plus_longue_ms, double(chrono.nsecsElapsed()) / 1e6);
        ++out.passes;
    }
    Acces::horloge(p.c)->stop();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::register_metatypes();

    std::printf("Merging readings into a page already holding as many bubbles (A3, %d x %d px)\n", LARGEUR, HAUTEUR);
    const Fusion ancre = fusion(500);
    std::printf("  %5d into %5d: %7.1f us per reading (anchor), of which the overlap scan %5.2f us\n", 500, 500,
                ancre.par_lecture_s * 1e6, ancre.recouvrement_s * 1e6);
    const Fusion grand = fusion(2000);
    std::printf(
        "  %5d into %5d: %7.1f us per reading (x%.2f for x4 bubbles on the page), of which the overlap scan "
        "%5.2f us (x%.2f)\n",
        2000, 2000, grand.par_lecture_s * 1e6, grand.par_lecture_s / ancre.par_lecture_s, grand.recouvrement_s * 1e6,
        grand.recouvrement_s / ancre.recouvrement_s);

    std::printf("\nLongest pass of the ballooning queue (budget %.0f ms, anchor)\n",
                controllers::BUDGET_TOUR_FILE_S * 1000.0);
    for (const int n : {500, 2000, 10000}) {
        const Passes p = file(n);
        std::printf("  %5d queued: %4d passes, longest %6.2f ms (x%.2f the budget)\n", n, p.passes, p.plus_longue_ms,
                    p.plus_longue_ms / (controllers::BUDGET_TOUR_FILE_S * 1000.0));
    }
    return 0;
}
