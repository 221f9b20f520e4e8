// The engine's runs with scripted readers: the mode choice, what each mode emits and in which
// order, the reading page, arbitration, and one `finished` whatever fails.
#include "controllers/auto_balloon_worker.h"
#include "core/reading/ocr_cotes.h"

#include <QtTest>

#include <climits>
#include <functional>
#include <stdexcept>

namespace oe = core::ocr_engine;
namespace oc = core::ocr_cotes;
using controllers::AutoBalloonWorker;
using controllers::AutoBalloonWorkerSignals;
using core::DetectionItem;
using core::DetectionList;

namespace {

// Logging category whose lines capter() diverts into the journal. A test can then assert that a
// run logged nothing, or exactly one fallback line.
const char* const CATEGORIE = "controllers.auto_balloon_worker";

// Readers that do what each test says, and remember what they were asked.
class Script : public controllers::AutoBalloonBackend {
public:
    // With this default a PDF counts as raster, so a test that wants the vector mode has to say
    // so.
    std::function<bool()> vectoriel = [] { return false; };
    std::function<DetectionList()> vecteurs = [] { return DetectionList{}; };
    // The generic lambda swallows whatever arguments it is given and reads nothing. An empty list
    // counts as a successful reading: no fallback to the historic engine follows from it.
    std::function<DetectionList(const cv::Mat& crop, const cv::Mat& page, const std::array<int, 4>& zone,
                                const oe::SurDetection&, const oe::SurProvisoire&)>
        lire = [](auto&&...) { return DetectionList{}; };
    std::function<DetectionList(const cv::Mat&, const oe::SurDetection&, const oe::SurProvisoire&)> historique =
        [](auto&&...) { return DetectionList{}; };
    // 200 is the value at which the worker asks for no finer render, see the first row of
    // page_de_lecture_data(). Tests that want a finer page raise it.
    std::function<double()> dpi = [] { return 200.0; };
    // Throws unless a test scripts it. A run that asks for a render unexpectedly therefore leaves
    // a line in the journal, which many tests require to be empty.
    std::function<cv::Mat(double)> rendu = [](double) -> cv::Mat { throw std::runtime_error("pas de rendu"); };
    // The second member is a zone given as left, top, right, bottom, the last two exclusive; by
    // default it spans the whole page. The page is passed on as the same pixels, which lets tests
    // compare data pointers.
    std::function<core::zone_auto::Preparation(const cv::Mat&)> preparation = [](const cv::Mat& page) {
        return core::zone_auto::Preparation{page, {0, 0, page.cols, page.rows}};
    };
    // Verdicts are keyed by position in the list of readings. An empty map leaves every text as it
    // was read.
    std::function<std::map<int, core::plausibility::Verdict>(const std::vector<core::plausibility::Lecture>&)> arbitre =
        [](auto&&) { return std::map<int, core::plausibility::Verdict>{}; };
    std::function<std::optional<core::Emprise>()> lue = [] { return std::nullopt; };
    // Gives no footprint by default, so detections without one of their own go out without one.
    std::function<std::optional<core::Emprise>(const models::RoiPixels&)> mesure = [](auto&&) {
        return std::optional<core::Emprise>();
    };

    // Each override adds its name before it runs the scripted function, so a call that throws is
    // recorded as well.
    QStringList appels;
    // These are plain cv::Mat copies, which share pixels with their source. Comparing their data
    // pointers with the work image tells whether the worker passed the page itself or a copy.
    cv::Mat page_preparee, page_arbitree, page_seuil;
    cv::Mat crop_lu;
    bool page_entiere = false;
    // Stays empty until the historic engine is called, which zones_lecteurs() uses to decide
    // whether there are options to check.
    std::optional<oe::OptionsDetection> options_historique;
    // Each crop read and the zone given with it, in order, as the reader saw them.
    QVector<cv::Mat> crops;
    // Zones are in pixels of the page that was read, which may be the finer render and not the
    // work image.
    QVector<std::array<int, 4>> zones_lues;
    QVector<std::optional<double>> seuils_lus;  // the page threshold handed with each crop

    bool is_vector_native_page(const QString&, int) override {
        appels << "vectoriel";
        return vectoriel();
    }
    DetectionList extract_dimension_zones(const QString&, int, const cv::Mat&) override {
        appels << "extraction";
        return vecteurs();
    }
    // Records everything before handing over to the script, because the script may throw.
    // `entiere` and `seuil` are not passed to `lire`; tests read them back from page_entiere and
    // seuils_lus.
    DetectionList lire_cotes(const cv::Mat& crop, const cv::Mat& page, const std::array<int, 4>& zone,
                             const oe::SurDetection& d, const oe::SurProvisoire& p, bool entiere,
                             std::optional<double> seuil) override {
        appels << "lire_cotes";
        seuils_lus << seuil;
        // Kept as a view, unlike the clone below: its datastart shows whether the crop was cut
        // from the work image without a copy.
        crop_lu = crop;
        // Cloned so that the recorded pixels stay as the reader saw them, whatever becomes of the
        // crop's buffer afterwards.
        crops << crop.clone();
        zones_lues << zone;
        page_entiere = entiere;
        return lire(crop, page, zone, d, p);
    }
    DetectionList detect_dimensions(const cv::Mat& image, const oe::SurDetection& d, const oe::SurProvisoire& p,
                                    const oe::OptionsDetection& o) override {
        appels << "detect_dimensions";
        options_historique = o;
        return historique(image, d, p);
    }
    double page_binarization_threshold(const cv::Mat& page) override {
        appels << "seuil";
        page_seuil = page;
        // An arbitrary recognisable value. zones_plages() and zones_lecteurs() look for 123.0
        // further down the line to prove that the page's threshold reached the readers.
        return 123.0;
    }
    double dpi_lecture(const QString&, int) override {
        appels << "dpi_lecture";
        return dpi();
    }
    cv::Mat rendu_lecture(const QString&, int, double d) override {
        appels << "rendu_lecture";
        return rendu(d);
    }
    core::zone_auto::Preparation preparer(const cv::Mat& page, bool) override {
        appels << "preparer";
        page_preparee = page;
        return preparation(page);
    }
    std::map<int, core::plausibility::Verdict> arbitrate_detections(
        const cv::Mat& gray, const std::vector<core::plausibility::Lecture>& l) override {
        appels << "arbitrate";
        page_arbitree = gray;
        return arbitre(l);
    }
    std::optional<core::Emprise> emprise_lue(const cv::Mat&, const QPolygonF&, const QString&, bool) override {
        appels << "emprise_lue";
        return lue();
    }
    std::optional<core::Emprise> calculer_emprise(const cv::Mat&, const models::RoiPixels& roi, std::optional<double>,
                                                  const QVector<QPolygonF>*) override {
        appels << "calculer_emprise";
        return mesure(roi);
    }
};

// Everything a worker emitted, in order.
struct Enregistrement {
    // One shared list across the four signals; the separate vectors below hold the payloads but
    // cannot tell how signals of different kinds were interleaved.
    QStringList ordre;  // "detection", "provisoire", "correction", "fin"
    QVector<core::FoundDetection> detections;
    QVector<QRectF> provisoires;
    QVector<core::PlausibilityCorrection> corrections;
    // A vector and not a single list, so that a second `finished` would show up as a size other
    // than 1.
    QVector<DetectionList> fins;

