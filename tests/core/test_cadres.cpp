// Frames as drawings have them: the work zone inside a double border (grid markers between its
// lines), on a scan turned by up to 2 degrees (the title block painted out as it lies), and a
// frameless page; and the numbers a drawing holds that are no dimension (dates, identifiers,
// item numbers in their balloons), by text and on the page.
#include "core/drawing/pdf_loader.h"
#include "core/reading/non_cotes.h"
#include "core/reading/zone_auto.h"
#include "support/fixtures.h"
#include "support/texte_rendu.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace za = core::zone_auto;
namespace nc = core::non_cotes;

namespace {

cv::Rect zone_de(const za::Preparation& p) {
    return cv::Rect(cv::Point(p.zone[0], p.zone[1]), cv::Point(p.zone[2], p.zone[3]));
}

// A sheet of `w` x `h` with a frame of `trait` px at `marge` px from its edges, a title block in
// its bottom-right corner holding a black square, and, with `double_bord`, a thin outer border
// `bande` px outside the frame with figures in the band between them.
cv::Mat feuille(int w, int h, int marge, int trait, int bande = 0) {
    cv::Mat page(h, w, CV_8UC1, cv::Scalar(255));
    cv::rectangle(page, cv::Point(marge, marge), cv::Point(w - 1 - marge, h - 1 - marge), cv::Scalar(0), trait);
    const cv::Point coin(w - 1 - marge - w / 4, h - 1 - marge - h / 6);
    cv::rectangle(page, coin, cv::Point(w - 1 - marge, h - 1 - marge), cv::Scalar(0), trait);
    cv::rectangle(page, coin + cv::Point(w / 16, h / 24), coin + cv::Point(w / 8, h / 12), cv::Scalar(0), cv::FILLED);
    if (bande > 0) {
        const int m = marge - bande;
        cv::rectangle(page, cv::Point(m, m), cv::Point(w - 1 - m, h - 1 - m), cv::Scalar(0), 2);
        for (int i = 0; i < 6; ++i) {
            const int x = marge + (i * 2 + 1) * (w - 2 * marge) / 12;
            testsupport::coller(page, testsupport::rendre_texte(QString::number(i + 1), 16, 0, 0), x,
                                m + bande / 2 - 8);
        }
    }
    return page;
}

// `page` turned by `angle` degrees counter-clockwise about its centre, paper filling the corners.
cv::Mat tourner(const cv::Mat& page, double angle, cv::Mat& m) {
    m = cv::getRotationMatrix2D(cv::Point2f(page.cols / 2.0f, page.rows / 2.0f), angle, 1.0);
    cv::Mat out;
    cv::warpAffine(page, out, m, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    return out;
}

cv::Point2d image_de(const cv::Mat& m, double x, double y) {
    return {m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2),
            m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2)};
}

struct Texte {
    QString kind, texte;
    cv::Rect boite;
};

QVector<Texte> textes_de(const QString& json) {
    QFile f(testsupport::fixture(json));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QVector<Texte> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object()["texts"].toArray()) {
        const QJsonArray b = v["box_px"].toArray();
        out.push_back({v["kind"].toString(), v["text"].toString(),
                       cv::Rect(int(b[0].toDouble()), int(b[1].toDouble()), int(std::ceil(b[2].toDouble())),
                                int(std::ceil(b[3].toDouble())))});
    }
    return out;
}

bool du_cartouche(const QString& kind) {
    return kind == "title_block" || kind == "general_tolerance" || kind == "date" || kind == "scale" ||
           kind == "drawing_number";
}

}  // namespace

