// Opening and reloading drawings, the project file with its lock and autosave, recovery, the
// working copy of the drawing, and the location grid's references, on real generated drawings.
// Where two processes meet, the second is this program started again (see autre_processus).
#include "controleur.h"
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "core/drawing/plan_integre.h"
#include "core/drawing/workspace.h"
#include "core/errors.h"
#include "core/project_file/app_settings.h"
#include "core/project_file/persistence.h"
#include "core/project_file/verrou_projet.h"
#include "fixtures.h"
#include "recording_canvas.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include <iostream>
#include <string>

#include <sys/stat.h>
#include <utime.h>

using controllers::InspectionController;
using models::RoiPixels;
using testsupport::fixture;
using Controleur = testsupport::Controleur<>;
using core::verrou_projet::ProjetVerrouille;

// Checks InspectionController from the outside by running it on copies of generated drawings, then
// comparing the project, the undo stack, the canvas and the files on disk with what is expected.
// The private state that shows whether a drawing was replaced, such as the plan generation, the
// working copy and the autosave timers, is reached through one access struct. Most tests build a
// drawing, a save or an autosave with one controller and open it with a second, since a lock or a
// recovery only shows between two. Where a real process boundary matters, a child process is
// driven by text commands, one answer awaited for each.
struct PlanTag;
// PlanTag is declared and never defined: it only selects this specialisation, so that other users
// of TestAccess can have one of their own under another tag.
template <>
struct TestAccess<PlanTag> {
    static int generation(InspectionController& c) { return c._generation_plan; }
    static QTimer* autosave_timer(InspectionController& c) { return c._autosave_timer; }
    // Returned by reference and not copied, so a test sees the controller's current value at each
    // call. A path that must survive a later change has to be copied by the test.
    static auto& plan(InspectionController& c) { return c._plan_de_travail; }
    static auto& workers(InspectionController& c) { return c._active_workers; }
    static QTimer* plafond(InspectionController& c) { return c._autosave_plafond; }
    static void write_autosave(InspectionController& c) { c._write_autosave(); }
    // Gives an empty string while the controller has no working folder. Callers that delete or
    // block the folder must rule that out first.
    static QString dossier(InspectionController& c) {
        return c._dossier_travail ? c._dossier_travail->chemin() : QString();
    }
};
using Access = TestAccess<PlanTag>;

