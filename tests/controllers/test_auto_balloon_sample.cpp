// The engine on the sample drawing, with the real readers, run as its host runs it: every known
// dimension found in work-image pixels, in the full-page (historic) and the one-click modes;
// and the pages a user can hand it that hold no drawing at all.
#include "controllers/auto_balloon_worker.h"
#include "core/drawing/pdf_loader.h"
#include "core/reading/ocr_cotes.h"
#include "cotes_exemple.h"
#include "fixtures.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

namespace oc = core::ocr_cotes;
using controllers::AutoBalloonWorker;
using controllers::AutoBalloonWorkerSignals;
using core::DetectionList;

using testsupport::Cote;
using testsupport::cotes_connues;
using testsupport::cotes_du_texte;
using testsupport::recouvrement;

namespace {

// Compares the four edges and not position and size, so that small differences can't add up. With
// left 10 and width 30 against left 10.8 and width 30.8, the left edges differ by 0.8, but the
// right edges, 40 and 41.6, differ by 1.6 and the boxes don't match.
bool a_un_pixel_pres(const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) <= 1.0 && std::abs(a.top() - b.top()) <= 1.0 &&
           std::abs(a.right() - b.right()) <= 1.0 && std::abs(a.bottom() - b.bottom()) <= 1.0;
}

// Uses the function from core rather than a copy of its rule, so a box on the edge of a zone is
// judged the same way here. Only the centre counts: a box may stick out of its zone.
bool centre_dans(const QRectF& roi, const std::vector<models::RoiPixels>& zones) {
    return core::geometrie_detection::_detection_center_in_zones(roi, zones);
}

// What one run reported, filled by the handlers of executer() on the test's own thread. The tests
// read it once the run is over, so it needs no lock.
struct Resultat {
    QStringList ordre;  // "provisoire", "detection", "fin"
    // A count and not a flag, so that a run which ends twice is told apart from one that ends
    // once.
    int fins = 0;
    DetectionList finales;
    // Kept in order of arrival, like provisoires. When the two signals alternate, entry i of one
    // belongs to entry i of the other.
    QVector<core::FoundDetection> detections;
    QVector<QRectF> provisoires;
    // Grows only while no provisional box has arrived, so 0 means that the first detection came
    // after a provisional one.
    int detections_avant_provisoire = 0;
};

// Runs `worker` on the pool and waits for its one `finished`, delivered queued on this thread.
Resultat executer(const std::shared_ptr<AutoBalloonWorker>& worker) {
    Resultat r;
    // Lives on the test's thread while the worker emits from a pool thread, so the signals are
    // queued and the handlers run here. It is declared after r and so destroyed before it, which
    // cuts the connections while what the handlers refer to still exists.
    QObject recepteur;
    QObject::connect(worker->signals.get(), &AutoBalloonWorkerSignals::provisional_found, &recepteur,
                     [&](const QRectF& roi) {
                         r.ordre << "provisoire";
                         r.provisoires << roi;
                     });
    QObject::connect(worker->signals.get(), &AutoBalloonWorkerSignals::detection_found, &recepteur,
                     [&](const core::FoundDetection& d) {
                         if (r.provisoires.isEmpty()) ++r.detections_avant_provisoire;
                         r.ordre << "detection";
                         r.detections << d;
                     });
    QObject::connect(worker->signals.get(), &AutoBalloonWorkerSignals::finished, &recepteur,
                     [&](const DetectionList& l) {
                         ++r.fins;
                         r.ordre << "fin";
                         r.finales = l;
                     });
    // The lambda holds its own reference to the worker, which keeps it alive until run() returns.
    QThreadPool::globalInstance()->start(QRunnable::create([worker] { worker->run(); }));
    // Waits with no time limit for the whole global pool. This thread handles no events meanwhile,
    // so the signals pile up and no handler has run yet when the wait ends.
    QThreadPool::globalInstance()->waitForDone();
    // Everything queued before `finished`, and anything after it, is delivered now.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return r;
}

