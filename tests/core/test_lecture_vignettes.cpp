// The crop reader of drawn bubbles on the learned recogniser, through recognize_with_detection:
// rendered crops read with the prepared models, and tesseract's reader alone when the learned
// one is switched off or its models are missing.
#include "core/reading/lecteur_appris.h"
#include "core/reading/lecteur_appris_vignettes.h"
#include "core/reading/ocr_engine.h"
#include "core/reading/ocr_engine_p.h"
#include "support/texte_rendu.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPolygonF>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace la = core::lecteur_appris;
namespace oe = core::ocr_engine;

namespace {

bool modeles_presents() {
    return QFileInfo(QDir(la::dossier_modeles()).filePath(QStringLiteral("keys.txt"))).isFile();
}

// Restores the switch a case sets.
struct Interrupteur {
    bool avant = la::ACTIF.load();
    explicit Interrupteur(bool actif) { la::ACTIF = actif; }
    ~Interrupteur() { la::ACTIF = avant; }
    Interrupteur(const Interrupteur&) = delete;
    Interrupteur& operator=(const Interrupteur&) = delete;
};

}  // namespace

class TestLectureVignettes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!oe::tessdata_dir().isEmpty(), "tesseract-ocr-eng is not installed"); }

    // What a user draws a bubble around: the reading, its direction, its boxes over the text in
    // the crop's pixels along the reading direction, and the image read as its preview.
    void lit_les_vignettes_data() {
        QTest::addColumn<QString>("texte");  // rendered as the crop, or "empiles" (made above)
        QTest::addColumn<int>("angle");      // the text's direction in the crop
        QTest::addColumn<int>("force");      // the forced angle, or -1
        QTest::addColumn<QString>("attendu");
        QTest::newRow("une ligne") << "120" << 0 << -1 << "120";
        QTest::newRow("plus-moins") << "25±0.1" << 0 << -1 << "25±0.1";
        QTest::newRow("diametre et ajustement") << "Ø12 H7" << 0 << -1 << "Ø12 H7";
        QTest::newRow("ecarts empiles") << "empiles" << 0 << -1 << "40 +0.2 -0.1";
        QTest::newRow("montant") << "25±0.1" << 90 << -1 << "25±0.1";
        QTest::newRow("montant, angle force") << "Ø8" << 90 << 90 << "Ø8";
        QTest::newRow("descendant") << "R5" << 270 << -1 << "R5";
    }
    void lit_les_vignettes() {
        QFETCH(QString, texte);
        QFETCH(int, angle);
        QFETCH(int, force);
        QFETCH(QString, attendu);
        if (!modeles_presents())
            QSKIP(
                qPrintable(QStringLiteral("modeles absents de %1 (scripts/setup-models)").arg(la::dossier_modeles())));
        const Interrupteur actif(true);
        QVERIFY(la::lecteur_de_vignettes());
        const cv::Mat crop = texte == QLatin1String("empiles") ? testsupport::ecarts_empiles()
                                                               : testsupport::rendre_texte(texte, 24, angle, 10, true);
        const std::optional<double> forcee = force < 0 ? std::nullopt : std::optional<double>(force);
        const oe::LectureCote lu = oe::recognize_with_detection(crop, forcee);
        QCOMPARE(QString(lu.texte).remove(' '), QString(attendu).remove(' '));
        QCOMPARE(lu.angle_deg, double(angle));
        QVERIFY(lu.confiance > 0.0 && lu.confiance <= 1.0);
        QVERIFY(lu.preview.canConvert<QImage>() && !lu.preview.value<QImage>().isNull());
        // The learned reader's own reading, not tesseract's alone.
        const oe::LectureCote appris = la::lecteur_de_vignettes()->lire(crop, forcee);
        QCOMPARE(lu.texte, appris.texte);
        QCOMPARE(lu.confiance, appris.confiance);
        const auto boites = lu.detected_boxes.value<QVector<QPolygonF>>();
        QVERIFY(!boites.isEmpty());
        QRectF tout;
        for (const QPolygonF& b : boites) tout |= b.boundingRect();
        QVERIFY2(QRectF(-2, -2, crop.cols + 4, crop.rows + 4).contains(tout), "boites hors de la vignette");
        if (angle % 180 == 0)
            QVERIFY(tout.width() > tout.height());
        else
            QVERIFY(tout.height() > tout.width());
    }

    // Switched off, or without its models, the crop is tesseract's alone.
    void tesseract_seul_sans_lecteur_appris() {
        const cv::Mat crop = testsupport::rendre_texte(QStringLiteral("25±0.1"), 22);
        if (!la::lecteur()) QVERIFY(!la::lecteur_de_vignettes());
        const Interrupteur eteint(false);
        QVERIFY(!la::lecteur_de_vignettes());
        const oe::LectureCote lu = oe::recognize_with_detection(crop);
        const oe::LectureCote t = oe::detail::lire_cote(crop, std::nullopt);
        QCOMPARE(lu.texte, QStringLiteral("25±0.1"));
        QCOMPARE(lu.texte, t.texte);
        QCOMPARE(lu.confiance, t.confiance);
        QCOMPARE(lu.angle_deg, 0.0);
    }

    // The entry's errors stand whichever reader reads.
    void erreurs_data() {
        QTest::addColumn<bool>("actif");
        QTest::newRow("lecteur appris") << true;
        QTest::newRow("tesseract seul") << false;
    }
    void erreurs() {
        QFETCH(bool, actif);
        const Interrupteur i(actif);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 oe::recognize_with_detection(cv::Mat(20, 20, CV_16UC1, cv::Scalar(0))));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, oe::recognize_with_detection(
                                                            testsupport::rendre_texte(QStringLiteral("12")), qQNaN()));
        QCOMPARE(oe::recognize_with_detection(cv::Mat()).texte, QString());
        QCOMPARE(oe::recognize_with_detection(cv::Mat(40, 120, CV_8UC1, cv::Scalar(255))).texte, QString());
    }
};

QTEST_MAIN(TestLectureVignettes)
#include "test_lecture_vignettes.moc"
