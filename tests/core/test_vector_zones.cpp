// Dimension zones of a vector PDF page: on the sample drawing every dimension once, with its
// joined text, its rectangle, direction, footprint and frame, at the scale of the page image it
// is given; on small drawings made here, the grouping rules (stacked deviations in every
// direction, a fit with its deviations, tolerance frames, doubled words, list numbers); and the
// files that have no zones.
#include "boites.h"
#include "core/dimensions/parser.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "core/reading/emprise.h"
#include "support/fixtures.h"
#include "support/pdf_brut.h"

#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/core.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace vpe = core::vector_pdf_extractor;
namespace pl = core::pdf_loader;
using core::DetectionItem;
using core::DetectionList;
using testsupport::fixture;

namespace {

constexpr double TOLERANCE_PX = 2.0;

using testsupport::boite;
using testsupport::decrire;
using testsupport::proches;

QRectF englobant(const QVector<QPolygonF>& fragments) {
    QRectF r;
    for (const QPolygonF& f : fragments) r = r.isNull() ? f.boundingRect() : r.united(f.boundingRect());
    return r;
}

QString erreur_de(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

// A dimension of the sample drawing: its parts joined in reading order, where it lies.
struct Cote {
    QString texte;
    QRectF px;
    QRectF pt;
    int rotation = 0;
};

// A text of a drawing made here: `x` is its left end on the baseline in the block's own
// frame, or, with `apres`, its distance from the end of the block's first text.
struct Trace {
    QString texte;
    double x = 0.0;
    double y = 0.0;
    double taille = 10.0;
    bool apres = false;
};

// Texts and lines in one frame, turned counter-clockwise by `rotation` about `origine` (points).
struct Bloc {
    QPointF origine;
    int rotation = 0;
    QList<Trace> textes;
    QList<QLineF> traits;
};

void ecrire_pdf(const QString& path, const QList<Bloc>& blocs) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF()));
    QPainter p(&writer);
    for (const Bloc& b : blocs) {
        p.save();
        p.translate(b.origine);
        p.rotate(-b.rotation);
        p.setPen(QPen(Qt::black, 0.5));
        for (const QLineF& l : b.traits) p.drawLine(l);
        double fin_premier = 0.0;
        for (qsizetype i = 0; i < b.textes.size(); ++i) {
            const Trace& t = b.textes[i];
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSizeF(t.taille);
            font.setKerning(false);
            p.setFont(font);
            const double x = t.apres ? fin_premier + t.x : t.x;
            p.drawText(QPointF(x, t.y), t.texte);
            if (i == 0) fin_premier = x + QFontMetricsF(font, &writer).horizontalAdvance(t.texte);
        }
        p.restore();
    }
}

// A one-page PDF written by hand, for the page boxes and turns QPdfWriter cannot make: `page`
// holds the page dictionary's boxes and /Rotate, `contenu` the content stream (Helvetica as F1).
void ecrire_pdf_brut(const QString& path, const QByteArray& page, const QByteArray& contenu) {
    QVERIFY(testsupport::ecrire_fichier(path, testsupport::pdf_brut(page, contenu)));
}

// A grey image of one level between two stretches of memory, each as large as the image, that
// may not be read: a read past the image's last pixel, or before its first one when the image
// fills whole memory pages, stops the test instead of going unseen.
class ImageGardee {
public:
    ImageGardee(int rows, int cols, uchar niveau) {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t octets = std::size_t(rows) * std::size_t(cols);
        const std::size_t garde = (octets + page - 1) / page * page;
        taille_ = 3 * garde;
        base_ = static_cast<uchar*>(mmap(nullptr, taille_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) return;
        uchar* pixels = base_ + 2 * garde - octets;
        mprotect(base_ + garde, garde, PROT_READ | PROT_WRITE);
        std::memset(pixels, niveau, octets);
        image = cv::Mat(rows, cols, CV_8UC1, pixels);
    }
    ~ImageGardee() {
        if (base_ != MAP_FAILED) munmap(base_, taille_);
    }
    ImageGardee(const ImageGardee&) = delete;
    ImageGardee& operator=(const ImageGardee&) = delete;
    cv::Mat image;

private:
    std::size_t taille_ = 0;
    uchar* base_ = static_cast<uchar*>(MAP_FAILED);
};

}  // namespace