    // Connected without a receiver object, so the lambdas run at once in the emitting thread, and
    // the order is complete when run() returns. They capture `this`: the recorder must stay where
    // it is while the worker emits.
    void suivre(AutoBalloonWorkerSignals* s) {
        QObject::connect(s, &AutoBalloonWorkerSignals::detection_found, [this](const core::FoundDetection& d) {
            ordre << "detection";
            detections << d;
        });
        QObject::connect(s, &AutoBalloonWorkerSignals::provisional_found, [this](const QRectF& r) {
            ordre << "provisoire";
            provisoires << r;
        });
        QObject::connect(s, &AutoBalloonWorkerSignals::plausibility_corrected,
                         [this](const core::PlausibilityCorrection& c) {
                             ordre << "correction";
                             corrections << c;
                         });
        QObject::connect(s, &AutoBalloonWorkerSignals::finished, [this](const DetectionList& l) {
            ordre << "fin";
            fins << l;
        });
    }
};

// The engine's log lines, by their first words.
QStringList journal;
// The handler that was in place before initTestCase(); messages of other categories still go to
// it, so Qt Test keeps its own output.
QtMessageHandler handler_precedent = nullptr;
// A message may come without a category, hence the null test. The QByteArray makes the comparison
// one of contents and not of pointers.
void capter(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (ctx.category && QByteArray(ctx.category) == CATEGORIE) {
        journal << msg;
        return;
    }
    if (handler_precedent) handler_precedent(type, ctx, msg);
}
// Matches on the prefix, so whatever the engine appends to a line, such as an error's text, does
// not matter. Each true from startsWith() adds 1.
int lignes(const QString& debut) {
    int n = 0;
    for (const QString& l : journal) n += l.startsWith(debut);
    return n;
}

// Sets the rectangle, the text and a confidence, nothing more. Tests that need a footprint,
// fragment boxes or flags add them, since those decide which footprint path the worker takes.
DetectionItem item(const QRectF& roi, const QString& texte) {
    DetectionItem d;
    d.roi = roi;
    d.texte = texte;
    d.confiance = 0.9;
    return d;
}

// Takes width then height, whereas cv::Mat takes rows then columns: page_blanche(400, 300) has 300
// rows and 400 columns.
cv::Mat page_blanche(int w = 400, int h = 300) {
    return cv::Mat(h, w, CV_8UC3, cv::Scalar::all(255));
}

}  // namespace

// Almost every test follows one path: script the backend, build a worker, attach an
// Enregistrement, call run() directly on this thread, then check the calls made, the signals sent
// and the journal. Only sur_le_pool() goes through another thread and an event loop.
class TestAutoBalloonWorker : public QObject {
    Q_OBJECT

    std::shared_ptr<Script> script;
    // Keeps the script in place of the shared backend for one test: filled by init(), released by
    // cleanup(). Optional because its lifetime is that of a test, not of the class.
    std::optional<core::Replaceable<controllers::AutoBalloonBackend>::Scoped> remplacement;

    // No zones means the whole page, and no path means a plain image, for which neither the vector
    // test nor the reading resolution is asked. The page index is 0.
    std::unique_ptr<AutoBalloonWorker> worker(cv::Mat image = page_blanche(), std::vector<models::RoiPixels> zones = {},
                                              std::optional<QString> pdf = std::nullopt) {
        return std::make_unique<AutoBalloonWorker>(image, zones, pdf, 0);
    }

private Q_SLOTS:
    // Runs once, before all tests: the signal payloads must be known to the metatype system before
    // sur_le_pool() has them delivered across threads.
    void initTestCase() {
        core::register_metatypes();
        handler_precedent = qInstallMessageHandler(capter);
    }
    // Runs before each test and before each data row. Every row thus starts with an empty journal,
    // a fresh script with its defaults, and both engine switches on.
    void init() {
        journal.clear();
        script = std::make_shared<Script>();
        remplacement.emplace(controllers::auto_balloon_backend, script);
        oc::ACTIF = true;
        oc::CHAINE_RAPIDE_ACTIVE = true;
    }
    // Runs even when a QCOMPARE has made the test return early. The two switches are globals, so a
    // test that turned one off would otherwise change the mode of those after it.
    void cleanup() {
        remplacement.reset();
        oc::ACTIF = true;
        oc::CHAINE_RAPIDE_ACTIVE = true;
    }

    // ---- mode choice ----------------------------------------------------------------------

    void choix_du_mode_data() {
        QTest::addColumn<bool>("pdf");
        // An int and not a bool because a test that raises is a third case, which must end up like
        // a "no".
        QTest::addColumn<int>("vectoriel");  // 0 no, 1 yes, 2 the test raises
        QTest::addColumn<bool>("zones");
        QTest::addColumn<bool>("chaine_rapide");
        // Only the first calls are listed: they are enough to identify the mode, and what follows,
        // such as arbitration, is left to other tests.
        QTest::addColumn<QStringList>("premiers_appels");
        QTest::newRow("image, page entiere, un clic") << false << 0 << false << true << QStringList{"preparer"};
        // Same input as the row above with both switches off: the page goes to the historic engine
        // without being prepared.
        QTest::newRow("image, page entiere, historique")
            << false << 0 << false << false << QStringList{"detect_dimensions"};
        QTest::newRow("pdf raster") << true << 0 << false << false << QStringList{"vectoriel", "detect_dimensions"};
        // An exception from the vector test is taken as "not vector": the calls are the same as in
        // the raster row, and the common checks below require that nothing is logged.
        QTest::newRow("test vectoriel en erreur")
            << true << 2 << false << false << QStringList{"vectoriel", "detect_dimensions"};
        // The extracted text carries no footprint, so one is measured after the narrowing, hence
        // calculer_emprise at the end.
        QTest::newRow("pdf vectoriel") << true << 1 << false << true
                                       << QStringList{"vectoriel", "extraction", "preparer", "calculer_emprise"};
        // The drawing is prepared even when the user gave zones, since the choice of the mode
        // itself depends on it.
        QTest::newRow("pdf vectoriel avec zones")
            << true << 1 << true << true << QStringList{"vectoriel", "extraction", "preparer", "calculer_emprise"};
        // The threshold is taken from the whole page before the first crop is read, so that every
        // crop can be given the same one.
        QTest::newRow("zones") << false << 0 << true << true << QStringList{"seuil", "lire_cotes"};
        // The reading resolution is asked before the threshold, because the threshold must come
        // from the page that will be read. At the default 200 no render follows.
        QTest::newRow("pdf raster avec zones")
            << true << 0 << true << false << QStringList{"vectoriel", "dpi_lecture", "seuil", "detect_dimensions"};
    }
    void choix_du_mode() {
        QFETCH(bool, pdf);
        QFETCH(int, vectoriel);
        QFETCH(bool, zones);
        QFETCH(bool, chaine_rapide);
        QFETCH(QStringList, premiers_appels);
        // One column drives both switches. With both off, neither the page nor the zones use the
        // voting reader, which is why the last row expects detect_dimensions.
        oc::CHAINE_RAPIDE_ACTIVE = chaine_rapide;
        oc::ACTIF = chaine_rapide;
        script->vectoriel = [vectoriel] {
            if (vectoriel == 2) throw std::runtime_error("plan illisible");
            return vectoriel == 1;
        };
        // Centred at (20, 15), inside the zone (0, 0)-(50, 50) used by the rows with zones, so
        // that the vector mode keeps it and has a footprint to measure.
        const DetectionItem lu = item(QRectF(10, 10, 20, 10), "25");
        script->vecteurs = [&] { return DetectionList{lu}; };
        script->historique = [&](const cv::Mat&, const oe::SurDetection&, const oe::SurProvisoire&) {
            return DetectionList{lu};
        };
        cv::Mat image = page_blanche();
        image(cv::Rect(10, 10, 20, 10)).setTo(cv::Scalar::all(0));  // ink under the vector text
        auto w =
            worker(image, zones ? std::vector<models::RoiPixels>{{0, 0, 50, 50}} : std::vector<models::RoiPixels>{},
                   pdf ? std::optional<QString>("/nulle/part.pdf") : std::nullopt);
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        // mid() stops at the end of the calls when there are fewer, so a run that stopped too
        // early fails here and does not read out of range.
        QCOMPARE(script->appels.mid(0, premiers_appels.size()), premiers_appels);
        QCOMPARE(e.fins.size(), 1);
        QCOMPARE(e.ordre.last(), QStringLiteral("fin"));
        QVERIFY2(journal.isEmpty(), qPrintable(journal.join('\n')));
        // The progress tracker is shared between runs; one left active would go on showing a
        // reading in progress after the end.
        QVERIFY(!oc::avancement().actif());
    }

    // ---- full page: the historic engine ---------------------------------------------------

