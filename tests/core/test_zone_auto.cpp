// The drawing's work zone: the inside of its frame, the title block painted out, on the page's
// own pixel grid; and pages that have no frame or nothing at all.
#include "core/pdf_loader.h"
#include "core/zone_auto.h"
#include "fixtures.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/imgproc.hpp>

namespace za = core::zone_auto;

namespace {

struct Texte {
    QString kind;
    cv::Rect boite;
};

QVector<Texte> textes_exemple() {
    QFile f(testsupport::fixture("sample_drawing.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QVector<Texte> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object()["texts"].toArray()) {
        const QJsonArray b = v.toObject()["box_px"].toArray();
        out.push_back({v.toObject()["kind"].toString(),
                       cv::Rect(int(b[0].toDouble()), int(b[1].toDouble()), int(std::ceil(b[2].toDouble())),
                                int(std::ceil(b[3].toDouble())))});
    }
    return out;
}

cv::Rect zone_rect(const za::Preparation& p) {
    return cv::Rect(cv::Point(p.zone[0], p.zone[1]), cv::Point(p.zone[2], p.zone[3]));
}

// The share of ink (dark pixels) on one row or column of a grey image.
double encre(const cv::Mat& ligne) {
    cv::Mat g;
    if (ligne.channels() == 3)
        cv::cvtColor(ligne, g, cv::COLOR_RGB2GRAY);
    else
        g = ligne;
    return double(cv::countNonZero(g < 128)) / double(g.total());
}

// A sheet of `w` x `h` with a frame of `trait` px at `marge` px from its edges and a title block
// of a quarter of its width in the bottom-right corner, holding one black square.
cv::Mat feuille(int w, int h, int marge, int trait) {
    cv::Mat page(h, w, CV_8UC1, cv::Scalar(255));
    cv::rectangle(page, cv::Point(marge, marge), cv::Point(w - 1 - marge, h - 1 - marge), cv::Scalar(0), trait);
    const cv::Point coin(w - 1 - marge - w / 4, h - 1 - marge - h / 6);
    cv::rectangle(page, coin, cv::Point(w - 1 - marge, h - 1 - marge), cv::Scalar(0), trait);
    cv::rectangle(page, coin + cv::Point(w / 16, h / 24), coin + cv::Point(w / 8, h / 12), cv::Scalar(0), cv::FILLED);
    return page;
}

}  // namespace

class TestZoneAuto : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plan_exemple_data() {
        QTest::addColumn<bool>("gris");
        QTest::newRow("rgb") << false;
        QTest::newRow("gris") << true;
    }
    void plan_exemple() {
        QFETCH(bool, gris);
        cv::Mat page = core::pdf_loader::load_source_array(testsupport::fixture("sample_drawing.png"), 0);
        if (gris) cv::cvtColor(page, page, cv::COLOR_RGB2GRAY);
        const cv::Mat avant = page.clone();
        const auto textes = textes_exemple();
        QVERIFY(textes.size() > 10);

        const za::Preparation p = za::preparer(page);
        QCOMPARE(p.prete.size(), page.size());
        QCOMPARE(p.prete.type(), page.type());
        const cv::Rect zone = zone_rect(p);
        for (const Texte& t : textes) {
            // Every text of the drawing lies in the zone, the title block's included (it is
            // painted out rather than cut off).
            QVERIFY2((t.boite & zone) == t.boite, qPrintable(t.kind));
            const bool cartouche = t.kind == "title_block" || t.kind == "general_tolerance";
            double mini = 0;
            cv::minMaxLoc(p.prete(t.boite).reshape(1), &mini);
            if (cartouche)
                QCOMPARE(mini, 255.0);
            else
                QCOMPARE(cv::norm(p.prete(t.boite), page(t.boite), cv::NORM_INF), 0.0);
        }
        // The frame lies outside the zone: its edges carry none of the frame's long lines.
        const cv::Mat crop = p.prete(zone);
        QVERIFY(encre(crop.row(0)) < 0.1);
        QVERIFY(encre(crop.row(crop.rows - 1)) < 0.1);
        QVERIFY(encre(crop.col(0)) < 0.1);
        QVERIFY(encre(crop.col(crop.cols - 1)) < 0.1);
        // ... and a few pixels outside it they do.
        double au_dessus = 0, a_gauche = 0;
        for (int d = 1; d <= 8; ++d) {
            au_dessus = std::max(au_dessus, encre(page.row(zone.y - d).colRange(zone.x, zone.x + zone.width)));
            a_gauche = std::max(a_gauche, encre(page.col(zone.x - d).rowRange(zone.y, zone.y + zone.height)));
        }
        QVERIFY(au_dessus > 0.9);
        QVERIFY(a_gauche > 0.9);
        QCOMPARE(cv::norm(page, avant, cv::NORM_INF), 0.0);
    }

