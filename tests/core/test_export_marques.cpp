// Marks a reader can use: a bubble beside a tolerance frame rather than over its border, and
// sub-bubble labels printed at least 2 mm high inside their circle, measured on the rendered
// plan however much the page is scaled down to fit the paper.
#include "test_export_fixture.h"

#include "core/documents/report_generator.h"
#include "core/documents/word_export.h"
#include "core/drawing/bubble_placement.h"
#include "core/drawing/bubble_style.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgproc.hpp>

using namespace core;

namespace {

constexpr double R = bubble_style::RAYON_UNIFORME;

// A white page with a feature control frame of four compartments at (100, 100)-(340, 130), a
// basic dimension's box at (400, 200)-(460, 226), a dimension above its dimension line
// between two extension lines, one between a part's edge and its dimension line, and a frame of
// two rows at (360, 20)-(560, 80).
cv::Mat page_aux_cadres() {
    cv::Mat m(400, 600, CV_8UC1, cv::Scalar(255));
    const auto trait = [&](int x0, int y0, int x1, int y1) {
        cv::line(m, cv::Point(x0, y0), cv::Point(x1, y1), cv::Scalar(0), 2);
    };
    cv::rectangle(m, cv::Rect(100, 100, 240, 30), cv::Scalar(0), 2);
    for (int x : {140, 220, 280}) trait(x, 100, x, 130);
    const auto texte = [&](const char* t, int x, int y) {
        cv::putText(m, t, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0), 1, cv::LINE_AA);
    };
    texte("//", 110, 121);
    texte("0.05", 158, 121);
    texte("A", 242, 121);
    texte("B", 302, 121);
    cv::rectangle(m, cv::Rect(400, 200, 60, 26), cv::Scalar(0), 2);
    texte("25", 418, 219);
    trait(60, 240, 60, 300);
    trait(220, 240, 220, 300);
    trait(60, 285, 220, 285);
    texte("40.5", 112, 278);
    // A part's lower edge, its sides running on as extension lines past the dimension line under it.
    cv::rectangle(m, cv::Rect(300, 270, 260, 60), cv::Scalar(0), 2);
    trait(300, 330, 300, 388);
    trait(559, 330, 559, 388);
    trait(300, 375, 559, 375);
    texte("40", 400, 368);
    texte("+0.2", 428, 352);
    texte("-0.1", 428, 370);
    // A stacked frame: two rows sharing their sides.
    cv::rectangle(m, cv::Rect(360, 20, 200, 60), cv::Scalar(0), 2);
    trait(360, 50, 560, 50);
    trait(400, 20, 400, 80);
    texte("0.1", 430, 41);
    texte("0.02", 430, 71);
    return m;
}

struct Mesure {
    double hauteur_mm = 0;  // of the label's digits
    bool dedans = false;    // the label inside its ring
};

// The label of the mark centred at `c` on `image`: its black ink, its height, and whether it
// keeps inside the coloured ring met first to its right.
Mesure mesurer_marque(const QImage& image, QPointF c, double px_par_mm) {
    const auto noir = [](const QColor& q) { return q.red() < 100 && q.green() < 100 && q.blue() < 100; };
    const auto anneau = [](const QColor& q) { return q.red() > 150 && q.green() < 110 && q.blue() < 110; };
    const int cx = int(std::lround(c.x())), cy = int(std::lround(c.y()));
    int r_in = 0;
    for (int x = cx; x < image.width(); ++x)
        if (anneau(image.pixelColor(x, cy))) {
            r_in = x - cx;
            break;
        }
    if (r_in <= 0) return {};
    int haut = cy, bas = cy;
    bool encre = false, dedans = true;
    const int w = r_in * 2;
    for (int y = std::max(0, cy - w); y < std::min(image.height(), cy + w); ++y)
        for (int x = std::max(0, cx - w); x < std::min(image.width(), cx + w); ++x) {
            if (!noir(image.pixelColor(x, y))) continue;
            if (std::hypot(x - cx, y - cy) >= r_in) {
                dedans = false;
                continue;
            }
            haut = encre ? std::min(haut, y) : y;
            bas = encre ? std::max(bas, y) : y;
            encre = true;
        }
    if (!encre) return {};
    return {(bas - haut + 1) / px_par_mm, dedans};
}

// Bubbles 1 to 9, and bubble 10 read "10x Ø5 ±0.1" whose sub-lines 10.2 and 10.10 are placed
// and measured out of tolerance (their rings red).
models::InspectionProject projet_aux_sous_lignes() {
    models::InspectionProject p;
    p.source_file = QStringLiteral("/plans/MARQUES.pdf");
    for (int i = 0; i < 9; ++i) fixture::lue(p, 0, {100 + 150 * i, 100, 60, 25}, QStringLiteral("12 ±0.1"));
    auto dix = fixture::lue(p, 0, {100, 400, 80, 25}, QStringLiteral("10x Ø5 ±0.1"));
    fixture::mesurer(*dix, 1, 6.0);
    fixture::mesurer(*dix, 9, 6.0);
    dix->sous_lignes[1].manual_pos = QPointF(800, 1200);
    dix->sous_lignes[9].manual_pos = QPointF(1600, 1200);
    return p;
}

QImage rasteriser(const QString& pdf, int dpi, const QDir& dir) {
    const QString base = dir.filePath(QStringLiteral("page"));
    fixture::lancer(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QStringLiteral("1"),
                     QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), pdf, base});
    QImage image(base + QStringLiteral("-1.png"));
    return image.convertToFormat(QImage::Format_RGB32);
}

// The centre of the word `texte` on page 1, in points.
QPointF centre_du_mot(const QString& pdf, const QString& texte) {
    const QString html = fixture::lancer(QStringLiteral("pdftotext"),
                                         {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")})
                             .texte;
    static const QRegularExpression re(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(5) == texte)
            return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))
                .center();
    }
    return {};
}

}  // namespace