    void historique_emissions() {
        // Three readings for three ways to a footprint: `a` carries its own, `b` has fragment
        // boxes to read it from, `c` claims a read geometry but has no boxes.
        oc::CHAINE_RAPIDE_ACTIVE = false;
        DetectionItem a = item(QRectF(10, 10, 30, 12), "60");
        a.emprise = core::Emprise{25, 16, 30, 12, 0};
        a.geometrie_lue = true;
        a.fragment_boxes = {QPolygonF(QRectF(10, 10, 30, 12))};
        DetectionItem b = item(QRectF(100, 50, 30, 12), "R5");
        b.geometrie_lue = true;
        b.encadree = true;
        b.fragment_boxes = {QPolygonF(QRectF(100, 50, 30, 12))};
        DetectionItem c = item(QRectF(200, 80, 20, 10), "45°");
        c.geometrie_lue = true;  // no boxes: measured, without fragments
        // The geometry yields nothing, without failing, so `b` has to go on to the measurement.
        script->lue = [] { return std::optional<core::Emprise>(); };
        // Builds the footprint from the rectangle it was given, so the expected values show which
        // reading was measured: (100, 50) for `b`, (200, 80) for `c`.
        script->mesure = [](const models::RoiPixels& r) {
            return std::optional<core::Emprise>(core::Emprise{double(r.x), double(r.y), 1, 1, 0});
        };
        script->historique = [&](const cv::Mat& image, const oe::SurDetection& d, const oe::SurProvisoire& p) {
            (void)image;
            // Each reading is announced by its rectangle and then reported, as an engine would do
            // while it advances through the page.
            for (const DetectionItem& x : {a, b, c}) {
                p(x.roi);
                d(x);
            }
            return DetectionList{a, b, c};
        };
        auto w = worker();
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QCOMPARE(e.ordre,
                 (QStringList{"provisoire", "detection", "provisoire", "detection", "provisoire", "detection", "fin"}));
        QCOMPARE(e.provisoires, (QVector<QRectF>{a.roi, b.roi, c.roi}));
        // The footprint a reading carries goes out as it is, without any measurement.
        QCOMPARE(e.detections[0].emprise, a.emprise);
        // Read from the geometry first, then measured when that gives none.
        QCOMPARE(e.detections[1].emprise, (core::Emprise{100, 50, 1, 1, 0}));
        QVERIFY(e.detections[1].encadree);
        QCOMPARE(e.detections[2].emprise, (core::Emprise{200, 80, 1, 1, 0}));
        QVERIFY(!e.detections[2].encadree);
        // Asked for `b` alone: `a` needs nothing and `c` has no boxes to read.
        QCOMPARE(script->appels.count("emprise_lue"), 1);
        // Once for `b`, whose geometry gave none, and once for `c`, which goes straight to the
        // measurement.
        QCOMPARE(script->appels.count("calculer_emprise"), 2);
        // The final list is the one the engine returned, not one rebuilt from the live reports.
        QCOMPARE(e.fins[0], (DetectionList{a, b, c}));
    }

    // There is no other engine behind the historic one, so its failure ends the run with an empty
    // list. The detection already sent is not withdrawn, and `finished` still comes.
    void historique_en_erreur_apres_des_detections() {
        oc::CHAINE_RAPIDE_ACTIVE = false;
        script->historique = [](const cv::Mat&, const oe::SurDetection& d, const oe::SurProvisoire&) -> DetectionList {
            d(item(QRectF(1, 1, 5, 5), "12"));
            throw std::runtime_error("tesseract en panne");
        };
        auto w = worker();
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QCOMPARE(e.ordre, (QStringList{"detection", "fin"}));
        QCOMPARE(e.fins[0], DetectionList{});
        QVERIFY(journal.isEmpty());
        // With an empty list there is nothing to arbitrate.
        QVERIFY(!script->appels.contains("arbitrate"));
    }

    // A footprint that cannot be worked out costs the reading its footprint, never the reading.
    void emprises_en_erreur() {
        // Reports the same reading three times. The geometry fails each time; the measurement
        // succeeds once, then fails twice. The first report thus gets a footprint and the other
        // two go out without.
        oc::CHAINE_RAPIDE_ACTIVE = false;
        DetectionItem a = item(QRectF(10, 10, 30, 12), "60");
        a.geometrie_lue = true;
        a.fragment_boxes = {QPolygonF(QRectF(10, 10, 30, 12))};
        script->lue = []() -> std::optional<core::Emprise> { throw std::runtime_error("boite sans ordre"); };
        int mesures = 0;
        script->mesure = [&](const models::RoiPixels& r) -> std::optional<core::Emprise> {
            // Counts its own calls: 1 passes, 2 and 3 throw. A different exception type from the
            // one above shows that the worker does not depend on runtime_error.
            if (++mesures > 1) throw std::invalid_argument("angle non fini");
            return core::Emprise{double(r.x), 0, 1, 1, 0};
        };
        script->historique = [&](const cv::Mat&, const oe::SurDetection& d, const oe::SurProvisoire&) {
            for (int i = 0; i < 3; ++i) d(a);
            return DetectionList{a};
        };
        auto w = worker();
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QCOMPARE(e.detections.size(), 3);
        QCOMPARE(e.detections[0].emprise, (core::Emprise{10, 0, 1, 1, 0}));
        QVERIFY(!e.detections[1].emprise);
        QVERIFY(!e.detections[2].emprise);
        // Three failures, one line: the worker reports this fallback once per run, so that a page
        // full of readings does not fill the log.
        QCOMPARE(lignes("emprise lue indisponible, repli sur la mesure"), 1);
        // Two failures, one line again, counted apart from the geometry's.
        QCOMPARE(lignes("mesure d'emprise indisponible, detection sans emprise"), 1);
        QCOMPARE(e.fins.size(), 1);
        // The engine returned one item although it reported three: the final list does not depend
        // on the number of live reports.
        QCOMPARE(e.fins[0].size(), 1);
    }

    // ---- one-click reading ----------------------------------------------------------------

    void un_clic_sur_la_page_de_travail() {
        const cv::Mat image = page_blanche(400, 300);
        // The zone runs from (40, 30) to (360, 270), so the crop measures 360 - 40 = 320 by 270 -
        // 30 = 240, and its readings have to be shifted by (40, 30).
        script->preparation = [](const cv::Mat& page) {
            return core::zone_auto::Preparation{page, {40, 30, 360, 270}};
        };
        // The half pixel in 5.5 shows that without a change of scale the rectangle is shifted and
        // not rounded: 5.5 + 40 = 45.5.
        DetectionItem lu = item(QRectF(5.5, 6, 20, 10), "1O");
        lu.fragment_boxes = {QPolygonF(QRectF(5.5, 6, 20, 10))};
        DetectionItem autre = item(QRectF(100, 100, 20, 10), "30");
        std::array<int, 4> zone_lue{};
        cv::Mat page_lue;
        // Reports in crop pixels, as a real reader does, and returns the same readings: the live
        // signals and the final list must both be brought back to the page.
        script->lire = [&](const cv::Mat& crop, const cv::Mat& page, const std::array<int, 4>& zone,
                           const oe::SurDetection& d, const oe::SurProvisoire& p) {
            zone_lue = zone;
            page_lue = page;
            (void)crop;
            p(QRectF(5, 6, 20, 10));
            d(lu);
            d(autre);
            return DetectionList{lu, autre};
        };
        // Retains a correction for the first reading and refuses one for the second. The condition
        // on the texts makes the test fail if the readings arrive in another number or order.
        script->arbitre = [](const std::vector<core::plausibility::Lecture>& l) {
            std::map<int, core::plausibility::Verdict> v;
            if (l.size() == 2 && l[0].texte == QLatin1String("1O")) v[0] = {true, QStringLiteral("10")};
            v[1] = {false, QStringLiteral("ignore")};
            return v;
        };
        auto w = worker(image);
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();

        QCOMPARE(zone_lue, (std::array<int, 4>{40, 30, 360, 270}));
        QCOMPARE(script->crop_lu.cols, 320);
        QCOMPARE(script->crop_lu.rows, 240);
        QCOMPARE(page_lue.data, image.data);  // the prepared page, here the work image itself
        QVERIFY(script->page_entiere);
        // No copy of the page for the read: the crop is a view of the work image itself.
        QCOMPARE(script->page_preparee.data, image.data);
        // datastart is the start of the whole buffer, the same for a view and its parent; data
        // would differ by the offset of the corner.
        QCOMPARE(script->crop_lu.datastart, image.datastart);
        QVERIFY(!script->appels.contains("detect_dimensions"));
        QVERIFY(!script->appels.contains("dpi_lecture"));  // not a PDF

        // One correction for two verdicts: the refused one sends nothing. It comes after all the
        // detections and before the end.
        QCOMPARE(e.ordre, (QStringList{"provisoire", "detection", "detection", "correction", "fin"}));
        // (5 + 40, 6 + 30): provisional rectangles are shifted like the readings.
        QCOMPARE(e.provisoires[0], QRectF(45, 36, 20, 10));
        QCOMPARE(e.detections[0].roi, QRectF(45.5, 36, 20, 10));
        // The fragment boxes must move with the rectangle, or a footprint read from them would
        // fall elsewhere on the page.
        QCOMPARE(e.detections[0].fragment_boxes[0], QPolygonF(QRectF(45.5, 36, 20, 10)));
        QCOMPARE(e.detections[0].texte, QStringLiteral("1O"));  // live reports come before arbitration
        // The correction points to its reading by the rectangle already sent with the detection,
        // so the two must be equal, half pixel included.
        QCOMPARE(e.corrections[0], (core::PlausibilityCorrection{QRectF(45.5, 36, 20, 10), QStringLiteral("10")}));
        QCOMPARE(e.fins[0].size(), 2);
        QCOMPARE(e.fins[0][0].texte, QStringLiteral("10"));
        QCOMPARE(e.fins[0][0].roi, QRectF(45.5, 36, 20, 10));
        QCOMPARE(e.fins[0][1].roi, QRectF(140, 130, 20, 10));
        // The refused verdict proposed "ignore"; the text read stays.
        QCOMPARE(e.fins[0][1].texte, QStringLiteral("30"));
        // Arbitration sees the work image in grey.
        QCOMPARE(script->page_arbitree.channels(), 1);
        // 400 columns and not 320: arbitration gets the whole page, in the same pixels as the
        // rectangles already brought back.
        QCOMPARE(script->page_arbitree.cols, 400);
        QVERIFY(!oc::avancement().actif());
    }

