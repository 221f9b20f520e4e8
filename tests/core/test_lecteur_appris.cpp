// The learned reader: DB post-processing, CTC decoding and the detector's tiling on made-up
// inputs; the models' folder checked (missing, truncated, foreign files, a detector shape not
// proven safe); the shape guard; pages it cannot read; and the sample drawing read against the
// tesseract finder. Cases that need the models skip when scripts/setup-models has not made them.
#include "core/reading/lecteur_appris.h"

#include "core/drawing/pdf_loader.h"
#include "core/reading/ocr_engine.h"
#include "support/cotes_attendues.h"
#include "support/fixtures.h"
#include "support/texte_rendu.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <numeric>
#include <optional>
#include <thread>

namespace la = core::lecteur_appris;

namespace {

bool modeles_presents() {
    return QFileInfo(QDir(la::dossier_modeles()).filePath(QStringLiteral("keys.txt"))).isFile();
}

#define EXIGER_MODELES()                                                                                     \
    do {                                                                                                     \
        if (!modeles_presents())                                                                             \
            QSKIP(qPrintable(                                                                                \
                QStringLiteral("modeles absents de %1 (scripts/setup-models)").arg(la::dossier_modeles()))); \
    } while (false)

// The reader of the prepared models, opened once for the cases that read.
std::shared_ptr<const la::Lecteur> lecteur_commun() {
    static const std::shared_ptr<const la::Lecteur> l = la::Lecteur::ouvrir(la::dossier_modeles());
    return l;
}

// One step of a recogniser's output per entry: the class that wins and its probability.
cv::Mat sortie_ctc(const std::vector<std::pair<int, float>>& pas, int classes) {
    cv::Mat m(int(pas.size()), classes, CV_32F);
    for (int t = 0; t < m.rows; ++t) {
        const auto [k, p] = pas[size_t(t)];
        m.row(t).setTo((1.0f - p) / float(classes - 1));
        m.at<float>(t, k) = p;
    }
    return m;
}

// An arbiter that counts the lines it is given and reads each as it is told to.
class ArbitreEcrit final : public core::ocr_engine::LecteurDeLignes {
public:
    explicit ArbitreEcrit(QString texte) : texte_(std::move(texte)) {}
    core::ocr_engine::LectureCote lire_ligne(const cv::Mat&, double angle_deg, std::optional<double>) const override {
        ++appels;
        core::ocr_engine::LectureCote r;
        r.texte = texte_;
        r.confiance = 0.77;
        r.angle_deg = angle_deg;
        return r;
    }
    mutable std::atomic<int> appels{0};

private:
    QString texte_;
};

QLoggingCategory::CategoryFilter filtre_precedent = nullptr;
void entendre_le_lecteur(QLoggingCategory* c) {
    if (filtre_precedent) filtre_precedent(c);
    if (qstrcmp(c->categoryName(), "core.lecteur_appris") == 0) c->setEnabled(QtDebugMsg, true);
}

}  // namespace