class TestExportMarques : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bulle_hors_du_cadre_data();
    void bulle_hors_du_cadre();
    void etiquette_de_sous_bulle_data();
    void etiquette_de_sous_bulle();
};

void TestExportMarques::bulle_hors_du_cadre_data() {
    QTest::addColumn<models::RoiPixels>("roi");
    QTest::addColumn<QRectF>("cadre");  // the bubble keeps out of it, and stays close to it
    const QRectF fcf(99, 99, 242, 32), basique(399, 199, 62, 28);
    QTest::newRow("texte du cadre") << models::RoiPixels{104, 104, 232, 22} << fcf;
    QTest::newRow("un compartiment") << models::RoiPixels{146, 104, 70, 22} << fcf;
    QTest::newRow("dernier compartiment") << models::RoiPixels{286, 104, 50, 22} << fcf;
    QTest::newRow("cadre compris") << models::RoiPixels{99, 99, 243, 33} << fcf;
    QTest::newRow("cote encadree") << models::RoiPixels{408, 204, 44, 18} << basique;
    // A dimension on its dimension line is no frame: the bubble stays by the text.
    QTest::newRow("cote sur sa ligne") << models::RoiPixels{108, 260, 64, 20} << QRectF(108, 260, 64, 20);
    // Nor is the box that the part's edge, the dimension line and the extension lines make.
    QTest::newRow("cote sous la piece") << models::RoiPixels{398, 338, 70, 35} << QRectF(398, 338, 70, 35);
    QTest::newRow("cadre a deux lignes") << models::RoiPixels{426, 28, 40, 16} << QRectF(359, 19, 202, 32);
}

void TestExportMarques::bulle_hors_du_cadre() {
    QFETCH(models::RoiPixels, roi);
    QFETCH(QRectF, cadre);
    const QPointF c = bubble_placement::resolve_anchor_position(page_aux_cadres(), roi, true, 1.0, R);
    const QRectF bulle(c.x() - R, c.y() - R, 2 * R, 2 * R);
    QVERIFY2(!bulle.intersects(cadre), qPrintable(QStringLiteral("%1, %2").arg(c.x()).arg(c.y())));
    QVERIFY2(bulle.adjusted(-6, -6, 6, 6).intersects(cadre),
             qPrintable(QStringLiteral("%1, %2").arg(c.x()).arg(c.y())));
}

void TestExportMarques::etiquette_de_sous_bulle_data() {
    QTest::addColumn<QString>("document");
    QTest::newRow("image du plan") << "image";
    QTest::newRow("rapport PDF, A3 sur A4") << "rapport";
    QTest::newRow("plan PDF, A3 sur A4") << "plan";
}

// The controller's sub-bubbles ("10.2", "10.10") on an A3 drawing at the work resolution: on
// the plan image (printed at the drawing's size) and on an A4 page that scales it down.
void TestExportMarques::etiquette_de_sous_bulle() {
    QFETCH(QString, document);
    QTemporaryDir tmp;
    const auto projet = projet_aux_sous_lignes();
    const cv::Mat a3(2339, 3307, CV_8UC3, cv::Scalar(255, 255, 255));
    const SousBulles sous_bulles = fixture::sous_bulles(projet, 0);
    QCOMPARE(int(sous_bulles.size()), 2);
    const entreprise::Entreprise personne;
    QImage rendu;
    double px_par_mm = 0;
    QList<QPointF> centres;
    if (document == QLatin1String("image")) {
        const QString png = tmp.filePath(QStringLiteral("plan.png"));
        PlanOptions o;
        o.sous_bulles = sous_bulles;
        word_export::export_plan_image(projet, 0, a3, png, o);
        rendu = QImage(png).convertToFormat(QImage::Format_RGB32);
        px_par_mm = 200 / 25.4;
        for (const auto& s : sous_bulles) centres << QPointF(s.x, s.y);
    } else {
        const QString pdf = tmp.filePath(QStringLiteral("doc.pdf"));
        if (document == QLatin1String("rapport")) {
            ReportOptions o;
            o.sous_bulles = SousBullesMap{{0, sous_bulles}};
            o.emetteur = personne;
            report_generator::generate_report(projet, {{0, a3}}, pdf, QStringLiteral("A4"), std::nullopt, o);
        } else {
            PlanOptions o;
            o.sous_bulles = sous_bulles;
            o.emetteur = personne;
            report_generator::generate_plan_only(projet, 0, a3, pdf, QStringLiteral("A4"), std::nullopt, o);
        }
        constexpr int DPI = 254;  // 10 pixels a millimetre
        rendu = rasteriser(pdf, DPI, QDir(tmp.path()));
        QVERIFY(!rendu.isNull());
        px_par_mm = DPI / 25.4;
        for (const auto& s : sous_bulles) {
            const QPointF pt = centre_du_mot(pdf, s.label);
            QVERIFY2(!pt.isNull(), qPrintable(s.label));
            centres << pt * (DPI / 72.0);
        }
    }
    for (int i = 0; i < centres.size(); ++i) {
        const Mesure m = mesurer_marque(rendu, centres[i], px_par_mm);
        QVERIFY2(m.hauteur_mm >= bubble_style::HAUTEUR_CHIFFRE_MIN_MM - 0.1,
                 qPrintable(QStringLiteral("%1: %2 mm").arg(sous_bulles[std::size_t(i)].label).arg(m.hauteur_mm)));
        QVERIFY2(m.dedans, qPrintable(sous_bulles[std::size_t(i)].label));
    }
}

QTEST_MAIN(TestExportMarques)
#include "test_export_marques.moc"