    // A PDF page read on a finer render: everything comes back to work-image pixels.
    void un_clic_sur_un_rendu_fin() {
        // The render is 666 x 500 for a work image of 400 x 300. The scale is taken from the
        // widths, 666 / 400 = 1.665; the heights give 1.667, close enough for the render to be
        // accepted.
        const cv::Mat image = page_blanche(400, 300);
        script->dpi = [] { return 333.0; };
        script->rendu = [](double dpi) {
            // A resolution other than the one dpi_lecture gave would send the worker back to the
            // work image, and the checks on the width and the journal would fail.
            if (dpi != 333.0) throw std::logic_error("mauvaise resolution");
            return cv::Mat(500, 666, CV_8UC1, cv::Scalar(255));  // grey, 1.665 finer
        };
        script->preparation = [](const cv::Mat& page) {
            // Here the prepared page is another buffer of the same size, which the worker has to
            // accept just as it does the page itself.
            return core::zone_auto::Preparation{page.clone(), {66, 50, 600, 450}};
        };
        script->lire = [](const cv::Mat&, const cv::Mat&, const std::array<int, 4>&, const oe::SurDetection& d,
                          const oe::SurProvisoire& p) {
            const DetectionItem lu = item(QRectF(34, 25, 50, 20), "25");
            p(lu.roi);
            d(lu);
            return DetectionList{lu};
        };
        auto w = worker(image, {}, QStringLiteral("/nulle/part.pdf"));
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        const double f = 666.0 / 400.0;
        QCOMPARE(script->page_preparee.cols, 666);
        QCOMPARE(script->page_preparee.channels(), 3);  // a grey render is read in colour
        // From the crop's corner (66, 50), the reading at (34, 25) lies at (100, 75) on the
        // render.
        const QRectF attendu = core::geometrie_detection::_ramener_roi(QRectF(34, 25, 50, 20), 66, 50, f);
        // Pins the helper's result by hand: 100 / 1.665 = 60.06 gives 60, 75 / 1.665 = 45.05 gives
        // 45, 50 / 1.665 gives 30 and 20 / 1.665 gives 12. Without this line the test would only
        // compare the helper with itself.
        QCOMPARE(attendu, QRectF(std::nearbyint(100 / f), std::nearbyint(75 / f), 30, 12));
        QCOMPARE(e.provisoires, QVector<QRectF>{attendu});
        QCOMPARE(e.detections[0].roi, attendu);
        QCOMPARE(e.fins[0][0].roi, attendu);
        QVERIFY(journal.isEmpty());
    }

    // The work image is 400 x 300 in each row. A finer render is used if it is wider and keeps the
    // page's proportions; otherwise the work image is read.
    void page_de_lecture_data() {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QSize>("rendu");  // empty: rendu_lecture raises
        QTest::addColumn<bool>("rendu_demande");
        QTest::addColumn<int>("largeur_lue");
        QTest::addColumn<bool>("journalise");
        // At the working resolution no render is asked for, even though one twice as large is on
        // offer.
        QTest::newRow("resolution de travail") << 200.0 << QSize(800, 600) << false << 400 << false;
        QTest::newRow("rendu fin") << 400.0 << QSize(800, 600) << true << 800 << false;
        // The render is made but brings no more detail than the work image; this is an ordinary
        // case, so nothing is logged.
        QTest::newRow("aussi large que le travail") << 400.0 << QSize(400, 300) << true << 400 << false;
        // At twice the width 600 rows are expected; 605 is 0.83 % too many and still passes.
        QTest::newRow("hauteur a moins de 1 %") << 400.0 << QSize(800, 605) << true << 800 << false;
        // 607 rows for 600 expected is 1.17 % off: the scale would not hold for both axes, so the
        // work image is read, without a log line.
        QTest::newRow("hauteur au-dela de 1 %") << 400.0 << QSize(800, 607) << true << 400 << false;
        QTest::newRow("rendu en erreur") << 400.0 << QSize() << true << 400 << true;
    }
    void page_de_lecture() {
        QFETCH(double, dpi);
        QFETCH(QSize, rendu);
        QFETCH(bool, rendu_demande);
        QFETCH(int, largeur_lue);
        QFETCH(bool, journalise);
        script->dpi = [dpi] { return dpi; };
        // QSize() is (-1, -1), which isEmpty() reports as true: that row makes the render fail.
        script->rendu = [rendu](double) -> cv::Mat {
            if (rendu.isEmpty()) throw std::runtime_error("plan illisible");
            return cv::Mat(rendu.height(), rendu.width(), CV_8UC3, cv::Scalar::all(255));
        };
        auto w = worker(page_blanche(400, 300), {}, QStringLiteral("/nulle/part.pdf"));
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QCOMPARE(script->appels.contains("rendu_lecture"), rendu_demande);
        // The width of the page given to preparer() tells which page was chosen, since 400 is the
        // work image's and 800 the render's.
        QCOMPARE(script->page_preparee.cols, largeur_lue);
        QCOMPARE(lignes("rendu fin indisponible, lecture au rendu de travail"), journalise ? 1 : 0);
        QCOMPARE(e.fins.size(), 1);
    }

