// The life of automatic runs seen from the controller: the launch and its stamps, the stale-result
// rule across a page switch and a plan change, deferral then relaunch, cancellation in one undo
// step, the queue's passes and budget, a bad event or a failed end in a pass, a flood of readings;
// and whole runs of the real engine on the thread pool with scripted readers, one of them failing.
#include "controllers/bullage_processus.h"
#include "core/reading/ocr_cotes.h"
#include "fixtures.h"
#include "test_orchestration_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using controllers::AutoBalloonWorker;
using controllers::InspectionController;
using orchestration::lecture;
using orchestration::runs;
using testsupport::fixture;

namespace {

// A canvas that can be made slow or failing where a test says.
class ScriptedCanvas : public RecordingCanvas {
public:
    std::function<void()> sur_replacer;
    void replacer_bulles(const std::vector<int>& ids) override {
        if (sur_replacer) sur_replacer();
        RecordingCanvas::replacer_bulles(ids);
    }
};

// The controller on a page (a white image, or a drawing opened), its runs on a pool that runs
// nothing: the test emits their signals itself, on this thread, as the process host does.
struct Runs : orchestration::Page<ScriptedCanvas> {
    testsupport::HeldPool held;
    explicit Runs(const QString& dessin = {}, const std::vector<int>& pages = {0}) {
        if (!dessin.isEmpty()) c.open_file(dessin, pages);
        c.thread_pool = &held.pool;
        canvas.clear_calls();
    }
    std::shared_ptr<AutoBalloonWorker> demarrer(bool page_entiere = false) {
        c.start_auto_balloon(page_entiere);
        const auto w = runs(c);
        return w.empty() ? nullptr : w.back();
    }
    // The queue drained by its timer.
    bool vider() {
        return QTest::qWaitFor([&] { return Orch::file(c).empty() && !Orch::horloge(c)->isActive(); }, 30000);
    }
};

void detecter(AutoBalloonWorker& w, const core::FoundDetection& d) {
    Q_EMIT w.signals->detection_found(d);
}
void finir(AutoBalloonWorker& w, const core::DetectionList& l = {}) {
    Q_EMIT w.signals->finished(l);
}

// What the controller tells the views, in order.
struct Journal {
    QStringList lignes;
    explicit Journal(InspectionController& c) {
        QObject::connect(&c, &InspectionController::auto_balloon_started, &c, [this] { lignes << "started"; });
        QObject::connect(&c, &InspectionController::auto_balloon_finished, &c,
                         [this](int n) { lignes << QStringLiteral("finished(%1)").arg(n); });
        QObject::connect(&c, &InspectionController::auto_balloon_interrupted, &c, [this] { lignes << "interrupted"; });
        QObject::connect(&c, &InspectionController::auto_balloon_cancelled, &c, [this] { lignes << "cancelled"; });
        QObject::connect(&c, &InspectionController::bubble_added, &c,
                         [this](int id) { lignes << QStringLiteral("added(%1)").arg(id); });
        QObject::connect(&c, &InspectionController::bubble_removed, &c,
                         [this](int id) { lignes << QStringLiteral("removed(%1)").arg(id); });
    }
};

// A worker of another kind (OCR, zone, footprint) in the controller's list.
class AutreWorker : public controllers::WorkerBase {
public:
    QObject* signal_holder() const override { return nullptr; }
    void run() override {}
};

// Readers that report what the test gives them, as the historic engine reports its readings.
class Lecteurs : public controllers::AutoBalloonBackend {
public:
    core::DetectionList vues;         // reported live, in order
    core::DetectionList finales;      // the final list
    std::map<int, QString> corriges;  // position in the final list -> preferred text
    bool panne = false;               // fails after the live readings
    core::DetectionList detect_dimensions(const cv::Mat&, const core::ocr_engine::SurDetection& on_detection,
                                          const core::ocr_engine::SurProvisoire& on_provisional,
                                          const core::ocr_engine::OptionsDetection&) override {
        for (const auto& d : vues) {
            on_provisional(d.roi);
            on_detection(d);
        }
        if (panne) throw std::runtime_error("lecteur en panne");
        return finales;
    }
    std::map<int, core::plausibility::Verdict> arbitrate_detections(
        const cv::Mat&, const std::vector<core::plausibility::Lecture>&) override {
        std::map<int, core::plausibility::Verdict> out;
        for (const auto& [i, t] : corriges) out[i] = {true, t};
        return out;
    }
    std::optional<core::Emprise> calculer_emprise(const cv::Mat&, const models::RoiPixels&, std::optional<double>,
                                                  const QVector<QPolygonF>*) override {
        return std::nullopt;
    }
};

core::DetectionItem item(const QRectF& roi, const QString& texte) {
    return core::DetectionItem{.roi = roi, .texte = texte, .confiance = 0.9};
}

}  // namespace

class TestOrchestrationRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { core::ocr_cotes::CHAINE_RAPIDE_ACTIVE = true; }
    void initTestCase() {
        core::register_metatypes();
        QStandardPaths::setTestModeEnabled(true);
        // Runs stay on the thread pool that the test gives the controller.
        controllers::bullage_processus::ACTIF = false;
    }

    void start_without_image() {
        Runs r;
        r.canvas.load_image_array(cv::Mat());
        Orch::new_ids(r.c) = {5};
        Journal j(r.c);
        QVERIFY(!r.demarrer());
        QVERIFY(j.lignes.isEmpty());
        QCOMPARE(Orch::new_ids(r.c), std::vector<int>{5});
        QVERIFY(!r.c.bullage_en_cours());
    }

    void launch_data() {
        QTest::addColumn<QString>("dessin");
        QTest::addColumn<bool>("page_entiere");
        QTest::addColumn<bool>("zones");
        QTest::newRow("zones de la page") << QString() << false << true;
        QTest::newRow("page entiere demandee") << QString() << true << true;
        QTest::newRow("page sans zones") << QString() << false << false;
        QTest::newRow("plan PDF") << QString("sample_drawing.pdf") << false << false;
    }
    void launch() {
        QFETCH(QString, dessin);
        QFETCH(bool, page_entiere);
        QFETCH(bool, zones);
        Runs r(dessin.isEmpty() ? QString() : fixture(dessin));
        const std::vector<models::RoiPixels> z{{10, 10, 300, 200}, {400, 300, 100, 100}};
        if (zones) r.c.project->zones_travail[0] = z;
        Orch::new_ids(r.c) = {5};
        Journal j(r.c);
        const auto w = r.demarrer(page_entiere);
        QVERIFY(w);
        QCOMPARE(j.lignes, QStringList{"started"});
        QCOMPARE(w->zones, zones && !page_entiere ? z : std::vector<models::RoiPixels>{});
        QCOMPARE(w->page_index, 0);
        QCOMPARE(*w->generation, Orch::generation(r.c));
        QCOMPARE(*w->page_bullage, 0);
        QVERIFY(!w->annule);
        QCOMPARE(w->pdf_path, dessin.isEmpty() ? std::nullopt : std::optional<QString>(r.c.chemin_plan()));
        const cv::Mat image = r.canvas.get_image_array();
        QCOMPARE(Orch::distance(r.c), 0.15 * std::hypot(double(image.rows), double(image.cols)));
        QVERIFY(Orch::new_ids(r.c).empty());
        QVERIFY(r.c.bullage_en_cours());
        QVERIFY(!Orch::en_attente(r.c));
    }

    // A start while a run of this page and plan goes on leaves that run alone.
    void start_refused_while_up_to_date() {
        Runs r;
        const auto a = r.demarrer();
        Orch::new_ids(r.c) = {7};
        Journal j(r.c);
        r.c.start_auto_balloon(true);
        QVERIFY(j.lignes.isEmpty());
        QCOMPARE(runs(r.c), std::vector{a});
        QCOMPARE(Orch::new_ids(r.c), std::vector<int>{7});
        QVERIFY(!Orch::en_attente(r.c));
    }

    void other_workers_do_not_count() {
        Runs r;
        Orch::workers(r.c).push_back(std::make_shared<AutreWorker>());
        QVERIFY(!r.c.bullage_en_cours());
        QVERIFY(r.demarrer());
        QVERIFY(!Orch::en_attente(r.c));
        QCOMPARE(Orch::workers(r.c).size(), size_t(2));
    }

    // Readings are tested when they come off the queue: those handled while the run's page is not
    // shown are dropped, the run is up to date again back on its page; an end away from its page
    // interrupts it and keeps what it merged; a plan change makes it stale for good.
    void stale_rule() {
        Runs r(fixture("multi_page.pdf"), {0, 1});
        Journal j(r.c);
        const auto a = r.demarrer();
        detecter(*a, lecture(QRectF(100, 100, 80, 30), "25"));
        r.c.switch_page(1);
        QVERIFY(r.vider());
        Q_EMIT a->signals->provisional_found(QRectF(100, 100, 80, 30));
        QVERIFY(r.c.project->pages[0].empty() && r.c.project->pages[1].empty());
        QCOMPARE(r.canvas.count("show_scan_indicator"), 0);

        r.c.switch_page(0);
        detecter(*a, lecture(QRectF(300, 100, 80, 30), "30"));
        Q_EMIT a->signals->provisional_found(QRectF(300.6, 100, 80, 30));
        QVERIFY(r.vider());
        QCOMPARE(r.libelles(), QStringList{"30"});
        QCOMPARE(r.canvas.calls.filter("show_scan_indicator"), QStringList{"show_scan_indicator(300,100,80,30)"});

        r.c.switch_page(1);
        finir(*a);
        QVERIFY(r.vider());
        QCOMPARE(j.lignes, (QStringList{"started", "added(1)", "finished(0)", "interrupted"}));
        QCOMPARE(r.c.project->pages[0].size(), size_t(1));
        QVERIFY(Orch::new_ids(r.c).empty());
        QVERIFY(runs(r.c).empty());

        r.c.switch_page(0);
        const auto b = r.demarrer();
        r.c.new_project(fixture("multi_page.pdf"), {0});
        QCOMPARE(r.c.project->active_page_index, 0);
        detecter(*b, lecture(QRectF(100, 100, 80, 30), "25"));
        finir(*b);
        QVERIFY(r.vider());
        QVERIFY(r.c.project->bubbles().empty());
        QCOMPARE(j.lignes.mid(4), (QStringList{"started", "finished(0)", "interrupted"}));
    }

    // Starts made while only stale runs go on wait for them; one run starts when the last ends,
    // reading the page's zones whatever the waiting starts asked.
    void deferral_then_relaunch() {
        Runs r;
        const auto a = r.demarrer();
        r.c.new_project(fixture("sample_drawing.png"), {0});
        const std::vector<models::RoiPixels> z{{100, 100, 600, 400}};
        r.c.project->zones_travail[0] = z;
        Orch::new_ids(r.c) = {3};
        Journal j(r.c);
        r.c.start_auto_balloon(true);
        QVERIFY(Orch::en_attente(r.c));
        QVERIFY(r.c.bullage_en_cours());
        QVERIFY(Orch::new_ids(r.c).empty());
        r.c.start_auto_balloon(true);
        QCOMPARE(runs(r.c), std::vector{a});
        QCOMPARE(j.lignes, (QStringList{"started", "started"}));

        finir(*a);
        QVERIFY(r.vider());
        QCOMPARE(j.lignes, (QStringList{"started", "started", "finished(0)", "interrupted", "started"}));
        const auto w = runs(r.c);
        QCOMPARE(w.size(), size_t(1));
        QVERIFY(w[0] != a);
        QCOMPARE(w[0]->zones, z);
        QCOMPARE(*w[0]->generation, Orch::generation(r.c));
        QVERIFY(!Orch::en_attente(r.c));
    }

    void deferred_relaunch_without_image() {
        Runs r;
        const auto a = r.demarrer();
        r.c.new_project(fixture("sample_drawing.png"), {0});
        r.c.start_auto_balloon();
        r.canvas.load_image_array(cv::Mat());
        Journal j(r.c);
        finir(*a);
        QVERIFY(r.vider());
        QCOMPARE(j.lignes, (QStringList{"finished(0)", "interrupted"}));
        QVERIFY(runs(r.c).empty());
        QVERIFY(!r.c.bullage_en_cours());
    }

    void cancel_with_nothing_going() {
        Runs r;
        Journal j(r.c);
        r.c.annuler_bullage();
        QVERIFY(j.lignes.isEmpty());
    }

    // A cancelled run on the pool stays in flight until its end, which emits nothing and lets a
    // start made meanwhile run; cancelling that waiting start opens no undo step.
    void cancel_then_deferred_start() {
        Runs r;
        const auto a = r.demarrer();
        Journal j(r.c);
        r.c.annuler_bullage();
        QVERIFY(a->annule);
        QVERIFY(!r.c.bullage_en_cours());
        r.c.start_auto_balloon();
        QVERIFY(Orch::en_attente(r.c));
        r.c.annuler_bullage();
        QVERIFY(!Orch::en_attente(r.c));
        QVERIFY(!r.c.bullage_en_cours());
        r.c.start_auto_balloon();
        finir(*a);
        QVERIFY(r.vider());
        QCOMPARE(j.lignes, (QStringList{"cancelled", "started", "cancelled", "started", "started"}));
        QCOMPARE(r.c.undo_stack->count(), 0);
        QCOMPARE(runs(r.c).size(), size_t(1));
        QVERIFY(runs(r.c)[0] != a);
    }

    void cancel_run_without_bubbles() {
        Runs r;
        r.demarrer();
        Journal j(r.c);
        r.c.annuler_bullage();
        QCOMPARE(j.lignes, QStringList{"cancelled"});
        QCOMPARE(r.c.undo_stack->count(), 0);
    }

    // The run's three bubbles go in one undo step, and come back with it; the user's bubble and the
    // end event stay, the run's queued readings go.
    void cancel_removes_the_runs_bubbles() {
        Runs r;
        const int u = r.put({600, 600, 50, 30}, "12");
        const auto a = r.demarrer();
        for (int i = 0; i < 3; ++i) detecter(*a, lecture(QRectF(100 + 100 * i, 100, 80, 30), QString::number(20 + i)));
        QVERIFY(r.vider());
        const std::vector<int> run = Orch::new_ids(r.c);
        QCOMPARE(run.size(), size_t(3));
        detecter(*a, lecture(QRectF(100, 300, 80, 30), "40"));
        Q_EMIT a->signals->plausibility_corrected({QRectF(100, 100, 80, 30), "28"});
        finir(*a);
        QCOMPARE(Orch::file(r.c).size(), size_t(3));
        Journal j(r.c);
        r.c.annuler_bullage();
        QCOMPARE(j.lignes,
                 (QStringList{QStringLiteral("removed(%1)").arg(run[0]), QStringLiteral("removed(%1)").arg(run[1]),
                              QStringLiteral("removed(%1)").arg(run[2]), "cancelled"}));
        QCOMPARE(r.ids(), std::vector<int>{u});
        QCOMPARE(r.c.undo_stack->count(), 4);
        QCOMPARE(r.c.undo_stack->text(3), QStringLiteral("bullage annule"));
        QCOMPARE(Orch::file(r.c).size(), size_t(1));
        QVERIFY(std::holds_alternative<controllers::FinBullage>(Orch::file(r.c).front()));
        QVERIFY(r.vider());
        QCOMPARE(j.lignes.size(), 4);  // the cancelled run's end says nothing
        QVERIFY(runs(r.c).empty());

        r.c.undo_stack->undo();
        QCOMPARE(r.ids(), (std::vector<int>{u, run[0], run[1], run[2]}));
        QCOMPARE(r.libelles(), (QStringList{"12", "20", "21", "22"}));
        QCOMPARE(j.lignes.size(), 4);  // undo emits no controller signal
    }

    void cancel_after_page_switch() {
        Runs r(fixture("multi_page.pdf"), {0, 1});
        const auto a = r.demarrer();
        detecter(*a, lecture(QRectF(100, 100, 80, 30), "25"));
        QVERIFY(r.vider());
        r.c.switch_page(1);
        const int pas = r.c.undo_stack->count();
        r.c.annuler_bullage();
        QCOMPARE(r.c.project->pages[0].size(), size_t(1));
        QCOMPARE(r.c.undo_stack->count(), pas);
        QVERIFY(Orch::new_ids(r.c).empty());
    }

    // Ids start again in a new project: a cancel after a plan change deletes nothing of the new
    // plan, though the user's first bubble there bears the id of the run's first bubble.
    void cancel_after_plan_change() {
        Runs r;
        const auto a = r.demarrer();
        detecter(*a, lecture(QRectF(100, 100, 80, 30), "25"));
        QVERIFY(r.vider());
        const int id = Orch::new_ids(r.c).at(0);
        r.c.new_project(fixture("sample_drawing.png"), {0});
        QCOMPARE(r.c.add_note_bubble(QRectF(100, 100, 80, 30), "NOTE"), std::optional<int>(id));
        QVERIFY(r.c.bullage_en_cours());  // stale, not cancelled
        Journal j(r.c);
        r.c.annuler_bullage();
        QCOMPARE(j.lignes, QStringList{"cancelled"});
        QCOMPARE(r.ids(), std::vector<int>{id});
        QCOMPARE(r.c.undo_stack->count(), 1);
    }

    // A deletion that fails inside the cancel leaves the undo macro closed.
    void cancel_macro_closed_on_failure() {
        Runs r;
        const auto a = r.demarrer();
        detecter(*a, lecture(QRectF(100, 100, 80, 30), "25"));
        detecter(*a, lecture(QRectF(300, 100, 80, 30), "30"));
        QVERIFY(r.vider());
        const auto panne = connect(&r.c, &InspectionController::bubble_removed, this,
                                   [] { throw std::runtime_error("vue en panne"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, r.c.annuler_bullage());
        disconnect(panne);
        QVERIFY(r.c.undo_stack->canUndo());  // no macro is being composed
        QCOMPARE(r.c.undo_stack->text(r.c.undo_stack->count() - 1), QStringLiteral("bullage annule"));
        QVERIFY(Orch::new_ids(r.c).empty());
        QVERIFY(!r.c.bullage_en_cours());
        r.c.add_note_bubble(QRectF(500, 500, 80, 30), "NOTE");
        QCOMPARE(r.c.undo_stack->text(r.c.undo_stack->count() - 1), QStringLiteral("Ajouter une bulle"));
    }

    // ---- the queue ------------------------------------------------------------------------------

    void queue_timer() {
        Runs r;
        const auto a = r.demarrer();
        QTimer* t = Orch::horloge(r.c);
        QVERIFY(!t->isActive());
        detecter(*a, lecture(QRectF(100, 100, 80, 30), "25"));
        QVERIFY(t->isActive());
        detecter(*a, lecture(QRectF(300, 100, 80, 30), "30"));
        QVERIFY(t->isActive());
        QCOMPARE(Orch::file(r.c).size(), size_t(2));
        QVERIFY(r.vider());
        QCOMPARE(r.libelles(), (QStringList{"25", "30"}));
    }

    // A pass ends after the first detection that ends past the budget and starts the timer again.
    void pass_budget() {
        Runs r;
        const auto a = r.demarrer();
        connect(&r.c, &InspectionController::bubble_added, this,
                [] { QThread::msleep(qint64(controllers::BUDGET_TOUR_FILE_S * 1000) + 10); });
        for (int i = 0; i < 3; ++i) detecter(*a, lecture(QRectF(100 + 100 * i, 100, 80, 30), QString::number(20 + i)));
        Orch::horloge(r.c)->stop();
        Orch::traiter(r.c);
        QCOMPARE(r.libelles(), QStringList{"20"});
        QCOMPARE(Orch::file(r.c).size(), size_t(2));
        QVERIFY(Orch::horloge(r.c)->isActive());
        QVERIFY(r.vider());
        QCOMPARE(r.libelles(), (QStringList{"20", "21", "22"}));
    }

    // Corrections and ends never end a pass; an end comes after every event queued before it,
    // another worker's detections included.
    void corrections_and_end_in_one_pass() {
        Runs r;
        const int b = r.put({100, 100, 80, 30}, "25 ±O.1", models::CoteType::UNKNOWN, 0.4);
        const auto a = r.demarrer();
        // A worker of this page and plan that the controller does not list: its readings merge.
        // Its detection comes first, so that only the corrections after it, however slow the
        // machine, stand between it and the end.
        auto autre = std::make_shared<AutoBalloonWorker>(cv::Mat());
        Orch::marquer(*autre, Orch::generation(r.c), 0);
        Orch::mettre_en_file(r.c, controllers::DetectionBullage{autre, lecture(QRectF(400, 100, 80, 30), "30")});
        for (int i = 0; i < 500; ++i) Q_EMIT a->signals->plausibility_corrected({QRectF(100, 100, 80, 30), "25 ±0.1"});
        finir(*a);
        Journal j(r.c);
        Orch::horloge(r.c)->stop();
        Orch::traiter(r.c);
        QVERIFY(Orch::file(r.c).empty());
        QCOMPARE(r.bulle(b)->libelle, QString("25 ±0.1"));
        QCOMPARE(r.bulle(b)->ocr_confiance, 0.4);
        QCOMPARE(j.lignes.first(), QStringLiteral("added(%1)").arg(b + 1));
        QCOMPARE(j.lignes.last(), QStringLiteral("finished(1)"));
        QVERIFY(runs(r.c).empty());
        QVERIFY(!Orch::horloge(r.c)->isActive());
    }

    void timer_after_cancel_does_nothing() {
        Runs r;
        const auto a = r.demarrer();
        detecter(*a, lecture(QRectF(100, 100, 80, 30), "25"));
        r.c.annuler_bullage();
        QVERIFY(Orch::file(r.c).empty());
        QVERIFY(QTest::qWaitFor([&] { return !Orch::horloge(r.c)->isActive(); }, 10000));
        QVERIFY(r.c.project->bubbles().empty());
        QVERIFY(!Orch::horloge(r.c)->isActive());
    }

    // A provisional find is shown at once while the run's readings wait; a cancelled run's is not.
    void provisional_find() {
        Runs r;
        const auto a = r.demarrer();
        detecter(*a, lecture(QRectF(100, 100, 80, 30), "25"));
        Q_EMIT a->signals->provisional_found(QRectF(10.7, 20.2, 30.5, 40));
        QCOMPARE(r.canvas.calls, QStringList{"show_scan_indicator(10,20,30,40)"});
        QCOMPARE(Orch::file(r.c).size(), size_t(1));
        r.c.annuler_bullage();
        Q_EMIT a->signals->provisional_found(QRectF(10, 20, 30, 40));
        QCOMPARE(r.canvas.count("show_scan_indicator"), 1);
    }

    // One event that fails is logged and passed over; the others of the pass, the end included,
    // are handled.
    void pass_survives_a_bad_event() {
        Runs r;
        const auto a = r.demarrer();
        detecter(*a, lecture(QRectF(std::numeric_limits<double>::quiet_NaN(), 100, 80, 30), "25"));
        detecter(*a, lecture(QRectF(300, 100, 80, 30), "30"));
        finir(*a, {item(QRectF(300, 100, 80, 30), "30")});
        Journal j(r.c);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("evenement de bullage non traite"));
        Orch::horloge(r.c)->stop();
        Orch::traiter(r.c);
        QCOMPARE(r.libelles(), QStringList{"30"});
        QCOMPARE(j.lignes, (QStringList{"added(1)", "finished(1)"}));
        QVERIFY(runs(r.c).empty());
    }

    // An end of run that fails still lets the start that waits for it run.
    void failed_end_still_relaunches() {
        Runs r(fixture("multi_page.pdf"), {0, 1});
        const auto a = r.demarrer();
        r.c.switch_page(1);
        r.c.start_auto_balloon();
        QVERIFY(Orch::en_attente(r.c));
        r.c.switch_page(0);  // the run is up to date again: its end is a normal end
        r.canvas.sur_replacer = [] { throw std::runtime_error("canvas en panne"); };
        Journal j(r.c);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("evenement de bullage non traite"));
        finir(*a);
        QVERIFY(r.vider());
        QCOMPARE(j.lignes, QStringList{"started"});
        QCOMPARE(runs(r.c).size(), size_t(1));
        QVERIFY(runs(r.c)[0] != a);
        QVERIFY(!Orch::en_attente(r.c));
    }

    // The worker's own handlers do not keep it: once its end is handled and its pool job is gone,
    // it is gone; a queued event keeps it until it is handled.
    void handlers_hold_the_worker_weakly() {
        Runs r;
        std::weak_ptr<AutoBalloonWorker> suivi = r.demarrer();
        finir(*suivi.lock());
        QVERIFY(r.vider());
        r.held.pool.clear();
        QVERIFY(suivi.expired());

        suivi = r.demarrer();
        detecter(*suivi.lock(), lecture(QRectF(100, 100, 80, 30), "25"));
        Orch::workers(r.c).clear();  // as a cancel in the child process forgets it
        r.held.pool.clear();
        QVERIFY(!suivi.expired());
        QVERIFY(r.vider());
        QVERIFY(suivi.expired());
    }

    // Thousands of readings: merged in passes with the event loop running between them, none
    // twice, every one confirmed at the end.
    void flood() {
        Runs r;
        const auto a = r.demarrer();
        core::DetectionList finales;
        for (int i = 0; i < 2000; ++i) {
            const QRectF roi(10 + 25 * (i % 45), 10 + 15 * (i / 45), 20, 10);
            detecter(*a, lecture(roi, QString::number(i + 1)));
            finales.push_back(item(roi, QString::number(i + 1)));
        }
        for (int i = 0; i < 2000; ++i) detecter(*a, lecture(finales[i].roi, QString::number(i + 1)));  // again
        finir(*a, finales);
        int tours = 0;
        QTimer compteur;
        connect(&compteur, &QTimer::timeout, this, [&] { ++tours; });
        compteur.start(0);
        QSignalSpy finished(&r.c, &InspectionController::auto_balloon_finished);
        QVERIFY(r.vider());
        QCOMPARE(r.c.project->bubbles().size(), size_t(2000));
        QCOMPARE(finished.at(0).at(0).toInt(), 2000);
        QVERIFY(tours > 1);  // the event loop ran between passes
        QCOMPARE(r.c.undo_stack->count(), 2000);
    }

    // ---- whole runs of the engine on the pool ------------------------------------------------------

    // Readings cross from the pool thread, are merged, corrected and confirmed; the reading the
    // final list lacks is removed.
    void engine_run_on_the_pool() {
        core::ocr_cotes::CHAINE_RAPIDE_ACTIVE = false;  // the historic reader: the scripted one
        Runs r;
        r.c.thread_pool = QThreadPool::globalInstance();
        auto lecteurs = std::make_shared<Lecteurs>();
        lecteurs->vues = {item(QRectF(100, 100, 80, 30), "25"), item(QRectF(300, 100, 80, 30), "30"),
                          item(QRectF(500, 100, 80, 30), "bruit")};
        lecteurs->finales = {lecteurs->vues[0], lecteurs->vues[1]};
        lecteurs->corriges = {{0, "28"}};
        const auto remplacement = controllers::auto_balloon_backend.replace(lecteurs);
        QSignalSpy finished(&r.c, &InspectionController::auto_balloon_finished);
        r.c.start_auto_balloon();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(r.libelles(), (QStringList{"28", "30"}));
        QCOMPARE(r.canvas.count("show_scan_indicator"), 3);
        QVERIFY(r.idle());
    }

    // A run whose reader fails still ends: what it merged stays, its worker leaves the list, and
    // the next start launches at once.
    void failed_run_on_the_pool_ends() {
        core::ocr_cotes::CHAINE_RAPIDE_ACTIVE = false;  // the historic reader: the scripted one
        Runs r;
        r.c.thread_pool = QThreadPool::globalInstance();
        auto lecteurs = std::make_shared<Lecteurs>();
        lecteurs->vues = {item(QRectF(100, 100, 80, 30), "25"), item(QRectF(300, 100, 80, 30), "30")};
        lecteurs->panne = true;
        const auto remplacement = controllers::auto_balloon_backend.replace(lecteurs);
        QSignalSpy finished(&r.c, &InspectionController::auto_balloon_finished);
        r.c.start_auto_balloon();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(r.libelles(), (QStringList{"25", "30"}));
        QVERIFY(r.idle());
        QSignalSpy started(&r.c, &InspectionController::auto_balloon_started);
        r.c.start_auto_balloon();
        QCOMPARE(started.count(), 1);
        QVERIFY(!Orch::en_attente(r.c));
        QVERIFY(finished.wait(30000));
    }
};

QTEST_MAIN(TestOrchestrationRun)
#include "test_orchestration_run.moc"
