// A vector page's dimensions as drawings made by others write them: stacked deviations and limits
// in every layout (as word boxes, through the zone rules), oblique text put together again with
// its real angle, invisible text (an OCR layer) that is no text of the drawing.
#include "boites.h"
#include "core/dimensions/parser.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "support/cotes_attendues.h"
#include "support/fixtures.h"
#include "support/pdf_brut.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>

namespace vpe = core::vector_pdf_extractor;
namespace pl = core::pdf_loader;
using core::DetectionItem;
using core::DetectionList;

namespace {

// A word as poppler boxes it: its advance (0.6 of the type size a glyph) along its direction
// from the baseline's start at (x, y), its ascent and descent across, turned counter-clockwise
// by `rotation` (0, 90, 180, 270).
vpe::MotPdf mot(const QString& texte, double x, double y, double taille, int rotation = 0, bool espace = false) {
    const double w = 0.6 * taille * double(texte.size()), a = 0.93 * taille, d = 0.23 * taille;
    QRectF r;
    switch (rotation) {
        case 90:
            r = QRectF(x - a, y - w, a + d, w);
            break;
        case 180:
            r = QRectF(x - w, y - d, w, a + d);
            break;
        case 270:
            r = QRectF(x - d, y, a + d, w);
            break;
        default:
            r = QRectF(x, y - a, w, a + d);
    }
    return {texte, r, rotation, espace};
}

// A word of `taille` starting `n` points after the end of `m` (upright), its baseline `dy` points
// under `m`'s.
vpe::MotPdf apres(const vpe::MotPdf& m, const QString& texte, double n, double dy, double taille, bool espace = false) {
    const double base = m.boite_pt.bottom() - 0.23 * m.boite_pt.height() / 1.16;
    return mot(texte, m.boite_pt.right() + n, base + dy, taille, 0, espace);
}

QStringList textes_de(const DetectionList& zones) {
    QStringList t;
    for (const DetectionItem& z : zones) t << z.texte;
    return t;
}

// A drawing of `traces` (text, baseline start in points, angle counter-clockwise), each text in
// one piece as QPdfWriter writes it (a text object per glyph).
struct Trace {
    QString texte;
    QPointF origine;
    double angle = 0;
};

void ecrire(const QString& path, const QList<Trace>& traces) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
    QPainter p(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    font.setKerning(false);
    p.setFont(font);
    for (const Trace& t : traces) {
        p.save();
        p.translate(t.origine);
        p.rotate(-t.angle);
        p.drawText(QPointF(0, 0), t.texte);
        p.restore();
    }
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<vpe::MotPdf>)

class TestVectorDrawings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row lays out the words of a page (boxes in points) and lists the zones expected, each
    // with the text whose typed value it must have.
    void ecarts_et_limites_data() {
        QTest::addColumn<std::vector<vpe::MotPdf>>("mots");
        QTest::addColumn<QStringList>("zones");
        QTest::addColumn<QStringList>("valeurs");
        const vpe::MotPdf n = mot("12.40", 100, 100, 10);
        QTest::newRow("ecart haut au-dessus de l'ecart bas, plus petits")
            << std::vector{n, apres(n, "+0.15", 2.5, -5.4, 7), apres(n, "-0.05", 2.5, 1.7, 7)}
            << QStringList{"12.40 +0.15 -0.05"} << QStringList{"12.40 +0.15/-0.05"};
        const vpe::MotPdf h = mot("8.20", 100, 100, 10);
        QTest::newRow("ecart bas sur la ligne de base, haut eleve")
            << std::vector{h, apres(h, "0.00", 2.5, 0, 7), apres(h, "+0.03", 2.5, -9.6, 7)}
            << QStringList{"8.20 +0.03 0.00"} << QStringList{"8.20 +0.03/0"};
        const vpe::MotPdf s = mot("30.00", 100, 100, 10);
        const vpe::MotPdf plus = apres(s, "+", 2.5, -9.6, 7, true), moins = apres(s, "-", 2.5, 0, 7, true);
        QTest::newRow("signes a part") << std::vector{s, plus, apres(plus, "0.10", 2.0, 0, 7), moins,
                                                      apres(moins, "0.05", 2.0, 0, 7)}
                                       << QStringList{"30.00 +0.10 -0.05"} << QStringList{"30.00 +0.10/-0.05"};
        const vpe::MotPdf u = mot("25", 100, 100, 10), m = apres(u, "-", 2.5, 0, 7, true);
        QTest::newRow("un ecart seul, signe a part")
            << std::vector{u, m, apres(m, "0.1", 2.0, 0, 7)} << QStringList{"25 -0.1"} << QStringList{"25 0/-0.1"};
        const vpe::MotPdf q = mot("40", 100, 100, 10);
        QTest::newRow("ecarts dans la taille de la cote")
            << std::vector{q, apres(q, "+0.2", 3, -7, 10), apres(q, "-0.1", 3, 7, 10)} << QStringList{"40 +0.2 -0.1"}
            << QStringList{"40 +0.2/-0.1"};
        QTest::newRow("limites l'une sur l'autre")
            << std::vector{mot("16.00", 100, 100, 10), mot("15.50", 100, 112, 10)} << QStringList{"16.00/15.50"}
            << QStringList{"16.00/15.50"};
        QTest::newRow("limites l'une sur l'autre, tournees")
            << std::vector{mot("16.00", 100, 200, 10, 90), mot("15.50", 112, 200, 10, 90)} << QStringList{"16.00/15.50"}
            << QStringList{"16.00/15.50"};
        // Same-size numbers on one line, the dash apart: a pair of limits, no signed deviation.
        const vpe::MotPdf l = mot("12.5", 100, 100, 10, 0, true), t = apres(l, "-", 2.5, 0, 10, true);
        QTest::newRow("limites en tiret") << std::vector{l, t, apres(t, "12.7", 2.5, 0, 10)}
                                          << QStringList{"12.5 - 12.7"} << QStringList{"12.5-12.7"};
        QTest::newRow("deux cotes l'une sur l'autre") << std::vector{mot("20", 100, 100, 10), mot("35", 100, 112, 10)}
                                                      << QStringList{"20", "35"} << QStringList{"20", "35"};
        QTest::newRow("nombres trop ecartes") << std::vector{mot("16.00", 100, 100, 10), mot("15.50", 100, 125, 10)}
                                              << QStringList{"16.00", "15.50"} << QStringList{"16.00", "15.50"};
        QTest::newRow("nombres trop differents") << std::vector{mot("16.00", 100, 100, 10), mot("8.00", 100, 112, 10)}
                                                 << QStringList{"16.00", "8.00"} << QStringList{"16.00", "8.00"};
        QTest::newRow("decimales differentes") << std::vector{mot("16.0", 100, 100, 10), mot("15.50", 100, 112, 10)}
                                               << QStringList{"16.0", "15.50"} << QStringList{"16.0", "15.50"};
        QTest::newRow("une date n'est pas une cote")
            << std::vector{mot("2023-11-14", 100, 100, 8)} << QStringList{} << QStringList{};
    }
    void ecarts_et_limites() {
        QFETCH(std::vector<vpe::MotPdf>, mots);
        QFETCH(QStringList, zones);
        QFETCH(QStringList, valeurs);
        const DetectionList lues = vpe::zones_des_mots(mots, 1.0);
        QCOMPARE(textes_de(lues), zones);
        for (qsizetype i = 0; i < lues.size(); ++i) {
            QVERIFY2(testsupport::meme_valeur(lues[i].texte, valeurs[i]), qPrintable(lues[i].texte));
            // The zone covers every word it took.
            for (const vpe::MotPdf& m : mots)
                if (lues.size() == 1) QVERIFY(lues[i].roi.adjusted(-0.01, -0.01, 0.01, 0.01).contains(m.boite_pt));
        }
    }