namespace {

// Gives a test its own writable copy of a fixture, named as the fixture unless another name is
// passed. Failures end the program through qFatal, because a QVERIFY in a helper would only return
// from the helper and let the test go on.
QString copy_fixture(const QTemporaryDir& dir, const QString& name, const QString& as = {}) {
    const QString target = dir.filePath(as.isEmpty() ? name : as);
    // QFile::copy refuses to overwrite, so a leftover from an earlier row or test has to go first.
    QFile::remove(target);
    if (!QFile::copy(fixture(name), target)) qFatal("fixture copy failed");
    // QFile::copy carries the source's permissions over. A read-only fixture would otherwise give
    // a copy that the tests could not replace or write to.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// Sets access and modification time to the same whole second, which lets a test make a file older
// or newer without waiting.
void set_mtime(const QString& path, qint64 seconds) {
    struct utimbuf t {
        seconds, seconds
    };
    ::utime(QFile::encodeName(path).constData(), &t);
}

// Puts a file in place of a folder, so that nothing can be written in it; returns its path, for
// the test to remove.
QString bloquer(const QString& dossier) {
    // A file cannot be opened for writing where a folder stands, so the folder goes first. With a
    // regular file at that path, creating anything beneath it fails even for a root user, whom
    // permission bits would not stop.
    QDir(dossier).removeRecursively();
    QFile bloque(dossier);
    if (!bloque.open(QIODevice::WriteOnly)) qFatal("folder not blocked");
    return dossier;
}
// The controller's working folder blocked: no working copy can be written there.
QString bloquer_dossier_de_travail(InspectionController& c) {
    // Qt takes an empty path as the current folder, which bloquer would then delete with all its
    // contents. Hence the abort when no working folder exists yet.
    if (Access::dossier(c).isEmpty()) qFatal("no working folder");
    return bloquer(Access::dossier(c));
}

// A file that cannot be opened reads as empty, just like an empty one. Two missing files would
// therefore compare equal, so a comparison means something only if one side is known to have
// content.
QByteArray lire(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The other process of the two-process tests, started as this very program, driven one command
// a line (see autre_processus) and ended with its input.
struct AutreProcessus {
    QProcess p;
    AutreProcessus() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable is what main looks at to enter the command loop. Without it the child
        // would run the whole test suite, which would start children in its turn.
        env.insert(QStringLiteral("VIRELO_AUTRE_PROCESSUS"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        // Only standard output carries answers. Error output goes straight to the test's own, so a
        // child's warnings stay visible and are never read as an answer.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {});
        p.waitForStarted(30000);
    }
    // A failed QVERIFY returns from the test early, so the child is ended here as well as by
    // explicit calls. Calling finir a second time is harmless, as it returns at once when the
    // process is no longer running.
    ~AutreProcessus() { finir(); }
    // Sends one command and waits for its one line of answer. If the child dies or stays silent
    // for about a minute the result is an empty string, so a comparison with "ok" fails instead of
    // hanging. Questions must go strictly one at a time, since answers are matched to commands by
    // order alone.
    QString demander(const QString& commande) {
        // The write is only buffered by QProcess; it is the waiting below that pushes it out to
        // the child.
        p.write((commande + QLatin1Char('\n')).toUtf8());
        QElapsedTimer t;
        t.start();
        while (!p.canReadLine() && p.state() == QProcess::Running && t.elapsed() < 60000) p.waitForReadyRead(1000);
        return QString::fromUtf8(p.readLine()).trimmed();
    }
    // Returns true only if the process ended by itself or had already stopped. Closing its input
    // makes getline fail in the child's loop, so its controller is destroyed normally and releases
    // its lock. A child that ignores this for 30 seconds is killed and false is returned, so a
    // test can tell a normal end from a forced one.
    bool finir() {
        if (p.state() == QProcess::NotRunning) return true;
        p.closeWriteChannel();
        if (p.waitForFinished(30000)) return true;
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
};

// Adds straight to the active page's list, past the controller: no undo command, no unsaved mark
// and no autosave come with it. A test that needs those has to ask for them, and one that wants
// another page must move active_page_index first.
void push_bubble(InspectionController& c, RoiPixels r) {
    c.project->bubbles().push_back(std::make_shared<models::BubbleAnnotation>(c.project->next_id(), r));
}

// Lists the pages that have an entry, even an empty one, in the map's own order, so a comparison
// checks both.
std::vector<int> keys(const models::OrderedMap<int, models::BubbleList>& m) {
    std::vector<int> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

}  // namespace

// The temporary folder is shared by all the tests and removed with this object. Tests therefore
// use distinct file names in it or replace what is there, and those that care about everything in
// a folder make a temporary folder of their own.
class TestPlanProjet : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase() {
        // Moves Qt's standard locations to test folders, so the settings and working folders of a
        // real user are not touched. The child process must do the same for itself, as one test
        // looks up the child's working folder from here by its name alone.
        QStandardPaths::setTestModeEnabled(true);
        controllers::bullage_processus::ACTIF = false;
    }

    void page_count_and_missing_pages() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        QCOMPARE(c.page_count(fixture("multi_page.pdf")), 3);
        QCOMPARE(c.page_count(fixture("sample_drawing.png")), 1);
        // The PDF has pages 0 to 2, so only 5 is missing from it. The image counts as a single
        // page 0, so both 2 and 5 are missing.
        c.project->selected_pages = {0, 2, 5};
        QCOMPARE(c.pages_absentes_de_l_origine(fixture("multi_page.pdf")), std::vector<int>{5});
        QCOMPARE(c.pages_absentes_de_l_origine(fixture("sample_drawing.png")), (std::vector<int>{2, 5}));
        QFile broken(dir_.filePath("broken.pdf"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // A PDF header with no body: the file exists and can be read, but its pages cannot be
        // counted.
        broken.write("%PDF-1.7 nothing else");
        broken.close();
        c.project->source_file = broken.fileName();
        QCOMPARE(c.pages_absentes_de_l_origine(), std::vector<int>{});  // counting failed: nothing lost
        // a file that is not there has no page to count, not a single one
        const QString absent = dir_.filePath("absent.pdf");
        // The same absent file gets two treatments: the list of missing pages stays empty, so
        // nothing would be dropped on its account, while a direct count throws.
        QCOMPARE(c.pages_absentes_de_l_origine(absent), std::vector<int>{});
        QVERIFY_THROWS_EXCEPTION(core::FileSystemError, c.page_count(absent));
    }

    void open_file_installs_the_drawing() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        const QString pdf = copy_fixture(dir_, "multi_page.pdf");
        // Gives the controller traces of an earlier project before the drawing is opened: a scale,
        // a grid, a page that the new selection lacks, a bubble, a work zone, a path and an undo
        // command. On a fresh controller the checks below would pass without open_file clearing
        // anything.
        c.project->echelle_bulle = 2.5;
        c.project->grilles[1] = models::GrilleReperage{};
        c.project->pages[7];
        push_bubble(c, {1, 1, 5, 5});
        c.project->zones_travail[0] = {RoiPixels{1, 1, 2, 2}};
        c.set_project_path(dir_.filePath("old.vrl"));
        c.undo_stack->push(new QUndoCommand("x"));
        c.travail_non_enregistre = true;
        const int gen = Access::generation(c);

        c.open_file(pdf, {1, 2});
        QCOMPARE(c.project->source_file, pdf);
        QCOMPARE(c.project->selected_pages, (std::vector<int>{1, 2}));
        // Page 7 and the page the bubble was on are gone; the map now holds exactly the selection,
        // each page with an empty list.
        QCOMPARE(keys(c.project->pages), (std::vector<int>{1, 2}));
        QVERIFY(c.project->pages[1].empty());
        QCOMPARE(c.project->active_page_index, 1);
        QVERIFY(c.project->zones_travail.empty());
        QVERIFY(c.project->grilles.contains(1));  // grids and scale are kept
        QCOMPARE(c.project->echelle_bulle, 2.5);
        // With the path left in place, a plain save would write the new drawing's work over
        // old.vrl.
        QVERIFY(!c.project_path());
        QCOMPARE(c.undo_stack->count(), 0);
        QCOMPARE(Access::generation(c), gen + 1);
        QVERIFY(c.travail_non_enregistre);  // left as it was
        // The pages are read from a working copy and not from the file the user chose, so later
        // changes to that file do not reach the open project.
        QVERIFY(Access::plan(c) && *Access::plan(c) != pdf);
        QCOMPARE(c.chemin_plan(), *Access::plan(c));
        QCOMPARE(canvas.names().first(), QString("load_image_array"));
        QVERIFY(!canvas.get_image_array().empty());

        // with the process switch on, a host that cannot start leaves the drawing open
        controllers::bullage_processus::ACTIF = true;
        c.open_file(pdf, {0});
        // The switch is global to the program, so it is put back at once for the tests that
        // follow.
        controllers::bullage_processus::ACTIF = false;
        QCOMPARE(c.project->active_page_index, 0);
    }

    // Covers three refusals: an empty selection, a file that does not exist, and page index 4 of a
    // one-page PDF. The generation still at 0 shows that each was refused before any drawing was
    // installed.
    void open_file_bad_input_changes_nothing() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        c.project->source_file = "before";
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, c.open_file(fixture("sample_drawing.pdf"), {}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, c.open_file(dir_.filePath("nope.pdf"), {0}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, c.new_project(fixture("sample_drawing.pdf"), {4}));
        QCOMPARE(c.project->source_file, QString("before"));
        QCOMPARE(Access::generation(c), 0);
    }

    // Unlike open_file, which keeps the scale and the grids, new_project puts another project
    // object in place and takes its scale from the settings: 1.25 here and not the 3.0 of the
    // former project.
    void new_project_resets_the_scale() {
        core::app_settings::set_echelle_bulle_par_defaut(1.25);
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        auto before = c.project;
        c.project->echelle_bulle = 3.0;
        c.new_project(fixture("sample_drawing.png"), {0});
        QVERIFY(c.project != before);
        QCOMPARE(c.project->echelle_bulle, 1.25);
        // The default lives in the application settings and outlasts this controller, so it goes
        // back to 1.0 for the later tests.
        core::app_settings::set_echelle_bulle_par_defaut(1.0);
    }

    void reload_drops_lost_pages_data() {
        QTest::addColumn<std::vector<int>>("selection");
        QTest::addColumn<int>("active");
        QTest::addColumn<std::vector<int>>("expected_selection");
        QTest::addColumn<int>("expected_active");
        // The replacement has page 0 only. From {1, 2} nothing survives, and page 0 is selected in
        // their place because a project must keep a page to show. From {0, 2} page 0 stays and the
        // active page falls back from 2 to 0.
        QTest::newRow("every page lost") << std::vector<int>{1, 2} << 1 << std::vector<int>{0} << 0;
        QTest::newRow("active page lost") << std::vector<int>{0, 2} << 2 << std::vector<int>{0} << 0;
    }
    void reload_drops_lost_pages() {
        QFETCH(std::vector<int>, selection);
        QFETCH(int, active);
        QFETCH(std::vector<int>, expected_selection);
        QFETCH(int, expected_active);
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        const QString source = copy_fixture(dir_, "multi_page.pdf", "reload.pdf");
        c.open_file(source, selection);
        for (int p : selection) {
            // The active page is moved along so that each selected page gets one bubble and one
            // work zone, which shows afterwards whose data was dropped.
            c.project->active_page_index = p;
            push_bubble(c, {10, 10, 20, 20});
            c.project->zones_travail[p] = {RoiPixels{0, 0, 5, 5}};
        }
        c.project->active_page_index = active;
        c.set_project_path(dir_.filePath("reload.vrl"));
        const int gen = Access::generation(c);
        c.undo_stack->push(new QUndoCommand("x"));
        // In the first row page 0 was not selected, so 0 bubbles are expected on it after the
        // reload; in the second it carries one, which must survive. The lookup is made only if the
        // page has an entry, so as not to add one.
        const std::size_t kept_bubbles = c.project->pages.contains(0) ? c.project->pages[0].size() : 0;

        const QString replacement = copy_fixture(dir_, "sample_drawing.pdf", "replacement.pdf");  // one page
        c.recharger_plan_origine(replacement);
        QCOMPARE(c.project->selected_pages, expected_selection);
        QCOMPARE(c.project->active_page_index, expected_active);
        QCOMPARE(keys(c.project->pages), std::vector<int>{0});
        QCOMPARE(c.project->pages[0].size(), kept_bubbles);
        QVERIFY(!c.project->zones_travail.contains(1) && !c.project->zones_travail.contains(2));
        QCOMPARE(c.project->source_file, replacement);
        // A reload stays in the same project: the path is kept, where open_file clears it. The
        // undo history is dropped all the same, as its commands may concern pages that are gone.
        QCOMPARE(*c.project_path(), dir_.filePath("reload.vrl"));
        QCOMPARE(c.undo_stack->count(), 0);
        QCOMPARE(Access::generation(c), gen + 1);
        QVERIFY(c.travail_non_enregistre);
        // A reload changes the project, so it arms the autosave; the test cancels it to leave no
        // pending write.
        QVERIFY(Access::autosave_timer(c)->isActive());
        c.annuler_autosave_programmee();
    }

    void reload_of_an_unreadable_file_changes_nothing() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        c.open_file(copy_fixture(dir_, "multi_page.pdf", "keep.pdf"), {0, 2});
        const int gen = Access::generation(c);
        QFile bad(dir_.filePath("bad.pdf"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("%PDF-1.4 truncated");
        bad.close();
        // The reload has to read the new file before it touches the selection, otherwise page 2
        // could be dropped for a file that turns out to be unusable.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, c.recharger_plan_origine(bad.fileName()));
        QCOMPARE(c.project->selected_pages, (std::vector<int>{0, 2}));
        QCOMPARE(Access::generation(c), gen);
        QVERIFY(!c.travail_non_enregistre);
    }

    void reload_that_cannot_embed_keeps_every_page() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        c.open_file(copy_fixture(dir_, "multi_page.pdf", "embed.pdf"), {0, 2});
        c.project->active_page_index = 2;
        push_bubble(c, {10, 10, 20, 20});
        // The replacement has a single page, so a reload that dropped the missing pages before
        // writing its working copy would lose page 2 and then fail.
        const QString dossier = bloquer_dossier_de_travail(c);  // the copy cannot be written
        const QString replacement = copy_fixture(dir_, "sample_drawing.pdf", "one_page.pdf");
        QVERIFY_THROWS_EXCEPTION(core::FileSystemError, c.recharger_plan_origine(replacement));
        // The blocking path is a plain file by now. It goes before the checks, so that a failed
        // one does not leave it behind.
        QFile::remove(dossier);
        QCOMPARE(c.project->selected_pages, (std::vector<int>{0, 2}));  // page 2 and its bubble are still there
        QCOMPARE(c.project->pages[2].size(), std::size_t(1));
        QVERIFY(c.project->source_file != replacement);
    }

    void a_drawing_that_cannot_be_embedded_leaves_no_earlier_copy() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        c.open_file(copy_fixture(dir_, "multi_page.pdf", "first.pdf"), {0});
        QVERIFY(c.project->plan_embarque);
        const QString dossier = bloquer_dossier_de_travail(c);
        const QString second = copy_fixture(dir_, "sample_drawing.png", "second.png");
        // Opening carries on where a reload throws: there is no earlier work to protect, and the
        // pages can be read from the original file, which chemin_plan then gives.
        c.open_file(second, {0});  // goes on without a working copy
        QFile::remove(dossier);
        QCOMPARE(c.chemin_plan(), second);
        QVERIFY(!c.project->plan_embarque);  // the first drawing's copy would be saved as this one's
        QVERIFY(!c.plan_origine_modifie());
    }

    void load_without_a_working_folder_keeps_the_embedded_drawing() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        const QString source = copy_fixture(dir_, "multi_page.pdf", "kept_inside.pdf");
        c.open_file(source, {0});
        const QString path = dir_.filePath("kept_inside.vrl");
        c.save_project(path);
        // The bytes are kept for comparison after the second controller has loaded the file, as
        // the drawing must come through unchanged and not merely be present.
        const QByteArray embarque = c.project->plan_embarque->donnees;
        // neither restored nor re-embedded: no working folder can be made
        const QString dossier = bloquer(core::workspace::dossier_plans());

        RecordingCanvas canvas2;
        InspectionController d(&canvas2);
        d.load_project(path);
        QFile::remove(dossier);
        // Without a working copy the path falls back to the original file, which is still in
        // place. The embedded bytes must stay in the project all the same.
        QCOMPARE(d.chemin_plan(), source);
        QVERIFY(d.project->plan_embarque);  // the next save must still carry the drawing
        QCOMPARE(d.project->plan_embarque->donnees, embarque);
    }

    void changed_source_is_reported() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        const QString source = copy_fixture(dir_, "sample_drawing.png", "changing.png");
        c.open_file(source, {0});
        QVERIFY(!c.plan_origine_modifie());
        const QString copie = c.chemin_plan();
        QFile::remove(source);
        // PDF content now sits under the .png name, so the bytes differ completely from the
        // working copy, and the reload below has to cope with a name that does not match the
        // content.
        QVERIFY(QFile::copy(fixture("multi_page.pdf"), source));
        QVERIFY(c.plan_origine_modifie());
        QCOMPARE(c.chemin_plan(), copie);  // pages still come from the working copy
        // Without an argument the reload takes the project's own source file, here the changed
        // one, and makes a new working copy of it, which ends the difference.
        c.recharger_plan_origine();
        QVERIFY(!c.plan_origine_modifie());
        c.annuler_autosave_programmee();
    }

    void save_and_load_round_trip() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        const QString source = copy_fixture(dir_, "sample_drawing.png", "saved.png");
        c.open_file(source, {0});
        push_bubble(c, {100, 100, 40, 20});
        c.project->bubbles()[0]->libelle = "25";
        // While the project has no path, its autosave lies beside the drawing and takes its name:
        // saved.png gives saved.png.autosave.vrl.
        const QString autosave_of_source = source + ".autosave.vrl";
        c.schedule_autosave();
        QVERIFY(Access::autosave_timer(c)->isActive());
        // An empty file is enough here: the test only follows whether it is kept or removed.
        QFile(autosave_of_source).open(QIODevice::WriteOnly);

        // a failed save keeps the only recovery copy
        QVERIFY_THROWS_EXCEPTION(core::FileSystemError, c.save_project(dir_.filePath("no/such/dir/p.vrl")));
        QVERIFY(QFile::exists(autosave_of_source));
        QVERIFY(!c.project_path());
        QVERIFY(c.travail_non_enregistre);

        // a save onto the drawing itself (or its working copy) is refused and leaves it whole
        const QByteArray drawing = [&] {
            QFile f(source);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // The working copy has the same bytes as the drawing, so one reference serves for both
        // targets.
        for (const QString& onto : {source, *Access::plan(c)}) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, c.save_project(onto));
            QFile f(onto);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), drawing);
        }
        QVERIFY(!c.project_path());

        const QString path = dir_.filePath("saved.vrl");
        // A save that succeeds does everything the failed one must not: it removes the autosave,
        // installs the path, clears the unsaved mark, stops the timer and takes the lock.
        c.save_project(path);
        QVERIFY(!QFile::exists(autosave_of_source));
        QCOMPARE(*c.project_path(), path);
        QVERIFY(!c.travail_non_enregistre);
        QVERIFY(!Access::autosave_timer(c)->isActive());
        QVERIFY(c.verrou_projet() && c.verrou_projet()->tenu());

        RecordingCanvas canvas2;
        InspectionController d(&canvas2);
        // Gives the second controller an undo command and an unsaved mark, so that the checks
        // after the load show that both were cleared.
        d.undo_stack->push(new QUndoCommand("x"));
        d.travail_non_enregistre = true;
        d.load_project(path);
        QCOMPARE(d.project->bubbles().size(), std::size_t(1));
        QCOMPARE(d.project->bubbles()[0]->libelle, QString("25"));
        QCOMPARE(*d.project_path(), path);
        QVERIFY(!d.travail_non_enregistre);
        QCOMPARE(d.undo_stack->count(), 0);
        QCOMPARE(Access::generation(d), 1);
        QVERIFY(Access::plan(d));  // the embedded drawing restored as the working copy
        QVERIFY(!canvas2.get_image_array().empty());
        // Both controllers live in the same process, so the lock must tell its holders apart by
        // object and not merely by process.
        QVERIFY(!d.verrou_projet()->tenu());  // the first controller still holds the file
    }

    void a_save_onto_the_former_autosave_keeps_the_file() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        const QString source = copy_fixture(dir_, "sample_drawing.png", "onto_autosave.png");
        c.open_file(source, {0});
        push_bubble(c, {100, 100, 40, 20});
        const QString autosave = *c.autosave_path();  // a project file beside the drawing, to a file dialog
        QFile(autosave).open(QIODevice::WriteOnly);
        // A successful save removes the autosave of the project's former place. Here that is the
        // very file just written, so the removal has to be skipped or the only saved copy would
        // vanish.
        c.save_project(autosave);
        QVERIFY(QFile::exists(autosave));
        QCOMPARE(core::persistence::load(autosave).bubbles().size(), std::size_t(1));
    }

    void load_errors_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("illisible");
        // Well-formed gzip around well-formed JSON, with nothing but the format name in it: it
        // passes decompression and parsing, and must be refused on its content.
        const QByteArray valid = core::persistence::gzip_compress("{\"format\": \"virelo-projet\"}");
        QTest::newRow("not gzip") << QByteArray("plain text, not a project") << true;
        QTest::newRow("truncated") << core::persistence::gzip_compress(QByteArray(5000, 'x')).left(30) << true;
        QByteArray corrupt = core::persistence::gzip_compress(QByteArray(5000, 'x'));
        // Both bytes lie past gzip's fixed ten-byte header, so the file still looks like gzip and
        // fails only on decompression. An exclusive or with a non-zero value is sure to change a
        // byte.
        corrupt[20] = char(corrupt[20] ^ 0x5a);
        corrupt[21] = char(corrupt[21] ^ 0x33);
        QTest::newRow("corrupt") << corrupt << true;
        QTest::newRow("invalid values") << valid << true;
        QTest::newRow("empty file") << QByteArray() << true;
    }
    void load_errors() {
        QFETCH(QByteArray, content);
        QFETCH(bool, illisible);
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        auto before = c.project;
        const QString path = dir_.filePath("broken.vrl");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // Caught by hand and not with the macro, because the test needs the exception itself, for
        // its path and its nested cause.
        try {
            c.load_project(path);
            QFAIL("no error");
        } catch (const controllers::ProjetIllisible& e) {
            QVERIFY(illisible);
            QCOMPARE(e.path, path);
            bool has_cause = false;
            try {
                // This throws only if another exception is nested inside; otherwise it simply
                // returns and has_cause stays false.
                std::rethrow_if_nested(e);
            } catch (const std::exception&) {
                has_cause = true;
            }
            QVERIFY(has_cause);
        }
        // The project object from before the load must still be installed: a file that cannot be
        // read must not cost the user the open work.
        QCOMPARE(c.project, before);
        QVERIFY(!c.project_path());
    }

    void load_of_a_missing_file_is_a_file_system_error() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        // An absent file is reported as a file system error, whereas a file that is there but
        // damaged gives ProjetIllisible.
        QVERIFY_THROWS_EXCEPTION(core::FileSystemError, c.load_project(dir_.filePath("absent.vrl")));
    }

    void missing_drawing_then_relocation() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        const QString source = copy_fixture(dir_, "sample_drawing.png", "moving.png");
        c.open_file(source, {0});
        const QString path = dir_.filePath("moving.vrl");
        // Saved without the embedded drawing, so that once the source is removed the loader cannot
        // find it in the project file.
        core::persistence::save(*c.project, path, /*avec_plan=*/false);
        QFile::remove(source);

        RecordingCanvas canvas2;
        InspectionController d(&canvas2);
        // The load throws and yet installs the project, path included, so the caller can catch
        // this one error, ask where the drawing is and go on with relocate_source.
        QVERIFY_THROWS_EXCEPTION(controllers::SourceFileMissing, d.load_project(path));
        QCOMPARE(*d.project_path(), path);  // installed all the same
        const int gen = Access::generation(d);
        d.undo_stack->push(new QUndoCommand("x"));
        const QString moved = copy_fixture(dir_, "sample_drawing.png", "moved.png");
        d.relocate_source(moved);
        QCOMPARE(d.project->source_file, moved);
        // Relocation is neither an opening nor a reload: the drawing is the same in another place,
        // so the generation and the undo history stay valid and are kept.
        QCOMPARE(Access::generation(d), gen);
        QCOMPARE(d.undo_stack->count(), 1);
        QVERIFY(d.travail_non_enregistre);  // the new location is worth saving
        QVERIFY(!canvas2.get_image_array().empty());
        d.annuler_autosave_programmee();
    }

    void a_project_naming_another_file_does_not_embed_it() {
        const QString secret = dir_.filePath("secret.txt");
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a drawing");
        f.close();
        models::InspectionProject p;
        p.source_file = secret;
        p.selected_pages = {0};
        p.pages[0];
        const QString path = dir_.filePath("hostile.vrl");
        core::persistence::save(p, path, /*avec_plan=*/false);
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, c.load_project(path));  // the page cannot be shown
        // The named file is no drawing, so its bytes must not enter the project, either as a
        // working copy or embedded: the next save would write them into the project file.
        QVERIFY(!Access::plan(c));
        QVERIFY(!c.project->plan_embarque);
    }

    void autosave_is_debounced() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        const QString source = copy_fixture(dir_, "sample_drawing.png", "debounce.png");
        // Only the source path is needed to work out where the autosave goes, so no drawing is
        // opened.
        c.project->source_file = source;
        const QString autosave = *c.autosave_path();
        c.schedule_autosave();
        QTest::qWait(1000);
        c.schedule_autosave();  // restarts the countdown
        // This is 2.5 seconds after the first call but only 1.5 after the second. The file must
        // not exist yet and must appear within 3 seconds more, so the delay counted from the last
        // call has to lie between 1.5 and 4.5 seconds.
        QTest::qWait(1500);
        QVERIFY(!QFile::exists(autosave));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(autosave), 3000);
        QVERIFY(!Access::autosave_timer(c)->isActive());
        // without an autosave place the work is still marked unsaved, and nothing is armed
        c.project->source_file.clear();
        // Cleared again so that the check below shows the mark being set by this call and not left
        // over from the earlier ones.
        c.travail_non_enregistre = false;
        c.schedule_autosave();
        QVERIFY(c.travail_non_enregistre);
        QVERIFY(!Access::autosave_timer(c)->isActive());
    }

    void recovery_data() {
        QTest::addColumn<int>("opened_age");    // seconds before now; -1: the opened file does not exist
        QTest::addColumn<int>("autosave_age");  // -1: no autosave
        QTest::addColumn<bool>("offered");
        // Ages count backwards from now, so the smaller one is the newer file: an autosave 10
        // seconds old beats a project 100 seconds old. At equal times none is offered, as the
        // autosave then holds nothing known to be later.
        QTest::newRow("newer") << 100 << 10 << true;
        QTest::newRow("same time") << 100 << 100 << false;
        QTest::newRow("older") << 10 << 100 << false;
        QTest::newRow("no autosave") << 10 << -1 << false;
        QTest::newRow("opened file missing") << -1 << 10 << true;
    }
    void recovery() {
        QFETCH(int, opened_age);
        QFETCH(int, autosave_age);
        QFETCH(bool, offered);
        const QString opened = dir_.filePath("recover.vrl");
        const QString autosave = opened + ".autosave.vrl";
        QFile::remove(opened);
        QFile::remove(autosave);
        // One reading of the clock serves both files. With two, the row of equal ages could
        // straddle a second and come out as newer or older.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (opened_age >= 0) {
            QFile(opened).open(QIODevice::WriteOnly);
            set_mtime(opened, now - opened_age);
        }
        if (autosave_age >= 0) {
            QFile(autosave).open(QIODevice::WriteOnly);
            set_mtime(autosave, now - autosave_age);
        }
        const auto found = InspectionController::find_recoverable_autosave(opened);
        QCOMPARE(bool(found), offered);
        if (offered) QCOMPARE(*found, autosave);
        // Also run in the row where no autosave exists: discarding must accept a file that is not
        // there, and below it a missing path.
        InspectionController::discard_autosave_for(opened);
        QVERIFY(!QFile::exists(autosave));
        InspectionController::discard_autosave_for(std::nullopt);
    }

    void lock_follows_the_path() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        // Going from no path to no path is no change, so the lock object is not even created. It
        // comes with the first real path.
        c.set_project_path(std::nullopt);
        QVERIFY(!c.verrou_projet());  // nothing changed: no lock made
        const QString a = dir_.filePath("a.vrl"), b = dir_.filePath("b.vrl");
        c.set_project_path(a);
        QVERIFY(c.verrou_projet()->tenu());
        QCOMPARE(*c.verrou_projet()->chemin(), a);
        c.set_project_path(b);
        QCOMPARE(*c.verrou_projet()->chemin(), b);
        core::verrou_projet::VerrouProjet other;
        // An independent lock can take a.vrl only if the controller let go of it on moving to
        // b.vrl. It then releases the file itself by following no path.
        QCOMPARE(other.suivre(a), core::verrou_projet::Etat::Tenu);  // a was released
        other.suivre(std::nullopt);
        c.set_project_path(std::nullopt);
        // Clearing the path releases the lock, but the lock object stays, unlike at the start of
        // the test.
        QVERIFY(!c.verrou_projet()->tenu());
    }

    void a_lock_freed_by_its_holder_is_taken_on_the_next_open_or_save_data() {
        QTest::addColumn<bool>("by_save");
        QTest::newRow("opened again") << false;
        QTest::newRow("saved again") << true;
    }
    void a_lock_freed_by_its_holder_is_taken_on_the_next_open_or_save() {
        QFETCH(bool, by_save);
        const QString path = dir_.filePath("shared.vrl");
        RecordingCanvas canvas2;
        // Declared outside the block below, so that it outlives the first controller. The end of
        // that block destroys the holder and frees the lock, and nothing tells the second
        // controller so.
        InspectionController second(&canvas2);
        {
            RecordingCanvas canvas;
            InspectionController first(&canvas);
            first.open_file(copy_fixture(dir_, "sample_drawing.png", "shared.png"), {0});
            first.save_project(path);
            second.load_project(path);
            QVERIFY(!second.verrou_projet()->tenu());  // held by the first
        }
        if (by_save)
            second.save_project(path);
        else
            second.load_project(path);
        QVERIFY(second.verrou_projet()->tenu());  // else a third opener would edit the same file
        RecordingCanvas canvas3;
        InspectionController third(&canvas3);
        // The third opener is the real proof: it is refused the lock only if the second one truly
        // took it on the file, beyond what its own state says.
        third.load_project(path);
        QVERIFY(!third.verrou_projet()->tenu());
    }

    // An autosave is recovered on the very drawing it was made on, wherever that drawing is
    // still to be found, and a project saved from it carries that drawing again.
    void recovery_keeps_its_drawing_data() {
        QTest::addColumn<bool>("enregistre");  // the work had been saved to a project file once
        QTest::addColumn<QString>("source");   // what became of the drawing file: "la", "parti", "remplace"
        QTest::addColumn<bool>("sans_copie");  // its working copy is gone too
        QTest::addColumn<QString>("attendu");  // "ok", "illisible" (nothing changed), "introuvable"
        // A drawing can be found in three places: at its own path, in the working copy and inside
        // the project file. The rows take these away by turns, down to the last two, where none
        // holds it any more.
        QTest::newRow("drawing present") << true << "la" << false << "ok";
        QTest::newRow("drawing gone") << true << "parti" << false << "ok";
        QTest::newRow("drawing replaced") << true << "remplace" << false << "ok";
        QTest::newRow("gone, only in the project file") << true << "parti" << true << "ok";
        QTest::newRow("replaced, only in the project file") << true << "remplace" << true << "ok";
        QTest::newRow("never saved, gone, in the working copy") << false << "parti" << false << "ok";
        // The file at the drawing's path is now another drawing. It must not be shown beneath
        // bubbles placed on the first, so the load is refused. In the next row nothing is there at
        // all, and the project is installed to wait for its drawing.
        QTest::newRow("never saved, replaced, nowhere else") << false << "remplace" << true << "illisible";
        QTest::newRow("never saved, gone, nowhere else") << false << "parti" << true << "introuvable";
    }
    void recovery_keeps_its_drawing() {
        QFETCH(bool, enregistre);
        QFETCH(QString, source);
        QFETCH(bool, sans_copie);
        QFETCH(QString, attendu);
        QTemporaryDir d;
        const QString dessin = copy_fixture(d, "sample_drawing.png", "recup.png");
        const QByteArray original = lire(dessin);
        QString autosave, copie;
        {
            Controleur f;
            f.c.open_file(dessin, {0});
            push_bubble(f.c, {100, 100, 40, 20});
            if (enregistre) f.c.save_project(d.filePath("recup.vrl"));
            // Added after the save, so only the autosave holds both bubbles. A count of 2 later
            // shows that the work came from the autosave and not from the project file.
            push_bubble(f.c, {300, 300, 40, 20});
            f.c.schedule_autosave();
            // Written directly so as not to wait for the debounce; the timer armed just before is
            // then cancelled, as it would write the same work again.
            Access::write_autosave(f.c);
            f.c.annuler_autosave_programmee();
            autosave = *f.c.autosave_path();
            copie = f.c.chemin_plan();
        }  // closed with its work unsaved, as after a crash
        QVERIFY(QFile::exists(autosave));
        // A controller that closes normally removes its working folder. Here an autosave still
        // depends on the copy inside, so the folder has to outlive its controller.
        QVERIFY(QFile::exists(copie));  // kept for the autosave's recovery
        if (sans_copie) QVERIFY(QFile::remove(copie));
        // Removed for a replaced drawing too, since QFile::copy would not write over the old file.
        if (source != "la") QVERIFY(QFile::remove(dessin));
        if (source == "remplace") QVERIFY(QFile::copy(fixture("multi_page.pdf"), dessin));

        Controleur g;
        // The recovering controller first gets a drawing, a bubble and an undo command of its own,
        // so that a failed load has something to lose and a successful one something to replace.
        g.c.open_file(copy_fixture(d, "sample_drawing.pdf", "ouvert.pdf"), {0});
        push_bubble(g.c, {10, 10, 20, 20});
        g.c.undo_stack->push(new QUndoCommand("x"));
        const auto avant = g.c.project;
        if (attendu == "illisible") {
            QVERIFY_THROWS_EXCEPTION(controllers::ProjetIllisible, g.c.load_project(autosave));
            QCOMPARE(g.c.project, avant);
            QCOMPARE(g.c.undo_stack->count(), 1);
            QVERIFY(!g.c.project_path());
            return;
        }
        if (attendu == "introuvable") {
            // the work is there, to be pointed at the drawing wherever the user finds it
            QVERIFY_THROWS_EXCEPTION(controllers::SourceFileMissing, g.c.load_project(autosave));
            QCOMPARE(g.c.project->bubbles().size(), std::size_t(2));
            // The project is installed without its drawing, so the image of ouvert.pdf must be
            // taken off the canvas, and adding a bubble must be refused while no page is shown.
            QVERIFY(g.canvas.get_image_array().empty());  // no bubble can land on the former page
            QVERIFY(!g.c.add_bubble_from_roi(QRectF(10, 10, 40, 20)));
            return;
        }
        g.c.load_project(autosave);
        QCOMPARE(g.c.project->bubbles().size(), std::size_t(2));
        QVERIFY(g.c.project->plan_embarque);
        // Compared byte for byte with the drawing as it was before the removal or replacement,
        // first in memory, then in the working copy, then in the newly saved file.
        QCOMPARE(g.c.project->plan_embarque->donnees, original);
        QCOMPARE(lire(g.c.chemin_plan()), original);
        QCOMPARE(bool(g.c.plan_origine_modifie()), source == "remplace");  // reported, never adopted
        const QString sauve = d.filePath("recupere.vrl");
        g.c.save_project(sauve);
        models::InspectionProject relu = core::persistence::load(sauve);
        QVERIFY(relu.plan_embarque);
        QCOMPARE(relu.plan_embarque->donnees, original);
        QCOMPARE(relu.bubbles().size(), std::size_t(2));
    }

    // A project file that fails only once its drawing is looked at leaves the open project as it was.
    void a_load_that_fails_late_changes_nothing_data() {
        QTest::addColumn<QString>("defaut");
        QTest::addColumn<QString>("cause");  // in the error's cause
        QTest::newRow("garbage drawing") << "illisible"
                                         << "illisible";
        // Messages count pages from 1: index 3 is named as page 4, and index 2 in the next row as
        // page 3. The drawing has a single page, so neither exists.
        QTest::newRow("active page beyond the drawing") << "page active"
                                                        << "la page 4 du projet";
        QTest::newRow("selected page beyond the drawing") << "page choisie"
                                                          << "la page 3 du projet";
    }
    void a_load_that_fails_late_changes_nothing() {
        QFETCH(QString, defaut);
        QFETCH(QString, cause);
        QTemporaryDir d;
        const QString bon = d.filePath("bon.vrl");
        {
            Controleur f;
            f.c.open_file(copy_fixture(d, "sample_drawing.png", "tardif.png"), {0});
            f.c.save_project(bon);
        }
        // Starts from a valid project and spoils one thing in memory before saving it again, so
        // the file itself reads well and the fault shows only against the drawing.
        models::InspectionProject p = core::persistence::load(bon);
        if (defaut == "illisible") p.plan_embarque->donnees = QByteArray("%PDF-1.4 ceci n'est pas un plan");
        if (defaut == "page active") {
            p.selected_pages = {0, 3};
            // The page gets an entry as well as its place in the selection, which keeps the
            // project consistent in itself: only the drawing lacks the page.
            p.pages[3];
            p.active_page_index = 3;
        }
        if (defaut == "page choisie") {
            p.selected_pages = {0, 2};
            p.pages[2];
        }
        const QString mauvais = d.filePath("mauvais.vrl");
        core::persistence::save(p, mauvais);

        Controleur g;
        g.c.open_file(copy_fixture(d, "multi_page.pdf", "ouvert.pdf"), {1});
        push_bubble(g.c, {10, 10, 20, 20});
        const QString ouvert = d.filePath("ouvert.vrl");
        g.c.save_project(ouvert);
        g.c.undo_stack->push(new QUndoCommand("x"));
        const auto projet = g.c.project;
        const QString plan = g.c.chemin_plan();
        const int generation = Access::generation(g.c);
        const int appels = int(g.canvas.calls.size());
        // A cv::Mat copy shares its pixel buffer. Holding it keeps the buffer alive, so that equal
        // data pointers at the end mean the same image is still installed and not an equal one
        // loaded again.
        const cv::Mat page = g.canvas.get_image_array();
        try {
            g.c.load_project(mauvais);
            QFAIL("no error");
        } catch (const controllers::ProjetIllisible& e) {
            QCOMPARE(e.path, mauvais);
            try {
                std::rethrow_if_nested(e);
                QFAIL("no cause");
            } catch (const std::exception& c) {
                // The inner cause has to name the fault: a load refused for some other reason
                // would otherwise pass this test.
                QVERIFY2(QString::fromUtf8(c.what()).contains(cause), c.what());
            }
        }
        QCOMPARE(g.c.project, projet);
        QCOMPARE(g.c.project->active_page_index, 1);
        QCOMPARE(g.c.undo_stack->count(), 1);
        QCOMPARE(g.c.project_path().value_or(QString()), ouvert);
        QVERIFY(g.c.verrou_projet()->tenu());
        QCOMPARE(g.c.chemin_plan(), plan);
        // The working copy must still hold the open drawing's bytes. Restoring the faulty
        // project's drawing over it before the checks were done would show here.
        QCOMPARE(lire(plan), lire(d.filePath("ouvert.pdf")));
        QCOMPARE(Access::generation(g.c), generation);
        QCOMPARE(int(g.canvas.calls.size()), appels);  // the canvas still shows the open project's page
        QCOMPARE(g.canvas.get_image_array().data, page.data);
    }

    // A project open in another process can be looked at, not saved over; each copy keeps its own
    // autosave, and the one whose copy closed unsaved is offered for recovery.
    void two_processes_on_one_project() {
        QTemporaryDir d;
        const QString dessin = copy_fixture(d, "sample_drawing.png", "partage.png");
        const QString projet = d.filePath("partage.vrl");
        const QString du_detenteur = projet + ".autosave.vrl";
        AutreProcessus autre;
        QCOMPARE(autre.demander("nouveau\t" + dessin + "\t" + projet), QString("ok"));

        // Held by pointer so that the test can close this controller midway, with its work
        // unsaved.
        auto moi = std::make_unique<Controleur>();
        moi->c.load_project(projet);
        QCOMPARE(moi->c.verrou_projet()->etat(), core::verrou_projet::Etat::TenuAilleurs);
        QCOMPARE(moi->c.verrou_projet()->detenteur()->pid, autre.p.processId());
        push_bubble(moi->c, {100, 100, 40, 20});
        push_bubble(moi->c, {300, 300, 40, 20});
        moi->c.schedule_autosave();
        // The project opened without the lock may still autosave, but under another name than the
        // holder's, otherwise the two would overwrite each other's recovery copy.
        Access::write_autosave(moi->c);
        const QString mienne = moi->c.autosave_path().value_or(QString());
        QVERIFY(mienne != du_detenteur);
        QVERIFY(QFile::exists(mienne));

        const QByteArray fichier = lire(projet);
        try {
            moi->c.save_project(projet);
            QFAIL("saved over the other process's project");
        } catch (const ProjetVerrouille& e) {
            QCOMPARE(e.path, projet);
            QVERIFY(e.detenteur && e.detenteur->pid == autre.p.processId());
        }
        // A refused save must be refused before the file is touched, and must leave this copy's
        // autosave and unsaved mark in place, since its work is still not saved.
        QCOMPARE(lire(projet), fichier);
        QVERIFY(QFile::exists(mienne));
        QVERIFY(moi->c.travail_non_enregistre);

        // the holder autosaves, then saves: its own autosave goes, never this copy's
        QCOMPARE(autre.demander("bulle"), QString("ok"));
        QVERIFY(QFile::exists(du_detenteur));
        QCOMPARE(autre.demander("enregistrer"), QString("ok"));
        QVERIFY(!QFile::exists(du_detenteur));
        QVERIFY(QFile::exists(mienne));

        // while this copy is open its autosave is its own; once it closes unsaved, it is offered
        set_mtime(projet, QDateTime::currentSecsSinceEpoch() - 100);
        Access::write_autosave(moi->c);
        QVERIFY(!InspectionController::find_recoverable_autosave(projet));
        // Closes the copy with its work unsaved. Its autosave then belongs to no open controller,
        // which is what makes it recoverable.
        moi.reset();
        QCOMPARE(InspectionController::find_recoverable_autosave(projet).value_or(QString()), mienne);
        Controleur apres;
        apres.c.load_project(mienne);
        QCOMPARE(apres.c.project->bubbles().size(), std::size_t(2));
        QVERIFY_THROWS_EXCEPTION(ProjetVerrouille, apres.c.save_project(projet));  // still held
        // Ends the child by closing its input and not by killing it, so it releases the lock on
        // its way out. The save that was refused just above must then succeed.
        QVERIFY(autre.finir());
        apres.c.save_project(projet);
        QVERIFY(apres.c.verrou_projet()->tenu());
        // The child had added one bubble and saved it. Finding 2 shows that the recovered work has
        // replaced the child's.
        QCOMPARE(core::persistence::load(projet).bubbles().size(), std::size_t(2));
    }

    // The working folder of a process that died is removed by the next clean-up; its lock is taken over.
    void working_folder_of_a_dead_process_is_swept() {
        QTemporaryDir d;
        const QString projet = d.filePath("mort.vrl");
        AutreProcessus autre;
        QCOMPARE(autre.demander("nouveau\t" + copy_fixture(d, "sample_drawing.png", "mort.png") + "\t" + projet),
                 QString("ok"));
        const QString reponse = autre.demander("dossier");
        QVERIFY2(reponse.startsWith("ok /"), qPrintable(reponse));
        // Drops the three characters of "ok " and leaves the absolute path, whose leading slash
        // was checked just above.
        const QString dossier = reponse.mid(3);
        const QString nom = QFileInfo(dossier).fileName();
        QVERIFY(core::workspace::dossier_ouvert(nom));
        core::workspace::balayer_dossiers_abandonnes();
        QVERIFY(QFileInfo(dossier).isDir());  // in use: left alone
        // Killed outright, so no destructor runs in the child: its folder and its lock file stay
        // as a crash would leave them. Ending its input would have let it tidy up.
        autre.p.kill();
        QVERIFY(autre.p.waitForFinished(30000));
        QVERIFY(QFileInfo(dossier).isDir());  // left behind
        QVERIFY(!core::workspace::dossier_ouvert(nom));
        // At least one and not exactly one, because folders abandoned by earlier runs may be swept
        // in the same pass.
        QVERIFY(core::workspace::balayer_dossiers_abandonnes() >= 1);
        QVERIFY(!QFileInfo::exists(dossier));
        Controleur f;
        f.c.load_project(projet);
        QVERIFY(f.c.verrou_projet()->tenu());
    }

    // Two open copies of one project (one identifier) never share their working copy.
    void two_open_copies_never_share_a_working_copy() {
        QTemporaryDir d;
        const QString p1 = d.filePath("copie1.vrl"), p2 = d.filePath("copie2.vrl");
        auto a = std::make_unique<Controleur>();
        a->c.open_file(copy_fixture(d, "sample_drawing.png", "copies.png"), {0});
        a->c.save_project(p1);
        // A plain file copy keeps the project's identifier, so the two projects can no longer be
        // told apart by it. Their working folders must differ all the same.
        QVERIFY(QFile::copy(p1, p2));
        Controleur b;
        b.c.load_project(p2);
        QCOMPARE(b.c.project->identifiant, a->c.project->identifiant);
        QVERIFY(a->c.chemin_plan() != b.c.chemin_plan());
        const QByteArray sous_b = lire(b.c.chemin_plan());
        // a reload in one, of another drawing of the same name, leaves the other's drawing alone
        QVERIFY(QDir(d.path()).mkdir("autre"));
        // The same file name in another folder: a working copy placed by drawing name in a shared
        // folder would now overwrite the one the other controller reads.
        const QString autre = d.filePath("autre/copies.png");
        QVERIFY(QFile::copy(fixture("multi_page.pdf"), autre));
        a->c.recharger_plan_origine(autre);
        a->c.annuler_autosave_programmee();
        QCOMPARE(lire(b.c.chemin_plan()), sous_b);
        QCOMPARE(lire(a->c.chemin_plan()), lire(autre));
        // a copy that closes takes its working folder with it; so does a project replaced by another
        const QString dossier_a = Access::dossier(a->c);
        // The project has been saved and its pending autosave cancelled, so nothing needs the
        // working copy any more and the folder goes with the controller.
        a.reset();
        QVERIFY(!QFileInfo::exists(dossier_a));
        QCOMPARE(lire(b.c.chemin_plan()), sous_b);
        const QString dossier_b = Access::dossier(b.c);
        // Loading another project removes the former one's working folder, and the new project
        // must then have a working copy that really exists.
        b.c.load_project(p1);
        QVERIFY(!QFileInfo::exists(dossier_b));
        QVERIFY(QFileInfo::exists(b.c.chemin_plan()));
    }

    // What the loader accepts can always be saved again: the id counter stops at the bound the
    // file format has.
    void the_id_counter_stops_at_its_bound() {
        QTemporaryDir d;
        const QString path = d.filePath("borne.vrl");
        {
            Controleur f;
            f.c.open_file(copy_fixture(d, "sample_drawing.png", "borne.png"), {0});
            // The bubble is built with the highest id allowed instead of taking the next one, so
            // the counter reaches ID_MAX + 1 once the file is loaded.
            f.c.project->bubbles().push_back(
                std::make_shared<models::BubbleAnnotation>(models::ID_MAX, RoiPixels{100, 100, 40, 20}));
            f.c.save_project(path);
        }
        Controleur g;
        g.c.load_project(path);
        // Refused before anything is added: no bubble, no undo command. Had the counter moved on,
        // the save below would write a value beyond what the loader accepts.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, g.c.add_bubble_from_roi(QRectF(300, 300, 40, 20)));
        QCOMPARE(g.c.project->bubbles().size(), std::size_t(1));
        QCOMPARE(g.c.undo_stack->count(), 0);
        g.c.save_project(path);
        QCOMPARE(core::persistence::load(path).id_counter(), models::ID_MAX + 1);
    }

    // However often changes come, the first one is autosaved within the ceiling.
    void autosave_has_a_ceiling() {
        Controleur f;
        f.c.project->source_file = copy_fixture(dir_, "sample_drawing.png", "plafond.png");
        const QString autosave = *f.c.autosave_path();
        QFile::remove(autosave);
        // The interval is put at ten minutes and the timer below restarts it every 20
        // milliseconds, so an autosave can only come from the ceiling timer. That one must not be
        // restarted by each call, or its 200 milliseconds would never run out either.
        Access::autosave_timer(f.c)->setInterval(600000);  // the pause the debounce waits for never comes
        Access::plafond(f.c)->setInterval(200);
        QTimer travail;
        // The controller is given as context, so the connection ends with it and the lambda cannot
        // run on a destroyed one.
        QObject::connect(&travail, &QTimer::timeout, &f.c, [&f] { f.c.schedule_autosave(); });
        travail.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(autosave), 20000);
        travail.stop();
        f.c.annuler_autosave_programmee();
        QVERIFY(!Access::plafond(f.c)->isActive());
    }

    // The drawing's path is kept absolute: the project finds it from any folder.
    void drawing_path_is_kept_absolute() {
        QTemporaryDir d;
        const QString dessin = copy_fixture(d, "sample_drawing.png", "relatif.png");
        const QString dossier_courant = QDir::currentPath();
        // The current folder belongs to the whole process, so it is changed just for the opening
        // and put back before the checks. A path still relative would then no longer lead to the
        // drawing.
        QVERIFY(QDir::setCurrent(d.path()));
        Controleur f;
        f.c.open_file("relatif.png", {0});
        QVERIFY(QDir::setCurrent(dossier_courant));
        QVERIFY(QFileInfo(f.c.project->source_file).isAbsolute());
        QVERIFY(core::workspace::meme_fichier(f.c.project->source_file, dessin));
        QVERIFY(!f.c.plan_origine_modifie());
        // a file that kept it relative finds the drawing beside it
        models::InspectionProject p = *f.c.project;
        p.source_file = "relatif.png";
        // The embedded copy is dropped, so the relative path is the only way left to the drawing.
        // The current folder is elsewhere by now, so it has to be resolved from the project file's
        // folder.
        p.plan_embarque.reset();
        const QString ancien = d.filePath("ancien.vrl");
        core::persistence::save(p, ancien);
        Controleur g;
        g.c.load_project(ancien);
        QVERIFY(core::workspace::meme_fichier(g.c.project->source_file, dessin));
        QVERIFY(QFileInfo(g.c.project->source_file).isAbsolute());
        QVERIFY(!g.c.plan_origine_modifie());
    }

    void references_of_a_page_not_shown_use_its_own_image() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        c.open_file(copy_fixture(dir_, "multi_page.pdf", "pages.pdf"), {0, 1});  // A4 portrait, A3 landscape
        c.project->active_page_index = 1;
        push_bubble(c, {1400, 1050, 500, 250});  // around "Page 2", centre of the A3 sheet
        // Page 1 is made active only to receive the bubble, then page 0 again. The canvas keeps
        // showing page 0 throughout, so a measure taken on the displayed image would be taken on
        // the wrong sheet.
        c.project->active_page_index = 0;
        const auto b = c.project->pages[1][0];
        c.project->grilles[1] = models::GrilleReperage{true, 0, 0, 3307, 2339, 8, 6};
        // The result is the number of bubbles whose reference changed. The page is named by its
        // index and need not be the active one.
        QCOMPARE(c.recalculer_reperes(1), 1);
        // measured on page 2 itself: the text, not the A4 page's frame line that lies there
        const auto e = core::emprise_enregistree(*b);
        QVERIFY(e);
        QVERIFY2(e->largeur > 100, qPrintable(QString::number(e->largeur)));
        QCOMPARE(b->reference_plan.left(1), QString("E"));
        QCOMPARE(canvas.count("definir_emprises"), 0);  // page 2 is not shown
        // A page without bubbles gives 0, even one the drawing does not have.
        QCOMPARE(c.recalculer_reperes(7), 0);
    }

    void grid_references() {
        RecordingCanvas canvas;
        InspectionController c(&canvas);
        QCOMPARE(c.recalculer_reperes(), 0);  // no page shown
        c.open_file(copy_fixture(dir_, "sample_drawing.png", "grid.png"), {0});
        const cv::Mat page = canvas.get_image_array();
        push_bubble(c, {530, 240, 40, 36});     // "60", top left
        push_bubble(c, {1615, 1337, 344, 42});  // the title, bottom right
        push_bubble(c, {870, 798, 110, 36});    // "Ø12 H7"
        auto manual = c.project->bubbles()[2];
        manual->reference_plan = "Z9";
        manual->reference_plan_manuelle = true;
        QSignalSpy updated(&c, &InspectionController::bubble_updated);

        // The grid is drawn from the bottom right corner with negative width and height, as by a
        // drag up and to the left. It must be stored in its normalised form and still give
        // references.
        models::GrilleReperage g{true, double(page.cols), double(page.rows), -double(page.cols), -double(page.rows), 4,
                                 3};
        c.poser_grille(g);
        QCOMPARE(*c.grille_courante(), g.normalisee());
        QVERIFY(canvas.calls.contains("afficher_grille(grille)"));
        // Three bubbles, two signals: the one whose reference was typed by hand is passed over and
        // announces nothing.
        QCOMPARE(updated.count(), 2);
        const auto& bubbles = c.project->bubbles();
        QVERIFY(!bubbles[0]->reference_plan.isEmpty());
        QVERIFY(bubbles[0]->reference_plan != bubbles[1]->reference_plan);
        QCOMPARE(manual->reference_plan, QString("Z9"));
        QVERIFY(bubbles[0]->emprise);  // footprints completed on the way
        QVERIFY(c.travail_non_enregistre);
        // The second run finds the same references again, so a result of 0 shows that only real
        // changes are counted.
        QCOMPARE(c.recalculer_reperes(), 0);  // nothing changed since

        // Emptied so that the next count of 2 comes from switching the grid off alone.
        updated.clear();
        c.poser_grille(std::nullopt);  // switched off: kept, references cleared
        QVERIFY(c.grille_courante() && !c.grille_courante()->active);
        QCOMPARE(updated.count(), 2);
        QVERIFY(bubbles[0]->reference_plan.isEmpty());
        QCOMPARE(manual->reference_plan, QString("Z9"));
        c.annuler_autosave_programmee();
    }
};

