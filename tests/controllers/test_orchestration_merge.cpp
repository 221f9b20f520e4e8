// Merging an automatic run's readings into the active page: the overlap measure, the covering
// bubble, each outcome of the conflict rules (add, replace in place, merge, drop), the canvas calls
// of each path, plausibility corrections, bad rectangles; and the end of a run (removal of the
// unconfirmed bubbles, the new ones ordered after the others).
#include "core/numeric.h"
#include "core/reading/detection_conflict.h"
#include "test_orchestration_fixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

using models::CoteType;
using models::RoiPixels;
using orchestration::lecture;
using Page = orchestration::Page<>;

namespace {

struct Existante {
    RoiPixels roi;
    QString libelle;
    CoteType type = CoteType::LINEAR;
    double confiance = 0.9;
    bool du_run = false;  // created by the current run: its id is in the list of new ids
};

// One merge: the page before, the reading, and what the page holds after.
struct Fusion {
    QVector<Existante> avant;
    QRectF roi{100, 100, 80, 30};
    QString texte = QStringLiteral("25 ±0.1");
    double confiance = 0.9;
    QStringList apres;          // the page's labels after, in page order
    int ajoutees = 0;           // bubble_added
    QVector<int> remplacee{};   // index in `avant` of the bubble replaced in place (bubble_updated)
    QVector<int> supprimees{};  // indexes in `avant` of the bubbles deleted
    std::optional<RoiPixels> roi_remplacee{};
};

}  // namespace

Q_DECLARE_METATYPE(Fusion)

