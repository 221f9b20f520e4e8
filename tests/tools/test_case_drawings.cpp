// The case drawings that make_case_drawings writes, read back: every case listed with its files;
// each text the page shows has ink under its box on the PNG, turned with the scan; each word a
// PDF carries as visible text is a listed one, outlined texts carry none, and the OCR layer's
// texts are in the PDF only as invisible text. The ISO-lettered cases are drawn in osifont, and
// the texts said crossed have the lines running on out of their boxes.
#include "core/drawing/contenu_pdf.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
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

#include <poppler-qt6.h>

namespace vpe = core::vector_pdf_extractor;
using testsupport::fixture;

using testsupport::boite;

class TestCaseDrawings : public QObject {
    Q_OBJECT

private:
    QJsonArray cas_;

private Q_SLOTS:
    void initTestCase() {
        cas_ = testsupport::json_fixture("drawings.json")["cases"].toArray();
        QCOMPARE(cas_.size(), 11);
    }

    void fichiers_et_textes() {
        for (const QJsonValue& c : cas_) {
            const QString nom = c["name"].toString();
            for (const char* cle : {"pdf", "png", "json"})
                QVERIFY2(QFileInfo(fixture(c[cle].toString())).size() > 0, qPrintable(nom + " " + cle));
            const QJsonObject r = testsupport::json_fixture(c["json"].toString());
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
        QCOMPARE(testsupport::json_fixture("drawing_skewed_scan.json")["skew_deg"].toDouble(), 2.0);
    }

    // The visible words of each PDF lie in listed boxes; outlines and the scans carry none.
    void texte_des_pdf() {
        for (const QJsonValue& c : cas_) {
            const QString nom = c["name"].toString();
            const QJsonArray textes = testsupport::json_fixture(c["json"].toString())["texts"].toArray();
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

    // The lettering each text records is the font the PDF embeds for it.
    void lettrage_iso_data() {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<bool>("iso");
        QTest::newRow("plaque en osifont") << "drawing_iso_lettering" << true;
        QTest::newRow("coupe en osifont") << "drawing_section_iso" << true;
        QTest::newRow("coupe en DejaVu Sans") << "drawing_section" << false;
    }
    void lettrage_iso() {
        QFETCH(QString, nom);
        QFETCH(bool, iso);
        const QJsonArray textes = testsupport::json_fixture(nom + ".json")["texts"].toArray();
        QVERIFY(textes.size() >= 10);
        for (const QJsonValue& t : textes) QCOMPARE(t["font"].toString(), iso ? QStringLiteral("osifont") : QString());
        const auto doc = Poppler::Document::load(fixture(nom + ".pdf"));
        QVERIFY(doc);
        QStringList polices;
        for (const Poppler::FontInfo& p : doc->fonts()) polices << p.name();
        const bool osifont = std::any_of(polices.begin(), polices.end(),
                                         [](const QString& n) { return n.contains("osifont", Qt::CaseInsensitive); });
        QVERIFY2(osifont == iso, qPrintable(polices.join(", ")));
    }

    // Each text said crossed has ink on two opposite sides just out of its box: the lines run on
    // through it. The section says so of texts of every kind of line.
    void textes_traverses_data() {
        QTest::addColumn<QString>("nom");
        QTest::newRow("coupe") << "drawing_section";
        QTest::newRow("coupe en osifont") << "drawing_section_iso";
    }
    void textes_traverses() {
        QFETCH(QString, nom);
        const QJsonObject r = testsupport::json_fixture(nom + ".json");
        const QImage png = QImage(fixture(r["png"].toString())).convertToFormat(QImage::Format_Grayscale8);
        QSet<QString> lignes;
        const auto encre = [&](const QRect& zone) {
            const QRect z = zone & png.rect();
            for (int y = z.top(); y <= z.bottom(); ++y)
                for (int x = z.left(); x <= z.right(); ++x)
                    if (qGray(png.pixel(x, y)) < 128) return true;
            return false;
        };
        for (const QJsonValue& t : r["texts"].toArray()) {
            const QJsonArray par = t["crossed_by"].toArray();
            if (par.isEmpty()) continue;
            for (const QJsonValue& l : par) lignes << l.toString();
            // Bands 3 to 20 px off the box: wider than a centre line's gaps.
            const QRect b = boite(t["box_px"]).toAlignedRect();
            const bool travers =
                (encre({b.left() - 20, b.top(), 17, b.height()}) && encre({b.right() + 3, b.top(), 17, b.height()})) ||
                (encre({b.left(), b.top() - 20, b.width(), 17}) && encre({b.left(), b.bottom() + 3, b.width(), 17}));
            QVERIFY2(travers, qPrintable(nom + ": " + t["text"].toString()));
        }
        for (const char* l : {"hatching", "centre_line", "extension_line", "dimension_line"})
            QVERIFY2(lignes.contains(l), l);
    }

    // The OCR layer: in the PDF's text, drawn invisible, and only there.
    void calque_invisible() {
        const QString pdf = fixture("drawing_ocr_layer.pdf");
        const core::contenu_pdf::ContenuPage contenu = core::contenu_pdf::lire(pdf, 0);
        QVERIFY(contenu.tout_invisible());
        int couche = 0;
        for (const QJsonValue& t : testsupport::json_fixture("drawing_ocr_layer.json")["texts"].toArray())
            couche += t["kind"].toString() == "invisible_text";
        QCOMPARE(int(contenu.textes.size()), couche);
        const auto doc = Poppler::Document::load(pdf);
        QVERIFY(doc && !doc->page(0)->textList().empty());
    }
};

QTEST_MAIN(TestCaseDrawings)
#include "test_case_drawings.moc"