    // Each row breaks the one-click reading at a different point; all of them must end in a full
    // reading by the historic engine, with one line to say why.
    void un_clic_en_echec_data() {
        QTest::addColumn<QString>("panne");
        QTest::addColumn<QString>("ligne");
        // The one row in which the voting reader is reached; the other three stop before it.
        QTest::newRow("lecteur") << "lecteur"
                                 << "bullage en un clic indisponible, repli sur le moteur historique";
        QTest::newRow("preparation") << "preparation"
                                     << "bullage en un clic indisponible, repli sur le moteur historique";
        // The zone runs from x = 10 to 17, 7 pixels wide. This is not an exception but a refusal,
        // hence its own log line; zone_de_huit_pixels_lue() holds the other side of the limit.
        QTest::newRow("zone trop etroite") << "zone 7"
                                           << "zone de travail introuvable, repli sur le moteur historique";
        QTest::newRow("page preparee d'une autre taille")
            << "taille"
            << "bullage en un clic indisponible, repli sur le moteur historique";
    }
    void un_clic_en_echec() {
        QFETCH(QString, panne);
        QFETCH(QString, ligne);
        script->preparation = [&](const cv::Mat& page) {
            if (panne == "preparation") throw std::runtime_error("preparation impossible");
            if (panne == "zone 7") return core::zone_auto::Preparation{page, {10, 10, 17, 100}};
            // A page of 10 x 10 for a work image of 400 x 300: its zone could not be placed back
            // on the page that was read.
            if (panne == "taille") return core::zone_auto::Preparation{cv::Mat(10, 10, CV_8UC3), {0, 0, 10, 10}};
            return core::zone_auto::Preparation{page, {0, 0, page.cols, page.rows}};
        };
        script->lire = [&](const cv::Mat&, const cv::Mat&, const std::array<int, 4>&, const oe::SurDetection& d,
                           const oe::SurProvisoire&) -> DetectionList {
            // Reports one reading before failing, to show that the live signal is not taken back
            // while the final list ignores it.
            d(item(QRectF(1, 1, 5, 5), "12"));
            throw std::runtime_error("lecteur a vote en panne");
        };
        const DetectionItem historique = item(QRectF(50, 50, 10, 10), "30");
        script->historique = [&](const cv::Mat&, const oe::SurDetection& d, const oe::SurProvisoire&) {
            d(historique);
            return DetectionList{historique};
        };
        auto w = worker();
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QCOMPARE(lignes(ligne), 1);
        QCOMPARE(journal.size(), 1);
        QVERIFY(script->appels.contains("detect_dimensions"));
        QCOMPARE(e.fins.size(), 1);
        // Nothing of the failed reader is mixed in: the list is the historic engine's alone.
        QCOMPARE(e.fins[0], DetectionList{historique});
        // What the voting reader reported before it failed stays reported.
        QCOMPARE(e.detections.size(), panne == "lecteur" ? 2 : 1);
    }

    // 18 - 10 = 8 pixels on each side is the smallest zone accepted. The reader returns nothing
    // here, and the historic engine is still not called: an empty reading is an answer, not a
    // failure.
    void zone_de_huit_pixels_lue() {
        script->preparation = [](const cv::Mat& page) { return core::zone_auto::Preparation{page, {10, 10, 18, 18}}; };
        auto w = worker();
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QVERIFY(script->appels.contains("lire_cotes"));
        QVERIFY(!script->appels.contains("detect_dimensions"));
        QCOMPARE(e.fins.size(), 1);
    }

    // ---- arbitration ----------------------------------------------------------------------

    void arbitrage_data() {
        // Three readings, at positions 0 to 2, of which the first and last hold letters in place
        // of digits. The cases vary what arbitration answers about them.
        QTest::addColumn<QString>("cas");
        QTest::addColumn<QStringList>("textes_finaux");
        QTest::addColumn<int>("corrections");
        QTest::newRow("deux corrections") << "deux" << QStringList{"10", "25", "45°"} << 2;
        QTest::newRow("aucun verdict") << "aucun" << QStringList{"1O", "25", "4S°"} << 0;
        // A verdict can carry a text and still not be retained; its flag decides, not the presence
        // of a proposal.
        QTest::newRow("verdicts non retenus") << "non" << QStringList{"1O", "25", "4S°"} << 0;
        // Checked before anything goes out: no correction is sent that the list does not hold.
        QTest::newRow("position hors liste apres une correction") << "hors" << QStringList{"1O", "25", "4S°"} << 0;
        // A failing arbitration costs the corrections, not the readings: they go out as read, and
        // nothing is logged.
        QTest::newRow("arbitrage en erreur") << "erreur" << QStringList{"1O", "25", "4S°"} << 0;
    }
    void arbitrage() {
        QFETCH(QString, cas);
        QFETCH(QStringList, textes_finaux);
        QFETCH(int, corrections);
        // Uses the historic engine, to show that arbitration follows this reader too and not just
        // the one-click reading.
        oc::CHAINE_RAPIDE_ACTIVE = false;
        // Every field that a correction could disturb is filled in, so that the comparison with
        // `attendu` below shows that nothing but the text changed.
        DetectionItem a = item(QRectF(1, 2, 3, 4), "1O");
        a.emprise = core::Emprise{2, 4, 3, 4, 0};
        a.geometrie_lue = true;
        a.encadree = true;
        a.fragment_boxes = {QPolygonF(QRectF(1, 2, 3, 4))};
        const DetectionList lues{a, item(QRectF(10, 2, 3, 4), "25"), item(QRectF(20, 2, 3, 4), "4S°")};
        // Returns the readings without reporting any, so the recorded order holds corrections and
        // the end and nothing else.
        script->historique = [&](auto&&...) { return lues; };
        script->arbitre = [&](const std::vector<core::plausibility::Lecture>& l) {
            if (cas == "erreur") throw std::runtime_error("arbitrage en panne");
            std::map<int, core::plausibility::Verdict> v;
            // Written with position 2 first, but std::map sorts its keys: the corrections are
            // expected for 0, then 2.
            if (cas == "deux") v = {{2, {true, "45°"}}, {0, {true, "10"}}};
            if (cas == "non") v = {{0, {false, "10"}}, {2, {false, "45°"}}};
            // With three readings, l.size() is 3, one past the last position. The valid verdict at
            // 0 comes first in the map, so a worker that checked as it went would already have
            // sent it.
            if (cas == "hors") v = {{0, {true, "10"}}, {int(l.size()), {true, "?"}}};
            return v;
        };
        auto w = worker();
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QStringList finaux;
        for (const auto& d : e.fins[0]) finaux << d.texte;
        QCOMPARE(finaux, textes_finaux);
        QCOMPARE(e.corrections.size(), corrections);
        QVERIFY(journal.isEmpty());
        if (cas == "deux") {
            // In the order of positions, each with its reading's rectangle; only the text changes.
            QCOMPARE(e.corrections[0], (core::PlausibilityCorrection{a.roi, "10"}));
            QCOMPARE(e.corrections[1], (core::PlausibilityCorrection{QRectF(20, 2, 3, 4), "45°"}));
            DetectionItem attendu = a;
            attendu.texte = "10";
            QCOMPARE(e.fins[0][0], attendu);
            QCOMPARE(e.ordre.mid(e.ordre.size() - 3), (QStringList{"correction", "correction", "fin"}));
        }
    }

    // The default historic reader returns nothing. Arbitration is skipped and not called with an
    // empty list, and the end is still announced.
    void liste_vide_sans_arbitrage() {
        oc::CHAINE_RAPIDE_ACTIVE = false;
        auto w = worker();
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QVERIFY(!script->appels.contains("arbitrate"));
        QCOMPARE(e.ordre, QStringList{"fin"});
    }

    // ---- vector-PDF mode -------------------------------------------------------------------

