// Construction state, teardown with a running worker, error types, the autosave base rule,
// the working copy of the drawing, the footprint slot, a bubble added inside an undo macro and the
// ballooning queue's entries.
#include "controllers/auto_balloon_worker.h"
#include "controllers/inspection_ctrl.h"
#include "core/project_file/app_settings.h"
#include "core/project_file/persistence.h"
#include "fixtures.h"
#include "recording_canvas.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <atomic>

using controllers::InspectionController;

// Exercises InspectionController from the outside and, through a TestAccess specialisation, on its
// private state, with RecordingCanvas standing in for the drawing view. Most slots build their own
// canvas and controller, put them in a known state by writing fields directly or calling a private
// slot, then check public results, signals or files on disk. LatchWorker holds a pool thread
// inside run() so that the controller can be destroyed at a chosen moment. Data-driven slots take
// their rows from the matching _data function. QTEST_MAIN and the moc include at the end turn the
// class into a runnable test.
struct CoreTag;
template <>
struct TestAccess<CoreTag> {
    // Returned by reference, so a test can append a worker to the live list and have teardown
    // treat it as one of the controller's own.
    static auto& workers(InspectionController& c) { return c._active_workers; }
    static QTimer* autosave_timer(InspectionController& c) { return c._autosave_timer; }
    static QTimer* autosave_plafond(InspectionController& c) { return c._autosave_plafond; }
    static QTimer* queue_timer(InspectionController& c) { return c._horloge_file; }
    static int generation(InspectionController& c) { return c._generation_plan; }
    // A mutable reference to an optional path: tests distinguish no value from a value that is an
    // empty string, and assign the latter directly.
    static auto& plan_de_travail(InspectionController& c) { return c._plan_de_travail; }
    static auto& chemin_projet(InspectionController& c) { return c._chemin_projet; }
    static bool has_lock(InspectionController& c) { return bool(c._verrou_projet); }
    static void write_autosave(InspectionController& c) { c._write_autosave(); }
    static void integrer(InspectionController& c, const QString& p) { c._integrer_plan(p); }
    static void emprise(InspectionController& c, int id, const QVector<double>& v) { c._sur_emprise_mesuree(id, v); }
    // Groups the ballooning fields that must all be at rest on a new controller. Comparing the
    // distance to 0.0 exactly is sound, as it checks an initial value rather than a computed one.
    static bool empty_state(InspectionController& c) {
        return c._auto_balloon_new_ids.empty() && c._auto_balloon_cluster_distance == 0.0 && c._vector_zones.empty() &&
               !c._bullage_en_attente && c._file_bullage.empty();
    }
};
using Access = TestAccess<CoreTag>;

namespace {

class LatchSignals : public QObject {
    Q_OBJECT
public:
    Q_SIGNAL void finished(int value);
};

// A worker that blocks until released, then reports once.
class LatchWorker : public controllers::WorkerBase {
public:
    LatchWorker() : signals(new LatchSignals) {}
    QObject* signal_holder() const override { return signals.get(); }
    // Three semaphores order the two threads: started tells the test that run() has been entered,
    // release blocks until the test lets go, and done is raised only after the emission, so a test
    // that acquires it knows the signal has already been sent.
    void run() override {
        started.release();
        release.acquire();
        Q_EMIT signals->finished(42);
        done.release();
    }
    std::unique_ptr<LatchSignals, controllers::DeleteLater> signals;
    // All three start at zero permits, so each acquire waits for its matching release.
    QSemaphore started, release, done;
};

}  // namespace

