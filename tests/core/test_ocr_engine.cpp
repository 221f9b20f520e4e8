// The tesseract readers on rendered dimension texts, and the repair of the model's usual misreads.
#include "core/dimensions/parser.h"
#include "core/reading/ocr_engine.h"
#include "support/fixtures.h"
#include "support/texte_rendu.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QImage>
#include <QPolygonF>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <thread>

using namespace core::ocr_engine;
using testsupport::rendre_texte;

namespace {

// What the page finder reports, in the order it reports it.
struct Releve {
    std::vector<QRectF> provisoires;
    core::DetectionList detections;
    std::vector<int> provisoires_avant;  // provisional finds made before each detection
    core::DetectionList lire(const cv::Mat& page, const OptionsDetection& options = {}) {
        return detect_dimensions(
            page,
            [this](const core::DetectionItem& d) {
                detections.push_back(d);
                provisoires_avant.push_back(int(provisoires.size()));
            },
            [this](const QRectF& r) { provisoires.push_back(r); }, options);
    }
    const core::DetectionItem* trouver(const QString& texte) const {
        for (const auto& d : detections)
            if (d.texte == texte) return &d;
        return nullptr;
    }
};

}  // namespace

class TestOcrEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!tessdata_dir().isEmpty(), "tesseract-ocr-eng is not installed"); }

    void lit_une_cote_rendue_data() {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("taille");
        QTest::addColumn<int>("angle");
        QTest::addColumn<bool>("rgb");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("tolerance symetrique") << "25±0.1" << 22 << 0 << false << "25±0.1";
        QTest::newRow("petit corps agrandi") << "25±0.1" << 12 << 0 << false << "25±0.1";
        QTest::newRow("gros corps reduit") << "12.5±0.05" << 60 << 0 << true << "12.5±0.05";
        QTest::newRow("diametre et ajustement") << "Ø12 H7" << 40 << 0 << false << "Ø12 H7";
        QTest::newRow("diametre seul") << "Ø12" << 22 << 0 << false << "Ø12";
        QTest::newRow("cote verticale") << "25±0.1" << 22 << 90 << false << "25±0.1";
        QTest::newRow("angle") << "2x45°" << 22 << 0 << true << "2x45°";
    }
    void lit_une_cote_rendue() {
        QFETCH(QString, texte);
        QFETCH(int, taille);
        QFETCH(int, angle);
        QFETCH(bool, rgb);
        QFETCH(QString, attendu);
        const cv::Mat crop = rendre_texte(texte, taille, angle, 6, rgb);
        const LectureCote r = recognize_with_detection(crop);
        QCOMPARE(r.texte, attendu);
        QVERIFY(r.confiance > 0.0 && r.confiance <= 1.0);
        QCOMPARE(r.angle_deg, double(angle));
        QVERIFY(r.preview.canConvert<QImage>());
        QVERIFY(!r.preview.value<QImage>().isNull());
        // The word boxes come back in the crop's own pixels, turned with the text.
        const auto boxes = r.detected_boxes.value<QVector<QPolygonF>>();
        QVERIFY(!boxes.isEmpty());
        QRectF all;
        for (const auto& b : boxes) all = all.united(b.boundingRect());
        QVERIFY2(QRectF(-2, -2, crop.cols + 4, crop.rows + 4).contains(all), "boxes outside the crop");
        if (angle == 90)
            QVERIFY(all.height() > all.width());
        else
            QVERIFY(all.width() > all.height());
    }

    void angle_force() {
        const cv::Mat vertical = rendre_texte(QStringLiteral("25±0.1"), 22, 90);
        const auto droit = recognize_with_detection(vertical, 90.0);
        QCOMPARE(droit.texte, QStringLiteral("25±0.1"));
        QCOMPARE(droit.angle_deg, 90.0);
        // Forced, the reader does not try the other angle: read sideways, the text is lost.
        const auto couche = recognize_with_detection(vertical, 0.0);
        QCOMPARE(couche.angle_deg, 0.0);
        QVERIFY(couche.texte != droit.texte);
    }

    void sans_encre_rien_a_lire_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("gris");
        QTest::newRow("vide") << 0 << 0 << 255;
        QTest::newRow("papier blanc") << 40 << 120 << 255;
        QTest::newRow("papier gris uni") << 40 << 120 << 128;
        QTest::newRow("un pixel") << 1 << 1 << 0;
    }
    void sans_encre_rien_a_lire() {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(int, gris);
        const cv::Mat m = rows ? cv::Mat(rows, cols, CV_8UC1, cv::Scalar(gris)) : cv::Mat();
        const auto r = recognize_with_detection(m);
        QCOMPARE(r.texte, QString());
        QCOMPARE(r.confiance, 0.0);
        const auto n = recognize_note_text(m);
        QCOMPARE(n.texte, QString());
        QCOMPARE(n.confiance, 0.0);
    }

    void image_non_prise_en_charge() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 recognize_with_detection(cv::Mat(20, 20, CV_16UC1, cv::Scalar(0))));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 recognize_with_detection(rendre_texte(QStringLiteral("12")), qQNaN()));
    }

    void lit_une_note_sur_plusieurs_lignes() {
        cv::Mat page(120, 520, CV_8UC1, cv::Scalar(255));
        testsupport::coller(page, rendre_texte(QStringLiteral("BREAK ALL SHARP EDGES"), 22), 10, 10);
        testsupport::coller(page, rendre_texte(QStringLiteral("UNLESS OTHERWISE STATED"), 22), 10, 60);
        const auto n = recognize_note_text(page);
        const QStringList lignes = n.texte.split(QLatin1Char('\n'));
        QCOMPARE(lignes.size(), 2);
        QVERIFY2(lignes[0].contains(QStringLiteral("SHARP")), qPrintable(n.texte));
        QVERIFY2(lignes[1].contains(QStringLiteral("OTHERWISE")), qPrintable(n.texte));
        QVERIFY(n.confiance > 0.5 && n.confiance <= 1.0);
    }

    // Each thread has its own engine: concurrent readings give what one reading alone gives.
    void lectures_concurrentes() {
        const cv::Mat crop = rendre_texte(QStringLiteral("M8x1.25"), 22);
        const QString seul = recognize_with_detection(crop).texte;
        QCOMPARE(seul, QStringLiteral("M8x1.25"));
        constexpr int N = 6;
        QString lus[N];
        std::vector<std::thread> fils;
        for (int i = 0; i < N; ++i)
            fils.emplace_back([&, i] {
                for (int k = 0; k < 3; ++k) lus[i] = recognize_with_detection(crop).texte;
            });
        for (auto& f : fils) f.join();
        for (const auto& l : lus) QCOMPARE(l, seul);
    }

    void normalisation_des_symboles_data() {
        QTest::addColumn<QString>("brut");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("arobase pour diametre") << "@12"
                                               << "Ø12";
        QTest::newRow("copyright pour diametre") << "©12 H7"
                                                 << "Ø12 H7";
        QTest::newRow("zero pour diametre") << "012"
                                            << "Ø12";
        QTest::newRow("G pour diametre") << "G25 +0.2/-0.1"
                                         << "Ø25 +0.2/-0.1";
        QTest::newRow("apres un nombre de trous") << "4x 06"
                                                  << "4x Ø6";
        QTest::newRow("diametre colle") << "4x@6"
                                        << "4xØ6";
        QTest::newRow("zero decimal garde") << "0.5"
                                            << "0.5";
        QTest::newRow("ajustement G garde") << "Ø12 G7"
                                            << "Ø12 G7";
        QTest::newRow("plus seul pour plus-moins") << "25+0.1"
                                                   << "25±0.1";
        QTest::newRow("plus espace") << "25 + 0.1"
                                     << "25±0.1";
        QTest::newRow("plus barre moins") << "25 +/- 0.1"
                                          << "25±0.1";
        QTest::newRow("plus moins colles") << "25+-0.1"
                                           << "25±0.1";
        QTest::newRow("ecart superieur et inferieur garde") << "25 +0.1 -0.05"
                                                            << "25 +0.1 -0.05";
        QTest::newRow("ecarts en fraction garde") << "25 +0.2/-0.1"
                                                  << "25 +0.2/-0.1";
        QTest::newRow("ecart seul garde") << "+0.1"
                                          << "+0.1";
        // Stacked deviations read as one line: a zero or a second positive deviation below the
        // upper one is no misread "±".
        QTest::newRow("ecart inferieur nul garde") << "25 +0.1 0"
                                                   << "25 +0.1 0";
        QTest::newRow("deux ecarts positifs gardes") << "25 +0.2 +0.1"
                                                     << "25 +0.2 +0.1";
        QTest::newRow("ajustement et ecarts gardes") << "Ø12 H7 +0.018 0"
                                                     << "Ø12 H7 +0.018 0";
        QTest::newRow("ecart superieur lu avant le nominal") << "+0.2 25 +0.1"
                                                             << "+0.2 25 +0.1";
        QTest::newRow("zero lu avant le nominal") << "0 25 +0.1"
                                                  << "0 25 +0.1";
        QTest::newRow("signe diametre unicode") << QString::fromUtf8("⌀8 ø9") << "Ø8 Ø9";
        QTest::newRow("tirets") << QString::fromUtf8("25 −0.1") << "25 -0.1";
        QTest::newRow("espaces") << "  Ø  12   H7 "
                                 << "Ø12 H7";
        QTest::newRow("rien") << ""
                              << "";
    }
    void normalisation_des_symboles() {
        QFETCH(QString, brut);
        QFETCH(QString, attendu);
        QCOMPARE(normaliser_cote(brut), attendu);
    }

    // The generated sample drawing: its dimensions are found where they were drawn, its title block
    // and notes are not taken for dimensions.
    void cotes_du_dessin_exemple() {
        QFile json(testsupport::fixture(QStringLiteral("sample_drawing.json")));
        QVERIFY(json.open(QIODevice::ReadOnly));
        const cv::Mat page =
            cv::imread(testsupport::fixture(QStringLiteral("sample_drawing.png")).toStdString(), cv::IMREAD_COLOR);
        QVERIFY(!page.empty());
        cv::Mat rgb;
        cv::cvtColor(page, rgb, cv::COLOR_BGR2RGB);
        Releve releve;
        const core::DetectionList finale = releve.lire(rgb);
        QCOMPARE(finale, releve.detections);

        const QStringList cotes{QStringLiteral("linear"),       QStringLiteral("reference"),
                                QStringLiteral("angle"),        QStringLiteral("chamfer"),
                                QStringLiteral("diameter_fit"), QStringLiteral("repetition"),
                                QStringLiteral("radius"),       QStringLiteral("linear_tolerance")};
        int attendues = 0, trouvees = 0;
        for (const auto& v : QJsonDocument::fromJson(json.readAll()).object()[QStringLiteral("texts")].toArray()) {
            const QJsonObject t = v.toObject();
            const QJsonArray b = t[QStringLiteral("box_px")].toArray();
            const QRectF boite(b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble());
            const QString kind = t[QStringLiteral("kind")].toString();
            if (kind == QStringLiteral("title_block") || kind == QStringLiteral("note")) {
                for (const auto& d : finale)
                    QVERIFY2(!boite.contains(d.roi.center()),
                             qPrintable(QStringLiteral("pris pour une cote: ") + d.texte));
                continue;
            }
            if (!cotes.contains(kind)) continue;
            ++attendues;
            const auto* d = releve.trouver(t[QStringLiteral("text")].toString());
            if (!d) continue;
            ++trouvees;
            QVERIFY2(boite.contains(d->roi.center()), qPrintable(d->texte));
            QCOMPARE(d->angle_deg, double(t[QStringLiteral("rotation")].toInt()));
            QVERIFY(d->confiance > 0.0 && d->confiance <= 1.0);
            QVERIFY(!d->fragment_boxes.isEmpty());
        }
        QVERIFY(attendues >= 9);
        QVERIFY2(trouvees == attendues, qPrintable(QStringLiteral("%1 / %2").arg(trouvees).arg(attendues)));
        // Each reading was announced, by a provisional find over it, before it was reported.
        for (qsizetype i = 0; i < releve.detections.size(); ++i) {
            const QPointF c = releve.detections[i].roi.center();
            QVERIFY(std::any_of(releve.provisoires.begin(),
                                releve.provisoires.begin() + releve.provisoires_avant[size_t(i)],
                                [&](const QRectF& p) { return p.adjusted(-4, -4, 4, 4).contains(c); }));
        }
    }

    // The lines of a page read on several threads give what reading them one after another
    // gives: the same readings, reported in the same order among the same provisional finds.
    void lecture_parallele_comme_sequentielle() {
        const cv::Mat bgr =
            cv::imread(testsupport::fixture(QStringLiteral("sample_drawing.png")).toStdString(), cv::IMREAD_COLOR);
        QVERIFY(!bgr.empty());
        cv::Mat page;
        cv::cvtColor(bgr, page, cv::COLOR_BGR2RGB);
        OptionsDetection sequentielle;
        sequentielle.cascade = true;
        sequentielle.fils = 1;
        OptionsDetection parallele = sequentielle;
        parallele.fils = 4;
        Releve seq, par;
        const core::DetectionList attendue = seq.lire(page, sequentielle);
        QVERIFY(attendue.size() >= 9);
        QCOMPARE(par.lire(page, parallele), attendue);
        QCOMPARE(par.detections, seq.detections);
        QCOMPARE(par.provisoires, seq.provisoires);
        QCOMPARE(par.provisoires_avant, seq.provisoires_avant);
    }

    // Text across the sheet is read the right way up, whether the page's vertical texts read
    // upwards or downwards. Read upside down, "18" gives "8T", which parses only by passing over
    // the letter, and "60" gives "Ø9", which parses as well as "60": the page's other vertical
    // texts tell which way its texts read.
    void texte_vertical_lu_a_l_endroit_data() {
        QTest::addColumn<int>("angle");
        QTest::newRow("upwards") << 90;
        QTest::newRow("downwards") << 270;
    }
    void texte_vertical_lu_a_l_endroit() {
        QFETCH(int, angle);
        struct Attendue {
            QString texte;
            models::CoteType type;
            double nominal;
        };
        const std::vector<Attendue> attendues{{QStringLiteral("18"), models::CoteType::LINEAR, 18.0},
                                              {QStringLiteral("Ø16"), models::CoteType::DIAMETER, 16.0},
                                              {QStringLiteral("12.5"), models::CoteType::LINEAR, 12.5},
                                              {QStringLiteral("60"), models::CoteType::LINEAR, 60.0},
                                              {QStringLiteral("(12)"), models::CoteType::REFERENCE, 12.0}};
        cv::Mat page(800, 1200, CV_8UC1, cv::Scalar(255));
        for (size_t i = 0; i < attendues.size(); ++i)
            testsupport::coller(page, rendre_texte(attendues[i].texte, 24, angle, 6), 200 + int(i) * 180, 200);
        testsupport::coller(page, rendre_texte(QStringLiteral("45°"), 24, 0, 6), 150, 600);
        Releve r;
        r.lire(page);
        QCOMPARE(r.detections.size(), attendues.size() + 1);
        QVERIFY(r.trouver(QStringLiteral("45°")));
        for (const Attendue& a : attendues) {
            const auto* d = r.trouver(a.texte);
            QVERIFY2(d, qPrintable(a.texte));
            QCOMPARE(d->angle_deg, double(angle));
            const auto cote = core::parser::parse_cote(d->texte, true);
            QCOMPARE(cote.type_cote, a.type);
            QCOMPARE(cote.nominal, std::optional<double>(a.nominal));
        }
    }

    // A dimension whose glyphs touch a drawing line is found by the pass without long lines;
    // a zone mark in the page's margin is passed over unless the margin filter is off.
    void trait_qui_touche_et_marge() {
        cv::Mat page(800, 1200, CV_8UC1, cv::Scalar(255));
        const cv::Mat cote = rendre_texte(QStringLiteral("Ø8 H7"), 24, 0, 0);
        testsupport::coller(page, cote, 500, 400);
        cv::line(page, cv::Point(100, 400 + cote.rows - 5), cv::Point(1100, 400 + cote.rows - 5), cv::Scalar(0), 2);
        testsupport::coller(page, rendre_texte(QStringLiteral("7"), 24, 0, 0), 8, 200);
        testsupport::coller(page, rendre_texte(QStringLiteral("SUPPORT DE PALIER"), 24, 0, 0), 300, 650);

        Releve avec_marges;
        avec_marges.lire(page);
        QVERIFY2(avec_marges.trouver(QStringLiteral("Ø8 H7")), "la cote sur le trait n'est pas lue");
        QVERIFY(!avec_marges.trouver(QStringLiteral("7")));
        QCOMPARE(avec_marges.detections.size(), size_t(1));

        Releve sans_filtre;
        OptionsDetection o;
        o.apply_page_margin_filters = false;
        sans_filtre.lire(page, o);
        QVERIFY(sans_filtre.trouver(QStringLiteral("7")));
    }

    void page_vide_ou_blanche() {
        Releve r;
        QVERIFY(r.lire(cv::Mat()).isEmpty());
        QVERIFY(r.lire(cv::Mat(300, 400, CV_8UC1, cv::Scalar(255))).isEmpty());
        QVERIFY(r.provisoires.empty());
        QCOMPARE(page_binarization_threshold(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0))), 0.0);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, page_binarization_threshold(cv::Mat()));
    }

    void dossier_tessdata_par_variable() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray ancien = qgetenv("TESSDATA_PREFIX");
        const bool avait = qEnvironmentVariableIsSet("TESSDATA_PREFIX");
        // A folder without the model is passed over for the distribution's.
        qputenv("TESSDATA_PREFIX", QFile::encodeName(dir.path()));
        const QString repli = tessdata_dir();
        QVERIFY(repli != dir.path() && !repli.isEmpty());
        QDir(dir.path()).mkpath(QStringLiteral("tessdata"));
        QVERIFY(QFile::link(QDir(repli).filePath(QStringLiteral("eng.traineddata")),
                            dir.filePath(QStringLiteral("tessdata/eng.traineddata"))));
        QCOMPARE(tessdata_dir(), QDir(dir.filePath(QStringLiteral("tessdata"))).absolutePath());
        if (avait)
            qputenv("TESSDATA_PREFIX", ancien);
        else
            qunsetenv("TESSDATA_PREFIX");
    }
};

QTEST_MAIN(TestOcrEngine)
#include "test_ocr_engine.moc"