    // The page's own dimensions, narrowed by the user's zones, or else by the drawing's work zone
    // and the ink still under them; each shown being read, then reported as it was extracted.
    void vectoriel_data() {
        // The case name drives the scripted functions in vectoriel(); the same name with and
        // without zones tells what the user's zones change.
        QTest::addColumn<QString>("cas");
        QTest::addColumn<bool>("zones");
        QTest::addColumn<QStringList>("emises");
        QTest::addColumn<QString>("repli");  // the raster mode that ran instead, or empty
        QTest::addColumn<int>("journalise");
        // Work zone (40, 2)-(360, 270); ink under every zone but "sans encre"; paper at 200.
        const QStringList toutes{"25", "hors zone", "sur le bord", "sans encre", "encre limite", "1", "2", "3"};
        // Of eight texts two remain. "hors zone" is centred at (15, 10), outside; "sans encre" and
        // "encre limite" lack ink; the three lone numbers are taken for frame markers. "sur le
        // bord" is centred at (360, 270), exactly on the corner, and stays.
        QTest::newRow("zone de travail et encre") << "travail" << false << QStringList{"25", "sur le bord"} << "" << 0;
        // From 40 to 47 is below the 8 pixels required, so the zone is not used and all the texts
        // are kept, without a log line.
        QTest::newRow("zone de travail de 7 px") << "7 px" << false << toutes << "" << 0;
        // Nothing of the page's text in its drawing: the drawing is read as a raster.
        QTest::newRow("zone de travail de 8 px") << "8 px" << false << QStringList{} << "page" << 0;
        // An exception while preparing the page gives up the narrowing, not the vector mode;
        // unlike a zone that is too narrow, it is logged.
        QTest::newRow("preparation en erreur") << "preparation" << false << toutes << "" << 1;
        QTest::newRow("page preparee a deux canaux") << "deux canaux" << false << toutes << "" << 1;
        // User zones replace both the work zone and the ink test: "hors zone" and "sans encre" are
        // kept. "encre limite" is centred at x = 265, past the second zone's right edge at 90 +
        // 160 = 250.
        QTest::newRow("zones de l'utilisateur")
            << "travail" << true << QStringList{"25", "hors zone", "sans encre"} << "" << 0;
        // The texts are valid but none is in the zone. The run ends with an empty list and does
        // not fall back to a raster reading.
        QTest::newRow("aucune zone centree") << "aucune centree" << true << QStringList{} << "" << 0;
        // Text that does not look like a dimension, "B" or "?", does not make a page readable as
        // vector: the drawing is read instead, by page or by zones according to the input.
        QTest::newRow("aucune cote reconnue") << "inconnues" << false << QStringList{} << "page" << 0;
        QTest::newRow("aucune cote reconnue, zones") << "inconnues" << true << QStringList{} << "zones" << 0;
        // An extraction that throws is treated like one that found nothing, and no line is logged.
        QTest::newRow("extraction en erreur") << "extraction" << false << QStringList{} << "page" << 0;
        QTest::newRow("page sans cote") << "vide" << true << QStringList{} << "zones" << 0;
    }
    void vectoriel() {
        QFETCH(QString, cas);
        QFETCH(bool, zones);
        QFETCH(QStringList, emises);
        QFETCH(QString, repli);
        QFETCH(int, journalise);
        // Sends the page fallback to the historic engine. The other switch stays on, so the zone
        // fallback uses the voting reader; the check below accepts either.
        oc::CHAINE_RAPIDE_ACTIVE = false;
        // Grey, single channel, with paper at 200 and not 255: ink has to be judged against this
        // page's paper and not against pure white.
        cv::Mat image(300, 400, CV_8UC1, cv::Scalar(200));
        // Like the page's own text, these items come with full confidence and their footprint,
        // which is why no measurement is expected at the end.
        const auto extrait = [](const QRectF& roi, const QString& texte) {
            DetectionItem d = item(roi, texte);
            d.confiance = 1.0;
            d.emprise = core::Emprise{roi.center().x(), roi.center().y(), roi.width(), roi.height(), 0};
            d.geometrie_lue = true;
            d.fragment_boxes = {QPolygonF(roi)};
            return d;
        };
        DetectionList zones_pdf{
            extrait(QRectF(100, 100, 30, 12), "25"),
            extrait(QRectF(5, 5, 20, 10), "hors zone"),        // centred outside the work zone, on a user zone
            extrait(QRectF(350, 260, 20, 20), "sur le bord"),  // centred on the work zone's corner
            extrait(QRectF(200, 150, 30, 12), "sans encre"), extrait(QRectF(250, 150, 30, 12), "encre limite"),
            // A row of lone numbers along the top edge, inside the work zone: the frame's markers.
            extrait(QRectF(100, 4, 8, 10), "1"), extrait(QRectF(200, 4, 8, 10), "2"),
            extrait(QRectF(300, 4, 8, 10), "3")};
        // Draws what the text layer claims: 20 is clear ink on paper at 200, while 170 is only 30
        // levels darker and does not count as ink.
        for (const DetectionItem& d : zones_pdf) {
            const cv::Rect r(int(d.roi.x()), int(d.roi.y()), int(d.roi.width()), int(d.roi.height()));
            if (d.texte == "sans encre") continue;
            // The intersection keeps the rectangle on the page; cv::Mat refuses a region that goes
            // beyond its edges.
            image(r & cv::Rect(0, 0, 400, 300)).setTo(d.texte == "encre limite" ? 170 : 20);
        }
        // Replaces the list after the drawing, so the ink stays and the text alone makes the
        // difference in these two cases.
        if (cas == "inconnues" || cas == "vide") {
            zones_pdf = cas == "vide" ? DetectionList{}
                                      : DetectionList{extrait(QRectF(100, 100, 30, 12), "B"),
                                                      extrait(QRectF(200, 100, 30, 12), "?")};
        }
        script->vecteurs = [&]() -> DetectionList {
            if (cas == "extraction") throw std::runtime_error("plan illisible");
            // One recognised text is enough: the others go through the narrowing as well.
            return zones_pdf;
        };
        script->preparation = [&](const cv::Mat& page) -> core::zone_auto::Preparation {
            if (cas == "preparation") throw std::runtime_error("cadre introuvable");
            if (cas == "7 px") return {page, {40, 30, 47, 270}};
            if (cas == "8 px") return {page, {40, 30, 48, 270}};
            // Has the right size and zone but a channel count that is neither grey nor colour, so
            // the ink cannot be examined on it.
            if (cas == "deux canaux") return {cv::Mat(page.size(), CV_8UC2, cv::Scalar::all(200)), {40, 2, 360, 270}};
            return {page, {40, 2, 360, 270}};
        };
        // Given as x, y, width, height, unlike the work zones above, which are given by their two
        // corners. The lone zone covers (380, 280) to (390, 290), where no text is centred.
        const std::vector<models::RoiPixels> zones_utilisateur =
            cas == "aucune centree" ? std::vector<models::RoiPixels>{{380, 280, 10, 10}}
                                    : std::vector<models::RoiPixels>{{0, 0, 30, 30}, {90, 90, 160, 80}};
        auto w = worker(image, zones ? zones_utilisateur : std::vector<models::RoiPixels>{},
                        QStringLiteral("/nulle/part.pdf"));
        script->vectoriel = [] { return true; };
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();

        QCOMPARE(e.fins.size(), 1);
        QCOMPARE(e.ordre.last(), QStringLiteral("fin"));
        QCOMPARE(lignes("zone de travail indisponible sur le PDF, lecture de toute la page"), journalise);
        QCOMPARE(journal.size(), journalise);
        // Only zone reading asks for the page's threshold, so this call tells the two raster
        // fallbacks apart.
        QCOMPARE(script->appels.contains("seuil"), repli == "zones");
        const bool raster = script->appels.contains("detect_dimensions") || script->appels.contains("lire_cotes");
        QCOMPARE(raster, !repli.isEmpty());
        // The fallback rows end here: the readers are silent, and what they would emit belongs to
        // the other tests.
        if (!repli.isEmpty()) return;
        QStringList finaux;
        for (const DetectionItem& d : e.fins[0]) finaux << d.texte;
        QCOMPARE(finaux, emises);
        // Each zone shown being read, then reported: the extracted object itself, its footprint
        // taken as it is.
        QStringList ordre;
        for (qsizetype i = 0; i < emises.size(); ++i)
            ordre << "provisoire"
                  << "detection";
        QCOMPARE(e.ordre, ordre << "fin");
        for (qsizetype i = 0; i < e.fins[0].size(); ++i) {
            // Texts are unique in the extraction, so each one leads back to its original item.
            const auto source = std::find_if(zones_pdf.begin(), zones_pdf.end(),
                                             [&](const DetectionItem& d) { return d.texte == emises[i]; });
            QCOMPARE(e.fins[0][i], *source);
            QCOMPARE(e.provisoires[i], source->roi);
            QCOMPARE(e.detections[i].emprise, source->emprise);
        }
        QVERIFY(!script->appels.contains("calculer_emprise"));
        QVERIFY(!script->appels.contains("arbitrate"));  // the page's own text needs no arbitration
        // The drawing is looked at once, for the choice of the mode and for the narrowing.
        QCOMPARE(script->appels.count("preparer"), 1);
    }

    // ---- zone mode ------------------------------------------------------------------------

