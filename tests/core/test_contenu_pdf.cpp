// What a page's content draws as text: where each text shown starts on the page as displayed,
// its direction and size, on pages turned or cut off the origin; which texts are invisible (text
// render mode 3 or 7, in forms too, through q/Q), and the page's copy without them, whose visible
// words stay where they were.
#include "core/drawing/contenu_pdf.h"
#include "support/pdf_brut.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <poppler-qt6.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace cp = core::contenu_pdf;

namespace {

struct Mot {
    QString texte;
    QRectF boite;
};

std::vector<Mot> mots_de(const std::unique_ptr<Poppler::Document>& doc) {
    std::vector<Mot> mots;
    if (!doc) return mots;
    const auto page = doc->page(0);
    if (!page) return mots;
    for (const auto& m : page->textList()) mots.push_back({m->text(), m->boundingBox()});
    return mots;
}

QString textes(const std::vector<Mot>& mots) {
    QStringList t;
    for (const Mot& m : mots) t << m.texte;
    return t.join(' ');
}

}  // namespace

class TestContenuPdf : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Texts drawn in every direction: each starts where it was drawn, in its direction and size.
    void debuts_directions_tailles() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("textes.pdf");
        struct Trace {
            QPointF origine;
            double angle, taille;
        };
        const QList<Trace> traces{{{100, 100}, 0, 10},   {{300, 120}, 90, 12},  {{200, 300}, 30, 8},
                                  {{400, 300}, -60, 10}, {{500, 200}, 180, 14}, {{250, 500}, 45, 9}};
        {
            QPdfWriter writer(path);
            writer.setResolution(72);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
            QPainter p(&writer);
            for (const Trace& t : traces) {
                QFont font(QStringLiteral("DejaVu Sans"));
                font.setPointSizeF(t.taille);
                p.setFont(font);
                p.save();
                p.translate(t.origine);
                p.rotate(-t.angle);
                p.drawText(QPointF(0, 0), QStringLiteral("R12"));
                p.restore();
            }
        }
        const cp::ContenuPage c = cp::lire(path, 0);
        QVERIFY(!c.a_du_texte_invisible());
        QVERIFY(c.sans_invisible.isEmpty());
        for (const Trace& t : traces) {
            const auto premier = std::find_if(c.textes.begin(), c.textes.end(), [&](const cp::TexteDessine& d) {
                return d.debut_pt && std::hypot(d.debut_pt->x() - t.origine.x(), d.debut_pt->y() - t.origine.y()) < 0.1;
            });
            QVERIFY2(premier != c.textes.end(), qPrintable(QString::number(t.angle)));
            QVERIFY2(std::abs(std::remainder(premier->angle_deg - t.angle, 360.0)) < 0.01,
                     qPrintable(QString::number(premier->angle_deg)));
            QVERIFY2(std::abs(premier->taille_pt - t.taille) < 0.05, qPrintable(QString::number(premier->taille_pt)));
            QVERIFY(!premier->invisible);
        }
    }

    // A page turned by /Rotate or cut off the origin: starts on the page as poppler displays it.
    void pages_tournees_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<double>("angle");
        QTest::newRow("droite") << QByteArray() << 0.0;
        QTest::newRow("rognee") << QByteArray("/CropBox [50 60 500 700]") << 0.0;
        QTest::newRow("tournee 90") << QByteArray("/Rotate 90") << -90.0;
        QTest::newRow("tournee 180, rognee") << QByteArray("/Rotate 180 /CropBox [50 60 500 700]") << 180.0;
        QTest::newRow("tournee 270") << QByteArray("/Rotate 270") << 90.0;
    }
    void pages_tournees() {
        QFETCH(QByteArray, page);
        QFETCH(double, angle);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("tournee.pdf");
        QVERIFY(testsupport::ecrire_fichier(
            path, testsupport::pdf_brut(page, "BT /F1 20 Tf 1 0 0 1 150 400 Tm (H7x) Tj ET")));
        const cp::ContenuPage c = cp::lire(path, 0);
        QCOMPARE(c.textes.size(), size_t(1));
        const cp::TexteDessine& t = c.textes[0];
        QVERIFY(t.debut_pt);
        QVERIFY2(std::abs(std::remainder(t.angle_deg - angle, 360.0)) < 0.01, qPrintable(QString::number(t.angle_deg)));
        QCOMPARE(t.taille_pt, 20.0);
        // Poppler's box of the word starts where the text does, on its baseline.
        const std::vector<Mot> mots = mots_de(Poppler::Document::load(path));
        QCOMPARE(mots.size(), size_t(1));
        const QRectF b = mots[0].boite.adjusted(-0.5, -0.5, 0.5, 0.5);
        const QPointF d = *t.debut_pt;
        const QPointF coin = angle == 0.0     ? QPointF(b.left(), d.y())
                             : angle == 180.0 ? QPointF(b.right(), d.y())
                             : angle == 90.0  ? QPointF(d.x(), b.bottom())
                                              : QPointF(d.x(), b.top());
        QVERIFY2(std::hypot(coin.x() - d.x(), coin.y() - d.y()) < 0.6 && b.contains(d),
                 qPrintable(QStringLiteral("%1,%2").arg(d.x()).arg(d.y())));
    }

    // Text drawn neither filled nor stroked: found, and taken out of the page's copy, where the
    // visible words stay as they were.
    void texte_invisible_data() {
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QByteArray>("forme");
        QTest::addColumn<QString>("visibles");
        QTest::addColumn<int>("invisibles");
        QTest::newRow("tout invisible") << QByteArray("BT 3 Tr /F1 12 Tf 100 700 Td (25) Tj (30) Tj ET") << QByteArray()
                                        << QString() << 2;
        QTest::newRow("mode 7") << QByteArray(
                                       "BT 7 Tr /F1 12 Tf 100 700 Td (25) Tj ET 0 Tr BT /F1 12 Tf 100 600 Td "
                                       "(60) Tj ET")
                                << QByteArray() << "60" << 1;
        QTest::newRow("q et Q") << QByteArray(
                                       "q 3 Tr BT /F1 12 Tf 100 700 Td (2023-11-14) Tj ET Q BT /F1 12 Tf 100 "
                                       "600 Td (60) Tj ET")
                                << QByteArray() << "60" << 1;
        QTest::newRow("apostrophe et guillemets")
            << QByteArray(
                   "BT /F1 12 Tf 14 TL 100 700 Td (R5) Tj 3 Tr (OCR) ' 1 0 (SCAN) \" 0 Tr (\xd8"
                   "12) ' ET")
            << QByteArray() << QStringLiteral("R5 Ø12") << 2;
        QTest::newRow("tableau") << QByteArray(
                                        "BT 3 Tr /F1 12 Tf 100 700 Td [(2) -20 (5)] TJ 0 Tr 0 -30 Td [(4) 10 "
                                        "(0)] TJ ET")
                                 << QByteArray() << "40" << 1;
        QTest::newRow("forme") << QByteArray("q 1 0 0 1 0 0 cm /Fm0 Do Q BT /F1 12 Tf 100 600 Td (60) Tj ET")
                               << QByteArray("BT 3 Tr /F1 12 Tf 100 700 Td (SCAN) Tj ET") << "60" << 1;
    }
    void texte_invisible() {
        QFETCH(QByteArray, contenu);
        QFETCH(QByteArray, forme);
        QFETCH(QString, visibles);
        QFETCH(int, invisibles);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("calque.pdf");
        QVERIFY(testsupport::ecrire_fichier(path, testsupport::pdf_brut({}, contenu, forme)));
        const cp::ContenuPage c = cp::lire(path, 0);
        QCOMPARE(int(std::count_if(c.textes.begin(), c.textes.end(), [](const auto& t) { return t.invisible; })),
                 invisibles);
        QCOMPARE(c.tout_invisible(), visibles.isEmpty());
        QVERIFY(c.a_du_texte_invisible());
        const std::vector<Mot> avant = mots_de(Poppler::Document::load(path));
        const std::vector<Mot> apres = mots_de(Poppler::Document::loadFromData(c.sans_invisible));
        QCOMPARE(textes(apres), visibles);
        for (const Mot& m : apres) {
            const auto meme =
                std::find_if(avant.begin(), avant.end(), [&](const Mot& a) { return a.texte == m.texte; });
            QVERIFY(meme != avant.end());
            QVERIFY2(std::abs(meme->boite.left() - m.boite.left()) < 0.01 &&
                         std::abs(meme->boite.top() - m.boite.top()) < 0.01,
                     qPrintable(m.texte));
        }
    }

    // The copy holds the one page: the text of the others is not read with it.
    void copie_d_une_page_parmi_d_autres() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("pages.pdf");
        {
            QPdfWriter writer(path);
            writer.setResolution(72);
            QPainter p(&writer);
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
            p.drawText(QPointF(100, 100), QStringLiteral("PAGE1"));
            writer.newPage();
            p.drawText(QPointF(100, 100), QStringLiteral("PAGE2"));
        }
        const cp::ContenuPage c = cp::lire(path, 1);
        QVERIFY(!c.a_du_texte_invisible());
        QVERIFY(c.a_du_texte());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cp::lire(path, 2));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cp::lire(path, -1));
    }

    void fichiers_illisibles() {
        QTemporaryDir tmp;
        const QString texte = tmp.filePath("pas_un_pdf.pdf");
        QVERIFY(testsupport::ecrire_fichier(texte, "ceci n'est pas un PDF"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cp::lire(texte, 0));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cp::lire(tmp.filePath("absent.pdf"), 0));
    }
};

QTEST_MAIN(TestContenuPdf)
#include "test_contenu_pdf.moc"
