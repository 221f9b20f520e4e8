// The user's bubble gestures on real drawings: drawn bubbles read from the vector zone at once
// or by OCR on the raster page, notes, bare-rectangle readings, deletions, re-reads and moves.
#include "controleur.h"
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "controllers/ocr_worker.h"
#include "fixtures.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUndoStack>
#include <QtTest>

using controllers::InspectionController;
using models::RoiPixels;

// This tag is only ever a template argument, so it never needs a definition.
struct GesturesTag;
// Gives the tests the controller's worker list and vector zones by reference, so a check sees
// their current state, and lets a reading be applied directly without running a worker.
template <>
struct TestAccess<GesturesTag> {
    static auto& workers(InspectionController& c) { return c._active_workers; }
    static auto& zones(InspectionController& c) { return c._vector_zones; }
    static void ocr_result(InspectionController& c, int id, const QString& t, double conf) {
        c._appliquer_lecture({.bubble_id = id, .texte = t, .confiance = conf});
    }
    // Same path as ocr_result: both kinds of reading end in _appliquer_lecture, so the tests can
    // require the same rules of each.
    static void zone_result(InspectionController& c, int id, const QString& t, double conf) {
        c._appliquer_lecture({.bubble_id = id, .texte = t, .confiance = conf});
    }
};
using Access = TestAccess<GesturesTag>;

namespace {

// A canvas whose page set-up can be made to fail.
class FailingCanvas : public RecordingCanvas {
public:
    // Stays in force until it is reset, whereas fail_once is used up by the first load that
    // throws. While fail is true the || stops early and leaves fail_once untouched.
    bool fail = false;
    bool fail_once = false;
    // Throws before the base class is reached, so a failed load never runs the recording canvas's
    // own load.
    void load_image_array(const cv::Mat& image) override {
        if (fail || std::exchange(fail_once, false)) throw std::runtime_error("canvas en panne");
        RecordingCanvas::load_image_array(image);
    }
};

// Opens the drawing in its constructor, so a test starts with a loaded project. Spies are created
// after it and therefore count only what the test itself causes.
struct Fixture : testsupport::Controleur<FailingCanvas> {
    explicit Fixture(const QString& drawing, std::vector<int> pages = {0}) { c.open_file(drawing, pages); }
    // Looks only at the active page's bubbles and returns null when the id is not there; the
    // deletion test relies on that null.
    models::BubblePtr bubble(int id) {
        for (const auto& b : c.project->bubbles())
            if (b->id == id) return b;
        return nullptr;
    }
    // Ids in list order, which is the order that moves, undo and renumbering change.
    std::vector<int> ids() {
        std::vector<int> out;
        for (const auto& b : c.project->bubbles()) out.push_back(b->id);
        return out;
    }
    // Adds a bubble behind the controller's back: no undo step, no reading, no reordering. The
    // canvas item has to be added by hand too, so that the canvas and the project hold the same
    // bubbles.
    int put(RoiPixels r, const QString& libelle = "12") {
        auto b = std::make_shared<models::BubbleAnnotation>(c.project->next_id(), r, libelle, models::CoteType::LINEAR);
        c.project->bubbles().push_back(b);
        canvas.add_bubble_item(b->id, r.to_rectf(), b->statut, false, std::nullopt);
        return b->id;
    }
};

// Ends a listed reading with the given text, as its worker would.
void finish(const controllers::WorkerPtr& w, const QString& texte, double confiance) {
    // The cast tells which kind of worker is listed, since each has its own signals object. The
    // result is emitted from the calling thread, so the test decides the order in which readings
    // end.
    if (auto* ocr = dynamic_cast<controllers::OcrWorker*>(w.get()))
        Q_EMIT ocr->signals->finished({.bubble_id = ocr->bubble_id, .texte = texte, .confiance = confiance});
    else if (auto* zone = dynamic_cast<controllers::ZoneWorker*>(w.get()))
        Q_EMIT zone->signals->finished({.bubble_id = zone->bubble_id, .texte = texte, .confiance = confiance});
}

// The pixel boxes of the sample drawing's "Ø12 H7" and "25±0.1" (see its JSON), grown a little.
const QRectF kDiametre(870, 797, 112, 40);
const QRectF kLineaire(355, 1100, 120, 45);

}  // namespace

