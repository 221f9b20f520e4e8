// The case drawings that make_case_drawings writes, read back: every case listed with its files;
// each text the page shows has ink under its box on the PNG, turned with the scan; each word a
// PDF carries as visible text is a listed one, outlined texts carry none, and the OCR layer's
// texts are in the PDF only as invisible text.
#include "core/drawing/contenu_pdf.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "support/fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <poppler-qt6.h>

namespace vpe = core::vector_pdf_extractor;
using testsupport::fixture;

namespace {

QJsonObject lire_json(const QString& nom) {
    QFile f(fixture(nom));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QRectF boite(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return {a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(), a.at(3).toDouble()};
}

}  // namespace

class TestCaseDrawings : public QObject {
    Q_OBJECT

private:
    QJsonArray cas_;

private Q_SLOTS:
    void initTestCase() {
        cas_ = lire_json("drawings.json")["cases"].toArray();
        QCOMPARE(cas_.size(), 8);
    }

    void fichiers_et_textes() {
        for (const QJsonValue& c : cas_) {
            const QString nom = c["name"].toString();
            for (const char* cle : {"pdf", "png", "json"})
                QVERIFY2(QFileInfo(fixture(c[cle].toString())).size() > 0, qPrintable(nom + " " + cle));
            const QJsonObject r = lire_json(c["json"].toString());
            QCOMPARE(r["png"].toString(), c["png"].toString());
            const QImage png = QImage(fixture(c["png"].toString())).convertToFormat(QImage::Format_Grayscale8);
            QCOMPARE(png.width(), r["page_size_px"].toArray().at(0).toInt());
            QCOMPARE(png.height(), r["page_size_px"].toArray().at(1).toInt());
            int textes = 0;
            for (const QJsonValue& t : r["texts"].toArray()) {
                if (t["kind"].toString() == "invisible_text") continue;
                ++textes;
                // Ink over a good part of the box (a turned text fills less of its box).
                const QRect b = boite(t["box_px"]).toAlignedRect() & png.rect();
                int sombres = 0;
                for (int y = b.top(); y <= b.bottom(); ++y)
                    for (int x = b.left(); x <= b.right(); ++x) sombres += qGray(png.pixel(x, y)) < 128;
                QVERIFY2(sombres >= 8, qPrintable(nom + ": " + t["text"].toString()));
            }
            QVERIFY2(textes >= 10, qPrintable(nom));
        }
        QCOMPARE(lire_json("drawing_skewed_scan.json")["skew_deg"].toDouble(), 2.0);
    }

    // The visible words of each PDF lie in listed boxes; outlines and the scans carry none.
    void texte_des_pdf() {
        for (const QJsonValue& c : cas_) {
            const QString nom = c["name"].toString();
            const QJsonArray textes = lire_json(c["json"].toString())["texts"].toArray();
            const std::vector<vpe::MotPdf> mots = vpe::mots_page(fixture(c["pdf"].toString()), 0);
            for (const vpe::MotPdf& m : mots) {
                const bool liste = std::any_of(textes.begin(), textes.end(), [&](const QJsonValue& t) {
                    return !t["outlined"].toBool() && t["kind"].toString() != "invisible_text" &&
                           boite(t["box_pt"]).adjusted(-1, -1, 1, 1).contains(m.boite_pt.center());
                });
                QVERIFY2(liste, qPrintable(nom + ": " + m.texte));
            }
            // The dimensions are in the text exactly where the index says so.
            QCOMPARE(!vpe::extract_dimension_zones(fixture(c["pdf"].toString()), 0).isEmpty(),
                     c["text_dimensions"].toBool());
            for (const QJsonValue& t : textes)
                if (t["outlined"].toBool())
                    for (const vpe::MotPdf& m : mots)
                        QVERIFY2(!boite(t["box_pt"]).contains(m.boite_pt.center()), qPrintable(nom + ": " + m.texte));
        }
    }

    // The OCR layer: in the PDF's text, drawn invisible, and only there.
    void calque_invisible() {
        const QString pdf = fixture("drawing_ocr_layer.pdf");
        const core::contenu_pdf::ContenuPage contenu = core::contenu_pdf::lire(pdf, 0);
        QVERIFY(contenu.tout_invisible());
        int couche = 0;
        for (const QJsonValue& t : lire_json("drawing_ocr_layer.json")["texts"].toArray())
            couche += t["kind"].toString() == "invisible_text";
        QCOMPARE(int(contenu.textes.size()), couche);
        const auto doc = Poppler::Document::load(pdf);
        QVERIFY(doc && !doc->page(0)->textList().empty());
    }
};

QTEST_MAIN(TestCaseDrawings)
#include "test_case_drawings.moc"