    // Text along oblique lines: one zone each, with its real angle, its footprint turned with it
    // and its box over the text as drawn.
    void textes_obliques_data() {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<double>("angle");
        for (const auto& [t, a] : std::initializer_list<std::pair<const char*, double>>{{"25.4 ±0.1", 30},
                                                                                        {"Ø10", 45},
                                                                                        {"12.5", 60},
                                                                                        {"18", -30},
                                                                                        {"7.5", -60},
                                                                                        {"R2.5", 15},
                                                                                        {"4x Ø6.6", 75},
                                                                                        {"30", 120}})
            QTest::addRow("%s a %g", t, a) << QString::fromUtf8(t) << a;
    }
    void textes_obliques() {
        QFETCH(QString, texte);
        QFETCH(double, angle);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("oblique.pdf");
        // Beside it, an upright dimension that the oblique one must leave alone.
        ecrire(path, {{texte, {300, 300}, angle}, {"60", {300, 450}, 0}});
        const cv::Mat rendu = pl::load_source_array(path, 0);
        const DetectionList zones = vpe::extract_dimension_zones(path, 0, rendu);
        QCOMPARE(textes_de(zones), (QStringList{texte, "60"}));
        const DetectionItem& z = zones[0];
        QVERIFY2(std::abs(z.angle_deg - angle) < 0.01, qPrintable(QString::number(z.angle_deg)));
        QVERIFY(z.emprise && std::abs(z.emprise->angle_deg - angle) < 0.01);
        QCOMPARE(zones[1].angle_deg, 0.0);
        // The text's middle, half its advance along the line from its start and a third of
        // the type size up, lies in the zone and its footprint.
        const double k = pl::PDF_RENDER_DPI / 72.0, a = angle * std::numbers::pi / 180;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10);
        const double l = QFontMetricsF(font).horizontalAdvance(texte) * 72.0 / QFontMetricsF(font).fontDpi();
        const QPointF milieu = QPointF(300, 300) + QPointF(std::cos(a), -std::sin(a)) * (l / 2) +
                               QPointF(-std::sin(a), -std::cos(a)) * 3.5;
        QVERIFY2(z.roi.contains(milieu * k), qPrintable(testsupport::decrire(QRectF(z.roi))));
        QVERIFY(std::hypot(z.emprise->cx - milieu.x() * k, z.emprise->cy - milieu.y() * k) < 4 * k);
        QCOMPARE(z.fragment_boxes.size(), 1);
        QVERIFY(z.geometrie_lue);
    }

    // One text object for the whole oblique text (as most programs write it): joined as well.
    void texte_oblique_d_un_seul_tenant() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("oblique.pdf");
        QVERIFY(testsupport::ecrire_fichier(
            path, testsupport::pdf_brut({},
                                        "BT /F1 12 Tf 0.5 0.866025 -0.866025 0.5 200 300 Tm (12.5) Tj ET "
                                        "BT /F1 12 Tf 0.5 0.866025 -0.866025 0.5 400 300 Tm (R8) Tj ET")));
        const DetectionList zones = vpe::extract_dimension_zones(path, 0, cv::Mat());
        QStringList lus = textes_de(zones);
        lus.sort();
        QCOMPARE(lus, (QStringList{"12.5", "R8"}));
        for (const DetectionItem& z : zones) QVERIFY2(std::abs(z.angle_deg - 60) < 0.01, qPrintable(z.texte));
    }

    // Text drawn invisible (an OCR layer over a scan) is no text of the drawing's.
    void texte_invisible() {
        QTemporaryDir tmp;
        const QString calque = tmp.filePath("calque.pdf"), mixte = tmp.filePath("mixte.pdf");
        QVERIFY(testsupport::ecrire_fichier(
            calque, testsupport::pdf_brut({}, "BT 3 Tr /F1 12 Tf 100 700 Td (25) Tj 0 -40 Td (2023-11-14) Tj ET")));
        QVERIFY(testsupport::ecrire_fichier(
            mixte, testsupport::pdf_brut({},
                                         "BT 3 Tr /F1 12 Tf 100 700 Td (120) Tj ET 0 Tr BT /F1 12 Tf 100 600 Td "
                                         "(60) Tj ET")));
        QVERIFY(!vpe::is_vector_native_page(calque, 0));
        QVERIFY(vpe::mots_page(calque, 0).empty());
        QVERIFY(vpe::texte_page(calque, 0).trimmed().isEmpty());
        QVERIFY(vpe::extract_dimension_zones(calque, 0).isEmpty());
        QVERIFY(!vpe::lire_texte_page(calque, 0).vectoriel);

        QVERIFY(vpe::is_vector_native_page(mixte, 0));
        QCOMPARE(textes_de(vpe::extract_dimension_zones(mixte, 0)), QStringList{"60"});
        const QString texte = vpe::texte_page(mixte, 0);
        QVERIFY2(texte.contains("60") && !texte.contains("120"), qPrintable(texte));
        QCOMPARE(vpe::mots_page(mixte, 0).size(), size_t(1));
    }
};

QTEST_MAIN(TestVectorDrawings)
#include "test_vector_drawings.moc"
