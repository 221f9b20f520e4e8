// The drawing's work zone: the inside of its frame, the title block painted out, on the page's
// own pixel grid; and pages that have no frame or nothing at all.
#include "core/drawing/pdf_loader.h"
#include "core/reading/zone_auto.h"
#include "fixtures.h"
#include "support/texte_rendu.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>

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

cv::Mat rendu(const QString& texte, int angle) {
    return testsupport::rendre_texte(texte, 26, angle, 0);
}

// `texte` pasted with the top-left corner of its ink at (x, y) of `page`; the ink's tight box,
// as a reader gives it.
za::RectPage coller(cv::Mat& page, const QString& texte, int x, int y, int angle = 0) {
    const cv::Mat t = rendu(texte, angle);
    const cv::Rect encre = cv::boundingRect(t < 128);
    testsupport::coller(page, t, x - encre.x, y - encre.y);
    return {x, y, encre.width, encre.height};
}

za::RectPage englobant(const za::RectPage& a, const za::RectPage& b) {
    const cv::Rect r = cv::Rect(a[0], a[1], a[2], a[3]) | cv::Rect(b[0], b[1], b[2], b[3]);
    return {r.x, r.y, r.width, r.height};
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

    // Unpainted, the title block is screened out where it lies: the same zone and the same ink,
    // rectangle by rectangle, as on the painted copy, and the page itself is not copied.
    void cartouche_sans_copie_data() {
        QTest::addColumn<double>("angle");
        QTest::newRow("droite") << 0.0;
        QTest::newRow("tournee") << 1.5;
    }
    void cartouche_sans_copie() {
        QFETCH(double, angle);
        cv::Mat page;
        cv::cvtColor(feuille(1400, 1000, 40, 4), page, cv::COLOR_GRAY2RGB);
        if (angle != 0.0) {
            const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(700, 500), angle, 1.0);
            cv::warpAffine(page, page, m, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
        }
        const za::Preparation peinte = za::preparer(page);
        const za::Preparation vue = za::preparer(page, /*peindre=*/false);
        QCOMPARE(vue.prete.data, page.data);
        QCOMPARE(vue.zone, peinte.zone);
        QCOMPARE(vue.cartouche, peinte.cartouche);
        QVERIFY(!vue.cartouche.empty());
        const za::Encre a(peinte.prete), b(page, vue.cartouche);
        QCOMPARE(b.papier(), a.papier());
        int differentes = 0, encrees = 0, blanches = 0;
        for (int y = -10; y < page.rows; y += 23)
            for (int x = -10; x < page.cols; x += 29)
                for (const int t : {6, 40, 200}) {
                    const za::RectPage r{x, y, t, t / 2 + 3};
                    const bool restante = a.restante(r);
                    differentes += restante != b.restante(r);
                    (restante ? encrees : blanches) += 1;
                }
        QCOMPARE(differentes, 0);
        QVERIFY(encrees > 100 && blanches > 100);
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

    // ---- sorting the readings ---------------------------------------------------------------

    // A reading is a fragment when a glyph of its size stands beside it on its line, a word space
    // away; the strokes of the drawing around a dimension do not count.
    void fragments_data() {
        QTest::addColumn<QString>("cas");
        QTest::addColumn<bool>("fragment");
        QTest::newRow("seule") << "seule" << false;
        QTest::newRow("dans une phrase") << "phrase" << true;
        QTest::newRow("la phrase entiere") << "phrase entiere" << false;
        QTest::newRow("nominal sans son ajustement") << "ajustement" << true;
        QTest::newRow("entre ses traits de cote") << "traits" << false;
        QTest::newRow("loin de ses voisines") << "loin" << false;
        QTest::newRow("tournee dans une phrase") << "tournee" << true;
        QTest::newRow("tournee seule") << "tournee seule" << false;
        QTest::newRow("hors de la page") << "hors" << false;
        QTest::newRow("page blanche") << "blanche" << false;
    }
    void fragments() {
        QFETCH(QString, cas);
        QFETCH(bool, fragment);
        cv::Mat page(600, 900, CV_8UC1, cv::Scalar(255));
        za::RectPage lue{0, 0, 0, 0};
        if (cas == "phrase" || cas == "phrase entiere") {
            const auto avant = coller(page, "PERCER", 100, 100);
            lue = coller(page, "125", avant[0] + avant[2] + 8, 100);
            const auto apres = coller(page, "TROUS", lue[0] + lue[2] + 8, 100);
            if (cas == "phrase entiere") lue = englobant(avant, apres);
        } else if (cas == "ajustement") {
            lue = coller(page, "Ø12", 100, 100);
            coller(page, "H7", lue[0] + lue[2] + 7, 100);
        } else if (cas == "traits") {
            lue = coller(page, "125", 300, 300);
            cv::line(page, {lue[0] - 8, 150}, {lue[0] - 8, 450}, cv::Scalar(0), 2);
            cv::line(page, {lue[0] + lue[2] + 8, 150}, {lue[0] + lue[2] + 8, 450}, cv::Scalar(0), 2);
            cv::line(page, {100, lue[1] + lue[3] + 5}, {700, lue[1] + lue[3] + 5}, cv::Scalar(0), 2);
        } else if (cas == "loin") {
            lue = coller(page, "125", 300, 300);
            coller(page, "AB", lue[0] + lue[2] + 40, 300);
            coller(page, "CD", 300, lue[1] + lue[3] + 10);  // the next line of a note is no neighbour
        } else if (cas == "tournee" || cas == "tournee seule") {
            lue = coller(page, "125", 300, 250, 90);
            if (cas == "tournee") {
                // Read upwards, the words before it stand below and those after it above.
                coller(page, "PERCER", 300, lue[1] + lue[3] + 7, 90);
                const int h = cv::boundingRect(rendu("TROUS", 90) < 128).height;
                coller(page, "TROUS", 300, lue[1] - 7 - h, 90);
            }
        } else if (cas == "hors") {
            lue = {1000, 700, 30, 20};
            coller(page, "PERCER 125 TROUS", 700, 560);
        } else {
            lue = coller(page, "125", 100, 100);
            if (cas == "blanche") page.setTo(255);
        }
        QCOMPARE(za::Fragments(page).est_fragment(lue), fragment);
        // The screen reads the page in colour as in grey.
        cv::Mat rgb;
        cv::cvtColor(page, rgb, cv::COLOR_GRAY2RGB);
        QCOMPARE(za::Fragments(rgb).est_fragment(lue), fragment);
    }

    // The frame's zone markers: lone letters or numbers labelled in sequence, in a row along one
    // edge of the sheet.
    void reperes_data() {
        QTest::addColumn<QStringList>("textes");
        QTest::addColumn<QList<QRect>>("boites");
        QTest::addColumn<QStringList>("gardes");
        const QList<QRect> haut{{200, 10, 12, 20}, {400, 12, 12, 20}, {600, 9, 12, 20}, {450, 300, 40, 20}};
        QTest::newRow("une rangee en haut") << QStringList{"1", "2", "3", "12"} << haut << QStringList{"12"};
        QTest::newRow("lettres a gauche")
            << QStringList{"A", "B", "C", "R5"}
            << QList<QRect>{{8, 100, 14, 20}, {10, 250, 14, 20}, {9, 400, 14, 20}, {10, 550, 24, 20}}
            << QStringList{"R5"};
        QTest::newRow("deux seulement") << QStringList{"1", "2", "12"}
                                        << QList<QRect>{{200, 10, 12, 20}, {400, 10, 12, 20}, {450, 300, 40, 20}}
                                        << QStringList{"1", "2", "12"};
        QTest::newRow("pas alignes") << QStringList{"1", "2", "3"}
                                     << QList<QRect>{{200, 2, 12, 12}, {400, 20, 12, 12}, {600, 2, 12, 12}}
                                     << QStringList{"1", "2", "3"};
        QTest::newRow("cotes au bord") << QStringList{"12.5", "Ø8", "R3"}
                                       << QList<QRect>{{200, 10, 40, 20}, {400, 10, 30, 20}, {600, 10, 25, 20}}
                                       << QStringList{"12.5", "Ø8", "R3"};
        QTest::newRow("rangee loin du bord")
            << QStringList{"1", "2", "3"} << QList<QRect>{{200, 300, 12, 20}, {400, 300, 12, 20}, {600, 300, 12, 20}}
            << QStringList{"1", "2", "3"};
        QTest::newRow("cotes en colonne a gauche")
            << QStringList{"10", "20", "30"} << QList<QRect>{{8, 100, 20, 14}, {8, 250, 20, 14}, {8, 400, 20, 14}}
            << QStringList{"10", "20", "30"};
        QTest::newRow("un dessin repete")
            << QStringList{"30", "30", "30"} << QList<QRect>{{8, 100, 20, 14}, {8, 250, 20, 14}, {8, 400, 20, 14}}
            << QStringList{"30", "30", "30"};
        QTest::newRow("lettres sans I") << QStringList{"H", "J", "K", "M"}
                                        << QList<QRect>{{100, 585, 14, 12},
                                                        {300, 585, 14, 12},
                                                        {500, 585, 14, 12},
                                                        {700, 585, 14, 12}}
                                        << QStringList{"M"};
        QTest::newRow("rangee en bas, a droite")
            << QStringList{"1", "2", "3", "D", "E", "F"}
            << QList<QRect>{{200, 580, 12, 20}, {400, 582, 12, 20}, {600, 580, 12, 20},
                            {880, 100, 14, 20}, {882, 300, 14, 20}, {880, 500, 14, 20}}
            << QStringList{};
    }
    void reperes() {
        QFETCH(QStringList, textes);
        QFETCH(QList<QRect>, boites);
        QFETCH(QStringList, gardes);
        const cv::Mat page(600, 900, CV_8UC3, cv::Scalar::all(255));
        za::Lectures lues;
        for (qsizetype i = 0; i < textes.size(); ++i)
            lues.push_back({textes[i], {boites[i].x(), boites[i].y(), boites[i].width(), boites[i].height()}});
        QStringList restes;
        for (const auto& [texte, rect] : za::reperes::filtrer(page, lues)) restes << texte;
        QCOMPARE(restes, gardes);
    }

    // The readings of a work zone kept by the last sorting: whole texts, each as it was given
    // and in the order given.
    void finir_garde_les_cotes_entieres() {
        cv::Mat page(600, 900, CV_8UC1, cv::Scalar(255));
        const auto seule = coller(page, "25±0.1", 300, 300);
        const auto nominal = coller(page, "Ø12", 100, 100);
        coller(page, "H7", nominal[0] + nominal[2] + 7, 100);
        const auto ajustement = englobant(nominal, {nominal[0] + nominal[2] + 7, 100, 40, 20});
        const za::Lectures lues{{"25±0.1", seule}, {"Ø12", nominal}, {"Ø12 H7", ajustement}};
        const za::Fragments fragments(page);
        const za::Lectures gardees = za::finir(page, lues, fragments);
        QCOMPARE(gardees, (za::Lectures{{"25±0.1", seule}, {"Ø12 H7", ajustement}}));
    }

    // Ink left on a prepared page: darker than 85% of the paper's level (the median grey of one
    // pixel in 64), looked for in the part of a rectangle on the page.
    void encre_restante_data() {
        QTest::addColumn<int>("papier");
        QTest::addColumn<int>("trait");
        QTest::addColumn<QRectF>("rect");  // reals: a rectangle near the end of int
        QTest::addColumn<bool>("encre");
        QTest::newRow("trait noir") << 255 << 0 << QRectF(95, 45, 20, 20) << true;
        QTest::newRow("a cote du trait") << 255 << 0 << QRectF(10, 10, 20, 20) << false;
        QTest::newRow("juste sous le seuil") << 200 << 169 << QRectF(95, 45, 20, 20) << true;
        QTest::newRow("au seuil") << 200 << 170 << QRectF(95, 45, 20, 20) << false;
        QTest::newRow("deborde de la page") << 255 << 0 << QRectF(-50, -50, 160, 110) << true;
        QTest::newRow("hors de la page") << 255 << 0 << QRectF(400, 0, 10, 10) << false;
        QTest::newRow("vide") << 255 << 0 << QRectF(100, 50, 0, 5) << false;
        QTest::newRow("aux limites des entiers") << 255 << 0 << QRectF(INT_MAX - 5, 0, 10, 10) << false;
    }
    void encre_restante() {
        QFETCH(int, papier);
        QFETCH(int, trait);
        QFETCH(QRectF, rect);
        QFETCH(bool, encre);
        cv::Mat page(200, 300, CV_8UC3, cv::Scalar::all(papier));
        page(cv::Rect(100, 50, 10, 10)).setTo(cv::Scalar::all(trait));
        cv::Mat gris;
        cv::cvtColor(page, gris, cv::COLOR_RGB2GRAY);
        const za::RectPage r{int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height())};
        for (const cv::Mat& p : {page, gris}) {
            const za::Encre e(p);
            QCOMPARE(e.papier(), double(papier));
            QCOMPARE(e.restante(r), encre);
        }
    }

    // The paper's level is the median of the samples (one pixel in 64, from the top left),
    // halfway between the two middle ones for an even count.
    void encre_papier_data() {
        QTest::addColumn<QList<int>>("echantillons");  // along the first row, 8 pixels apart
        QTest::addColumn<double>("papier");
        QTest::newRow("un") << QList<int>{7} << 7.0;
        QTest::newRow("impair") << QList<int>{250, 10, 50} << 50.0;
        QTest::newRow("pair") << QList<int>{100, 201} << 150.5;
        QTest::newRow("pair, extremes") << QList<int>{255, 0, 255, 0} << 127.5;
        QTest::newRow("pair, milieu egal") << QList<int>{3, 9, 9, 255} << 9.0;
    }
    void encre_papier() {
        QFETCH(QList<int>, echantillons);
        QFETCH(double, papier);
        // Pixels between the samples are never read: black, they would pull the median down.
        cv::Mat page(8, int(echantillons.size()) * 8, CV_8UC1, cv::Scalar(0));
        for (qsizetype i = 0; i < echantillons.size(); ++i) page.at<uchar>(0, int(i) * 8) = uchar(echantillons[i]);
        QCOMPARE(za::Encre(page).papier(), papier);
    }

    // Only a page that `preparer` can give (RGB or grey, not empty) is looked at.
    void encre_page_refusee() {
        QVERIFY_THROWS_EXCEPTION(cv::Exception, za::Encre(cv::Mat(0, 0, CV_8UC3)));
        QVERIFY_THROWS_EXCEPTION(cv::Exception, za::Encre(cv::Mat(0, 0, CV_8UC1)));
        QVERIFY_THROWS_EXCEPTION(cv::Exception, za::Encre(cv::Mat(10, 10, CV_8UC2, cv::Scalar::all(255))));
    }
};

QTEST_MAIN(TestZoneAuto)
#include "test_zone_auto.moc"