// The real readers, counted; or failing, for the fault paths.
class Lecteurs : public controllers::AutoBalloonBackend {
public:
    // Counts the calls to lire_cotes only, which lets the zone tests tell how many crops were
    // read. Calls to detect_dimensions leave it unchanged.
    int lectures = 0;
    // Makes both readers throw, so that neither can stand in for the other. Set it before the run
    // starts, since the readers are called from the pool.
    bool en_panne = false;
    core::DetectionList lire_cotes(const cv::Mat& crop, const cv::Mat& page, const std::array<int, 4>& zone,
                                   const core::ocr_engine::SurDetection& d, const core::ocr_engine::SurProvisoire& p,
                                   bool entiere, std::optional<double> seuil) override {
        // Counted before the failure is raised, so a call that throws counts as well.
        ++lectures;
        // The worker has to catch this: an exception that left run() on a pool thread would end
        // the whole test process instead of giving a `finished`.
        if (en_panne) throw std::runtime_error("lecteur a vote en panne");
        return AutoBalloonBackend::lire_cotes(crop, page, zone, d, p, entiere, seuil);
    }
    core::DetectionList detect_dimensions(const cv::Mat& image, const core::ocr_engine::SurDetection& d,
                                          const core::ocr_engine::SurProvisoire& p,
                                          const core::ocr_engine::OptionsDetection& o) override {
        if (en_panne) throw std::runtime_error("tesseract en panne");
        return AutoBalloonBackend::detect_dimensions(image, d, p, o);
    }
};

// A one-page PDF holding `texte` (none: a blank page).
void ecrire_pdf(const QString& path, const QString& texte) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one unit is one point, so the text below starts 100 points across and
    // 200 points down in the painter's area. Size and resolution are set before the painter opens
    // the page.
    pdf.setResolution(72);
    // Starting the painter is enough to create the page, which is how an empty `texte` gives a
    // blank one. It is declared after the writer and so destroyed first, which completes the file
    // before the function returns.
    QPainter p(&pdf);
    if (!texte.isEmpty()) {
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
        p.drawText(QPointF(100, 200), texte);
    }
}

}  // namespace