Q_DECLARE_METATYPE(QList<Bloc>)
Q_DECLARE_METATYPE(models::CoteType)

class TestVectorZones : public QObject {
    Q_OBJECT

private:
    QString pdf_;
    QJsonObject releve_;
    std::vector<Cote> cotes_;
    QList<QRectF> autres_px_;  // title block, notes, general tolerance
    QRectF cadre_gdt_px_;
    cv::Mat rendu_;

    const DetectionItem* zone(const DetectionList& zones, const QString& texte) {
        for (const DetectionItem& z : zones)
            if (z.texte == texte) return &z;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        pdf_ = fixture("sample_drawing.pdf");
        QFile f(fixture("sample_drawing.json"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        releve_ = QJsonDocument::fromJson(f.readAll()).object();
        std::map<QString, std::size_t> par_groupe;
        for (const QJsonValue v : releve_["texts"].toArray()) {
            const QString genre = v["kind"].toString();
            const QRectF px = boite(v["box_px"]), pt = boite(v["box_pt"]);
            if (genre == "note" || genre == "title_block" || genre == "general_tolerance") {
                autres_px_ << px;
                continue;
            }
            const QString groupe = v["group"].toString();
            if (!groupe.isEmpty() && par_groupe.count(groupe)) {
                Cote& c = cotes_[par_groupe[groupe]];
                c.texte += ' ' + v["text"].toString();
                c.px = c.px.united(px);
                c.pt = c.pt.united(pt);
                continue;
            }
            if (!groupe.isEmpty()) par_groupe[groupe] = cotes_.size();
            cotes_.push_back({v["text"].toString(), px, pt, v["rotation"].toInt()});
        }
        QCOMPARE(int(cotes_.size()), 11);
        cadre_gdt_px_ = boite(releve_["gdt_frames"].toArray().at(0)["box_px"]);
        rendu_ = pl::load_source_array(pdf_, 0);
    }

    // Every dimension of the drawing once, its parts joined by spaces in reading order, over the
    // union of its boxes; nothing else on the page becomes a zone.
    void chaque_cote_une_fois() {
        const DetectionList zones = vpe::extract_dimension_zones(pdf_, 0);
        QCOMPARE(zones.size(), qsizetype(cotes_.size()));
        for (const Cote& c : cotes_) {
            const auto n = std::count_if(zones.begin(), zones.end(), [&](const auto& z) { return z.texte == c.texte; });
            QVERIFY2(n == 1, qPrintable(QStringLiteral("%1: %2 zones").arg(c.texte).arg(n)));
            const DetectionItem& z = *zone(zones, c.texte);
            QVERIFY2(proches(z.roi, c.px, TOLERANCE_PX),
                     qPrintable(c.texte + ": " + decrire(z.roi) + ", listed " + decrire(c.px)));
            QCOMPARE(z.angle_deg, double(c.rotation));
            QCOMPARE(z.confiance, 1.0);
            QVERIFY(!z.fragment_boxes.isEmpty());
            for (const QPolygonF& f : z.fragment_boxes) QCOMPARE(f.size(), qsizetype(4));
            QVERIFY(proches(englobant(z.fragment_boxes), z.roi, 1e-6));
        }
        for (const DetectionItem& z : zones)
            for (const QRectF& autre : autres_px_)
                QVERIFY2(!z.roi.intersects(autre), qPrintable(z.texte + " over " + decrire(autre)));
        // Zones come top down.
        for (qsizetype i = 1; i < zones.size(); ++i) QVERIFY(zones[i - 1].roi.top() <= zones[i].roi.top());
    }

    // The joined texts read as the dimensions drawn.
    void textes_joints_data() {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<models::CoteType>("type");
        QTest::addColumn<double>("nominal");
        QTest::addColumn<double>("sup");
        QTest::addColumn<double>("inf");
        QTest::newRow("ecarts empiles") << "40 +0.2 -0.1" << models::CoteType::LINEAR << 40.0 << 0.2 << -0.1;
        QTest::newRow("cadre de tolerance") << "⊥ Ø0.05 A B" << models::CoteType::GDT << 0.05 << 0.0 << -0.05;
        QTest::newRow("ajustement") << "Ø12 H7" << models::CoteType::ISO_FIT << 12.0 << qQNaN() << qQNaN();
        QTest::newRow("repetition") << "4x Ø6.6" << models::CoteType::DIAMETER << 6.6 << qQNaN() << qQNaN();
        QTest::newRow("tournee") << "30" << models::CoteType::LINEAR << 30.0 << qQNaN() << qQNaN();
    }
    void textes_joints() {
        QFETCH(QString, texte);
        QFETCH(models::CoteType, type);
        QFETCH(double, nominal);
        QFETCH(double, sup);
        QFETCH(double, inf);
        const DetectionList zones = vpe::extract_dimension_zones(pdf_, 0);
        QVERIFY2(zone(zones, texte), qPrintable(texte));
        const auto p = core::parser::parse_cote(texte, true);
        QCOMPARE(p.type_cote, type);
        QCOMPARE(p.nominal.value_or(qQNaN()), nominal);
        if (std::isnan(sup)) {
            QVERIFY(!p.tol_sup);
        } else {
            QVERIFY(p.tol_sup && std::abs(*p.tol_sup - sup) < 1e-9);
            QVERIFY(p.tol_inf && std::abs(*p.tol_inf - inf) < 1e-9);
        }
    }

    // The footprint is the rotated box of the words, and each fragment reads in its zone's
    // direction, as the footprint reader of a fragment takes it.
    void emprises() {
        const DetectionList zones = vpe::extract_dimension_zones(pdf_, 0);
        for (const DetectionItem& z : zones) {
            QVERIFY2(z.emprise && z.geometrie_lue, qPrintable(z.texte));
            QVERIFY2(proches(z.emprise->boite(), z.roi, 1e-6), qPrintable(z.texte));
            QCOMPARE(z.emprise->angle_deg, z.angle_deg);
            const auto lue = core::emprise_lue(rendu_, z.fragment_boxes.first(), z.texte);
            QVERIFY2(lue, qPrintable(z.texte));
            QCOMPARE(lue->angle_deg, z.angle_deg);
        }
        const DetectionItem* trente = zone(zones, "30");
        QVERIFY(trente);
        QCOMPARE(trente->emprise->largeur, trente->roi.height());
        QCOMPARE(trente->emprise->hauteur, trente->roi.width());
    }

    // On the page image the tolerance frame is seen around its compartments, and the footprint
    // takes the frame in; nothing else on the page is framed. Without an image nothing is.
    void cadres() {
        const DetectionList sans = vpe::extract_dimension_zones(pdf_, 0);
        const DetectionList avec = vpe::extract_dimension_zones(pdf_, 0, rendu_);
        QCOMPARE(avec.size(), sans.size());
        for (qsizetype i = 0; i < avec.size(); ++i) {
            QCOMPARE(avec[i].texte, sans[i].texte);
            QCOMPARE(avec[i].roi, sans[i].roi);
            QVERIFY(!sans[i].encadree);
            QCOMPARE(avec[i].encadree, avec[i].texte == QStringLiteral("⊥ Ø0.05 A B"));
        }
        const DetectionItem* gdt = zone(avec, "⊥ Ø0.05 A B");
        QVERIFY(gdt);
        QVERIFY2(proches(gdt->emprise->boite(), cadre_gdt_px_, TOLERANCE_PX),
                 qPrintable(decrire(gdt->emprise->boite()) + ", frame " + decrire(cadre_gdt_px_)));
    }

    // Zones are in the pixels of the page image given: the work render's, another whole
    // resolution's, or any size the page is stretched over.
    void echelle_data() {
        QTest::addColumn<QSize>("taille");
        QTest::addColumn<double>("kx");
        QTest::addColumn<double>("ky");
        QTest::newRow("rendu de travail") << QSize(2339, 1653) << 200.0 / 72 << 200.0 / 72;
        QTest::newRow("100 dpi") << QSize(1169, 826) << 100.0 / 72 << 100.0 / 72;
        QTest::newRow("etiree") << QSize(1000, 700) << 1000.0 / 842 << 700.0 / 595;
    }
    void echelle() {
        QFETCH(QSize, taille);
        QFETCH(double, kx);
        QFETCH(double, ky);
        const cv::Mat blanc(taille.height(), taille.width(), CV_8UC3, cv::Scalar::all(255));
        const DetectionList base = vpe::extract_dimension_zones(pdf_, 0);
        const DetectionList zones = vpe::extract_dimension_zones(pdf_, 0, blanc);
        QCOMPARE(zones.size(), base.size());
        const double k0 = pl::PDF_RENDER_DPI / 72;
        const auto mise = [&](const QPointF& p) { return QPointF(p.x() / k0 * kx, p.y() / k0 * ky); };
        for (qsizetype i = 0; i < zones.size(); ++i) {
            const DetectionItem& z = zones[i];
            QCOMPARE(z.texte, base[i].texte);
            const QRectF attendu(mise(base[i].roi.topLeft()), mise(base[i].roi.bottomRight()));
            QVERIFY2(proches(z.roi, attendu, 1e-6), qPrintable(z.texte + ": " + decrire(z.roi)));
            QCOMPARE(z.fragment_boxes.size(), base[i].fragment_boxes.size());
            for (qsizetype f = 0; f < z.fragment_boxes.size(); ++f)
                for (qsizetype c = 0; c < 4; ++c) {
                    const QPointF d = z.fragment_boxes[f][c] - mise(base[i].fragment_boxes[f][c]);
                    QVERIFY(std::abs(d.x()) < 1e-6 && std::abs(d.y()) < 1e-6);
                }
            QVERIFY(proches(z.emprise->boite(), z.roi, 1e-6));
        }
        // The work render's own size, against the listed pixel boxes of the drawing.
        if (taille == QSize(2339, 1653))
            for (const Cote& c : cotes_) QVERIFY(proches(zone(zones, c.texte)->roi, c.px, TOLERANCE_PX));
    }

    // A page image far from the page's proportions: the frame is looked for inside the image only,
    // for texts along each edge, upright and turned. The image is all ink and its sides are whole
    // memory pages.
    void image_aux_autres_proportions_data() {
        QTest::addColumn<QSize>("taille");
        QTest::newRow("haute et etroite") << QSize(64, 6400);
        QTest::newRow("large et basse") << QSize(8192, 50);
    }
    void image_aux_autres_proportions() {
        QFETCH(QSize, taille);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("bords.pdf");
        ecrire_pdf_brut(path, "/MediaBox [0 0 842 595]",
                        "BT /F1 10 Tf 826 300 Td (25) Tj ET BT /F1 10 Tf 10 3 Td (R5) Tj ET "
                        "BT /F1 10 Tf 0 1 -1 0 300 2 Tm (40) Tj ET BT /F1 10 Tf 0 1 -1 0 500 570 Tm (30) Tj ET "
                        "BT /F1 10 Tf 0 -1 1 0 3 300 Tm (60) Tj ET BT /F1 10 Tf 0 -1 1 0 839 300 Tm (70) Tj ET");
        const ImageGardee noire(taille.height(), taille.width(), 0);
        QVERIFY(!noire.image.empty());
        QCOMPARE(vpe::extract_dimension_zones(path, 0, noire.image).size(), 6);
    }

    // A scanned drawing has no zone; a file that is not a PDF, a missing one or a page past the
    // end is an error.
    void fichiers_sans_zone() {
        QVERIFY(vpe::extract_dimension_zones(fixture("raster_only.pdf"), 0).isEmpty());
        const QString png = fixture("sample_drawing.png");
        QCOMPARE(erreur_de([&] { vpe::extract_dimension_zones(png, 0); }), "plan illisible: " + png);
        QTemporaryDir tmp;
        const QString absent = tmp.filePath("absent.pdf");
        QCOMPARE(erreur_de([&] { vpe::extract_dimension_zones(absent, 0); }), "plan introuvable: " + absent);
        QCOMPARE(erreur_de([&] { vpe::extract_dimension_zones(pdf_, 1); }), QStringLiteral("page hors limites: 1"));
        QCOMPARE(erreur_de([&] { vpe::extract_dimension_zones(pdf_, -1); }), QStringLiteral("page hors limites: -1"));
    }

    // The page's text is all of the page as displayed, whatever its boxes and its turn: a crop
    // box away from the origin, a media box at negative coordinates, a page turned a quarter.
    // The general tolerance sits in a corner that the page's raw box, taken as the displayed
    // page, would miss.
    void texte_de_toute_la_page_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("contenu");
        QTest::newRow("boite de coupe decalee")
            << QByteArray("/MediaBox [0 0 600 500] /CropBox [100 150 500 450]")
            << QByteArray("BT /F1 10 Tf 110 160 Td (ISO 2768-f) Tj ET BT /F1 10 Tf 300 300 Td (R5) Tj ET");
        QTest::newRow("boite negative")
            << QByteArray("/MediaBox [-50 -80 350 220]")
            << QByteArray("BT /F1 10 Tf 270 -70 Td (ISO 2768-f) Tj ET BT /F1 10 Tf 100 100 Td (R5) Tj ET");
        QTest::newRow("page tournee")
            << QByteArray("/MediaBox [0 0 600 300] /Rotate 90")
            << QByteArray("BT /F1 10 Tf 480 250 Td (ISO 2768-f) Tj ET BT /F1 10 Tf 20 20 Td (R5) Tj ET");
    }
    void texte_de_toute_la_page() {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, contenu);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("page.pdf");
        ecrire_pdf_brut(path, page, contenu);
        const QString texte = vpe::texte_page(path, 0);
        QVERIFY2(texte.contains("R5") && texte.contains("ISO 2768-f"), qPrintable(texte));
        QCOMPARE(vpe::find_general_tolerance_class(path, 0).value_or("none"), QStringLiteral("f"));
    }