// The other process: one command a line on its input, each answered by one line on its output
// ("ok", "ok VALUE" or "erreur: MESSAGE"); it ends with its input.
//   nouveau<TAB>DRAWING<TAB>PROJECT   a new project on the drawing, saved as PROJECT (its lock held)
//   bulle                             one more bubble, autosaved at once
//   enregistrer                       saved again where it is
//   dossier                           answers its working folder
int autre_processus() {
    // Repeats the settings of initTestCase, which does not run in this process.
    QStandardPaths::setTestModeEnabled(true);
    controllers::bullage_processus::ACTIF = false;
    RecordingCanvas canvas;
    InspectionController c(&canvas);
    QTextStream out(stdout);
    std::string texte;
    // Reading blocks the thread and no event loop runs here, so timers never fire in this process.
    // Its autosaves happen only when a command writes one, which keeps the tests in step with it.
    while (std::getline(std::cin, texte)) {
        const QString ligne = QString::fromStdString(texte);
        const QStringList mots = ligne.split(QLatin1Char('\t'));
        QString reponse = QStringLiteral("ok");
        try {
            // Splitting always yields at least one item, even for an empty line, so mots[0]
            // exists. The commands with arguments still have to check the count.
            if (mots[0] == QLatin1String("nouveau") && mots.size() == 3) {
                c.new_project(mots[1], {0});
                c.save_project(mots[2]);
            } else if (mots[0] == QLatin1String("bulle")) {
                push_bubble(c, {10, 10, 30, 30});
                // push_bubble arms no timer, so the autosave is written directly, and it is on
                // disk before the answer goes out.
                Access::write_autosave(c);
            } else if (mots[0] == QLatin1String("enregistrer")) {
                c.save_project(c.project_path().value_or(QString()));
            } else if (mots[0] == QLatin1String("dossier")) {
                reponse += QLatin1Char(' ') + Access::dossier(c);
            } else {
                reponse = QStringLiteral("erreur: commande inconnue: ") + ligne;
            }
        } catch (const std::exception& e) {
            // A failure becomes the answer and the loop goes on. An exception that left the loop
            // would end the process, and the test would see only an empty reply.
            reponse = QStringLiteral("erreur: ") + QString::fromUtf8(e.what());
        }
        // endl also flushes. An answer left in the buffer would keep the other side waiting until
        // its time ran out.
        out << reponse << Qt::endl;
    }
    return 0;
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Has to come before the test object is made: in the child only the command loop may run. The
    // application object already exists, as the controller and its timers need it in both roles.
    if (qEnvironmentVariableIsSet("VIRELO_AUTRE_PROCESSUS")) return autre_processus();
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestPlanProjet tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_plan_projet.moc"