    // Each group's share of the run, in group order; a group off the page has its share passed
    // over unread.
    void zones_plages_data() {
        using Zones = QList<QRect>;
        // Each QRect is only a carrier for x, y, width and height. A group's share is its part of
        // the total area of the zones.
        QTest::addColumn<Zones>("zones");
        QTest::addColumn<QList<QPointF>>("plages");  // (start, end) seen by each read
        QTest::newRow("un groupe") << Zones{{10, 10, 20, 15}} << QList<QPointF>{{0.0, 1.0}};
        // Areas of 300 and 100 out of 400: the first group ends at 0.75, where the second starts.
        QTest::newRow("300 puis 100") << Zones{{10, 10, 30, 10}, {300, 200, 10, 10}}
                                      << QList<QPointF>{{0.0, 0.75}, {0.75, 1.0}};
        // With a total area of zero there is nothing to divide by. Both groups are still read, and
        // progress stays at 0.
        QTest::newRow("surfaces nulles") << Zones{{10, 10, 0, 0}, {300, 200, 0, 0}}
                                         << QList<QPointF>{{0.0, 0.0}, {0.0, 0.0}};
        // Zones are padded by 60 pixels: 460 - 60 = 400 is the page's right edge, so nothing of
        // the first group is on the page. Its half is passed over, and the one read starts at 0.5.
        QTest::newRow("d'abord un groupe hors de la page")
            << Zones{{460, 10, 10, 10}, {10, 10, 10, 10}} << QList<QPointF>{{0.5, 1.0}};
        // Adding the padding to such edges, or multiplying the sides, goes beyond an int. The crop
        // must still come down to the page and take the whole range.
        QTest::newRow("zone immense") << Zones{{0, 0, INT_MAX, INT_MAX}} << QList<QPointF>{{0.0, 1.0}};
        // Even padded, the zone ends at -80 + 20 + 60 = 0, just before the first column. No crop
        // is read, yet the threshold is taken and the end announced.
        QTest::newRow("hors de la page a gauche") << Zones{{-80, 10, 20, 10}} << QList<QPointF>{};
    }
    void zones_plages() {
        using Zones = QList<QRect>;
        QFETCH(Zones, zones);
        QFETCH(QList<QPointF>, plages);
        std::vector<models::RoiPixels> z;
        for (const QRect& r : zones) z.push_back({r.x(), r.y(), r.width(), r.height()});
        QList<QPointF> vues;
        script->lire = [&](auto&&...) {
            const double debut = oc::avancement().fraction();
            // Far more work than any crop holds: the fraction has to stop at the end of the
            // group's own range and not run into the next one.
            oc::avancement().avancer(1e9);  // the whole crop read
            vues << QPointF(debut, oc::avancement().fraction());
            return DetectionList{};
        };
        auto w = worker(page_blanche(400, 300), z);
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QCOMPARE(vues, plages);
        QCOMPARE(e.ordre, QStringList{"fin"});
        QCOMPARE(script->appels.count("seuil"), 1);  // once for the page, before any crop
        // ... and handed to the reader of every crop, which then computes none of its own
        for (const auto& s : script->seuils_lus) QCOMPARE(s.value_or(-1.0), 123.0);
    }

    // One group in an L: its crop is cut around the padded zones, the rest of its box painted
    // white; readings come back to the work image and only those centred in a zone are kept.
    void zones_en_l() {
        // Grey at 100, so that the page's own pixels can be told from the white painted into the
        // crop.
        cv::Mat image(300, 400, CV_8UC3, cv::Scalar::all(100));
        const cv::Mat avant = image.clone();
        const std::vector<models::RoiPixels> zones{{100, 50, 250, 10}, {100, 50, 10, 200}};
        // In the crop, whose corner is at (40, 0) of the page.
        const DetectionItem dans_z1 = item(QRectF(110, 50, 30, 10), "25");
        // At (150, 80) on the page, centred at (165, 85): inside the 60 pixels of padding but in
        // neither zone, so it must be dropped.
        const DetectionItem dans_la_marge = item(QRectF(110, 80, 30, 10), "12");
        // At (100, 150) on the page, centred at (110, 155), exactly on the second zone's right
        // edge: edges count as inside.
        const DetectionItem sur_le_bord = item(QRectF(60, 150, 20, 10), "R3");
        cv::Mat page_lue;
        script->lire = [&](const cv::Mat&, const cv::Mat& page, const std::array<int, 4>&, const oe::SurDetection& d,
                           const oe::SurProvisoire& p) {
            page_lue = page;
            // All three are announced and reported; the filter has to act on the live signals as
            // well as on the returned list.
            for (const DetectionItem& x : {dans_z1, dans_la_marge, sur_le_bord}) {
                p(x.roi);
                d(x);
            }
            return DetectionList{dans_z1, dans_la_marge, sur_le_bord};
        };
        auto w = worker(image, zones);
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();

        // The padding would give (40, -10) to (410, 310); clipped to the page, that leaves (40, 0)
        // to (400, 300).
        QCOMPARE(script->zones_lues, (QVector<std::array<int, 4>>{{40, 0, 400, 300}}));
        QCOMPARE(page_lue.data, image.data);  // read on the work image itself: no PDF
        QCOMPARE(script->page_seuil.data, image.data);
        QVERIFY(!script->page_entiere);
        const cv::Mat& crop = script->crops[0];
        QCOMPARE(crop.size(), cv::Size(360, 300));
        // Inside the padded zones the page as it is; in the L's open corner, white.
        QCOMPARE(crop.at<cv::Vec3b>(30, 30), cv::Vec3b(100, 100, 100));
        // Last row of the first zone's padding: it ends at 60 + 60 = 120, exclusive.
        QCOMPARE(crop.at<cv::Vec3b>(119, 300), cv::Vec3b(100, 100, 100));
        QCOMPARE(crop.at<cv::Vec3b>(200, 250), cv::Vec3b(255, 255, 255));
        // The first white pixel on both axes: row 120 is past the first zone's padding, and column
        // 130 past the second's, 110 + 60 - 40 = 130.
        QCOMPARE(crop.at<cv::Vec3b>(120, 130), cv::Vec3b(255, 255, 255));
        // White is painted on a copy: the user's image must not change, and later groups would
        // read the damage.
        QCOMPARE(cv::norm(image, avant, cv::NORM_INF), 0.0);

        const QVector<QRectF> attendus{QRectF(150, 50, 30, 10), QRectF(100, 150, 20, 10)};
        // Two rectangles for three announced: the one in the margin was not even shown as being
        // read.
        QCOMPARE(e.provisoires, attendus);
        QCOMPARE(e.detections.size(), 2);
        QCOMPARE(e.detections[0].roi, attendus[0]);
        QCOMPARE(e.detections[1].roi, attendus[1]);
        QCOMPARE(e.fins[0].size(), 2);
        QCOMPARE(e.fins[0][0].roi, attendus[0]);
        QCOMPARE(e.fins[0][1].texte, QStringLiteral("R3"));
        QCOMPARE(e.ordre, (QStringList{"provisoire", "detection", "provisoire", "detection", "fin"}));
    }

    // On a finer render the crop is cut in its pixels and everything comes back scaled.
    void zones_sur_un_rendu_fin() {
        // The render is twice the work image. The zone becomes (200, 200) to (300, 240) and its
        // padding 120, hence the crop from (80, 80) to (420, 360).
        script->dpi = [] { return 400.0; };
        script->rendu = [](double) { return cv::Mat(600, 800, CV_8UC3, cv::Scalar::all(255)); };
        script->lire = [](const cv::Mat&, const cv::Mat&, const std::array<int, 4>&, const oe::SurDetection& d,
                          const oe::SurProvisoire&) {
            // In crop pixels: (140 + 80, 130 + 80) is (220, 210) on the render, and half of that,
            // (110, 105), on the work image, inside the zone.
            const DetectionItem lu = item(QRectF(140, 130, 40, 20), "25");
            d(lu);
            return DetectionList{lu};
        };
        auto w = worker(page_blanche(400, 300), {{100, 100, 50, 20}}, QStringLiteral("/nulle/part.pdf"));
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        QCOMPARE(script->zones_lues, (QVector<std::array<int, 4>>{{80, 80, 420, 360}}));
        QCOMPARE(script->crops[0].size(), cv::Size(340, 280));
        // The threshold is taken on the render, the page the crops are cut from, and not on the
        // work image.
        QCOMPARE(script->page_seuil.cols, 800);
        QCOMPARE(e.detections.size(), 1);
        QCOMPARE(e.detections[0].roi, QRectF(110, 105, 20, 10));
        QCOMPARE(e.fins[0].size(), 1);
        QCOMPARE(e.fins[0][0].roi, QRectF(110, 105, 20, 10));
    }

