// The engine, with the real readers, on one generated drawing per case that drawings as they
// come carry (tools/make_case_drawings): each dimension found (half of the smaller box shared),
// read to its typed value, and no text that is no dimension reported; in the mode the engine
// chooses from the PDF, and read as a raster by the one-click reader. Pages with only lines,
// only text or only a title block end the same way: one `finished`, nothing that is no dimension.
// And the choice of the vector mode: asked of the drawing, not of any word.
#include "controllers/auto_balloon_worker.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "core/reading/ocr_cotes.h"
#include "support/cotes_attendues.h"
#include "support/cotes_exemple.h"
#include "support/fixtures.h"

#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace oc = core::ocr_cotes;
using controllers::AutoBalloonWorker;
using controllers::AutoBalloonWorkerSignals;
using core::DetectionList;

namespace {

struct Fin {
    int fins = 0;
    DetectionList finales;
};

// The worker run as its host runs it, on this thread: its emissions come straight back.
Fin executer(AutoBalloonWorker& worker) {
    Fin f;
    QObject::connect(worker.signals.get(), &AutoBalloonWorkerSignals::finished, [&](const DetectionList& l) {
        ++f.fins;
        f.finales = l;
    });
    worker.run();
    return f;
}

QString decrire(const DetectionList& lues) {
    QStringList t;
    for (const auto& d : lues) t << QStringLiteral("%1 @%2,%3").arg(d.texte).arg(d.roi.x()).arg(d.roi.y());
    return t.join(", ");
}

// A page of `dessin`, as a PDF.
void ecrire_pdf(const QString& path, const std::function<void(QPainter&)>& dessin) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
    QPainter p(&writer);
    p.setPen(QPen(Qt::black, 1.4));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    dessin(p);
}

// Readers that say which mode ran, and a ballooning decision as the test sets it.
class Decision : public controllers::AutoBalloonBackend {
public:
    int reponse = 1;  // 0 raster, 1 vector, 2 raises
    QStringList appels;
    bool is_vector_native_page(const QString&, int) override {
        appels << "vectoriel";
        return true;
    }
    bool vectoriel_pour_bullage(const DetectionList&, const std::vector<qsizetype>&) override {
        appels << "pour le bullage";
        if (reponse == 2) throw std::runtime_error("plan illisible");
        return reponse == 1;
    }
    DetectionList extract_dimension_zones(const QString&, int, const cv::Mat&) override {
        appels << "extraction";
        core::DetectionItem d;
        d.roi = QRectF(10, 10, 20, 10);
        d.texte = QStringLiteral("25");
        d.emprise = core::Emprise{20, 15, 20, 10, 0};
        return {d};
    }
    core::zone_auto::Preparation preparer(const cv::Mat& page, bool) override {
        return {page, {0, 0, page.cols, page.rows}, {}};
    }
    DetectionList detect_dimensions(const cv::Mat&, const core::ocr_engine::SurDetection&,
                                    const core::ocr_engine::SurProvisoire&,
                                    const core::ocr_engine::OptionsDetection&) override {
        appels << "lecture raster";
        return {};
    }
};

}  // namespace