    // Small drawings: each row draws a few texts (and lines) and lists the zones expected, with
    // their angles and which are framed. The page image given is the drawing's own render.
    void regroupements_data() {
        QTest::addColumn<QList<Bloc>>("blocs");
        QTest::addColumn<QStringList>("textes");
        QTest::addColumn<QList<double>>("angles");
        QTest::addColumn<QStringList>("encadrees");
        const QList<Trace> empile{{"40", 0, 0, 10}, {"+0.2", 1.5, -3.4, 7, true}, {"-0.1", 1.5, 0, 7, true}};
        for (const int r : {0, 90, 180, 270})
            QTest::addRow("ecarts empiles %d", r)
                << QList<Bloc>{{{250, 200}, r, empile, {}}} << QStringList{"40 +0.2 -0.1"}
                << QList<double>{r == 270 ? -90.0 : r} << QStringList{};
        // One size smaller only: the lower deviation, on the nominal's line, still is not read
        // as the nominal's next word.
        QTest::newRow("ecarts empiles en 8 pt")
            << QList<Bloc>{{{100, 100},
                            0,
                            {{"40", 0, 0, 10}, {"+0.2", 1.5, -5, 8, true}, {"-0.1", 1.5, 0, 8, true}},
                            {}}}
            << QStringList{"40 +0.2 -0.1"} << QList<double>{0} << QStringList{};
        // Deviations in the nominal's own type size, stacked around its centre line (the default
        // of some drafting programs).
        for (const int r : {0, 90})
            QTest::addRow("ecarts empiles en taille de la cote %d", r)
                << QList<Bloc>{{{250, 200},
                                r,
                                {{"40", 0, 0, 10}, {"+0.2", 1.5, -5, 10, true}, {"-0.1", 1.5, 5, 10, true}},
                                {}}}
                << QStringList{"40 +0.2 -0.1"} << QList<double>{double(r)} << QStringList{};
        QTest::newRow("ajustement et ses ecarts")
            << QList<Bloc>{{{100, 100},
                            0,
                            {{"Ø12 H7", 0, 0, 10}, {"+0.018", 1.5, -3.4, 7, true}, {"0", 1.5, 0, 7, true}},
                            {}}}
            << QStringList{"Ø12 H7 +0.018 0"} << QList<double>{0} << QStringList{};
        QTest::newRow("ecart seul en petit")
            << QList<Bloc>{{{100, 100}, 0, {{"25", 0, 0, 10}, {"-0.1", 1.5, 0, 7, true}}, {}}} << QStringList{"25 -0.1"}
            << QList<double>{0} << QStringList{};
        QTest::newRow("deux cotes sur une ligne")
            << QList<Bloc>{{{100, 100}, 0, {{"60", 0, 0, 10}, {"R5", 40, 0, 10}}, {}}} << QStringList{"60", "R5"}
            << QList<double>{0, 0} << QStringList{};
        // Drawn twice a point apart for a bold effect (poppler itself merges closer copies).
        QTest::newRow("mot double en gras")
            << QList<Bloc>{{{100, 100}, 0, {{"25", 0, 0, 10}, {"25", 1.0, 0.5, 10}}, {}}} << QStringList{"25"}
            << QList<double>{0} << QStringList{};
        QTest::newRow("numero de note a l'ecart")
            << QList<Bloc>{{{100, 100}, 0, {{"1.", 0, 0, 9}, {"Casser les angles vifs", 20, 0, 9}}, {}}}
            << QStringList{} << QList<double>{} << QStringList{};
        QTest::newRow("cartouche")
            << QList<Bloc>{{{60, 300},
                            0,
                            {{"Echelle 1:1", 0, 0, 8}, {"Format A4", 80, 0, 8}, {"Plan VIR-0001", 160, 0, 8}},
                            {}}}
            << QStringList{} << QList<double>{} << QStringList{};
        const QList<Trace> cases{{"⊥", 0, 0, 10}, {"Ø0.05", 20, 0, 10}, {"A", 58, 0, 10}, {"B", 71, 0, 10}};
        const QList<QLineF> cadre{{-4, -13, 80, -13}, {-4, 4, 80, 4},   {-4, -13, -4, 4}, {80, -13, 80, 4},
                                  {14, -13, 14, 4},   {54, -13, 54, 4}, {67, -13, 67, 4}};
        QTest::newRow("cadre de tolerance tourne 270")
            << QList<Bloc>{{{200, 100}, 270, cases, cadre}} << QStringList{"⊥ Ø0.05 A B"} << QList<double>{-90}
            << QStringList{"⊥ Ø0.05 A B"};
        // A basic dimension in its box; a dimension on its dimension line between its extension
        // lines, open above, is not framed.
        QTest::newRow("cote encadree")
            << QList<Bloc>{{{100, 100},
                            0,
                            {{"25", 0, 0, 10}},
                            {{-3, -12, 16, -12}, {-3, 4, 16, 4}, {-3, -12, -3, 4}, {16, -12, 16, 4}}},
                           {{300, 100}, 0, {{"60", 0, 0, 10}}, {{-8, 4, 20, 4}, {-8, 6, -8, -16}, {20, 6, 20, -16}}}}
            << QStringList{"25", "60"} << QList<double>{0, 0} << QStringList{"25"};
    }
    void regroupements() {
        QFETCH(QList<Bloc>, blocs);
        QFETCH(QStringList, textes);
        QFETCH(QList<double>, angles);
        QFETCH(QStringList, encadrees);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("dessin.pdf");
        ecrire_pdf(path, blocs);
        const cv::Mat rendu = pl::load_source_array(path, 0);
        const DetectionList zones = vpe::extract_dimension_zones(path, 0, rendu);
        QStringList lus;
        for (const DetectionItem& z : zones) lus << z.texte;
        QCOMPARE(lus, textes);
        for (qsizetype i = 0; i < zones.size(); ++i) {
            QCOMPARE(zones[i].angle_deg, angles[i]);
            QVERIFY2(zones[i].encadree == encadrees.contains(zones[i].texte), qPrintable(zones[i].texte));
        }
    }
};

QTEST_MAIN(TestVectorZones)
#include "test_vector_zones.moc"