// Each test builds a worker, hands it to executer() and checks the Resultat that comes back. The
// engine's switches are global to the process, so a test sets the one it needs before its run and
// cleanup() puts them back.
class TestAutoBalloonSample : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The detection types travel through queued signals, and Qt can queue an argument only if its
    // type is registered. This must come before the first run.
    void initTestCase() { core::register_metatypes(); }
    // Runs after each data row, even a failed one, so a row on the historic engine doesn't change
    // the mode of the next.
    void cleanup() {
        oc::ACTIF = true;
        oc::CHAINE_RAPIDE_ACTIVE = true;
    }

    void plan_exemple_data() {
        QTest::addColumn<bool>("un_clic");
        QTest::newRow("page entiere, moteur historique") << false;
        QTest::newRow("un clic") << true;
    }
    void plan_exemple() {
        QFETCH(bool, un_clic);
        oc::CHAINE_RAPIDE_ACTIVE = un_clic;
        const QVector<Cote> cotes = cotes_connues();
        // Guards the loops below, which would pass without checking anything on an empty list.
        QVERIFY(cotes.size() >= 10);
        const cv::Mat image = core::pdf_loader::load_source_array(testsupport::fixture("sample_drawing.png"), 0);
        // A cv::Mat copy shares its pixels, so a deep copy is needed to see whether the engine
        // wrote into the image it was given.
        const cv::Mat avant = image.clone();

        auto worker = std::make_shared<AutoBalloonWorker>(image);
        const Resultat r = executer(worker);

        QCOMPARE(r.fins, 1);
        QVERIFY(!r.finales.isEmpty());
        // Each reading is shown being read before it is reported.
        QCOMPARE(r.detections_avant_provisoire, 0);
        // A box may touch the edge of the page but not cross it, in the live detections as in the
        // final list.
        const QRectF page(0, 0, image.cols, image.rows);
        for (const auto& d : r.finales) QVERIFY2(page.contains(d.roi), qPrintable(d.texte));
        for (const auto& d : r.detections) QVERIFY2(page.contains(d.roi), qPrintable(d.texte));
        // A dimension counts as found by its position alone, an overlap of at least 0.5 with a
        // final box. The text isn't compared, so a misread character doesn't count as a miss.
        QStringList manquees;
        for (const Cote& c : cotes) {
            const bool trouvee = std::any_of(r.finales.begin(), r.finales.end(), [&](const core::DetectionItem& d) {
                return recouvrement(d.roi, c.boite) >= 0.5;
            });
            if (!trouvee) manquees << c.texte;
        }
        // OCR may miss one of them on a given build of tesseract.
        QVERIFY2(manquees.size() <= 1, qPrintable(manquees.join(", ")));
        // Each reading covers its dimension, not the drawing around it: "R5", drawn close to the
        // frame, is read alone and not merged with the strokes beside it.
        for (const auto& d : r.finales)
            for (const Cote& c : cotes)
                if (recouvrement(d.roi, c.boite) >= 0.5)
                    QVERIFY2(d.roi.width() * d.roi.height() <= 2.0 * c.boite.width() * c.boite.height(),
                             qPrintable(d.texte + " over " + c.texte));
        // Here the text must match exactly, since the check is about this one reading and its box.
        const auto r5 = std::find_if(r.finales.begin(), r.finales.end(),
                                     [](const core::DetectionItem& d) { return d.texte == QLatin1String("R5"); });
        QVERIFY(r5 != r.finales.end());
        const auto connue = std::find_if(cotes.begin(), cotes.end(), [](const Cote& c) { return c.texte == "R5"; });
        // The reading must fit in the known box widened by 2 pixels on each side. For a box of 30
        // by 20 at (100, 100), that is 34 by 24 at (98, 98).
        QVERIFY(connue->boite.adjusted(-2, -2, 2, 2).contains(r5->roi));
        // The shared progress state must be back at rest once the run is over.
        QVERIFY(!oc::avancement().actif());
        // The infinity norm is the largest difference over all pixels and channels, so 0 means
        // that not one value changed.
        QCOMPARE(cv::norm(image, avant, cv::NORM_INF), 0.0);
    }

    // Pages without a drawing to read: each run ends with one `finished` and nothing found.
    void pages_sans_dessin_data() {
        QTest::addColumn<int>("largeur");
        QTest::addColumn<int>("hauteur");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("valeur");
        QTest::addColumn<bool>("un_clic");
        // A width of 0 makes the test pass an image with no data at all, so the type and the value
        // of these two rows play no part.
        QTest::newRow("vide") << 0 << 0 << CV_8UC3 << 255 << true;
        QTest::newRow("vide, historique") << 0 << 0 << CV_8UC3 << 255 << false;
        // The smallest image that still holds data, in colour here and with a single channel in
        // the next row.
        QTest::newRow("un pixel") << 1 << 1 << CV_8UC3 << 0 << true;
        QTest::newRow("un pixel gris, historique") << 1 << 1 << CV_8UC1 << 0 << false;
        // Plain pages of 300 by 200: there is data to go through, but no edge or stroke to read.
        QTest::newRow("grise unie") << 300 << 200 << CV_8UC1 << 128 << true;
        QTest::newRow("couleur unie") << 300 << 200 << CV_8UC3 << 40 << true;
        QTest::newRow("noire, historique") << 300 << 200 << CV_8UC3 << 0 << false;
    }
    void pages_sans_dessin() {
        QFETCH(int, largeur);
        QFETCH(int, hauteur);
        QFETCH(int, type);
        QFETCH(int, valeur);
        QFETCH(bool, un_clic);
        oc::CHAINE_RAPIDE_ACTIVE = un_clic;
        // OpenCV takes the rows first, hence the height before the width. Scalar::all gives each
        // channel the same value, so one number describes a grey page as well as a colour one.
        const cv::Mat image = largeur ? cv::Mat(hauteur, largeur, type, cv::Scalar::all(valeur)) : cv::Mat();
        const Resultat r = executer(std::make_shared<AutoBalloonWorker>(image));
        QCOMPARE(r.fins, 1);
        // The list must be empty, not only free of dimensions: a false reading of noise or of a
        // border fails the row.
        QCOMPARE(r.finales, DetectionList{});
    }

    // A vector-native page: every dimension from the page's own text, exactly as written and
    // where it is drawn, each shown being read just before it is reported.
    void plan_vectoriel() {
        const QString pdf = testsupport::fixture("sample_drawing.pdf");
        // The worker gets both the rendered page and the path of the PDF. The text comes from the
        // PDF, while the boxes are expected in pixels of this image.
        const cv::Mat image = core::pdf_loader::load_source_array(pdf, 0);
        const QVector<Cote> cotes = cotes_du_texte();
        // A fixed number, so that a change in the drawing or in the list of expected texts is
        // noticed here and not hidden by the comparisons that follow.
        QCOMPARE(cotes.size(), 11);
        // The empty zone list asks for the whole page, and the last two arguments name the PDF and
        // its first page.
        const Resultat r =
            executer(std::make_shared<AutoBalloonWorker>(image, std::vector<models::RoiPixels>{}, pdf, 0));
        QCOMPARE(r.fins, 1);
        QStringList ordre;
        // Builds the only order accepted: one provisional box just before each detection, then the
        // end. With 11 dimensions that makes 23 entries.
        for (qsizetype i = 0; i < r.finales.size(); ++i)
            ordre << "provisoire"
                  << "detection";
        QCOMPARE(r.ordre, ordre << "fin");
        // With the loop below, which finds each expected text, the equal counts leave no room for
        // an extra reading.
        QCOMPARE(r.finales.size(), cotes.size());
        for (const Cote& c : cotes) {
            const auto d = std::find_if(r.finales.begin(), r.finales.end(),
                                        [&](const core::DetectionItem& x) { return x.texte == c.texte; });
            QVERIFY2(d != r.finales.end(), qPrintable(c.texte));
            // The overlap used for OCR readings would be too loose here: boxes taken from the
            // page's own text must agree edge by edge.
            QVERIFY2(a_un_pixel_pres(d->roi, c.boite), qPrintable(c.texte));
        }
        // The order checked above proves that there are as many provisional boxes and detections
        // as final entries, so one index is valid in the three lists.
        for (qsizetype i = 0; i < r.finales.size(); ++i) {
            QCOMPARE(r.provisoires[i], r.finales[i].roi);
            QCOMPARE(r.detections[i].texte, r.finales[i].texte);
            QVERIFY(r.detections[i].emprise);
        }
    }

    // Zone mode reads only inside the user's zones: nothing centred outside them is reported,
    // live or final. Zones close to each other are read as one crop. On the vector page the
    // same zones narrow its own dimensions.
    void zones_de_travail_data() {
        QTest::addColumn<bool>("vectoriel");
        QTest::addColumn<QList<QRect>>("zones");
        QTest::addColumn<QStringList>("attendues");
        // The expected number of calls to lire_cotes, one for each group of zones. It is 0 on the
        // vector page, whose text comes from the PDF.
        QTest::addColumn<int>("lectures");
        // Covers x from 860 to 1150 and y from 790 to 990, enough for three dimensions in one
        // crop.
        const QList<QRect> une{{860, 790, 290, 200}};
        // The first zone ends at x = 600 and the second starts at 700. This gap of 100 pixels,
        // with rows that overlap, is small enough for one crop.
        const QList<QRect> deux{{520, 230, 80, 55}, {700, 280, 80, 50}};
        QTest::newRow("une zone") << false << une << QStringList{"Ø12 H7", "|⊥|Ø0.05|A|B|", "4x Ø6.6"} << 1;
        QTest::newRow("deux zones en un groupe") << false << deux << QStringList{"60", "(12)"} << 1;
        // These zones lie 230 pixels apart across (600 to 830) and 100 down (285 to 385), which is
        // too far for one crop, so two readings are expected.
        QTest::newRow("deux groupes") << false << QList<QRect>{{520, 230, 80, 55}, {830, 385, 90, 60}}
                                      << QStringList{"60", "45°"} << 2;
        // The zones share the area from (900, 800) to (1050, 850). They must give one crop, and
        // the dimension under both must come out once.
        QTest::newRow("zones chevauchantes")
            << false << QList<QRect>{{860, 790, 200, 60}, {900, 800, 150, 60}} << QStringList{"Ø12 H7"} << 1;
        // The same zone as in the first row, but the control frame is written with spaces and not
        // bars. Each expected text must be spelled as in the list of dimensions it is looked up
        // in.
        QTest::newRow("vectoriel, une zone") << true << une << QStringList{"Ø12 H7", "⊥ Ø0.05 A B", "4x Ø6.6"} << 0;
        QTest::newRow("vectoriel, deux zones") << true << deux << QStringList{"60", "(12)"} << 0;
    }
    void zones_de_travail() {
        QFETCH(bool, vectoriel);
        QFETCH(QList<QRect>, zones);
        QFETCH(QStringList, attendues);
        QFETCH(int, lectures);
        const QString pdf = testsupport::fixture("sample_drawing.pdf");
        // Both sources are the same drawing at the same scale in pixels, which is why one set of
        // zones serves for both.
        const cv::Mat image = vectoriel
                                  ? core::pdf_loader::load_source_array(pdf, 0)
                                  : core::pdf_loader::load_source_array(testsupport::fixture("sample_drawing.png"), 0);
        const cv::Mat avant = image.clone();
        std::vector<models::RoiPixels> z;
        for (const QRect& q : zones) z.push_back({q.x(), q.y(), q.width(), q.height()});
        // The test keeps its own reference, so the count can still be read after the run.
        auto lecteurs = std::make_shared<Lecteurs>();
        const Resultat r = [&] {
            // Held in a variable so that it lasts until the lambda returns. By then executer() has
            // waited for the pool, so the whole run has used these readers.
            const auto remplacement = controllers::auto_balloon_backend.replace(lecteurs);
            return executer(std::make_shared<AutoBalloonWorker>(
                image, z, vectoriel ? std::optional<QString>(pdf) : std::nullopt, 0));
        }();

        QCOMPARE(r.fins, 1);
        // Nothing may be reported after the end. The check on `fins` just above ensures that the
        // list isn't empty, which last() requires.
        QCOMPARE(r.ordre.last(), QStringLiteral("fin"));
        QCOMPARE(lecteurs->lectures, lectures);
        for (const auto& d : r.finales) QVERIFY2(centre_dans(d.roi, z), qPrintable(d.texte));
        for (const auto& d : r.detections) QVERIFY2(centre_dans(d.roi, z), qPrintable(d.texte));
        for (const QRectF& p : r.provisoires) QVERIFY(centre_dans(p, z));
        // Each dimension in the zones found, in the final list as live; the page's own text gives
        // them exactly.
        const QVector<Cote> cotes = vectoriel ? cotes_du_texte() : cotes_connues();
        for (const QString& texte : attendues) {
            // Turns the expected text into a known box, since the readings are matched by
            // position. A text missing from the list fails here, as an error in the row and not in
            // the engine.
            const auto c = std::find_if(cotes.begin(), cotes.end(), [&](const Cote& x) { return x.texte == texte; });
            QVERIFY2(c != cotes.end(), qPrintable(texte));
            // A generic lambda, because the final and the live lists hold different types. The
            // text must match only on the vector page: an OCR reading is accepted on its position.
            const auto trouvee = [&](const auto& liste) {
                return std::any_of(liste.begin(), liste.end(), [&](const auto& d) {
                    return recouvrement(d.roi, c->boite) >= 0.5 && (!vectoriel || d.texte == texte);
                });
            };
            QVERIFY2(trouvee(r.finales), qPrintable(texte));
            QVERIFY2(trouvee(r.detections), qPrintable(texte));
        }
        // Only the vector page is held to the exact number. On the image, the zones may also give
        // readings beyond the expected ones.
        if (vectoriel) QCOMPARE(r.finales.size(), qsizetype(attendues.size()));
        // A dimension under two zones is read once.
        for (qsizetype i = 0; i < r.finales.size(); ++i)
            for (qsizetype j = i + 1; j < r.finales.size(); ++j)
                QVERIFY2(recouvrement(r.finales[i].roi, r.finales[j].roi) < 0.5, qPrintable(r.finales[i].texte));
        QCOMPARE(cv::norm(image, avant, cv::NORM_INF), 0.0);
    }

    // Inputs that hold nothing to read, and readers that fail: one `finished` each, nothing
    // reported outside the zones.
    void entrees_sans_cote_data() {
        QTest::addColumn<QString>("plan");  // "png", "scan", "blanc", "sans cote"
        QTest::addColumn<QList<QRect>>("zones");
        QTest::addColumn<bool>("en_panne");
        // False doesn't mean that something must be found: those rows only check that the run ends
        // properly and stays inside its zones.
        QTest::addColumn<bool>("vide");  // nothing may be found
        // A PDF path is given, but the page is an image, so there is no text of its own to take
        // the dimensions from.
        QTest::newRow("pdf scanne") << "scan" << QList<QRect>{} << false << false;
        QTest::newRow("pdf scanne, une zone") << "scan" << QList<QRect>{{860, 790, 290, 200}} << false << false;
        QTest::newRow("page pdf blanche") << "blanc" << QList<QRect>{} << false << true;
        // This page does have text of its own, "VOIR NOTE", but no dimension in it: having text is
        // not enough to report something.
        QTest::newRow("page pdf sans cote") << "sans cote" << QList<QRect>{} << false << true;
        QTest::newRow("page pdf sans cote, une zone")
            << "sans cote" << QList<QRect>{{50, 50, 400, 300}} << false << true;
        // The three zones miss the page in different ways: past its right and bottom edges, wholly
        // before its origin (the second ends at -400), and to the right only, since y = 10 is
        // within the page.
        QTest::newRow("zones hors de la page")
            << "png" << QList<QRect>{{5000, 5000, 100, 100}, {-500, -500, 100, 100}, {2400, 10, 50, 50}} << false
            << true;
        // The list holds one zone without area, so it isn't empty and must not be taken for a
        // request to read the whole page.
        QTest::newRow("zone vide") << "png" << QList<QRect>{{900, 800, 0, 0}} << false << true;
        // With zones and without, the run must survive readers that throw: it still ends once,
        // with an empty list.
        QTest::newRow("lecteurs en panne, zones") << "png" << QList<QRect>{{860, 790, 290, 200}} << true << true;
        QTest::newRow("lecteurs en panne, page entiere") << "png" << QList<QRect>{} << true << true;
    }
    void entrees_sans_cote() {
        QFETCH(QString, plan);
        QFETCH(QList<QRect>, zones);
        QFETCH(bool, en_panne);
        QFETCH(bool, vide);
        // Made anew for each row and removed when the row ends. The run is over by then, so the
        // PDF stays in place while the worker may read it.
        QTemporaryDir tmp;
        QString path;
        if (plan == "png") path = testsupport::fixture("sample_drawing.png");
        if (plan == "scan") path = testsupport::fixture("raster_only.pdf");
        if (plan == "blanc" || plan == "sans cote") {
            path = tmp.filePath("page.pdf");
            ecrire_pdf(path, plan == "blanc" ? QString() : QStringLiteral("VOIR NOTE"));
        }
        const cv::Mat image = core::pdf_loader::load_source_array(path, 0);
        std::vector<models::RoiPixels> z;
        for (const QRect& q : zones) z.push_back({q.x(), q.y(), q.width(), q.height()});
        auto lecteurs = std::make_shared<Lecteurs>();
        lecteurs->en_panne = en_panne;
        // Only the PNG row group goes without a PDF. The scanned page keeps its path, so the
        // worker itself has to find that it holds no usable text.
        const std::optional<QString> pdf = plan == "png" ? std::nullopt : std::optional<QString>(path);
        const Resultat r = [&] {
            const auto remplacement = controllers::auto_balloon_backend.replace(lecteurs);
            return executer(std::make_shared<AutoBalloonWorker>(image, z, pdf, 0));
        }();
        QCOMPARE(r.fins, 1);
        QCOMPARE(r.ordre.last(), QStringLiteral("fin"));
        if (vide) QCOMPARE(r.finales, DetectionList{});
        // Without zones the whole page is read, so there is no limit to check the boxes against.
        if (!z.empty()) {
            for (const auto& d : r.finales) QVERIFY2(centre_dans(d.roi, z), qPrintable(d.texte));
            for (const auto& d : r.detections) QVERIFY2(centre_dans(d.roi, z), qPrintable(d.texte));
        }
        // Also checked after the rows whose readers throw: a failure must not leave the progress
        // marked as active.
        QVERIFY(!oc::avancement().actif());
    }
};

// Creates the application object before the tests run. The queued signals and processEvents() in
// executer() depend on it.
QTEST_MAIN(TestAutoBalloonSample)
#include "test_auto_balloon_sample.moc"
