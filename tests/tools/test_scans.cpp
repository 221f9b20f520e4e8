// The scans that make_scans writes, read back: every drawn case (and the sample) scanned at least
// once, at 150, 200 or 300 dpi and turned by at most 2 degrees; each PNG of the size and
// resolution its record gives, scaled from its source's render; each record holding its source's
// texts, each shown one with ink under its turned box.
#include "support/boites.h"
#include "support/fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <cmath>

using testsupport::fixture;

using testsupport::boite;

class TestScans : public QObject {
    Q_OBJECT

private:
    QJsonArray scans_;

private Q_SLOTS:
    void initTestCase() {
        scans_ = testsupport::json_fixture("scans/scans.json")["scans"].toArray();
        QVERIFY(!scans_.isEmpty());
    }

    // A drawing that is itself a scan (turned, or under an OCR layer) is not scanned again.
    void chaque_dessin_scanne() {
        QSet<QString> sources;
        for (const QJsonValue& s : scans_) sources << s["source"].toString();
        QStringList attendues{"sample_drawing"};
        for (const QJsonValue& c : testsupport::json_fixture("drawings.json")["cases"].toArray()) {
            const QJsonObject r = testsupport::json_fixture(c["json"].toString());
            const QJsonArray textes = r["texts"].toArray();
            const bool couche = std::any_of(textes.begin(), textes.end(), [](const QJsonValue& t) {
                return t["kind"].toString() == "invisible_text";
            });
            if (!r.contains("skew_deg") && !couche) attendues << c["name"].toString();
        }
        QVERIFY(attendues.size() >= 10);
        for (const QString& n : attendues) QVERIFY2(sources.contains(n), qPrintable(n));
    }

    void pages_et_boites() {
        for (const QJsonValue& s : scans_) {
            const QString nom = s["name"].toString();
            const QJsonObject r = testsupport::json_fixture("scans/" + s["json"].toString());
            const QJsonObject source = testsupport::json_fixture(s["source"].toString() + ".json");
            const double dpi = r["dpi"].toDouble();
            QVERIFY2(dpi == 150 || dpi == 200 || dpi == 300, qPrintable(nom));
            QCOMPARE(s["dpi"].toDouble(), dpi);
            QVERIFY2(std::abs(r["skew_deg"].toDouble()) <= 2.0, qPrintable(nom));
            const QImage png =
                QImage(fixture("scans/" + s["png"].toString())).convertToFormat(QImage::Format_Grayscale8);
            QCOMPARE(png.width(), r["page_size_px"].toArray().at(0).toInt());
            QCOMPARE(png.height(), r["page_size_px"].toArray().at(1).toInt());
            QVERIFY2(std::abs(png.dotsPerMeterX() * 0.0254 - dpi) < 1, qPrintable(nom));
            const double echelle = dpi / source["dpi"].toDouble();
            QVERIFY2(std::abs(png.width() - source["page_size_px"].toArray().at(0).toDouble() * echelle) <= 2,
                     qPrintable(nom));
            const QJsonArray textes = r["texts"].toArray(), de_la_source = source["texts"].toArray();
            QCOMPARE(textes.size(), de_la_source.size());
            for (qsizetype i = 0; i < textes.size(); ++i) {
                const QJsonValue t = textes.at(i);
                QCOMPARE(t["text"].toString(), de_la_source.at(i)["text"].toString());
                if (t["kind"].toString() == "invisible_text") continue;
                // A turned box holds its text: ink over a part of it, blur and noise aside.
                const QRect b = boite(t["box_px"]).toAlignedRect() & png.rect();
                int sombres = 0;
                for (int y = b.top(); y <= b.bottom(); ++y)
                    for (int x = b.left(); x <= b.right(); ++x) sombres += qGray(png.pixel(x, y)) < 160;
                QVERIFY2(sombres >= 8, qPrintable(nom + ": " + t["text"].toString()));
                // In points at the scan's resolution too.
                const QRectF pt = boite(t["box_pt"]), px = boite(t["box_px"]);
                QVERIFY2(std::abs(pt.x() * dpi / 72 - px.x()) < 0.01 &&
                             std::abs(pt.height() * dpi / 72 - px.height()) < 0.01,
                         qPrintable(nom + ": " + t["text"].toString()));
            }
        }
    }
};

QTEST_MAIN(TestScans)
#include "test_scans.moc"