// Qt Test runs the private slots in declaration order and feeds each one from the slot of the same
// name ending in _data, if there is one. Each test builds its own fixture, so no project or canvas
// carries over.
class TestBubbleGestures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both settings are process-wide, so they are made once, before any fixture exists. Test mode
    // sends the standard paths to separate test folders, away from the user's own files.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        controllers::bullage_processus::ACTIF = false;
    }

    void vector_zone_reads_at_once() {
        Fixture f(testsupport::fixture("sample_drawing.pdf"));
        QVERIFY(!Access::zones(f.c).empty());
        QSignalSpy added(&f.c, &InspectionController::bubble_added);
        QSignalSpy started(&f.c, &InspectionController::ocr_started);
        QSignalSpy updated(&f.c, &InspectionController::bubble_updated);
        const auto id = f.c.add_bubble_from_roi(kDiametre);
        QVERIFY(id);
        QCOMPARE(added.count(), 1);
        // ocr_started is emitted even when the zone answers at once, so a listener sees the same
        // start and end pair as for a background reading.
        QCOMPARE(started.count(), 1);
        QCOMPARE(updated.count(), 1);  // applied before add_bubble_from_roi returned
        QVERIFY(Access::workers(f.c).empty());
        const auto b = f.bubble(*id);
        QCOMPARE(b->libelle, QString("Ø12 H7"));
        QCOMPARE(b->type_cote, models::CoteType::ISO_FIT);
        QVERIFY(b->emprise);
        QCOMPARE(b->roi, (RoiPixels{870, 797, 112, 40}));

        // a forced angle always reads the pixels
        f.c.reocr_bubble(*id, 0.0);
        // An explicit 0.0 is not the same as giving no angle: it starts a worker although the zone
        // has already supplied the text.
        QCOMPARE(Access::workers(f.c).size(), std::size_t(1));
        QVERIFY(f.idle());
    }

    void raster_page_is_read_by_ocr() {
        Fixture f(testsupport::fixture("sample_drawing.png"));
        QVERIFY(Access::zones(f.c).empty());
        QSignalSpy preview(&f.c, &InspectionController::ocr_preview_ready);
        const auto id = f.c.add_bubble_from_roi(kLineaire);
        QVERIFY(id);
        // The reading has not been applied yet, so the bubble still shows its placeholder; the
        // text is checked only after idle().
        QCOMPARE(f.bubble(*id)->libelle, QString("?"));
        QVERIFY(f.idle());
        QCOMPARE(preview.count(), 1);
        const auto b = f.bubble(*id);
        // Only "25" is required, because OCR may render the tolerance part differently.
        QVERIFY2(b->libelle.contains("25"), qPrintable(b->libelle));
        QCOMPARE(b->roi, (RoiPixels{355, 1100, 120, 45}));  // where the user drew it
        QVERIFY(b->ocr_confiance > 0.0);
        // placed from the boxes read; the footprint is left to the canvas's own measure
        const QStringList refine = f.canvas.calls.filter("refine_bubble_placement(");
        // The canvas records its calls as text, so the placement is checked by counting the
        // matching entries and reading the last argument of the only one.
        QCOMPARE(refine.size(), 1);
        QVERIFY2(refine[0].endsWith(",garder)"), qPrintable(refine[0]));
    }

    void notes_and_the_large_rectangle_rule() {
        Fixture f(testsupport::fixture("sample_drawing.png"));
        // blank paper: a note that reads nothing is labelled "?"
        const auto note = f.c.add_bubble_from_roi(QRectF(1300, 200, 250, 100));
        // One pixel short in width here, and one short in height in the next rectangle: 250 by 100
        // is the smallest size taken as a note, and both sides must reach their limit.
        const auto dim1 = f.c.add_bubble_from_roi(QRectF(1300, 400, 249, 100));
        const auto dim2 = f.c.add_bubble_from_roi(QRectF(1300, 600, 250, 99));
        // clipped to the page: a large rectangle half outside is a dimension
        const auto clipped = f.c.add_bubble_from_roi(QRectF(2339 - 150, 900, 300, 120));
        // Checked first because the ids are optionals and are dereferenced below.
        QVERIFY(note && dim1 && dim2 && clipped);
        QCOMPARE(f.bubble(*note)->type_cote, models::CoteType::NOTE);
        QCOMPARE(f.bubble(*dim1)->type_cote, models::CoteType::UNKNOWN);
        QCOMPARE(f.bubble(*dim2)->type_cote, models::CoteType::UNKNOWN);
        QCOMPARE(f.bubble(*clipped)->type_cote, models::CoteType::UNKNOWN);
        // The types are compared before and after the readings end: a note that reads nothing must
        // not fall back to an unknown dimension.
        QVERIFY(f.idle());
        QCOMPARE(f.bubble(*note)->libelle, QString("?"));
        QCOMPARE(f.bubble(*note)->type_cote, models::CoteType::NOTE);

        QVERIFY(!f.c.add_bubble_from_roi(QRectF(5000, 5000, 10, 10)));  // outside the page
        QSignalSpy added(&f.c, &InspectionController::bubble_added);
        QSignalSpy reordered(&f.c, &InspectionController::bubbles_reordered);
        const auto texte = f.c.add_note_bubble(QRectF(100, 100, 300, 120), "  Voir note 2");
        // The user's text is kept exactly as given, leading spaces included.
        QCOMPARE(f.bubble(*texte)->libelle, QString("  Voir note 2"));
        QCOMPARE(added.count(), 1);
        QVERIFY(Access::workers(f.c).empty());  // nothing to read
    }

    // Reads a rectangle without making a bubble: the answer comes back through note_roi_ocr_ready
    // with the rectangle and its text.
    void bare_rectangle_reading() {
        Fixture f(testsupport::fixture("sample_drawing.png"));
        QSignalSpy ready(&f.c, &InspectionController::note_roi_ocr_ready);
        const QRectF outside(-500, -500, 10, 10);
        f.c.start_note_roi_ocr(outside);
        QCOMPARE(ready.count(), 1);  // at once
        // The rectangle comes back as it was asked for, not clipped to the page, so the caller can
        // match the answer to its request.
        QCOMPARE(ready.at(0).at(0).toRectF(), outside);
        QCOMPARE(ready.at(0).at(1).toString(), QString());
        const QRectF notes(190, 1230, 480, 170);  // the note block, as drawn
        f.c.start_note_roi_ocr(notes);
        QVERIFY(f.idle());
        QCOMPARE(ready.count(), 2);
        QCOMPARE(ready.at(1).at(0).toRectF(), notes);
        QVERIFY2(ready.at(1).at(1).toString().contains("NOTES"), qPrintable(ready.at(1).at(1).toString()));
        QVERIFY(f.c.project->bubbles().empty());
    }

    void delete_inside_a_rectangle_data() {
        QTest::addColumn<QRectF>("zone");
        QTest::addColumn<bool>("deleted");
        // the bubble (10, 10, 5, 5) has its centre at (12.5, 12.5)
        QTest::newRow("short of the centre") << QRectF(0, 0, 12, 12) << false;
        // The far side is at 13, past the centre at 12.5 but short of the bubble's own edge at 15:
        // the centre alone decides.
        QTest::newRow("around it") << QRectF(0, 0, 13, 13) << true;
        // 11.5 + 1 = 12.5, so the centre lies exactly on the edge, and the edge counts as inside.
        QTest::newRow("centre on the far edge") << QRectF(11.5, 11.5, 1, 1) << true;
        QTest::newRow("outside the page") << QRectF(5000, 5000, 50, 50) << false;
    }
    void delete_inside_a_rectangle() {
        QFETCH(QRectF, zone);
        QFETCH(bool, deleted);
        Fixture f(testsupport::fixture("sample_drawing.png"));
        const int id = f.put({10, 10, 5, 5});
        f.c.delete_bubbles_in_zone(zone);
        QCOMPARE(!f.bubble(id), deleted);
    }

    void each_deletion_is_its_own_step() {
        Fixture f(testsupport::fixture("sample_drawing.png"));
        const int a = f.put({100, 100, 10, 10}), b = f.put({120, 100, 10, 10}), c = f.put({140, 100, 10, 10});
        const int outside = f.put({600, 600, 10, 10});
        QSignalSpy removed(&f.c, &InspectionController::bubble_removed);
        // Covers x 90 to 170 and y 90 to 120. The centres at x 105, 125 and 145, all at y 105,
        // fall inside; the one at (605, 605) does not.
        f.c.delete_bubbles_in_zone(QRectF(90, 90, 80, 30));
        QCOMPARE(removed.count(), 3);
        QCOMPARE(removed.at(0).at(0).toInt(), a);
        QCOMPARE(removed.at(2).at(0).toInt(), c);
        // Three steps rather than one grouped step, so a single undo brings back only the last
        // bubble deleted.
        QCOMPARE(f.c.undo_stack->count(), 3);
        f.c.undo_stack->undo();
        // When c was deleted, a and b were already gone, so its rank was 0 and it returns ahead of
        // the outside bubble.
        QCOMPARE(f.ids(), (std::vector<int>{c, outside}));  // back at the rank it was deleted from
        f.c.delete_bubble(a);                               // gone already: nothing
        QCOMPARE(removed.count(), 3);
        Q_UNUSED(b);
    }

    void reread_inside_a_new_footprint() {
        Fixture f(testsupport::fixture("sample_drawing.png"));
        const int id = f.put({300, 1090, 200, 60}, "old");
        QSignalSpy started(&f.c, &InspectionController::ocr_started);
        // the footprint of "25±0.1" in the PNG
        const core::Emprise e{361.9 + 51.5, 1108.0 + 16.2, 103.0, 32.4, 0.0};
        // The footprint is given by its centre and size. Its left side is 361.9 + 51.5 - 51.5 =
        // 361.9, cut to 361; the height 32.4 is cut to 32.
        f.c.relire_zone(id, e);
        QCOMPARE(started.count(), 1);
        QCOMPARE(f.bubble(id)->roi, (RoiPixels{361, 1108, 103, 32}));
        // The bubble keeps the exact footprint beside the whole-pixel rectangle, so no precision
        // is lost by truncation.
        QCOMPARE(*f.bubble(id)->emprise, e.en_tuple());
        QVERIFY(f.idle());
        QVERIFY2(f.bubble(id)->libelle.contains("25"), qPrintable(f.bubble(id)->libelle));

        // a thin footprint still leaves a rectangle of one pixel; truncation goes toward zero
        f.c.relire_zone(id, core::Emprise{10.9, 35.65, 0.4, 30.9, 0.0});
        // Left is 10.9 - 0.2 = 10.7, cut to 10, and top is 35.65 - 15.45 = 20.2, cut to 20. The
        // width 0.4 would become 0 and is raised to 1; the height 30.9 becomes 30.
        QCOMPARE(f.bubble(id)->roi, (RoiPixels{10, 20, 1, 30}));
        QVERIFY(f.idle());
    }

    void failed_readings_keep_an_earlier_reading() {
        Fixture f(testsupport::fixture("sample_drawing.png"));
        const int read = f.put({10, 10, 20, 20}, "25±0.1");
        // Built without a label, so it has no earlier reading to protect, unlike the bubble above.
        auto fresh = std::make_shared<models::BubbleAnnotation>(f.c.project->next_id(), RoiPixels{40, 40, 5, 5});
        f.c.project->bubbles().push_back(fresh);
        QSignalSpy updated(&f.c, &InspectionController::bubble_updated);
        Access::ocr_result(f.c, read, "", 0.0);
        Access::zone_result(f.c, read, "", 0.0);
        QCOMPARE(f.bubble(read)->libelle, QString("25±0.1"));
        QCOMPARE(updated.count(), 2);  // the request still ends as documented
        Access::ocr_result(f.c, fresh->id, "", 0.0);
        QCOMPARE(fresh->libelle, QString("?"));
        QCOMPARE(fresh->ocr_raw, QString(""));
        Access::ocr_result(f.c, read, "30", 0.9);  // a real reading replaces it
        QCOMPARE(f.bubble(read)->libelle, QString("30"));
        Access::ocr_result(f.c, 9999, "30", 0.9);  // stale: dropped
        // Two empty readings for the first bubble, one for the fresh one and one real replacement
        // make four; the unknown id adds none.
        QCOMPARE(updated.count(), 4);
    }

    void a_reading_for_a_deleted_bubble_is_dropped() {
        Fixture f(testsupport::fixture("sample_drawing.png"));
        QSignalSpy updated(&f.c, &InspectionController::bubble_updated);
        const auto id = f.c.add_bubble_from_roi(kLineaire);
        // Deleted while its reading is still pending. The result arrives during idle() and finds
        // no bubble to update.
        f.c.delete_bubble(*id);
        QVERIFY(f.idle());
        QCOMPARE(updated.count(), 0);
    }

    void a_reading_for_the_previous_project_is_dropped() {
        Fixture f(testsupport::fixture("sample_drawing.png"));
        const auto old_id = f.c.add_bubble_from_roi(kLineaire);  // read in the background
        // The project is replaced while the old reading is pending, so its result arrives when
        // another project is open.
        f.c.new_project(testsupport::fixture("sample_drawing.png"), {0});
        auto b = std::make_shared<models::BubbleAnnotation>(*old_id, RoiPixels{1500, 200, 40, 40});
        f.c.project->bubbles().push_back(b);  // the same id in the new project
        QVERIFY(f.idle());
        // A matching id is not enough for a reading to be applied: the result belonged to the
        // earlier project, so the new bubble keeps its default label.
        QCOMPARE(b->libelle, QString("?"));
    }

    // A bubble read again while its first reading runs shows the reading asked for last, whichever
    // worker ends last; a superseded reading changes nothing and emits nothing.
    void the_latest_request_wins_data() {
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("updates");
        QTest::newRow("re-read at an angle") << "sample_drawing.png"
                                             << "angle"
                                             << "30" << 1;
        QTest::newRow("re-read in a footprint") << "sample_drawing.png"
                                                << "zone"
                                                << "30" << 1;
        QTest::newRow("undo then redo of the addition") << "sample_drawing.png"
                                                        << "redo"
                                                        << "30" << 1;
        QTest::newRow("vector zone after OCR") << "sample_drawing.pdf"
                                               << "vector"
                                               << "Ø12 H7" << 2;
    }
    void the_latest_request_wins() {
        QFETCH(QString, drawing);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        QFETCH(int, updates);
        // Declared before the fixture, so it is destroyed after it and the controller's pool
        // pointer stays valid throughout.
        testsupport::HeldPool held;
        Fixture f(testsupport::fixture(drawing));
        f.c.thread_pool = &held.pool;
        QSignalSpy updated(&f.c, &InspectionController::bubble_updated);
        const int id = *f.c.add_bubble_from_roi(kDiametre);
        // In this case the addition has already emitted one update. The later read without an
        // angle takes the zone again and emits the second, hence the two updates expected.
        if (second == "vector") f.c.reocr_bubble(id, 0.0);  // the zone was applied at once: read the pixels
        QCOMPARE(Access::workers(f.c).size(), std::size_t(1));
        // Its own copy of the pointer keeps the first worker alive after the controller has
        // dropped it from the list.
        const controllers::WorkerPtr first = Access::workers(f.c).front();
        if (second == "angle") f.c.reocr_bubble(id, 90.0);
        if (second == "zone") f.c.relire_zone(id, core::Emprise{926.4, 817.1, 104.8, 32.4, 0.0});
        if (second == "redo") {
            // Undo removes the bubble and redo adds it back with a new reading, so the first
            // worker is outdated although the id is the same.
            f.c.undo_stack->undo();
            f.c.undo_stack->redo();
        }
        if (second == "vector") f.c.reocr_bubble(id);
        // A copy, because ending a worker takes it out of the controller's list, which must not
        // change while it is being walked.
        const auto later = Access::workers(f.c);
        for (const auto& w : later)
            if (w != first) finish(w, "30", 0.9);
        // The outdated reading ends last, the order in which it would overwrite the newer text if
        // it were not dropped.
        finish(first, "25±0.1", 0.9);
        QCOMPARE(f.bubble(id)->libelle, expected);
        QCOMPARE(updated.count(), updates);
        QVERIFY(Access::workers(f.c).empty());
    }

    void switch_page_keeps_the_former_page_when_the_canvas_fails() {
        Fixture f(testsupport::fixture("multi_page.pdf"), {0, 1});
        f.c.switch_page(1);
        QCOMPARE(f.c.project->active_page_index, 1);
        f.canvas.clear_calls();
        f.c.switch_page(1);  // the page shown: nothing reloaded
        QVERIFY(f.canvas.calls.isEmpty());
        // Only the first load throws, so the reload of the former page that follows can succeed.
        f.canvas.fail_once = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.c.switch_page(0));
        // The index must still match the page on the canvas, or later edits would go to a page the
        // user does not see.
        QCOMPARE(f.c.project->active_page_index, 1);
        QCOMPARE(f.canvas.names().last(), QString("set_bubble_number_offset"));  // page 1 shown again
        f.canvas.fail = false;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.c.switch_page(7));  // no such page
        QCOMPARE(f.c.project->active_page_index, 1);
    }

    void moves_data() {
        QTest::addColumn<QString>("move");      // "by A 1", "to A 99", "before D B", "after A -"
        QTest::addColumn<QString>("expected");  // new order, or "" when refused
        QTest::newRow("A by 1") << "by A 1"
                                << "BACD";
        // A relative move exchanges two bubbles: A and C trade places and B stays. Inserting would
        // give BCAD, as "A after C" does below.
        QTest::newRow("A by 2") << "by A 2"
                                << "CBAD";
        QTest::newRow("A by -1") << "by A -1"
                                 << "";
        QTest::newRow("D by 1") << "by D 1"
                                << "";
        // Moving by zero is accepted: it returns true and tells the canvas, although the order
        // stays the same.
        QTest::newRow("B by 0") << "by B 0"
                                << "ABCD";
        // An absolute rank is clamped to the list, so 99 means the last place and -3 the first,
        // whereas a relative move past an end is refused.
        QTest::newRow("A to 99") << "to A 99"
                                 << "BCDA";
        QTest::newRow("D to -3") << "to D -3"
                                 << "DABC";
        // Ranks start at 0, so C is already at 2; a move that would change nothing is refused.
        QTest::newRow("C to 2") << "to C 2"
                                << "";
        QTest::newRow("D before B") << "before D B"
                                    << "ADBC";
        // With no target, "before" means the end of the list and "after" means its start.
        QTest::newRow("A before none") << "before A -"
                                       << "BCDA";
        QTest::newRow("D before none") << "before D -"
                                       << "";
        QTest::newRow("A before B") << "before A B"
                                    << "";
        QTest::newRow("B before B") << "before B B"
                                    << "";
        QTest::newRow("A after C") << "after A C"
                                   << "BCAD";
        QTest::newRow("D after none") << "after D -"
                                      << "DABC";
        QTest::newRow("A after none") << "after A -"
                                      << "";
        QTest::newRow("B after A") << "after B A"
                                   << "";
        QTest::newRow("B after B") << "after B B"
                                   << "";
        // X exists, but on the second page, and a move works only among bubbles of one page.
        QTest::newRow("target on another page") << "before A X"
                                                << "";
    }
    void moves() {
        QFETCH(QString, move);
        QFETCH(QString, expected);
        Fixture f(testsupport::fixture("multi_page.pdf"), {0, 1});
        QHash<QChar, int> id;
        for (QChar n : QString("ABCD")) id[n] = f.put({int(n.unicode()) * 5, 10, 5, 5});
        // put() writes to the active page, so the index is switched by hand to place X on the
        // second page, then set back before the move.
        f.c.project->active_page_index = 1;
        id['X'] = f.put({1, 1, 5, 5});
        f.c.project->active_page_index = 0;
        f.canvas.clear_calls();
        const QStringList p = move.split(' ');
        const int bubble = id[p[1][0]];
        // For "by" and "to" the third word is a number and this value goes unused. value() is used
        // rather than [] so that an unknown letter adds no entry to the table, which is searched
        // backwards below.
        const std::optional<int> cible = p[2] == "-" ? std::nullopt : std::optional<int>(id.value(p[2][0]));
        bool ok = false;
        if (p[0] == "by") ok = f.c.move_bubble(bubble, p[2].toInt());
        if (p[0] == "to") ok = f.c.move_bubble_to(bubble, p[2].toInt());
        if (p[0] == "before") ok = f.c.move_bubble_before(bubble, cible);
        if (p[0] == "after") ok = f.c.move_bubble_after(bubble, cible);
        QString order;
        for (int i : f.ids()) order += id.key(i);
        QCOMPARE(ok, !expected.isEmpty());
        QCOMPARE(order, expected.isEmpty() ? QString("ABCD") : expected);
        // An accepted move reorders the canvas once; a refused one must not touch it.
        QCOMPARE(f.canvas.count("reorder_bubbles"), ok ? 1 : 0);
        // The lookup covers all pages, not just the active one, and gives no value for an unknown
        // id.
        QCOMPARE(f.c.page_index_for_bubble(id['X']).value_or(-1), 1);
        QVERIFY(!f.c.page_index_for_bubble(12345));
    }

    void reordering_by_view_clusters() {
        Fixture f(testsupport::fixture("sample_drawing.png"));
        // two views far apart: the bubbles of the left one come first, whatever their list order
        const int right = f.put({1200, 300, 20, 20});
        const int left_low = f.put({200, 600, 20, 20});
        const int left_high = f.put({200, 300, 20, 20});
        QSignalSpy reordered(&f.c, &InspectionController::bubbles_reordered);
        // The bubbles made by put() keep their insertion order until this call, which goes through
        // the controller and sorts the whole page.
        f.c.add_note_bubble(QRectF(1210, 600, 30, 20), "N");  // a new note renumbers the page
        QCOMPARE(reordered.count(), 1);
        const auto order = f.ids();
        // Within the left view the higher bubble comes first: y 300 before y 600, although it was
        // added last.
        QCOMPARE(order[0], left_high);
        QCOMPARE(order[1], left_low);
        QVERIFY(std::find(order.begin(), order.end(), right) > order.begin() + 1);
        f.c.add_note_bubble(QRectF(5000, 5000, 1, 1), "x");  // outside: nothing at all
        QCOMPARE(reordered.count(), 1);
    }
};

// Supplies main() with an application object. The .moc include below is needed because the
// Q_OBJECT class is declared in this source file rather than in a header.
QTEST_MAIN(TestBubbleGestures)
#include "test_bubble_gestures.moc"