    // A sheet too large to analyse at its size: found on a reduction, mapped back.
    void grande_feuille() {
        const int marge = 120, trait = 12;
        const cv::Mat page = feuille(7000, 5000, marge, trait);
        const za::Preparation p = za::preparer(page);
        const int dedans = marge + trait / 2;
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(p.zone[i] >= dedans && p.zone[i] <= dedans + 12, qPrintable(QString::number(p.zone[i])));
            const int fin = (i == 0 ? 7000 : 5000) - dedans;
            QVERIFY2(p.zone[i + 2] <= fin && p.zone[i + 2] >= fin - 12, qPrintable(QString::number(p.zone[i + 2])));
        }
        // The title block, square included, is white; the rest of the zone is as drawn.
        const cv::Rect cartouche(7000 - marge - 7000 / 4 + 20, 5000 - marge - 5000 / 6 + 20, 7000 / 4 - 40,
                                 5000 / 6 - 40);
        double mini = 0;
        cv::minMaxLoc(p.prete(cartouche), &mini);
        QCOMPARE(mini, 255.0);
        QCOMPARE(cv::countNonZero(page(cartouche) < 128) > 0, true);
        QCOMPARE(cv::countNonZero(p.prete(zone_rect(p)) < 128), 0);
    }

    // No frame: the page is its own work zone, and it is not copied.
    void sans_cadre_data() {
        QTest::addColumn<int>("largeur");
        QTest::addColumn<int>("hauteur");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("valeur");
        QTest::addColumn<bool>("texte");
        QTest::newRow("un pixel") << 1 << 1 << CV_8UC3 << 0 << false;
        QTest::newRow("blanche") << 300 << 200 << CV_8UC3 << 255 << false;
        QTest::newRow("noire") << 300 << 200 << CV_8UC1 << 0 << false;
        QTest::newRow("unie en couleur") << 300 << 200 << CV_8UC3 << 90 << false;
        QTest::newRow("un trait sans cadre") << 300 << 200 << CV_8UC1 << 255 << true;
    }
    void sans_cadre() {
        QFETCH(int, largeur);
        QFETCH(int, hauteur);
        QFETCH(int, type);
        QFETCH(int, valeur);
        QFETCH(bool, texte);
        cv::Mat page(hauteur, largeur, type, cv::Scalar::all(valeur));
        if (texte) cv::line(page, cv::Point(10, 100), cv::Point(290, 100), cv::Scalar::all(0), 3);
        const za::Preparation p = za::preparer(page);
        QCOMPARE(p.zone, (std::array<int, 4>{0, 0, largeur, hauteur}));
        QCOMPARE(p.prete.data, page.data);
    }

    void page_vide() {
        const za::Preparation p = za::preparer(cv::Mat());
        QVERIFY(p.prete.empty());
        QCOMPARE(p.zone, (std::array<int, 4>{0, 0, 0, 0}));
    }

    void profondeur_refusee() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, za::preparer(cv::Mat(50, 50, CV_16UC1, cv::Scalar(0))));
    }
};

QTEST_GUILESS_MAIN(TestZoneAuto)
#include "test_zone_auto.moc"