class TestLecteurAppris : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- DB post-processing ---------------------------------------------------------------

    void boites_db_data() {
        QTest::addColumn<QRectF>("region");  // a text kernel painted on a 300 x 200 map
        QTest::addColumn<double>("angle");   // its turn, degrees counter-clockwise
        QTest::addColumn<float>("probabilite");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("boites");
        QTest::newRow("ligne droite") << QRectF(40, 50, 120, 16) << 0.0 << 0.9f << CV_32FC1 << 1;
        QTest::newRow("ligne droite, carte 8 bits") << QRectF(40, 50, 120, 16) << 0.0 << 0.9f << CV_8UC1 << 1;
        QTest::newRow("ligne inclinee") << QRectF(60, 80, 140, 20) << 30.0 << 0.95f << CV_32FC1 << 1;
        QTest::newRow("region peu sure") << QRectF(40, 50, 120, 16) << 0.0 << 0.45f << CV_32FC1 << 0;
        QTest::newRow("sous le seuil des pixels") << QRectF(40, 50, 120, 16) << 0.0 << 0.25f << CV_32FC1 << 0;
        QTest::newRow("point") << QRectF(40, 50, 2, 2) << 0.0 << 0.99f << CV_32FC1 << 0;
    }
    void boites_db() {
        QFETCH(QRectF, region);
        QFETCH(double, angle);
        QFETCH(float, probabilite);
        QFETCH(int, type);
        QFETCH(int, boites);
        cv::Mat carte(200, 300, CV_32FC1, cv::Scalar(0.02));
        const cv::RotatedRect r(cv::Point2f(float(region.center().x()), float(region.center().y())),
                                cv::Size2f(float(region.width()), float(region.height())), float(-angle));
        std::array<cv::Point2f, 4> sommets;
        r.points(sommets.data());
        std::vector<cv::Point> poly(sommets.begin(), sommets.end());
        cv::fillConvexPoly(carte, poly, cv::Scalar(probabilite));
        if (type == CV_8UC1) carte.convertTo(carte, CV_8U, 255.0);

        const std::vector<la::BoiteTexte> b = la::boites_db(carte);
        QCOMPARE(int(b.size()), boites);
        if (!boites) return;
        // Edge pixels of the kernel fall in the mask too.
        QVERIFY2(b[0].score > probabilite - 0.06 && b[0].score <= probabilite + 0.005,
                 qPrintable(QString::number(b[0].score)));
        // The kernel grown back by area x 1.5 / perimeter on every side, along the same direction.
        const double w = region.width(), h = region.height(), d = w * h * 1.5 / (2 * (w + h));
        const la::Quadrilatere& q = b[0].coins;
        const double long_ = std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
        const double haut = std::hypot(q[3].x - q[0].x, q[3].y - q[0].y);
        // (The painted kernel is the region rasterised: a few pixels off its exact size.)
        QVERIFY2(std::abs(long_ - (w + 2 * d)) <= 4.0, qPrintable(QString::number(long_)));
        QVERIFY2(std::abs(haut - (h + 2 * d)) <= 4.0, qPrintable(QString::number(haut)));
        const double a = std::atan2(-(q[1].y - q[0].y), q[1].x - q[0].x) * 180 / M_PI;
        QVERIFY2(std::abs(a - angle) <= 1.0, qPrintable(QString::number(a)));
        // Top-left first, clockwise on screen.
        QVERIFY(q[0].y < q[3].y && q[0].x < q[1].x);
    }

    void boites_db_ordre_et_types() {
        cv::Mat carte(200, 300, CV_32FC1, cv::Scalar(0));
        cv::rectangle(carte, cv::Rect(150, 120, 80, 14), cv::Scalar(0.9), cv::FILLED);
        cv::rectangle(carte, cv::Rect(20, 30, 60, 14), cv::Scalar(0.9), cv::FILLED);
        cv::rectangle(carte, cv::Rect(200, 30, 60, 14), cv::Scalar(0.9), cv::FILLED);
        const std::vector<la::BoiteTexte> b = la::boites_db(carte);
        QCOMPARE(b.size(), size_t(3));
        QVERIFY(b[0].coins[0].x < 100 && b[1].coins[0].x > 150 && b[2].coins[0].y > 100);
        // Corners stay on the map however far the growth reaches.
        cv::Mat bord(50, 50, CV_32FC1, cv::Scalar(0));
        cv::rectangle(bord, cv::Rect(0, 0, 50, 10), cv::Scalar(0.9), cv::FILLED);
        const std::vector<la::BoiteTexte> au_bord = la::boites_db(bord);
        QCOMPARE(au_bord.size(), size_t(1));
        for (const cv::Point2f& c : au_bord[0].coins) QVERIFY(c.x >= 0 && c.y >= 0 && c.x <= 49 && c.y <= 49);
        QVERIFY(la::boites_db(cv::Mat()).empty());
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, la::boites_db(cv::Mat(10, 10, CV_16UC1, cv::Scalar(0))));
    }

    // ---- CTC decoding ---------------------------------------------------------------------

    void decoder_ctc_data() {
        QTest::addColumn<QVector<int>>("classes");  // the best class of each step, at 0.9 (0.7 for odd steps)
        QTest::addColumn<QString>("texte");
        QTest::addColumn<double>("confiance");
        // Alphabet "a", "b", "c": classes 1 to 3, 0 the blank, 4 the space.
        QTest::newRow("repetitions fusionnees") << QVector<int>{1, 1, 2, 2, 3} << "abc" << (0.9 + 0.9 + 0.9) / 3;
        QTest::newRow("blanc entre deux") << QVector<int>{1, 0, 1, 2} << "aab" << (0.9 + 0.9 + 0.7) / 3;
        QTest::newRow("espace") << QVector<int>{1, 4, 2} << "a b" << (0.9 + 0.7 + 0.9) / 3;
        QTest::newRow("rien que des blancs") << QVector<int>{0, 0, 0} << "" << 0.0;
        QTest::newRow("aucun pas") << QVector<int>{} << "" << 0.0;
    }
    void decoder_ctc() {
        QFETCH(QVector<int>, classes);
        QFETCH(QString, texte);
        QFETCH(double, confiance);
        const QStringList alphabet{"a", "b", "c"};
        std::vector<std::pair<int, float>> pas;
        for (int i = 0; i < classes.size(); ++i) pas.emplace_back(classes[i], i % 2 ? 0.7f : 0.9f);
        const cv::Mat m = classes.isEmpty() ? cv::Mat() : sortie_ctc(pas, 5);
        la::LectureLigne l = la::decoder_ctc(m, alphabet);
        QCOMPARE(l.texte, texte);
        QVERIFY2(std::abs(l.confiance - confiance) < 1e-5, qPrintable(QString::number(l.confiance)));
        if (m.empty()) return;
        // The network's own 1 x T x C output decodes the same.
        const cv::Mat trois = m.reshape(1, std::vector<int>{1, m.rows, m.cols});
        l = la::decoder_ctc(trois, alphabet);
        QCOMPARE(l.texte, texte);
    }

    void decoder_ctc_refuse() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, la::decoder_ctc(cv::Mat(3, 5, CV_64F, cv::Scalar(0)), {"a"}));
        const std::vector<int> quatre{1, 1, 3, 5};
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, la::decoder_ctc(cv::Mat(quatre, CV_32F, cv::Scalar(0)), {"a"}));
    }

    // ---- tiling and the shape guard -------------------------------------------------------

    void tuiles_data() {
        QTest::addColumn<QSize>("page");
        QTest::newRow("un pixel") << QSize(1, 1);
        QTest::newRow("plus petite qu'une tuile") << QSize(500, 300);
        QTest::newRow("une tuile juste") << QSize(960, 960);
        QTest::newRow("un pixel de trop") << QSize(961, 960);
        QTest::newRow("A4 a 200 dpi") << QSize(2339, 1653);
        QTest::newRow("bande") << QSize(5000, 40);
        QTest::newRow("A0 a 200 dpi") << QSize(9933, 7016);
    }
    void tuiles() {
        QFETCH(QSize, page);
        const cv::Size t(960, 960);
        const int recouvrement = 160;
        const std::vector<la::Tuile> ts = la::tuiles(cv::Size(page.width(), page.height()), t, recouvrement);
        QVERIFY(!ts.empty());
        const cv::Rect p(0, 0, page.width(), page.height());
        long long aire = 0;
        for (size_t i = 0; i < ts.size(); ++i) {
            const la::Tuile& a = ts[i];
            // The network only ever sees its one shape.
            QCOMPARE(a.cadre.size(), t);
            QVERIFY(a.cadre.x >= 0 && a.cadre.y >= 0);
            QCOMPARE(a.coeur & p, a.coeur);
            QCOMPARE(a.coeur & a.cadre, a.coeur);
            aire += a.coeur.area();
            for (size_t j = i + 1; j < ts.size(); ++j) QVERIFY((a.coeur & ts[j].coeur).empty());
            // A core keeps half the overlap away from every edge its tile shares with another.
            if (a.cadre.x > 0) QVERIFY(a.coeur.x - a.cadre.x >= recouvrement / 2);
            if (a.cadre.br().x < p.width) QVERIFY(a.cadre.br().x - a.coeur.br().x >= recouvrement / 2);
            if (a.cadre.y > 0) QVERIFY(a.coeur.y - a.cadre.y >= recouvrement / 2);
            if (a.cadre.br().y < p.height) QVERIFY(a.cadre.br().y - a.coeur.br().y >= recouvrement / 2);
        }
        QCOMPARE(aire, (long long)p.area());
    }

    void tuiles_refuse() {
        QVERIFY(la::tuiles(cv::Size(0, 10), cv::Size(960, 960), 160).empty());
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, la::tuiles(cv::Size(100, 100), cv::Size(0, 960), 160));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, la::tuiles(cv::Size(100, 100), cv::Size(300, 300), 150));
    }

    void formes_sures_data() {
        QTest::addColumn<QSize>("forme");
        QTest::addColumn<bool>("sure");
        QTest::newRow("960 x 960") << QSize(960, 960) << true;
        QTest::newRow("1280 x 1280") << QSize(1280, 1280) << true;
        // Shapes at which OpenCV 4.6's transposed convolution brings the process down.
        QTest::newRow("2048 x 2048") << QSize(2048, 2048) << false;
        QTest::newRow("1760 x 2560") << QSize(1760, 2560) << false;
        QTest::newRow("3200 x 1024") << QSize(3200, 1024) << false;
        QTest::newRow("960 x 961") << QSize(960, 961) << false;
    }
    void formes_sures() {
        QFETCH(QSize, forme);
        QFETCH(bool, sure);
        QCOMPARE(la::forme_detecteur_sure(cv::Size(forme.width(), forme.height())), sure);
    }

    void garde_de_forme() {
        EXIGER_MODELES();
        const auto l = lecteur_commun();
        QVERIFY(l);
        QVERIFY(la::forme_detecteur_sure(l->tuile()));
        // Refused before the network runs: the process is still here to tell.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 l->probabilites_tuile(cv::Mat(2048, 2048, CV_8UC1, cv::Scalar(255))));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 l->probabilites_tuile(cv::Mat(l->tuile().height, l->tuile().width + 1, CV_8UC1)));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 l->probabilites_tuile(cv::Mat(l->tuile(), CV_8UC3, cv::Scalar::all(255))));
        cv::Mat tuile(l->tuile(), CV_8UC1, cv::Scalar(255));
        testsupport::coller(tuile, testsupport::rendre_texte(QStringLiteral("25"), 30), 100, 100);
        const cv::Mat p = l->probabilites_tuile(tuile);
        QCOMPARE(p.size(), l->tuile());
        QCOMPARE(p.type(), CV_32FC1);
        double lo = 0, hi = 0;
        cv::minMaxLoc(p, &lo, &hi);
        QVERIFY(lo >= 0.0 && hi <= 1.0);
        QVERIFY2(hi > 0.5, "le texte de la tuile n'est pas vu");
        // The same tile twice gives the same map: one net, one shape.
        QCOMPARE(cv::norm(l->probabilites_tuile(tuile), p, cv::NORM_INF), 0.0);
    }

    // ---- models ---------------------------------------------------------------------------

    void ouverture_sans_modeles_data() {
        QTest::addColumn<bool>("creer");
        QTest::addColumn<QString>("raison");
        QTest::newRow("dossier absent") << false << "dossier des modeles absent";
        QTest::newRow("dossier vide") << true << "detecteur absent";
    }
    void ouverture_sans_modeles() {
        QFETCH(bool, creer);
        QFETCH(QString, raison);
        QTemporaryDir tmp;
        const QString dossier = tmp.filePath(QStringLiteral("pp-ocrv4"));
        if (creer) QVERIFY(QDir().mkpath(dossier));
        QString lue;
        QVERIFY(!la::Lecteur::ouvrir(dossier, &lue));
        QVERIFY2(lue.contains(raison), qPrintable(lue));
    }

    // A folder made of the prepared files (linked), one of them missing or replaced.
    void ouverture_data() {
        QTest::addColumn<QString>("retire");    // a file left out
        QTest::addColumn<QString>("remplace");  // a file replaced...
        QTest::addColumn<QString>("par");       // ...by "tronque", "texte", or another model's file
        QTest::addColumn<QString>("raison");    // empty: the reader opens
        QTest::newRow("complet") << ""
                                 << ""
                                 << ""
                                 << "";
        QTest::newRow("sans classifieur") << "cls_48x192.onnx"
                                          << ""
                                          << ""
                                          << "classifieur absent";
        QTest::newRow("sans dictionnaire") << "keys.txt"
                                           << ""
                                           << ""
                                           << "dictionnaire absent";
        QTest::newRow("sans reconnaisseur") << "rec_48x320.onnx"
                                            << ""
                                            << ""
                                            << "reconnaisseur absent";
        QTest::newRow("detecteur tronque") << ""
                                           << "det_960x960.onnx"
                                           << "tronque"
                                           << "modele illisible";
        QTest::newRow("detecteur etranger") << ""
                                            << "det_960x960.onnx"
                                            << "texte"
                                            << "modele illisible";
        QTest::newRow("reconnaisseur tronque") << ""
                                               << "rec_48x320.onnx"
                                               << "tronque"
                                               << "modele illisible";
        QTest::newRow("classifieur a la place du reconnaisseur") << ""
                                                                 << "rec_48x320.onnx"
                                                                 << "cls_48x192.onnx"
                                                                 << "modele inattendu";
        QTest::newRow("reconnaisseur a la place du detecteur") << ""
                                                               << "det_960x960.onnx"
                                                               << "rec_48x320.onnx"
                                                               << "modele inattendu";
        QTest::newRow("dictionnaire d'une autre taille") << ""
                                                         << "keys.txt"
                                                         << "texte"
                                                         << "modele inattendu";
        QTest::newRow("detecteur d'une forme non eprouvee") << "det_960x960.onnx"
                                                            << "det_2048x2048.onnx"
                                                            << "det_960x960.onnx"
                                                            << "forme de detecteur non eprouvee";
    }
    void ouverture() {
        QFETCH(QString, retire);
        QFETCH(QString, remplace);
        QFETCH(QString, par);
        QFETCH(QString, raison);
        EXIGER_MODELES();
        const QDir source(la::dossier_modeles());
        QTemporaryDir tmp;
        const QDir d(tmp.path());
        // One recogniser is enough here, and keeps each opening short.
        for (const QString& f : {QStringLiteral("det_960x960.onnx"), QStringLiteral("cls_48x192.onnx"),
                                 QStringLiteral("rec_48x320.onnx"), QStringLiteral("keys.txt")})
            if (f != retire && f != remplace) QVERIFY(QFile::link(source.filePath(f), d.filePath(f)));
        if (!remplace.isEmpty()) {
            QFile out(d.filePath(remplace));
            QVERIFY(out.open(QIODevice::WriteOnly));
            if (par == QLatin1String("tronque")) {
                QFile in(source.filePath(remplace));
                QVERIFY(in.open(QIODevice::ReadOnly));
                out.write(in.read(in.size() / 3));
            } else if (par == QLatin1String("texte")) {
                out.write("a\nb\nc\n");
            } else {
                QFile in(source.filePath(par));
                QVERIFY(in.open(QIODevice::ReadOnly));
                out.write(in.readAll());
            }
        }
        QString lue;
        const auto l = la::Lecteur::ouvrir(d.path(), &lue);
        if (raison.isEmpty()) {
            QVERIFY2(l, qPrintable(lue));
            QCOMPARE(l->tuile(), cv::Size(960, 960));
            QCOMPARE(l->largeurs_reconnaisseur(), std::vector<int>{320});
            return;
        }
        QVERIFY(!l);
        QVERIFY2(lue.contains(raison), qPrintable(lue));
    }

    // ---- reading --------------------------------------------------------------------------

    void normaliser_data() {
        QTest::addColumn<QString>("lu");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("phi majuscule") << "Φ12 H7"
                                       << "Ø12 H7";
        QTest::newRow("phi minuscule") << "4x φ6.6"
                                       << "4x Ø6.6";
        QTest::newRow("pleine chasse") << "４ｘ Φ６.６"
                                       << "4x Ø6.6";
        QTest::newRow("zero pour diametre") << "012 H7"
                                            << "Ø12 H7";
        QTest::newRow("plus pour plus-moins") << "25+0.1"
                                              << "25±0.1";
        QTest::newRow("deja juste") << "25±0.1"
                                    << "25±0.1";
    }
    void normaliser() {
        QFETCH(QString, lu);
        QFETCH(QString, attendu);
        QCOMPARE(la::normaliser(lu), attendu);
    }

    // Lines cut out as a crop reader gives them, upright or upside down.
    void lire_ligne_data() {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("angle");
        QTest::newRow("tolerance") << "25±0.1" << 0;
        QTest::newRow("diametre") << "Ø12 H7" << 0;
        QTest::newRow("repetition") << "4x Ø6.6" << 0;
        QTest::newRow("angle") << "45°" << 0;
        QTest::newRow("longue") << "1. Ebavurer et casser les angles vifs" << 0;
        QTest::newRow("a l'envers") << "25±0.1" << 180;
    }
    void lire_ligne() {
        QFETCH(QString, texte);
        QFETCH(int, angle);
        EXIGER_MODELES();
        const auto l = lecteur_commun();
        QVERIFY(l);
        const la::LectureLigne lu = l->lire_ligne(testsupport::rendre_texte(texte, 28, angle, 8, true));
        QCOMPARE(la::normaliser(lu.texte).remove(' '), QString(texte).remove(' '));
        QVERIFY(lu.confiance > 0.8);
    }

    // The page finder's candidate lines read by the recogniser: upright at the angle the finder
    // gives, the box in the crop's pixels along the text; tesseract (the arbiter) only for two
    // rows of glyphs, a lone glyph, glyphs on their side and figures the recogniser does not
    // make a dimension of.
    void lignes_du_chercheur_data() {
        QTest::addColumn<QString>("texte");    // rendered as the crop, or "empiles", "couches" (made above)
        QTest::addColumn<int>("angle");        // the text's direction in the crop
        QTest::addColumn<int>("lu_a");         // the direction the finder asks for
        QTest::addColumn<QString>("arbitre");  // what the arbiter reads
        QTest::addColumn<QString>("attendu");  // spaces aside
        QTest::addColumn<bool>("arbitre_appele");
        QTest::newRow("tolerance") << "25±0.1" << 0 << 0 << "9"
                                   << "25±0.1" << false;
        QTest::newRow("diametre, montant") << "Ø12 H7" << 90 << 90 << "9"
                                           << "Ø12H7" << false;
        QTest::newRow("rayon, descendant") << "R5" << 270 << 270 << "9"
                                           << "R5" << false;
        QTest::newRow("montant, lu descendant") << "25±0.1" << 90 << 270 << "9"
                                                << "" << false;
        QTest::newRow("mot") << "ACIER" << 0 << 0 << "12"
                             << "ACIER" << false;
        QTest::newRow("date, l'arbitre y lit une cote") << "2024-03-11" << 0 << 0 << "24"
                                                        << "24" << true;
        QTest::newRow("date, l'arbitre non plus") << "2024-03-11" << 0 << 0 << "A-A"
                                                  << "2024-03-11" << true;
        QTest::newRow("glyphe seul") << "7" << 0 << 0 << "A"
                                     << "A" << true;
        QTest::newRow("ecarts empiles") << "empiles" << 0 << 0 << "40 +0.2 -0.1"
                                        << "40+0.2-0.1" << true;
    }
    void lignes_du_chercheur() {
        QFETCH(QString, texte);
        QFETCH(int, angle);
        QFETCH(int, lu_a);
        QFETCH(QString, arbitre);
        QFETCH(QString, attendu);
        QFETCH(bool, arbitre_appele);
        EXIGER_MODELES();
        const auto arbitre_ecrit = std::make_shared<ArbitreEcrit>(arbitre);
        const auto lecteur = la::lecteur_de_lignes(lecteur_commun(), arbitre_ecrit);
        // A margin of paper and a dimension line along the text, as the finder cuts a line out.
        cv::Mat crop = texte == QLatin1String("empiles") ? testsupport::ecarts_empiles()
                                                         : testsupport::rendre_texte(texte, 28, angle, 14);
        if (angle == 0)
            cv::line(crop, cv::Point(0, crop.rows - 4), cv::Point(crop.cols - 1, crop.rows - 4), cv::Scalar(0), 2);
        const cv::Mat avant = crop.clone();
        const core::ocr_engine::LectureCote lu = lecteur->lire_ligne(crop, lu_a, std::nullopt);
        QCOMPARE(QString(lu.texte).remove(' '), attendu);
        QCOMPARE(arbitre_ecrit->appels.load() > 0, arbitre_appele);
        QCOMPARE(lu.angle_deg, double(lu_a));
        QCOMPARE(cv::norm(crop, avant, cv::NORM_INF), 0.0);
        if (arbitre_appele || attendu.isEmpty()) return;
        QVERIFY(lu.confiance > 0.8);
        // The box holds the text's ink and runs along its reading direction from its top left.
        const auto boites = lu.detected_boxes.value<QVector<QPolygonF>>();
        QCOMPARE(boites.size(), 1);
        const QPolygonF& b = boites[0];
        cv::Mat encre;
        cv::threshold(avant, encre, 128, 255, cv::THRESH_BINARY_INV);
        if (angle == 0) encre.rowRange(crop.rows - 8, crop.rows).setTo(0);
        const cv::Rect e = cv::boundingRect(encre);
        QVERIFY2(b.boundingRect().adjusted(-1, -1, 1, 1).contains(QRectF(e.x, e.y, e.width, e.height)),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(e.x).arg(e.y).arg(e.width).arg(e.height)));
        QVERIFY(QRectF(0, 0, crop.cols, crop.rows).contains(b.boundingRect()));
        const double a = std::atan2(-(b[1].y() - b[0].y()), b[1].x() - b[0].x()) * 180 / M_PI;
        QVERIFY2(std::abs(std::remainder(a - lu_a, 360.0)) < 1.0, qPrintable(QString::number(a)));
    }

    // Models missing or foreign: the finder gets tesseract's reader, and the reason is logged, as
    // a warning when the folder holds broken models.
    void lecteur_de_lignes_sans_modeles_data() {
        QTest::addColumn<QString>("fichier");  // left in the folder, empty: no folder
        QTest::addColumn<int>("niveau");
        QTest::addColumn<QString>("raison");
        QTest::newRow("dossier absent") << "" << int(QtDebugMsg) << "dossier des modeles absent";
        QTest::newRow("detecteur etranger") << "det_960x960.onnx" << int(QtWarningMsg) << "modele illisible";
        QTest::newRow("sans detecteur") << "cls_48x192.onnx" << int(QtWarningMsg) << "detecteur absent";
    }
    void lecteur_de_lignes_sans_modeles() {
        QFETCH(QString, fichier);
        QFETCH(int, niveau);
        QFETCH(QString, raison);
        QTemporaryDir tmp;
        QString dossier = tmp.filePath(QStringLiteral("pp-ocrv4"));
        if (!fichier.isEmpty()) {
            QVERIFY(QDir().mkpath(dossier));
            for (const QString& f : {QStringLiteral("cls_48x192.onnx"), QStringLiteral("rec_48x320.onnx"),
                                     QStringLiteral("keys.txt"), fichier}) {
                QFile out(QDir(dossier).filePath(f));
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write("ceci n'est pas un modele\n");
            }
        }
        // Its debug lines heard whatever QT_LOGGING_RULES says.
        filtre_precedent = QLoggingCategory::installFilter(&entendre_le_lecteur);
        for (const bool cascade : {false, true}) {
            QTest::ignoreMessage(
                QtMsgType(niveau),
                QRegularExpression(QStringLiteral("^lecteur appris indisponible, repli sur tesseract: ") +
                                   QRegularExpression::escape(raison)));
            QCOMPARE(la::lecteur_de_lignes_de(dossier, cascade), core::ocr_engine::lecteur_tesseract(cascade));
        }
        QLoggingCategory::installFilter(filtre_precedent);
    }

    // The finder's default reader: tesseract's unless the learned one is switched on.
    void lecteur_par_defaut() {
        const bool avant = la::ACTIF;
        la::ACTIF = false;
        for (const bool cascade : {false, true})
            QCOMPARE(la::lecteur_par_defaut(cascade), core::ocr_engine::lecteur_tesseract(cascade));
        la::ACTIF = true;
        const bool appris = la::lecteur_par_defaut(false) != core::ocr_engine::lecteur_tesseract(false);
        la::ACTIF = avant;
        QCOMPARE(appris, la::lecteur() != nullptr);
    }

    // Threads reading at once, each with its own networks, then ending before the reader: each
    // reads what one thread alone reads.
    void plusieurs_fils() {
        EXIGER_MODELES();
        std::shared_ptr<const la::Lecteur> l = la::Lecteur::ouvrir(la::dossier_modeles());
        QVERIFY(l);
        const QStringList textes{"25±0.1", "R5", "45°", "(12)"};
        std::vector<cv::Mat> lignes;
        QStringList seul;
        for (const QString& t : textes) {
            lignes.push_back(testsupport::rendre_texte(t, 28));
            seul << l->lire_ligne(lignes.back()).texte;
        }
        std::vector<QStringList> lus(4);
        std::vector<std::thread> fils;
        for (size_t f = 0; f < lus.size(); ++f)
            fils.emplace_back([&, f] {
                for (int tour = 0; tour < 2; ++tour)
                    for (size_t i = 0; i < lignes.size(); ++i)
                        lus[f] << l->lire_ligne(lignes[(i + f) % lignes.size()]).texte;
            });
        for (std::thread& t : fils) t.join();
        for (size_t f = 0; f < lus.size(); ++f)
            for (qsizetype k = 0; k < lus[f].size(); ++k) QCOMPARE(lus[f][k], seul[(k + qsizetype(f)) % seul.size()]);
        l.reset();
    }

    // Many more threads than the reader holds sets of networks, each preparing one and reading
    // at once, some through the finder's line reader: each reads what one thread alone reads,
    // and none waits for ever for a set another did not give back.
    void plus_de_fils_que_de_jeux() {
        EXIGER_MODELES();
        std::shared_ptr<const la::Lecteur> l = la::Lecteur::ouvrir(la::dossier_modeles());
        QVERIFY(l);
        const auto lignes_appris = la::lecteur_de_lignes(l, core::ocr_engine::lecteur_tesseract());
        const QStringList textes{"25±0.1", "R5", "45°", "(12)", "Ø8 H7"};
        std::vector<cv::Mat> lignes;
        QStringList seul, seul_chercheur;
        for (const QString& t : textes) {
            lignes.push_back(testsupport::rendre_texte(t, 28));
            seul << l->lire_ligne(lignes.back()).texte;
            seul_chercheur << lignes_appris->lire_ligne(lignes.back(), 0.0, std::nullopt).texte;
        }
        const size_t n = size_t(3 * la::Lecteur::jeux_max());
        std::vector<QStringList> lus(n), lus_chercheur(n);
        std::atomic<size_t> finis{0};
        std::vector<std::thread> fils;
        for (size_t f = 0; f < n; ++f)
            fils.emplace_back([&, f] {
                l->preparer_fil();
                for (size_t i = 0; i < lignes.size(); ++i) {
                    const cv::Mat& ligne = lignes[(i + f) % lignes.size()];
                    lus[f] << l->lire_ligne(ligne).texte;
                    lus_chercheur[f] << lignes_appris->lire_ligne(ligne, 0.0, std::nullopt).texte;
                }
                ++finis;
            });
        // Threads stuck on what the test owns cannot be left behind: the run ends here.
        if (!QTest::qWaitFor([&] { return finis == n; }, 300000))
            qFatal("des fils attendent toujours un jeu de reseaux");
        for (std::thread& t : fils) t.join();
        for (size_t f = 0; f < n; ++f)
            for (qsizetype k = 0; k < lus[f].size(); ++k) {
                QCOMPARE(lus[f][k], seul[(k + qsizetype(f)) % seul.size()]);
                QCOMPARE(lus_chercheur[f][k], seul_chercheur[(k + qsizetype(f)) % seul.size()]);
            }
    }

    // Pages with nothing to read, or that the reader must not take: nothing, and no crash.
    void pages_sans_lecture_data() {
        QTest::addColumn<int>("largeur");
        QTest::addColumn<int>("hauteur");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("valeur");
        QTest::newRow("vide") << 0 << 0 << int(CV_8UC1) << 0;
        QTest::newRow("un pixel") << 1 << 1 << int(CV_8UC3) << 0;
        QTest::newRow("sept pixels") << 7 << 7 << int(CV_8UC1) << 0;
        QTest::newRow("blanche") << 3000 << 2000 << int(CV_8UC1) << 255;
        QTest::newRow("noire, en couleur") << 1200 << 900 << int(CV_8UC3) << 0;
        QTest::newRow("16 bits") << 400 << 300 << int(CV_16UC1) << 0;
        QTest::newRow("deux canaux") << 400 << 300 << int(CV_8UC2) << 0;
        QTest::newRow("trop grande") << 20000 << 9000 << int(CV_8UC1) << -1;  // left unwritten: never read
        QTest::newRow("trop longue") << 40000 << 10 << int(CV_8UC1) << 0;
    }
    void pages_sans_lecture() {
        QFETCH(int, largeur);
        QFETCH(int, hauteur);
        QFETCH(int, type);
        QFETCH(int, valeur);
        EXIGER_MODELES();
        const auto l = lecteur_commun();
        QVERIFY(l);
        cv::Mat page;
        if (largeur)
            page =
                valeur < 0 ? cv::Mat(hauteur, largeur, type) : cv::Mat(hauteur, largeur, type, cv::Scalar::all(valeur));
        int provisoires = 0;
        QVERIFY(l->lire_lignes(page, [&](const QRectF&) { ++provisoires; }).empty());
        QVERIFY(l->detect_dimensions(page, {}).empty());
        QCOMPARE(provisoires, 0);
    }

    // Vertical text is read by the pass on the page turned by a quarter, in either direction.
    void texte_vertical_data() {
        QTest::addColumn<int>("angle");
        QTest::newRow("montant") << 90;
        QTest::newRow("descendant") << 270;
    }
    void texte_vertical() {
        QFETCH(int, angle);
        EXIGER_MODELES();
        const auto l = lecteur_commun();
        QVERIFY(l);
        cv::Mat page = testsupport::page_avec_texte(600, 500, QStringLiteral("Ø12 H7"), 250, 120, 30, angle);
        testsupport::coller(page, testsupport::rendre_texte(QStringLiteral("25±0.1"), 30), 60, 420);
        const core::DetectionList d = l->detect_dimensions(page, {});
        QStringList lus;
        for (const core::DetectionItem& i : d)
            lus << QStringLiteral("%1@%2").arg(QString(i.texte).remove(' ')).arg(i.angle_deg);
        // (The recogniser may drop the space between the size and its fit.)
        QVERIFY2(lus.contains(QStringLiteral("Ø12H7@%1").arg(angle)), qPrintable(lus.join(", ")));
        QVERIFY2(lus.contains(QStringLiteral("25±0.1@0")), qPrintable(lus.join(", ")));
    }

    // The sample drawing: every dimension found, in the page's pixels, stacked deviations joined
    // to their nominal; recall and exact reading at least the tesseract finder's on the same page.
    void plan_exemple() {
        EXIGER_MODELES();
        const auto l = lecteur_commun();
        QVERIFY(l);
        const QVector<testsupport::CoteAttendue> attendues =
            testsupport::cotes_attendues(testsupport::fixture(QStringLiteral("sample_drawing.json")));
        QVERIFY(attendues.size() >= 10);
        const cv::Mat page =
            core::pdf_loader::load_source_array(testsupport::fixture(QStringLiteral("sample_drawing.png")), 0);
        const cv::Mat avant = page.clone();

        QVector<QRectF> provisoires;
        int en_direct = 0;
        const core::DetectionList appris = l->detect_dimensions(
            page, [&](const core::DetectionItem&) { ++en_direct; }, [&](const QRectF& r) { provisoires << r; });
        const core::DetectionList tesseract = core::ocr_engine::detect_dimensions(page, {});
        const testsupport::Score sa = testsupport::noter(appris, attendues);
        const testsupport::Score st = testsupport::noter(tesseract, attendues);
        qInfo().noquote() << "lecteur appris:" << testsupport::decrire(sa);
        qInfo().noquote() << "tesseract     :" << testsupport::decrire(st);

        QVERIFY2(sa.rappel() >= st.rappel(), qPrintable(testsupport::decrire(sa)));
        QVERIFY2(sa.part_exacte() >= st.part_exacte(), qPrintable(testsupport::decrire(sa)));
        QVERIFY(sa.precision() >= 0.9);
        QCOMPARE(en_direct, int(appris.size()));
        QVERIFY(provisoires.size() >= appris.size());
        const QRectF cadre(0, 0, page.cols, page.rows);
        QStringList textes;
        for (const core::DetectionItem& d : appris) {
            QVERIFY2(cadre.contains(d.roi), qPrintable(d.texte));
            QVERIFY(!d.fragment_boxes.isEmpty());
            for (const QPolygonF& f : d.fragment_boxes)
                QVERIFY(d.roi.adjusted(-1, -1, 1, 1).contains(f.boundingRect()));
            textes << QStringLiteral("%1@%2").arg(d.texte).arg(d.angle_deg);
        }
        QVERIFY2(textes.contains(QStringLiteral("40 +0.2 -0.1@0")), qPrintable(textes.join(", ")));
        QVERIFY2(textes.contains(QStringLiteral("30@90")), qPrintable(textes.join(", ")));
        QVERIFY2(textes.contains(QStringLiteral("Ø12 H7@0")), qPrintable(textes.join(", ")));
        QCOMPARE(cv::norm(page, avant, cv::NORM_INF), 0.0);
    }

    // A generated scan (tools/make_scans: 300 dpi, turned 2 degrees, blurred, noisy, JPEG at 60):
    // the page finder with the learned line reader finds and reads exactly at least as many
    // dimensions as with tesseract's, on the same image.
    void scan_genere() {
        EXIGER_MODELES();
        const QString nom = QStringLiteral("scans/scan_sample_drawing_300");
        const QVector<testsupport::CoteAttendue> attendues =
            testsupport::cotes_attendues(testsupport::fixture(nom + QStringLiteral(".json")));
        const QVector<testsupport::CoteAttendue> non_cotes =
            testsupport::textes_non_cotes(testsupport::fixture(nom + QStringLiteral(".json")));
        QVERIFY(attendues.size() >= 10);
        const cv::Mat page = core::pdf_loader::load_source_array(testsupport::fixture(nom + QStringLiteral(".png")), 0);
        core::ocr_engine::OptionsDetection tesseract, appris;
        tesseract.lecteur = core::ocr_engine::lecteur_tesseract();
        appris.lecteur = la::lecteur_de_lignes(lecteur_commun(), core::ocr_engine::lecteur_tesseract());
        const testsupport::Score sa =
            testsupport::noter(core::ocr_engine::detect_dimensions(page, {}, {}, appris), attendues, non_cotes);
        const testsupport::Score st =
            testsupport::noter(core::ocr_engine::detect_dimensions(page, {}, {}, tesseract), attendues, non_cotes);
        const QString figures =
            QStringLiteral("appris: %1; tesseract: %2").arg(testsupport::decrire(sa), testsupport::decrire(st));
        qInfo().noquote() << figures;
        QVERIFY2(sa.rappel() >= st.rappel(), qPrintable(figures));
        QVERIFY2(sa.part_exacte() >= st.part_exacte(), qPrintable(figures));
        QVERIFY2(sa.precision() >= st.precision() - 0.05, qPrintable(figures));
    }
};

QTEST_MAIN(TestLecteurAppris)
#include "test_lecteur_appris.moc"