class TestDrawingsCases : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { core::register_metatypes(); }
    void cleanup() { oc::CHAINE_RAPIDE_ACTIVE = true; }

    // `manquees`: how many dimensions the reading may miss.
    void cas_data() {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<int>("manquees");
        // The engine's own choice: the page's text where it holds the drawing's dimensions, a
        // raster reading where it does not (an OCR layer, outlines and a dated title block).
        QTest::newRow("calque de texte invisible, auto") << "drawing_ocr_layer" << true << 0;
        QTest::newRow("cotes en contours, auto") << "drawing_outlined" << true << 0;
        QTest::newRow("ecarts empiles, auto") << "drawing_stacked" << true << 0;
        QTest::newRow("textes obliques, auto") << "drawing_oblique" << true << 0;
        QTest::newRow("double bord, auto") << "drawing_double_border" << true << 0;
        QTest::newRow("scan tourne, auto") << "drawing_skewed_scan" << true << 0;
        QTest::newRow("sans cadre, auto") << "drawing_frameless" << true << 0;
        QTest::newRow("nombres qui ne sont pas des cotes, auto") << "drawing_not_dimensions" << true << 0;
        // Read as rasters: the frame, the title block and the numbers that are no dimension are
        // found on the image.
        QTest::newRow("double bord, un clic") << "drawing_double_border" << false << 0;
        QTest::newRow("scan tourne, un clic") << "drawing_skewed_scan" << false << 0;
        QTest::newRow("sans cadre, un clic") << "drawing_frameless" << false << 0;
        QTest::newRow("nombres qui ne sont pas des cotes, un clic") << "drawing_not_dimensions" << false << 0;
        QTest::newRow("calque de texte invisible, un clic") << "drawing_ocr_layer" << false << 0;
        QTest::newRow("cotes en contours, un clic") << "drawing_outlined" << false << 0;
        // Oblique text is read across: most of it is missed, none of it misread.
        QTest::newRow("textes obliques, un clic") << "drawing_oblique" << false << 5;
    }
    void cas() {
        QFETCH(QString, nom);
        QFETCH(bool, pdf);
        QFETCH(int, manquees);
        const QString json = testsupport::fixture(nom + ".json");
        const auto attendues = testsupport::cotes_attendues(json);
        const auto autres = testsupport::textes_non_cotes(json);
        QVERIFY(attendues.size() >= 6);
        QVERIFY(!autres.isEmpty());
        const QString chemin = testsupport::fixture(nom + (pdf ? ".pdf" : ".png"));
        const cv::Mat image = core::pdf_loader::load_source_array(chemin, 0);
        AutoBalloonWorker worker(image, {}, pdf ? std::optional<QString>(chemin) : std::nullopt, 0);
        const Fin f = executer(worker);
        QCOMPARE(f.fins, 1);
        const testsupport::Score s = testsupport::noter(f.finales, attendues, autres);
        QVERIFY2(s.trouvees >= s.attendues - manquees, qPrintable(testsupport::decrire(s) + ": " + decrire(f.finales)));
        // What is found is read to the value drawn, and nothing that is no dimension is found.
        QVERIFY2(s.typees == s.justes, qPrintable(testsupport::decrire(s) + ": " + decrire(f.finales)));
        QVERIFY2(s.fausses == 0, qPrintable(decrire(f.finales)));
        // Nor a stray figure: every finding is one of the drawing's dimensions.
        QVERIFY2(s.justes == s.lectures, qPrintable(decrire(f.finales)));
    }

    // Toleranced dimensions that the one-click reading does not read to their value (stacked
    // deviations read a line at a time, oblique text read across) are not reported at all: a
    // finding over one has its typed value, whatever the reader misses.
    void ecarts_lus_en_raster_data() {
        QTest::addColumn<QString>("nom");
        QTest::newRow("ecarts empiles") << "drawing_stacked";
        QTest::newRow("textes obliques") << "drawing_oblique";
    }
    void ecarts_lus_en_raster() {
        QFETCH(QString, nom);
        const auto attendues = testsupport::cotes_attendues(testsupport::fixture(nom + ".json"));
        const cv::Mat image = core::pdf_loader::load_source_array(testsupport::fixture(nom + ".png"), 0);
        AutoBalloonWorker worker(image, {}, std::nullopt, 0);
        const Fin f = executer(worker);
        QCOMPARE(f.fins, 1);
        int toleranchees = 0;
        for (const auto& c : attendues) {
            if (!c.texte.contains(QRegularExpression(QStringLiteral("[-+±]")))) continue;
            ++toleranchees;
            for (const auto& d : f.finales)
                if (testsupport::recouvrement(d.roi, c.boite) >= 0.5)
                    QVERIFY2(testsupport::meme_valeur(d.texte, c.texte),
                             qPrintable(QStringLiteral("\"%1\" pour \"%2\"").arg(d.texte, c.texte)));
        }
        QVERIFY(toleranchees >= 1);
    }

    // Pages without dimensions: one `finished`, nothing reported, whichever way they are read.
    void pages_sans_cote_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("pdf");
        for (const bool pdf : {true, false}) {
            const char* mode = pdf ? "auto" : "un clic";
            QTest::addRow("des traits seuls, %s", mode) << "traits" << pdf;
            QTest::addRow("du texte seul, %s", mode) << "texte" << pdf;
            QTest::addRow("un cartouche seul, %s", mode) << "cartouche" << pdf;
        }
    }
    void pages_sans_cote() {
        QFETCH(QString, page);
        QFETCH(bool, pdf);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("page.pdf");
        ecrire_pdf(path, [&](QPainter& p) {
            if (page == "traits") {
                p.drawRect(QRectF(57, 28, 756, 539));
                for (int i = 0; i < 12; ++i) p.drawLine(QPointF(120 + 40 * i, 120), QPointF(160 + 40 * i, 420));
                p.drawEllipse(QPointF(500, 300), 60, 60);
            } else if (page == "texte") {
                p.drawText(QPointF(120, 200), QStringLiteral("NOTES:"));
                p.drawText(QPointF(120, 215), QStringLiteral("Casser les angles vifs."));
                p.drawText(QPointF(120, 230), QStringLiteral("Anodisation noire."));
            } else {
                p.drawRect(QRectF(57, 28, 756, 539));
                p.drawRect(QRectF(473, 470, 340, 97));
                p.drawLine(QPointF(473, 502), QPointF(813, 502));
                p.drawLine(QPointF(473, 534), QPointF(813, 534));
                p.drawLine(QPointF(600, 502), QPointF(600, 567));
                p.drawText(QPointF(480, 490), QStringLiteral("PLATINE SUPPORT"));
                p.drawText(QPointF(480, 522), QStringLiteral("DRW-2210-B"));
                p.drawText(QPointF(610, 522), QStringLiteral("2023-11-14"));
                p.drawText(QPointF(480, 556), QStringLiteral("1:2"));
                p.drawText(QPointF(610, 556), QStringLiteral("4711-0815"));
            }
        });
        const cv::Mat image = core::pdf_loader::load_source_array(path, 0);
        AutoBalloonWorker worker(image, {}, pdf ? std::optional<QString>(path) : std::nullopt, 0);
        const Fin f = executer(worker);
        QCOMPARE(f.fins, 1);
        QVERIFY2(f.finales.isEmpty(), qPrintable(decrire(f.finales)));
    }

    // A scan wrapped in a PDF is read at its own resolution: a finer render would only enlarge it.
    // A page drawn in vectors is read finer than the work render.
    void resolution_de_lecture_data() {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<bool>("scan");
        QTest::newRow("scan avec calque de texte") << "drawing_ocr_layer" << true;
        QTest::newRow("scan tourne") << "drawing_skewed_scan" << true;
        QTest::newRow("cotes en contours") << "drawing_outlined" << false;
        QTest::newRow("dessin vectoriel") << "sample_drawing" << false;
    }
    void resolution_de_lecture() {
        QFETCH(QString, nom);
        QFETCH(bool, scan);
        const QString pdf = testsupport::fixture(nom + ".pdf");
        const auto resolution = core::vector_pdf_extractor::resolution_du_scan(pdf, 0);
        QCOMPARE(resolution.has_value(), scan);
        // The generator scans at the work resolution.
        if (scan)
            QVERIFY2(std::abs(*resolution - core::pdf_loader::PDF_RENDER_DPI) < 2.0,
                     qPrintable(QString::number(*resolution)));
        const double dpi = controllers::AutoBalloonBackend().dpi_lecture(pdf, 0);
        if (scan)
            QCOMPARE(dpi, core::pdf_loader::PDF_RENDER_DPI);
        else
            QCOMPARE(dpi, core::pdf_loader::dpi_lecture(pdf, 0));
    }

    // The vector mode runs when the drawing holds dimensions in its text; the finer test failing
    // leaves the decision to the text, as the vector mode keeps every zone it cannot test.
    void choix_du_mode_vectoriel_data() {
        QTest::addColumn<int>("reponse");
        QTest::addColumn<QStringList>("appels");
        QTest::newRow("cotes du dessin") << 1 << QStringList{"vectoriel", "extraction", "pour le bullage"};
        QTest::newRow("aucune cote du dessin")
            << 0 << QStringList{"vectoriel", "extraction", "pour le bullage", "lecture raster"};
        QTest::newRow("dessin illisible") << 2 << QStringList{"vectoriel", "extraction", "pour le bullage"};
    }
    void choix_du_mode_vectoriel() {
        QFETCH(int, reponse);
        QFETCH(QStringList, appels);
        oc::CHAINE_RAPIDE_ACTIVE = false;
        auto decision = std::make_shared<Decision>();
        decision->reponse = reponse;
        cv::Mat image(200, 300, CV_8UC3, cv::Scalar::all(255));
        image(cv::Rect(10, 10, 20, 10)).setTo(cv::Scalar::all(0));  // ink under the vector text
        std::unique_ptr<AutoBalloonWorker> worker;
        {
            const auto remplacement = controllers::auto_balloon_backend.replace(decision);
            worker = std::make_unique<AutoBalloonWorker>(image, std::vector<models::RoiPixels>{},
                                                         QStringLiteral("/nulle/part.pdf"), 0);
        }
        const Fin f = executer(*worker);
        QCOMPARE(f.fins, 1);
        QCOMPARE(decision->appels, appels);
        QCOMPARE(f.finales.size(), reponse == 0 ? 0 : 1);
    }
};

QTEST_MAIN(TestDrawingsCases)
#include "test_drawings_cases.moc"