class TestCadres : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A double border: the zone is the inside of the inner line, the markers between the two
    // lines outside it. A long line of the drawing close to one side only is no second border.
    void double_bord_data() {
        QTest::addColumn<int>("bande");
        QTest::addColumn<bool>("trait_pres_du_cadre");
        QTest::newRow("cadre simple") << 0 << false;
        QTest::newRow("double bord") << 40 << false;
        QTest::newRow("cadre simple et un trait pres du haut") << 0 << true;
    }
    void double_bord() {
        QFETCH(int, bande);
        QFETCH(bool, trait_pres_du_cadre);
        const int w = 2000, h = 1400, marge = 80, trait = 6;
        cv::Mat page = feuille(w, h, marge, trait, bande);
        if (trait_pres_du_cadre)
            cv::line(page, {marge + 20, marge + 40}, {w - marge - 20, marge + 40}, cv::Scalar(0), 3);
        const za::Preparation p = za::preparer(page);
        const int dedans = marge + trait / 2;
        QVERIFY2(p.zone[0] >= dedans && p.zone[0] <= dedans + 8, qPrintable(QString::number(p.zone[0])));
        QVERIFY2(p.zone[1] >= dedans && p.zone[1] <= dedans + 8, qPrintable(QString::number(p.zone[1])));
        QVERIFY2(p.zone[2] <= w - dedans && p.zone[2] >= w - dedans - 8, qPrintable(QString::number(p.zone[2])));
        QVERIFY2(p.zone[3] <= h - dedans && p.zone[3] >= h - dedans - 8, qPrintable(QString::number(p.zone[3])));
        // The title block is found in the inner frame's corner.
        const cv::Rect carre(w - marge - w / 4 + w / 16 + 4, h - marge - h / 6 + h / 24 + 4, w / 16 - 8, h / 24 - 8);
        QCOMPARE(cv::countNonZero(p.prete(carre) < 128), 0);
    }

    // The generated double border: every dimension in the zone, no grid marker.
    void double_bord_du_plan() {
        const cv::Mat page = core::pdf_loader::load_source_array(testsupport::fixture("drawing_double_border.png"), 0);
        const cv::Rect zone = zone_de(za::preparer(page));
        int reperes = 0;
        for (const Texte& t : textes_de("drawing_double_border.json")) {
            if (t.kind == "grid_marker") {
                ++reperes;
                QVERIFY2((t.boite & zone).empty(), qPrintable(t.texte));
            } else {
                QVERIFY2((t.boite & zone) == t.boite, qPrintable(t.texte));
            }
        }
        QCOMPARE(reperes, 28);
    }

    // A scan turned by up to 2 degrees either way: the zone lies inside the turned frame, close to
    // it, and the title block is painted out as it lies.
    void scan_tourne_data() {
        QTest::addColumn<double>("angle");
        for (const double a : {-2.0, -1.0, -0.5, 0.5, 1.0, 2.0}) QTest::addRow("%g degres", a) << a;
    }
    void scan_tourne() {
        QFETCH(double, angle);
        const int w = 2400, h = 1700, marge = 100, trait = 6;
        cv::Mat rotation;
        const cv::Mat page = tourner(feuille(w, h, marge, trait), angle, rotation);
        const za::Preparation p = za::preparer(page);
        // The frame's inner corners, turned with the page.
        const double d = marge + trait / 2.0;
        const cv::Point2d coins[] = {image_de(rotation, d, d), image_de(rotation, w - d, d),
                                     image_de(rotation, w - d, h - d), image_de(rotation, d, h - d)};
        const double gauche = std::max(coins[0].x, coins[3].x), droite = std::min(coins[1].x, coins[2].x);
        const double haut = std::max(coins[0].y, coins[1].y), bas = std::min(coins[2].y, coins[3].y);
        QVERIFY2(p.zone[0] >= gauche - 1 && p.zone[0] <= gauche + 12, qPrintable(QString::number(p.zone[0])));
        QVERIFY2(p.zone[1] >= haut - 1 && p.zone[1] <= haut + 12, qPrintable(QString::number(p.zone[1])));
        QVERIFY2(p.zone[2] <= droite + 1 && p.zone[2] >= droite - 12, qPrintable(QString::number(p.zone[2])));
        QVERIFY2(p.zone[3] <= bas + 1 && p.zone[3] >= bas - 12, qPrintable(QString::number(p.zone[3])));
        // The square in the title block is gone; the frame's line beside the title block is not.
        const cv::Point2d carre = image_de(rotation, w - marge - w / 4 + 3 * w / 32, h - marge - h / 6 + h / 16);
        QCOMPARE(cv::countNonZero(p.prete(cv::Rect(int(carre.x) - 20, int(carre.y) - 10, 40, 20)) < 128), 0);
        const cv::Point2d gauche_du_cadre = image_de(rotation, marge, h / 2.0);
        QVERIFY(cv::countNonZero(p.prete(cv::Rect(int(gauche_du_cadre.x) - 6, int(gauche_du_cadre.y), 12, 4)) < 128) >
                0);
    }

    // The generated scan turned by 2 degrees: its dimensions in the zone, its title block's texts
    // painted out.
    void scan_tourne_du_plan() {
        const cv::Mat page = core::pdf_loader::load_source_array(testsupport::fixture("drawing_skewed_scan.png"), 0);
        const za::Preparation p = za::preparer(page);
        const cv::Rect zone = zone_de(p);
        for (const Texte& t : textes_de("drawing_skewed_scan.json")) {
            if (!du_cartouche(t.kind)) {
                QVERIFY2((t.boite & zone) == t.boite, qPrintable(t.texte));
                continue;
            }
            double mini = 0;
            cv::minMaxLoc(p.prete(t.boite).reshape(1), &mini);
            QVERIFY2(mini > 128, qPrintable(t.texte));
        }
    }

    // No frame, turned or not: the page is its own work zone.
    void sans_cadre_tourne() {
        cv::Mat page(1200, 1600, CV_8UC1, cv::Scalar(255));
        cv::line(page, {100, 200}, {1500, 200}, cv::Scalar(0), 3);
        testsupport::coller(page, testsupport::rendre_texte("120", 30, 0, 0), 700, 150);
        cv::Mat m;
        const za::Preparation p = za::preparer(tourner(page, 1.5, m));
        QCOMPARE(p.zone, (std::array<int, 4>{0, 0, 1600, 1200}));
    }

    // ---- numbers that are no dimension ----------------------------------------------------

    void textes_non_cotes_data() {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<bool>("date");
        QTest::addColumn<bool>("identifiant");
        QTest::newRow("date iso") << "2023-11-14" << true << false;
        QTest::newRow("date, barres") << "2023/11/14" << true << false;
        QTest::newRow("date francaise") << "14.11.2023" << true << false;
        QTest::newRow("date courte") << "14/11/23" << true << false;
        QTest::newRow("date, mois d'abord") << "11/14/2023" << true << false;
        QTest::newRow("mois impossible, un 0 en tete") << "2023-13-01" << false << true;
        QTest::newRow("separateurs melanges") << "2023-11/14" << false << false;
        QTest::newRow("limites en tiret") << "12.5-12.7" << false << false;
        QTest::newRow("limites en barre") << "25.000/24.979" << false << false;
        QTest::newRow("limites entieres") << "120-125" << false << false;
        QTest::newRow("ecart") << "0.05" << false << false;
        QTest::newRow("numero de plan") << "4711-0815" << false << true;
        QTest::newRow("numero de plan et indice") << "4711-0815-02" << false << true;
        QTest::newRow("cote") << "25" << false << false;
    }
    void textes_non_cotes() {
        QFETCH(QString, texte);
        QFETCH(bool, date);
        QFETCH(bool, identifiant);
        QCOMPARE(nc::est_une_date(texte), date);
        QCOMPARE(nc::est_un_identifiant(texte), identifiant);
        QCOMPARE(nc::est_un_texte_non_cote(texte), date || identifiant);
    }

    // An item number in its balloon is dropped; the same number among dimension lines, or in a
    // circle far larger than itself, or a dimension in a circle, is not.
    void bulles_data() {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QString>("dessin");
        QTest::addColumn<bool>("gardee");
        QTest::newRow("numero dans sa bulle") << "1"
                                              << "bulle" << false;
        QTest::newRow("numero dans sa bulle, avec sa ligne de repere") << "12"
                                                                       << "bulle et repere" << false;
        QTest::newRow("numero dans sa bulle, en couleur") << "3"
                                                          << "bulle rgb" << false;
        QTest::newRow("nombre entre ses traits de cote") << "1"
                                                         << "traits" << true;
        QTest::newRow("nombre dans un grand cercle") << "25"
                                                     << "grand cercle" << true;
        QTest::newRow("nombre dans un cadre") << "3"
                                              << "cadre" << true;
        QTest::newRow("cote dans une bulle") << "R5"
                                             << "bulle" << true;
        QTest::newRow("nombre dans un arc") << "2"
                                            << "arc" << true;
        QTest::newRow("date") << "2023-11-14"
                              << "rien" << false;
    }
    void bulles() {
        QFETCH(QString, texte);
        QFETCH(QString, dessin);
        QFETCH(bool, gardee);
        cv::Mat page(600, 800, CV_8UC1, cv::Scalar(255));
        const cv::Mat t = testsupport::rendre_texte(texte, 28, 0, 0);
        const cv::Rect encre = cv::boundingRect(t < 128);
        const cv::Point coin(400 - encre.width / 2, 300 - encre.height / 2);
        testsupport::coller(page, t, coin.x - encre.x, coin.y - encre.y);
        const cv::Point c(400, 300);
        if (dessin.startsWith("bulle")) cv::circle(page, c, 32, cv::Scalar(0), 2, cv::LINE_AA);
        if (dessin == "bulle et repere")
            cv::line(page, c + cv::Point(23, 23), c + cv::Point(120, 120), cv::Scalar(0), 2);
        if (dessin == "grand cercle") cv::circle(page, c, 140, cv::Scalar(0), 2);
        if (dessin == "cadre") cv::rectangle(page, c - cv::Point(30, 30), c + cv::Point(30, 30), cv::Scalar(0), 2);
        if (dessin == "arc") cv::ellipse(page, c, cv::Size(32, 32), 0, 0, 200, cv::Scalar(0), 2);
        if (dessin == "traits") {
            cv::line(page, c + cv::Point(-200, 25), c + cv::Point(200, 25), cv::Scalar(0), 2);
            cv::line(page, c + cv::Point(-200, -60), c + cv::Point(-200, 40), cv::Scalar(0), 2);
            cv::line(page, c + cv::Point(200, -60), c + cv::Point(200, 40), cv::Scalar(0), 2);
        }
        if (dessin == "bulle rgb") cv::cvtColor(page, page, cv::COLOR_GRAY2RGB);
        const za::RectPage rect{coin.x, coin.y, encre.width, encre.height};
        const za::Lectures lues{{texte, rect}};
        QCOMPARE(za::reperes::filtrer(page, lues).size(), size_t(gardee ? 1 : 0));
    }

    // The vector mode's narrowing: centred in the work zone with ink under it, less what is no
    // dimension; every reading on a work zone too small to hold a drawing.
    void retenir() {
        cv::Mat page(400, 600, CV_8UC3, cv::Scalar::all(255));
        const auto lecture = [&](const QString& texte, QRectF roi, bool encre) {
            const QRect r = roi.toRect();
            if (encre) page(cv::Rect(r.x(), r.y(), r.width(), r.height())).setTo(cv::Scalar::all(0));
            core::DetectionItem d;
            d.roi = roi;
            d.texte = texte;
            return d;
        };
        const core::DetectionList lues{
            lecture("25", {100, 100, 30, 12}, true), lecture("hors zone", {5, 5, 20, 10}, true),
            lecture("sans encre", {200, 200, 30, 12}, false), lecture("2023-11-14", {300, 100, 60, 12}, true),
            lecture("R5", {400, 300, 20, 12}, true)};
        const za::Preparation prep{page, {40, 40, 560, 360}};
        QCOMPARE(za::retenir(page, prep, lues), (std::vector<qsizetype>{0, 4}));
        const za::Preparation etroite{page, {40, 40, 47, 360}};
        QCOMPARE(za::retenir(page, etroite, lues), (std::vector<qsizetype>{0, 1, 2, 3, 4}));
        QCOMPARE(za::retenir(page, prep, {}), std::vector<qsizetype>{});
    }
};

QTEST_MAIN(TestCadres)
#include "test_cadres.moc"