    // The voting reader when it is active, the historic engine when it is not or fails; a
    // failing group gives nothing and the next one is still read.
    void zones_lecteurs_data() {
        // Two groups are read in each row, so every expected call list shows what happens to the
        // second group after the first one failed.
        QTest::addColumn<bool>("vote");
        QTest::addColumn<bool>("vote_en_panne");
        QTest::addColumn<bool>("historique_en_panne");
        QTest::addColumn<QStringList>("appels");
        QTest::addColumn<int>("finales");
        QTest::addColumn<int>("journalise");
        QTest::newRow("vote") << true << false << false << QStringList{"lire_cotes", "lire_cotes"} << 2 << 0;
        QTest::newRow("historique") << false << false << false << QStringList{"detect_dimensions", "detect_dimensions"}
                                    << 2 << 0;
        // The voting reader is tried again for the second group: a failure in one does not rule it
        // out for the rest. The fallback is logged for each group, hence 2 lines.
        QTest::newRow("vote en panne") << true << true << false
                                       << QStringList{"lire_cotes", "detect_dimensions", "lire_cotes",
                                                      "detect_dimensions"}
                                       << 2 << 2;
        // The two lines are for the voting reader; the historic engine's own failure adds none.
        QTest::newRow("les deux en panne")
            << true << true << true << QStringList{"lire_cotes", "detect_dimensions", "lire_cotes", "detect_dimensions"}
            << 0 << 2;
    }
    void zones_lecteurs() {
        QFETCH(bool, vote);
        QFETCH(bool, vote_en_panne);
        QFETCH(bool, historique_en_panne);
        QFETCH(QStringList, appels);
        QFETCH(int, finales);
        QFETCH(int, journalise);
        // For zones this switch chooses the reader; the fast chain, left on by init(), plays no
        // part in these rows.
        oc::ACTIF = vote;
        // The crops start at x = 0 and x = 300, so the same crop position gives x = 65 and x = 365
        // on the page, inside either zone.
        const DetectionItem lu = item(QRectF(65, 65, 20, 10), "25");  // at the centre of each zone
        script->lire = [&](const cv::Mat&, const cv::Mat&, const std::array<int, 4>&, const oe::SurDetection& d,
                           const oe::SurProvisoire&) -> DetectionList {
            d(lu);
            if (vote_en_panne) throw std::runtime_error("lecteur a vote en panne");
            return {lu};
        };
        script->historique = [&](const cv::Mat&, const oe::SurDetection& d, const oe::SurProvisoire&) -> DetectionList {
            if (historique_en_panne) throw std::runtime_error("tesseract en panne");
            d(lu);
            return {lu};
        };
        // Padded, the zones span 0 to 150 and 300 to 450 in x. They do not touch, so they form two
        // groups and two crops.
        auto w = worker(page_blanche(600, 300), {{60, 60, 30, 30}, {360, 60, 30, 30}});
        Enregistrement e;
        e.suivre(w->signals.get());
        w->run();
        // Anchored at both ends, the filter leaves the reader calls in order and drops the
        // threshold and the footprint measurements.
        QStringList lecteurs = script->appels.filter(QRegularExpression("^(lire_cotes|detect_dimensions)$"));
        QCOMPARE(lecteurs, appels);
        QCOMPARE(e.fins.size(), 1);
        QCOMPARE(e.fins[0].size(), finales);
        QCOMPARE(lignes("moteur a vote indisponible, repli sur le moteur historique"), journalise);
        QCOMPARE(journal.size(), journalise);
        if (script->options_historique) {
            // The historic engine reads a crop at the page's threshold, with no page margin.
            QCOMPARE(script->options_historique->classical_otsu_reference, std::optional<double>(123.0));
            QVERIFY(!script->options_historique->apply_page_margin_filters);
        }
        // What a failing reader reported before it failed stays reported.
        const bool historique = !vote || vote_en_panne;
        // With the voting reader failing and the historic engine working, this gives 2 + 2 = 4
        // live reports for 2 final readings.
        QCOMPARE(e.detections.size(), (vote ? 2 : 0) + (historique && !historique_en_panne ? 2 : 0));
    }

    // ---- hosting --------------------------------------------------------------------------

    void holder_remplace() {
        // A host may replace the signals object between construction and run(): the worker has to
        // emit through the one it holds when it runs.
        oc::CHAINE_RAPIDE_ACTIVE = false;
        script->historique = [](const cv::Mat&, const oe::SurDetection& d, const oe::SurProvisoire& p) {
            p(QRectF(1, 1, 2, 2));
            d(item(QRectF(1, 1, 2, 2), "12"));
            // Empty although a detection was reported, which keeps arbitration out of the expected
            // order.
            return DetectionList{};
        };
        auto w = worker();
        Enregistrement ancien, nouveau;
        ancien.suivre(w->signals.get());
        // Destroys the first holder along with its connections, so a pointer to it kept since
        // construction would now dangle.
        w->signals.reset(new AutoBalloonWorkerSignals);
        nouveau.suivre(w->signals.get());
        w->run();
        QVERIFY(ancien.ordre.isEmpty());
        QCOMPARE(nouveau.ordre, (QStringList{"provisoire", "detection", "fin"}));
    }

    // Checks what the constructor copies and what it shares, and that it does no work: reading
    // starts with run().
    void construction() {
        std::vector<models::RoiPixels> zones{{1, 2, 3, 4}};
        const cv::Mat image = page_blanche();
        AutoBalloonWorker w(image, zones, QStringLiteral("plan.pdf"), 3);
        zones.clear();
        QCOMPARE(w.zones.size(), size_t(1));  // the GUI thread's own list may change meanwhile
        QCOMPARE(w.image.data, image.data);   // the page is shared, not copied
        QCOMPARE(w.pdf_path, std::optional<QString>("plan.pdf"));
        QCOMPARE(w.page_index, 3);
        // A thread pool must not delete the worker after running it: its owner still holds it,
        // through a smart pointer in these tests.
        QVERIFY(!w.autoDelete());
        QVERIFY(!w.generation && !w.page_bullage && !w.annule);
        QCOMPARE(w.signal_holder(), w.signals.get());
        // Construction takes place on the caller's thread, so it must not start any of the
        // readers.
        QVERIFY(script->appels.isEmpty());
    }

    // The host's way: run on the pool, results delivered queued on this thread.
    void sur_le_pool() {
        oc::CHAINE_RAPIDE_ACTIVE = false;
        const DetectionItem lu = item(QRectF(3, 4, 5, 6), "12");
        script->historique = [&](const cv::Mat&, const oe::SurDetection& d, const oe::SurProvisoire&) {
            d(lu);
            return DetectionList{lu};
        };
        // Shared with the closure given to the pool, so the worker lives until both the test and
        // the pool have let go of it.
        auto w = std::make_shared<AutoBalloonWorker>(page_blanche());
        // Lives on the test's thread. As the connections' context it makes deliveries from the
        // pool thread queued, so the lambdas below run here and need no lock.
        QObject recepteur;
        QVector<core::FoundDetection> detections;
        QVector<DetectionList> fins;
        QObject::connect(w->signals.get(), &AutoBalloonWorkerSignals::detection_found, &recepteur,
                         [&](const core::FoundDetection& d) { detections << d; });
        QObject::connect(w->signals.get(), &AutoBalloonWorkerSignals::finished, &recepteur,
                         [&](const DetectionList& l) {
                             // A failed comparison returns from this lambda before `fins` is
                             // filled, so the wait below then times out and the test fails.
                             QCOMPARE(detections.size(), 1);  // delivered in emission order
                             fins << l;
                         });
        // The pool owns and deletes this small wrapper, not the worker, whose autoDelete is off.
        QThreadPool::globalInstance()->start(QRunnable::create([w] { w->run(); }));
        // Waits while running the event loop, without which the queued signals would not be
        // delivered to this thread.
        QTRY_COMPARE_WITH_TIMEOUT(fins.size(), 1, 10000);
        QCOMPARE(fins[0], DetectionList{lu});
        // `finished` can arrive before the pool thread has left run(). The scripted reader refers
        // to locals of this function, so the thread must be done before they go away.
        QThreadPool::globalInstance()->waitForDone();
    }
};

// Queued delivery needs an application object and its event loop, but no window or display.
QTEST_GUILESS_MAIN(TestAutoBalloonWorker)
#include "test_auto_balloon_worker.moc"