class TestOrchestrationMerge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { core::register_metatypes(); }

    void overlap_measure() {
        Page p;
        const int a = p.put({100, 100, 100, 50}, "A");
        const int b = p.put({200, 100, 50, 50}, "B");  // shares only the edge x = 200 with A
        p.put({400, 400, 0, 30}, "sans aire");
        auto r = Orch::recouvrements(p.c, QRectF(120, 110, 20, 10));
        QCOMPARE(r.size(), size_t(1));
        QCOMPARE(r[0].first->id, a);
        QCOMPARE(r[0].second, 1.0);  // inside: the smaller area is covered whole
        r = Orch::recouvrements(p.c, QRectF(150, 100, 100, 50));
        QCOMPARE(r.size(), size_t(2));
        QCOMPARE(r[0].second, 0.5);  // 50x50 of A's 100x50 against the reading's 100x50
        QCOMPARE(r[1].first->id, b);
        QCOMPARE(r[1].second, 1.0);
        QVERIFY(Orch::recouvrements(p.c, QRectF(200, 100, 0.0, 50)).empty());
        QVERIFY(Orch::recouvrements(p.c, QRectF(qQNaN(), 100, 50, 50)).empty());
        QVERIFY(Orch::recouvrements(p.c, QRectF(400, 400, 10, 30)).empty());
    }

    void covering_bubble() {
        Page p;
        const int a = p.put({100, 100, 100, 40}, "A");
        p.put({100, 100, 100, 40}, "B");  // the same ratio: the first in page order wins
        QCOMPARE(Orch::couvrante(p.c, QRectF(110, 100, 80, 40))->id, a);
        QVERIFY(Orch::doublon(p.c, QRectF(110, 100, 80, 40)));
        // Exactly the duplicate ratio: neither covering nor duplicate.
        const double w = 100 * core::detection_conflict::OVERLAP_DUPLICATE_RATIO;
        QVERIFY(!Orch::couvrante(p.c, QRectF(200 - w, 100, 100, 40)));
        QVERIFY(!Orch::doublon(p.c, QRectF(200 - w, 100, 100, 40)));
    }

    void merge_data() {
        QTest::addColumn<Fusion>("f");
        const RoiPixels ici{100, 100, 80, 30};
        QTest::newRow("rien dessous: ajout") << Fusion{.apres = {"25 ±0.1"}, .ajoutees = 1};
        QTest::newRow("bord commun: ajout")
            << Fusion{.avant = {{{20, 100, 80, 30}, "30"}}, .apres = {"30", "25 ±0.1"}, .ajoutees = 1};
        QTest::newRow("voisine, KEEP: ajout par-dessus") << Fusion{
            .avant = {{{150, 100, 80, 30}, "45°", CoteType::ANGULAR}}, .apres = {"45°", "25 ±0.1"}, .ajoutees = 1};
        QTest::newRow("note, KEEP: ajout dedans")
            << Fusion{.avant = {{{50, 50, 400, 300}, "VOIR NOTE", CoteType::NOTE}},
                      .apres = {"VOIR NOTE", "25 ±0.1"},
                      .ajoutees = 1};
        QTest::newRow("ajout aux valeurs reelles")
            << Fusion{.roi = QRectF(100.5, 100.25, 80.75, 30.5), .apres = {"25 ±0.1"}, .ajoutees = 1};
        QTest::newRow("meme lecture, SKIP: ignoree") << Fusion{.avant = {{ici, "25 ±0.1"}}, .apres = {"25 ±0.1"}};
        QTest::newRow("lecture plus complete, REPLACE")
            << Fusion{.avant = {{{100, 100, 40, 30}, "25", CoteType::LINEAR, 0.95}},
                      .roi = QRectF(100.9, 100.2, 80.7, 30.9),
                      .apres = {"25 ±0.1"},
                      .remplacee = {0},
                      .roi_remplacee = RoiPixels{100, 100, 80, 30}};
        QTest::newRow("confiance 1.0: le texte du plan remplace")
            << Fusion{.avant = {{ici, "25 ±0.1", CoteType::LINEAR, 0.95}},
                      .confiance = 1.0,
                      .apres = {"25 ±0.1"},
                      .remplacee = {0}};
        QTest::newRow("confiance 0.99: pas le texte du plan")
            << Fusion{.avant = {{ici, "25 ±0.1", CoteType::LINEAR, 0.95}}, .confiance = 0.99, .apres = {"25 ±0.1"}};
        QTest::newRow("morceaux, REPLACE puis MERGE")
            << Fusion{.avant = {{{300, 300, 10, 10}, "X"},
                                {{100, 100, 30, 30}, "4x", CoteType::UNKNOWN, 0.5, true},
                                {{135, 100, 45, 30}, "Ø6.6", CoteType::DIAMETER, 0.5, true}},
                      .texte = "4x Ø6.6",
                      .apres = {"X", "4x Ø6.6"},
                      .remplacee = {1},
                      .supprimees = {2}};
        QTest::newRow("MERGE d'une bulle d'avant le run")
            << Fusion{.avant = {{{100, 100, 30, 30}, "4x", CoteType::UNKNOWN, 0.5, true},
                                {{135, 100, 45, 30}, "Ø6.6", CoteType::DIAMETER, 0.5}},
                      .texte = "4x Ø6.6",
                      .apres = {"4x Ø6.6"},
                      .remplacee = {0},
                      .supprimees = {1}};
    }
    void merge() {
        QFETCH(Fusion, f);
        Page p;
        std::vector<int> ids;
        for (const Existante& e : f.avant) {
            ids.push_back(p.put(e.roi, e.libelle, e.type, e.confiance));
            if (e.du_run) Orch::new_ids(p.c).push_back(ids.back());
        }
        const std::vector<int> nouvelles_avant = Orch::new_ids(p.c);
        QSignalSpy added(&p.c, &controllers::InspectionController::bubble_added);
        QSignalSpy updated(&p.c, &controllers::InspectionController::bubble_updated);
        QSignalSpy removed(&p.c, &controllers::InspectionController::bubble_removed);

        Orch::detection(p.c, lecture(f.roi, f.texte, f.confiance));

        QCOMPARE(p.libelles(), f.apres);
        QCOMPARE(added.count(), f.ajoutees);
        QCOMPARE(updated.count(), int(f.remplacee.size()));
        QCOMPARE(removed.count(), int(f.supprimees.size()));
        // One undo step per bubble added or deleted, none for a replacement in place.
        QCOMPARE(p.c.undo_stack->count(), f.ajoutees + int(f.supprimees.size()));
        std::vector<int> nouvelles = nouvelles_avant;
        for (int i : f.supprimees) {
            QCOMPARE(removed.at(f.supprimees.indexOf(i)).at(0).toInt(), ids[size_t(i)]);
            nouvelles.erase(std::remove(nouvelles.begin(), nouvelles.end(), ids[size_t(i)]), nouvelles.end());
        }
        if (f.ajoutees) {
            const int id = added.at(0).at(0).toInt();
            nouvelles.push_back(id);
            const auto b = p.bulle(id);
            // The scene rectangle as received, the roi truncated.
            QCOMPARE(b->roi, *core::truncate_roi(f.roi));
            QCOMPARE(b->ocr_confiance, f.confiance);
            QCOMPARE(b->libelle, f.texte);
            QCOMPARE(p.canvas.calls.filter("add_bubble_item").value(0),
                     QStringLiteral("add_bubble_item(%1,%2,%3,%4,%5,non_lu,cote,none)")
                         .arg(id)
                         .arg(f.roi.x())
                         .arg(f.roi.y())
                         .arg(f.roi.width())
                         .arg(f.roi.height()));
        }
        for (int i : f.remplacee) {
            const auto b = p.bulle(ids[size_t(i)]);
            QCOMPARE(updated.at(0).at(0).toInt(), b->id);
            QCOMPARE(b->libelle, f.texte);
            QCOMPARE(b->ocr_confiance, f.confiance);
            if (f.roi_remplacee) QCOMPARE(b->roi, *f.roi_remplacee);
        }
        // The replaced bubble keeps its place in the list of new ids, or stays out of it.
        QCOMPARE(Orch::new_ids(p.c), nouvelles);
    }

    // The canvas calls of each path: a replacement with or without a footprint and fragments,
    // and an addition with its footprint from the reading, measured on the page, or none.
    void canvas_calls_data() {
        QTest::addColumn<bool>("remplacer");
        QTest::addColumn<bool>("emprise");
        QTest::addColumn<bool>("fragments");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QStringList>("appels");
        QTest::newRow("remplacement, emprise et fragments")
            << true << true << true << true
            << QStringList{"refine_bubble_placement(1,1,5,garder)", "definir_emprise(1)"};
        QTest::newRow("remplacement, fragments seuls")
            << true << false << true << true << QStringList{"refine_bubble_placement(1,1,5,remesurer)"};
        QTest::newRow("remplacement, ni l'un ni l'autre")
            << true << false << false << true << QStringList{"remesurer_emprise(1,100,100,80,30,5)"};
        QTest::newRow("remplacement, emprise seule")
            << true << true << false << true << QStringList{"definir_emprise(1)"};
        QTest::newRow("ajout, emprise de la lecture")
            << false << true << true << true
            << QStringList{"add_bubble_item(1,100,100,80,30,non_lu,cote,emprise)",
                           "refine_bubble_placement(1,1,5,garder)"};
        QTest::newRow("ajout, emprise mesuree sur la page")
            << false << false << true << true
            << QStringList{"add_bubble_item(1,100,100,80,30,non_lu,cote,emprise)",
                           "refine_bubble_placement(1,1,5,garder)"};
        QTest::newRow("ajout sans image ni emprise") << false << false << true << false
                                                     << QStringList{"add_bubble_item(1,100,100,80,30,non_lu,cote,none)",
                                                                    "refine_bubble_placement(1,1,5,remesurer)"};
        QTest::newRow("ajout sans fragments")
            << false << false << false << true << QStringList{"add_bubble_item(1,100,100,80,30,non_lu,cote,emprise)"};
    }
    void canvas_calls() {
        QFETCH(bool, remplacer);
        QFETCH(bool, emprise);
        QFETCH(bool, fragments);
        QFETCH(bool, image);
        QFETCH(QStringList, appels);
        Page p({QRect(110, 105, 60, 20)});  // ink under the reading
        if (!image) p.canvas.load_image_array(cv::Mat());
        if (remplacer) p.put({100, 100, 40, 30}, "25", CoteType::LINEAR, 0.5);
        p.canvas.clear_calls();
        auto d = lecture(QRectF(100, 100, 80, 30), "25 ±0.1");
        d.angle_deg = 5;
        if (emprise) d.emprise = core::Emprise{140, 115, 80, 30, 5};
        if (fragments) d.fragment_boxes = {QPolygonF(QRectF(100, 100, 80, 30))};
        Orch::detection(p.c, d);
        QCOMPARE(p.canvas.calls, appels);
        const auto b = p.bulle(1);
        // Measured by the controller or, when asked to re-measure, by the canvas on the ink.
        QCOMPARE(bool(b->emprise), image);
        if (emprise) QCOMPARE(*b->emprise, d.emprise->en_tuple());
    }

    // A boxed reading passes its flag to the reading of the bubble: a boxed length is a reference.
    void boxed_reading() {
        Page p;
        auto d = lecture(QRectF(100, 100, 80, 30), "25");
        d.encadree = true;
        Orch::detection(p.c, d);
        QCOMPARE(p.c.project->bubbles().at(0)->type_cote, CoteType::REFERENCE);
    }

    // A rectangle no bubble can take is refused before anything changes.
    void bad_rectangles_data() {
        QTest::addColumn<QRectF>("roi");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("NaN") << QRectF(nan, 100, 80, 30);
        QTest::newRow("largeur NaN") << QRectF(100, 100, nan, 30);
        QTest::newRow("infini") << QRectF(100, 100, inf, 30);
        QTest::newRow("hors des entiers") << QRectF(1e12, 100, 80, 30);
        QTest::newRow("largeur negative") << QRectF(100, 100, -80, 30);
        QTest::newRow("moins d'un pixel") << QRectF(100, 100, 0.5, 30);
        QTest::newRow("hors de la page") << QRectF(5000, 5000, 80, 30);
        QTest::newRow("au-dessus de la page") << QRectF(100, -60, 80, 30);
    }
    void bad_rectangles() {
        QFETCH(QRectF, roi);
        Page p;
        p.put({100, 100, 40, 30}, "25", CoteType::LINEAR, 0.1);
        const auto avant = *p.c.project->bubbles().at(0);
        QSignalSpy updated(&p.c, &controllers::InspectionController::bubble_updated);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Orch::detection(p.c, lecture(roi, "25 ±0.1")));
        QCOMPARE(p.c.project->bubbles().size(), size_t(1));
        QVERIFY(*p.c.project->bubbles().at(0) == avant);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(p.c.undo_stack->count(), 0);
        QVERIFY(p.canvas.calls.isEmpty());
    }

    // An empty text still becomes a bubble to read, unread ("?").
    void empty_text() {
        Page p;
        Orch::detection(p.c, lecture(QRectF(100, 100, 80, 30), QString(), 0.0));
        QCOMPARE(p.libelles(), QStringList{"?"});
        QCOMPARE(Orch::new_ids(p.c).size(), size_t(1));
    }

    void plausibility_correction() {
        Page p;
        const int a = p.put({100, 100, 80, 30}, "25 ±O.1", CoteType::UNKNOWN, 0.7);
        QSignalSpy updated(&p.c, &controllers::InspectionController::bubble_updated);
        Orch::correction(p.c, {QRectF(300, 300, 80, 30), "Ø12"});  // covers nothing
        QCOMPARE(updated.count(), 0);
        QCOMPARE(p.bulle(a)->libelle, QString("25 ±O.1"));
        Orch::correction(p.c, {QRectF(100, 100, 80, 30), "25 ±0.1"});
        QCOMPARE(updated.count(), 1);
        QCOMPARE(p.bulle(a)->libelle, QString("25 ±0.1"));
        QCOMPARE(p.bulle(a)->type_cote, CoteType::LINEAR);
        QCOMPARE(p.bulle(a)->ocr_confiance, 0.7);
        QVERIFY(p.canvas.calls.isEmpty());
        QCOMPARE(p.c.undo_stack->count(), 0);
        QVERIFY(Orch::new_ids(p.c).empty());
    }

    // ---- end of a run ---------------------------------------------------------------------------

    // The run's bubbles that no final reading covers beyond the duplicate ratio go, each in an
    // undo step of its own, before the count; ids the user took off the page stay counted.
    void unconfirmed_removed_data() {
        QTest::addColumn<QList<QRectF>>("finales");
        QTest::addColumn<QList<int>>("restent");  // indexes among the run's bubbles A, B, C
        // A (100,100,80,30), B (300,100,80,30), C (100,300,40,40), and the user's own bubble.
        QTest::newRow("liste vide: rien ne part") << QList<QRectF>{} << QList<int>{0, 1, 2};
        QTest::newRow("lectures non finies: rien ne part")
            << QList<QRectF>{QRectF(qQNaN(), 0, 1, 1)} << QList<int>{0, 1, 2};
        QTest::newRow("chacune confirmee")
            << QList<QRectF>{{100, 100, 80, 30}, {300, 100, 80, 30}, {100, 300, 40, 40}} << QList<int>{0, 1, 2};
        QTest::newRow("une lecture en confirme deux") << QList<QRectF>{{90, 90, 300, 50}} << QList<int>{0, 1};
        QTest::newRow("aucune confirmee") << QList<QRectF>{{700, 700, 10, 10}} << QList<int>{};
        // 40 x 20 of C's 40 x 40: exactly half the smaller area is no confirmation.
        QTest::newRow("au seuil: supprimee") << QList<QRectF>{{100, 320, 40, 40}} << QList<int>{};
        // Truncated first, (100, 319, 40, 40): 40 x 21 of C is covered (as reals, 39.1 x 20.1 only).
        QTest::newRow("valeurs tronquees") << QList<QRectF>{{100.9, 319.9, 40.9, 40.9}} << QList<int>{2};
    }
    void unconfirmed_removed() {
        QFETCH(QList<QRectF>, finales);
        QFETCH(QList<int>, restent);
        Page p;
        const int d = p.put({600, 600, 50, 50}, "user");
        const std::vector<int> run{p.put({100, 100, 80, 30}, "A"), p.put({300, 100, 80, 30}, "B"),
                                   p.put({100, 300, 40, 40}, "C")};
        const int partie = 99;  // a bubble of the run that the user took off the page
        Orch::new_ids(p.c) = {run[0], run[1], partie, run[2]};
        QList<int> ordre;
        connect(&p.c, &controllers::InspectionController::bubble_removed, this, [&](int id) { ordre << id; });
        connect(&p.c, &controllers::InspectionController::auto_balloon_finished, this, [&](int n) { ordre << -n; });
        core::DetectionList liste;
        for (const QRectF& r : finales) liste.push_back(core::DetectionItem{.roi = r});

        Orch::fin_de_run(p.c, liste);

        std::vector<int> attendus{run[0], run[1], partie, run[2]};
        QList<int> supprimees;
        for (int i = 0; i < 3; ++i)
            if (!restent.contains(i)) {
                supprimees << run[size_t(i)];
                attendus.erase(std::find(attendus.begin(), attendus.end(), run[size_t(i)]));
            }
        QCOMPARE(ordre, supprimees + QList<int>{-int(attendus.size())});
        QCOMPARE(p.c.undo_stack->count(), int(supprimees.size()));
        // Each kept bubble of the run is still listed, in creation order, and so is the one taken off.
        QCOMPARE(Orch::new_ids(p.c), attendus);
        QVERIFY(p.bulle(d));
        QCOMPARE(p.canvas.calls.filter("replacer_bulles").size(), 1);
    }

    // The run's bubbles go after the page's others (the user's drawn during the run among them),
    // in view-cluster order; the canvas gets the whole page in that order.
    void new_bubbles_ordered() {
        Page p;
        const int a = p.put({900, 800, 20, 20}, "A");
        const int b = p.put({50, 50, 20, 20}, "B");
        const int pp = p.put({500, 400, 20, 20}, "P");
        const int u = p.put({700, 50, 20, 20}, "U");
        const int q = p.put({500, 800, 20, 20}, "Q");
        const int s = p.put({100, 50, 20, 20}, "S");
        Orch::new_ids(p.c) = {pp, q, s, 77};
        Orch::distance(p.c) = 10.0;  // each bubble a view of its own: reading order
        QSignalSpy reordered(&p.c, &controllers::InspectionController::bubbles_reordered);
        QSignalSpy finished(&p.c, &controllers::InspectionController::auto_balloon_finished);
        Orch::fin_de_run(p.c, {});
        QCOMPARE(p.ids(), (std::vector<int>{a, b, u, s, pp, q}));
        const QString page = QStringLiteral("%1,%2,%3,%4,%5,%6").arg(a).arg(b).arg(u).arg(s).arg(pp).arg(q);
        QCOMPARE(p.canvas.calls, (QStringList{QStringLiteral("replacer_bulles(%1,%2,%3,77)").arg(pp).arg(q).arg(s),
                                              "reorder_bubbles(" + page + ")"}));
        QCOMPARE(reordered.count(), 0);
        QCOMPARE(finished.at(0).at(0).toInt(), 4);
        QCOMPARE(p.c.undo_stack->count(), 0);
    }

    void one_or_no_new_bubble_data() {
        QTest::addColumn<QList<int>>("nouvelles");
        QTest::newRow("aucune") << QList<int>{};
        QTest::newRow("une") << QList<int>{1};
        QTest::newRow("deux, dont une partie") << QList<int>{1, 42};
    }
    void one_or_no_new_bubble() {
        QFETCH(QList<int>, nouvelles);
        Page p;
        p.put({900, 800, 20, 20}, "A");
        p.put({50, 50, 20, 20}, "B");
        Orch::new_ids(p.c) = std::vector<int>(nouvelles.begin(), nouvelles.end());
        QSignalSpy finished(&p.c, &controllers::InspectionController::auto_balloon_finished);
        Orch::fin_de_run(p.c, {});
        QStringList ids;
        for (int id : nouvelles) ids << QString::number(id);
        // Bubble 1 alone is already last but one: ordering it alone moves it after B.
        const QStringList attendu{"replacer_bulles(" + ids.join(',') + ")"};
        if (nouvelles.size() < 2) {
            QCOMPARE(p.canvas.calls, attendu);
            QCOMPARE(p.ids(), (std::vector<int>{1, 2}));
        } else {
            QCOMPARE(p.canvas.calls, attendu + QStringList{"reorder_bubbles(2,1)"});
            QCOMPARE(p.ids(), (std::vector<int>{2, 1}));
        }
        QCOMPARE(finished.at(0).at(0).toInt(), int(nouvelles.size()));
    }
};

QTEST_MAIN(TestOrchestrationMerge)
#include "test_orchestration_merge.moc"
