// Whether a page is read from its own text when it is ballooned (controllers::lecture_vectorielle
// with the real components), on drawings as others make them.
#include "controllers/bullage_vectoriel.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "support/fixtures.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

namespace pl = core::pdf_loader;

namespace {

bool vectoriel(const QString& path, const cv::Mat& image) {
    controllers::BackendVectoriel reel;
    return controllers::lecture_vectorielle(reel, image, {}, path, 0).has_value();
}

}  // namespace

class TestBullageVectoriel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vectoriel_pour_bullage_data() {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("vectoriel");
        QTest::newRow("plan exemple") << "sample_drawing.pdf" << true << true;
        QTest::newRow("plan exemple sans image") << "sample_drawing.pdf" << false << true;
        QTest::newRow("ecarts empiles") << "drawing_stacked.pdf" << true << true;
        QTest::newRow("sans cadre") << "drawing_frameless.pdf" << true << true;
        QTest::newRow("scan et son calque de texte invisible") << "drawing_ocr_layer.pdf" << true << false;
        QTest::newRow("cotes en contours, cartouche en texte") << "drawing_outlined.pdf" << true << false;
        QTest::newRow("pdf d'une image") << "raster_only.pdf" << true << false;
    }
    void vectoriel_pour_bullage() {
        QFETCH(QString, plan);
        QFETCH(bool, image);
        QFETCH(bool, vectoriel);
        const QString path = testsupport::fixture(plan);
        QCOMPARE(::vectoriel(path, image ? pl::load_source_array(path, 0) : cv::Mat()), vectoriel);
    }

    // A dimension only in the title block is no dimension of the drawing: it lies where the
    // title block is screened out.
    void cote_du_seul_cartouche() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("cartouche.pdf");
        {
            QPdfWriter writer(path);
            writer.setResolution(72);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
            QPainter p(&writer);
            p.setPen(QPen(Qt::black, 1.5));
            p.drawRect(QRectF(57, 28, 756, 539));
            p.drawRect(QRectF(473, 470, 340, 97));
            p.drawLine(QPointF(473, 520), QPointF(813, 520));
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
            p.drawText(QPointF(480, 545), QStringLiteral("25"));
            p.drawText(QPointF(480, 500), QStringLiteral("SUPPORT"));
            p.drawLine(QPointF(100, 200), QPointF(400, 200));
        }
        QVERIFY(!core::vector_pdf_extractor::extract_dimension_zones(path, 0).isEmpty());
        QVERIFY(!::vectoriel(path, pl::load_source_array(path, 0)));
    }
};

QTEST_MAIN(TestBullageVectoriel)
#include "test_bullage_vectoriel.moc"