class TestControllerCore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Makes the writable standard locations resolve to test directories instead of the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void construction_state() {
        // Set before construction and different from the 1.0 put back at the end, so finding 1.75
        // in the project proves the constructor read the setting.
        core::app_settings::set_echelle_bulle_par_defaut(1.75);
        RecordingCanvas canvas;
        QSignalSpy added(&canvas, &views::InspectionCanvas::emprise_mesuree);
        InspectionController c(&canvas);
        QCOMPARE(c.project->echelle_bulle, 1.75);
        QCOMPARE(c.canvas, &canvas);
        QVERIFY(c.undo_stack && c.undo_stack->count() == 0);
        QCOMPARE(c.thread_pool, QThreadPool::globalInstance());
        QVERIFY(!c.travail_non_enregistre);
        QVERIFY(!c.divergence_tolerance);
        QVERIFY(!Access::chemin_projet(c));
        QVERIFY(!Access::has_lock(c));
        QVERIFY(!Access::plan_de_travail(c));
        QCOMPARE(Access::generation(c), 0);
        QVERIFY(Access::workers(c).empty());
        QVERIFY(Access::empty_state(c));
        auto* autosave = Access::autosave_timer(c);
        QVERIFY(autosave->isSingleShot());
        QCOMPARE(autosave->interval(), 2000);
        QVERIFY(!autosave->isActive());
        auto* plafond = Access::autosave_plafond(c);
        QVERIFY(plafond->isSingleShot());
        QCOMPARE(plafond->interval(), controllers::AUTOSAVE_MAX_DELAY_MS);
        QVERIFY(!plafond->isActive());
        auto* queue = Access::queue_timer(c);
        // A single-shot timer with interval 0 fires once when control returns to the event loop,
        // so starting it defers work without a fixed delay.
        QVERIFY(queue->isSingleShot());
        QCOMPARE(queue->interval(), 0);
        QVERIFY(!queue->isActive());
        QVERIFY(canvas.calls.isEmpty());  // construction asks the canvas for nothing
        // The setting lives outside the controller and would otherwise carry over to the slots
        // that run after this one.
        core::app_settings::set_echelle_bulle_par_defaut(1.0);
    }

    void teardown_while_a_worker_runs() {
        RecordingCanvas canvas;
        // Allocated on the heap so that its destruction can be placed exactly while the worker is
        // blocked.
        auto* c = new InspectionController(&canvas);
        // Shared between this test, the controller's list and the pool's lambda: deleting the
        // controller drops one owner and leaves the running worker alive.
        auto worker = std::make_shared<LatchWorker>();
        QObject observer;  // outlives the controller: teardown must cut it off too
        // Atomic because the signal is emitted from a pool thread while the count is read on the
        // test's thread.
        std::atomic<int> delivered{0};
        QObject::connect(worker->signals.get(), &LatchSignals::finished, &observer, [&](int) { ++delivered; });
        QObject::connect(worker->signals.get(), &LatchSignals::finished, c, [&](int) { ++delivered; });
        Access::workers(*c).push_back(worker);
        c->thread_pool->start(QRunnable::create([worker] { worker->run(); }));
        // Waits up to five seconds for the worker to be inside run(). Without this the deletion
        // could come before the thread starts and the test would cover another case.
        QVERIFY(worker->started.tryAcquire(1, 5000));
        delete c;  // teardown with the worker blocked in run()
        worker->release.release();
        QVERIFY(worker->done.tryAcquire(1, 5000));
        QThreadPool::globalInstance()->waitForDone(5000);
        // Both receivers live on this thread, so a surviving connection would have queued its
        // call. Processing events delivers such calls; without it the count would be 0 whether or
        // not teardown disconnected anything.
        QCoreApplication::processEvents();
        QCOMPARE(delivered.load(), 0);
    }

    // The counterpart of the previous test: teardown cuts off only the workers in the controller's
    // list, so one it never knew keeps its connections.
    void teardown_without_workers_disconnects_nothing() {
        RecordingCanvas canvas;
        auto worker = std::make_shared<LatchWorker>();
        int seen = 0;
        QObject observer;
        QObject::connect(worker->signals.get(), &LatchSignals::finished, &observer, [&](int) { ++seen; });
        { InspectionController c(&canvas); }
        // Emitter and receiver share this thread, so the call is direct and the count is already 1
        // on the next line.
        Q_EMIT worker->signals->finished(1);  // not listed: still connected
        QCOMPARE(seen, 1);
    }

    void error_messages() {
        const QString path = "/tmp/some dir/plan é.pdf";
        const controllers::SourceFileMissing missing(path);
        QCOMPARE(QString::fromStdString(missing.what()), "Fichier source introuvable: " + path);
        QCOMPARE(missing.path, path);
        const controllers::ProjetIllisible illisible(path);
        QCOMPARE(QString::fromStdString(illisible.what()), "Projet illisible: " + path);
        QCOMPARE(illisible.path, path);
        // an invalid-value handler catches ProjetIllisible, never SourceFileMissing
        bool caught = false;
        try {
            throw controllers::ProjetIllisible(path);
        } catch (const std::invalid_argument&) {
            caught = true;
        }
        QVERIFY(caught);
        // Checked at compile time: together with the next assertion it fixes the hierarchy that
        // handlers rely on, a missing source being a runtime_error and not an invalid_argument.
        static_assert(!std::is_base_of_v<std::invalid_argument, controllers::SourceFileMissing>);
        static_assert(std::is_base_of_v<std::runtime_error, controllers::SourceFileMissing>);
    }

    void framed_reference_types() {
        const auto& t = controllers::TYPES_ENCADRES_EN_REFERENCE;
        QVERIFY(std::find(t.begin(), t.end(), models::CoteType::UNKNOWN) != t.end());
        QVERIFY(std::find(t.begin(), t.end(), models::CoteType::NOTE) == t.end());
        QVERIFY(std::find(t.begin(), t.end(), models::CoteType::REFERENCE) == t.end());
        QVERIFY(std::find(t.begin(), t.end(), models::CoteType::ISO_FIT) == t.end());
    }

    // The suffix is appended to the whole file name rather than replacing its extension: plan.pdf
    // gives plan.pdf.autosave.vrl. The project path wins when there is one.
    void autosave_base_rule_data() {
        QTest::addColumn<QString>("projet");
        QTest::addColumn<QString>("expected");
        QTest::newRow("project path") << "proj.vrl"
                                      << "proj.vrl.autosave.vrl";
        // A null string stands for a path that was never set, the next row's empty one for a path
        // set to nothing; both must fall back on the source file.
        QTest::newRow("no project path") << QString() << "plan.pdf.autosave.vrl";
        QTest::newRow("empty project path") << ""
                                            << "plan.pdf.autosave.vrl";
    }
    void autosave_base_rule() {
        QFETCH(QString, projet);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        c.project->source_file = dir.filePath("plan.pdf");
        // Null leaves the optional without a value. An empty string is assigned as it is, since
        // passing it through filePath would give the directory and no longer test an empty path.
        if (!projet.isNull()) Access::chemin_projet(c) = projet.isEmpty() ? projet : dir.filePath(projet);
        QCOMPARE(c.autosave_path().value_or(QString()), dir.filePath(expected));
        Access::write_autosave(c);
        QVERIFY(QFileInfo::exists(dir.filePath(expected)));
        // Writing an autosave leaves the unsaved-work flag as it was, here false.
        QVERIFY(!c.travail_non_enregistre);
    }

    void autosave_failure_leaves_no_trace() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        c.project->source_file = "/nonexistent-dir/plan.pdf";
        Access::write_autosave(c);  // must not throw
        QVERIFY(!QFileInfo::exists("/nonexistent-dir/plan.pdf.autosave.vrl"));
        QVERIFY(!c.travail_non_enregistre);
        // With neither a project path nor a source file there is nothing to derive a name from, so
        // autosave_path() has no value and the write that follows must return quietly.
        c.project->source_file.clear();
        QVERIFY(!c.autosave_path());
        Access::write_autosave(c);
    }

    void chemin_plan_prefers_the_working_copy() {
        QTemporaryDir dir;
        const QString source = dir.filePath("plan.png");
        QImage img(20, 10, QImage::Format_RGB888);
        // A new QImage has uninitialised pixels; filling it gives the file defined content.
        img.fill(Qt::white);
        QVERIFY(img.save(source));
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        c.project->source_file = source;
        QCOMPARE(c.chemin_plan(), source);
        Access::plan_de_travail(c) = QString();
        QCOMPARE(c.chemin_plan(), source);  // an empty working copy counts as none

        Access::integrer(c, source);
        // Falls back to an empty string when no copy was made, which the next check reports as a
        // failure.
        const QString copie = Access::plan_de_travail(c).value_or(QString());
        QVERIFY(!copie.isEmpty() && copie != source);
        QCOMPARE(c.chemin_plan(), copie);
        QFile a(source), b(copie);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // The working copy must match the source byte for byte, not merely decode to the same
        // picture.
        QCOMPARE(a.readAll(), b.readAll());

        Access::integrer(c, dir.filePath("missing.png"));  // a file-system error: no working copy
        // The copy from the successful call above was still set, so this also shows that a failed
        // integration drops the earlier one instead of leaving it in place.
        QVERIFY(!Access::plan_de_travail(c));
        QCOMPARE(c.chemin_plan(), source);
    }

    void footprint_slot_stores_values_in_order() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        // Indexed only so that pages 0 and 1 exist; page 0 is the active one until the index is
        // changed below.
        c.project->pages[0];
        c.project->pages[1];
        auto b = std::make_shared<models::BubbleAnnotation>(5, models::RoiPixels{1, 2, 3, 4});
        c.project->bubbles().push_back(b);
        // A copy of the bubble's value, not of the pointer, so that a change made through the
        // shared object would show in the comparison.
        const auto before = *b;
        Access::emprise(c, 6, {1, 2, 3, 4, 5});  // not on the active page: nothing
        QVERIFY(*b == before);
        Access::emprise(c, 5, {10.5, 20, 3, 4, 90});
        QCOMPARE(*b->emprise, (QVector<double>{10.5, 20, 3, 4, 90}));
        // A footprint is a measurement, not an edit: storing it neither marks the work as unsaved
        // nor adds an undo step.
        QVERIFY(!c.travail_non_enregistre);
        QCOMPARE(c.undo_stack->count(), 0);
        c.project->active_page_index = 1;
        Access::emprise(c, 5, {0, 0, 0, 0, 0});  // the bubble is on another page now
        QCOMPARE(*b->emprise, (QVector<double>{10.5, 20, 3, 4, 90}));
        // The slot must not create a bubble on the page where it found no match for the id.
        QVERIFY(!c.project->pages.get(1)->size());
    }

    // A bubble made while the views compose an undo macro is reported as made, and goes with the macro.
    void a_bubble_added_inside_a_macro_data() {
        QTest::addColumn<int>("macro");
        QTest::newRow("one macro open") << 0;
        QTest::newRow("inside a nested macro") << 1;
        QTest::newRow("after a closed macro inside the open one") << 2;
    }
    void a_bubble_added_inside_a_macro() {
        QFETCH(int, macro);
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        c.open_file(testsupport::fixture("sample_drawing.png"), {0});
        // Attached after the file is opened, so only signals from the addition are counted.
        QSignalSpy added(&c, &InspectionController::bubble_added);
        c.undo_stack->beginMacro("lot");
        // Row 1 keeps the inner macro open around the addition, closing it afterwards; row 2 opens
        // and closes it first, so the addition falls in the outer macro alone, after a finished
        // child.
        if (macro >= 1) c.undo_stack->beginMacro("lot interieur");
        if (macro == 2) c.undo_stack->endMacro();
        // While a macro is being composed QUndoStack emits no indexChanged, so the addition has to
        // be reported without relying on that signal.
        const auto id = c.add_note_bubble(QRectF(100, 100, 300, 150), "note");
        if (macro == 1) c.undo_stack->endMacro();
        c.undo_stack->endMacro();
        QVERIFY(id);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().first().toInt(), *id);
        QCOMPARE(c.project->bubbles().size(), std::size_t(1));
        // Nested macros are children of the outermost one, so a single undo reverts the whole
        // group in every row.
        c.undo_stack->undo();
        QVERIFY(c.project->bubbles().empty());
    }

    // A queued ballooning event names its worker and keeps it alive until it is handled, the
    // worker's own handlers holding it only weakly.
    void ballooning_events_hold_their_worker() {
        // An empty image is enough, as the worker is never run here.
        auto worker = std::make_shared<controllers::AutoBalloonWorker>(cv::Mat());
        const std::weak_ptr<controllers::AutoBalloonWorker> suivi = worker;
        core::FoundDetection detection;
        detection.texte = "25";
        std::vector<controllers::EvenementBullage> file;
        file.emplace_back(controllers::DetectionBullage{worker, detection});
        file.emplace_back(controllers::CorrectionBullage{worker, core::PlausibilityCorrection{{}, "Ø12"}});
        file.emplace_back(controllers::FinBullage{worker, {}});
        // worker_de must return the same worker whichever of the three event types the entry
        // holds.
        for (const auto& e : file) QCOMPARE(controllers::worker_de(e).get(), worker.get());
        QCOMPARE(std::get<controllers::DetectionBullage>(file[0]).detection.texte, QString("25"));
        // Drops the test's own reference, leaving only those inside the three queued events.
        worker.reset();
        QVERIFY(!suivi.expired());
        file.erase(file.begin(), file.begin() + 2);
        QVERIFY(!suivi.expired());  // the end event still holds it
        file.clear();
        // Expiry once the queue is empty shows that nothing else, the worker included, kept a
        // strong reference to it.
        QVERIFY(suivi.expired());
    }
};

// Supplies main() with an application object, which the timers and queued calls need. The moc
// output is included below because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestControllerCore)
#include "test_controller_core.moc"
