// The PDF writers, their documents opened again with poppler's tools as a user would.
#include "test_export_fixture.h"

#include "core/documents/entreprise.h"
#include "core/documents/fai_excel_export.h"
#include "core/documents/report_generator.h"
#include "core/errors.h"

#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace core;

namespace {

// One word of a page as `pdftotext -bbox` reports it. The tests compare the centre of the box,
// which stays on a bubble's centre whatever the size of the digits drawn in it.
struct Mot {
    QString texte;
    QRectF boite;  // points, from the top-left of the page
};

// Asks for a single page by giving the same number as first and last. `page` counts from 1 as
// poppler does, whereas the page indices handed to the writers count from 0. Texts come back as
// poppler's HTML holds them, with entities left undecoded.
std::vector<Mot> mots(const QString& pdf, int page) {
    const QString html = fixture::lancer(QStringLiteral("pdftotext"),
                                         {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                          QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")})
                             .texte;
    // The raw string needs its own delimiter, since the pattern contains `)"`, which would end a
    // plain one. Coordinates are matched without a sign, so a word that starts beyond the left or
    // top edge is left out.
    static const QRegularExpression re(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<Mot> out;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        // Built from two opposite corners, (xMin, yMin) and (xMax, yMax), with y growing downwards
        // as in the image coordinates given to the writers.
        out.push_back(
            {m.captured(5), QRectF(QPointF(x0, y0), QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// The centre of the word `texte` on the page, within `zone` when given, or a null point.
QPointF centre_du_mot(const QString& pdf, int page, const QString& texte, const QRectF& zone = {}) {
    // The text must equal the whole word, so "1" is not found inside "1.2". When several words
    // qualify, the first in poppler's order is taken; `zone` is how a caller keeps the digits of a
    // header or footer out.
    for (const auto& m : mots(pdf, page))
        if (m.texte == texte && (zone.isNull() || zone.contains(m.boite.center()))) return m.boite.center();
    // Callers test the result with `isNull`, so a word that is not found never passes for a
    // position.
    return {};
}

// The plain text, unlike `mots`, keeps phrases of several words together. Line breaks remain in
// it, hence the `simplified` in callers that look for a phrase the layout may wrap.
QString texte_page(const QString& pdf, int page) {
    return fixture::lancer(QStringLiteral("pdftotext"),
                           {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                            pdf, QStringLiteral("-")})
        .texte;
}

// Counts the rows listed by `pdfimages`. A PDF without images still prints the header and gives 0,
// while a tool that prints nothing gives -2, so a failed run cannot pass for "no image".
int images_du_pdf(const QString& pdf) {
    const auto lignes = fixture::lancer(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                            .texte.split(u'\n', Qt::SkipEmptyParts);
    return int(lignes.size()) - 2;  // two header lines
}

// A vector drawing of `pages` pages of 600 x 400 points, each with the text "VECTEUR-<n>".
QString dessin_vectoriel(const QDir& dir, int pages) {
    const QString chemin = dir.filePath(QStringLiteral("dessin.pdf"));
    QPdfWriter w(chemin);
    // At 72 dots per inch one painter unit is one point, so the coordinates below are points of
    // the page.
    w.setResolution(72);
    // The size is declared as 400 x 600 and the landscape orientation swaps it to 600 x 400. The
    // exact match stops Qt from taking a standard size close to it, and zero margins put the
    // painter's origin on the corner of the page.
    w.setPageLayout(QPageLayout(QPageSize(QSizeF(400, 600), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
    QPainter p(&w);
    for (int i = 0; i < pages; ++i) {
        // The writer starts with a page already open, so a new one is asked for from the second
        // turn on; otherwise the file would begin with a blank page.
        if (i) w.newPage();
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(20, 380, 580, 380);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(14);
        p.setFont(f);
        // The texts count from 1 and the page indices from 0: page index 1 carries "VECTEUR-2".
        // This is how a test knows which page of the source was taken.
        p.drawText(40, 40, QStringLiteral("VECTEUR-%1").arg(i + 1));
    }
    // Ending the painter completes the PDF on disk, which must be done before another program
    // opens the returned path.
    p.end();
    return chemin;
}

// A drawing whose page is 400 x 600 points turned by /Rotate 90: shown as 600 x 400, the text
// "TOURNE" near the displayed top-left corner.
QString dessin_tourne(const QDir& dir) {
    // The text matrix turns the writing a quarter turn, up the stored page, so that it reads from
    // left to right once the viewer applies the /Rotate.
    const QByteArray contenu = "BT /F1 14 Tf 0 1 -1 0 360 40 Tm (TOURNE) Tj ET";
    // The order is part of the file's structure: the object at index i is written as number i + 1,
    // and the references "2 0 R" to "5 0 R" count on it. An object inserted in the middle would
    // shift the ones after it.
    const QList<QByteArray> objets = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 600] /Rotate 90 /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(contenu.size()) + " >>\nstream\n" + contenu + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> positions;
    for (int i = 0; i < objets.size(); ++i) {
        // The offset is noted before the object is appended, because the cross-reference table
        // must give the byte where "N 0 obj" begins.
        positions << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objets[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has one entry more than there are objects, 6 for these 5, since entry 0 is the
    // head of the free list.
    pdf += "xref\n0 " + QByteArray::number(objets.size() + 1) + "\n0000000000 65535 f \n";
    // An entry is exactly 20 bytes long: a ten-digit offset, a space, a five-digit generation, a
    // space, "n", a space and the line feed. Readers reach an entry by multiplication, so the
    // padding and the space before the line feed must stay.
    for (qsizetype pos : positions) pdf += QByteArray::number(pos).rightJustified(10, '0') + " 00000 n \n";
    // The number after "startxref" is the offset of the word "xref", taken before the table was
    // appended.
    pdf += "trailer\n<< /Size " + QByteArray::number(objets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    const QString chemin = dir.filePath(QStringLiteral("tourne.pdf"));
    QFile f(chemin);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    // The QFile is closed, and its buffer written out, as it goes out of scope, so the file is
    // complete when the caller gets the path.
    return chemin;
}

// The tolerance holds on each axis separately. `a` is the position found: a null one is refused
// first, so a missing word fails even when the expected point lies near the origin.
bool proche(const QPointF& a, const QPointF& b, double tol) {
    return !a.isNull() && std::abs(a.x() - b.x()) <= tol && std::abs(a.y() - b.y()) <= tol;
}

}  // namespace

// Qt Test runs each private slot as a test, except the `_data` ones. The tests share no field:
// each works in a temporary folder of its own, removed with what it contains when the test ends,
// so they can be run alone or in another order.
class TestExportPdf : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rapport();
    void plan_sur_le_dessin_vectoriel();
    void plan_sur_une_page_tournee();
    void plan_depuis_l_image();
    void plan_depuis_l_image_au_format_papier();
    void tableau_sur_plusieurs_pages();
    void formulaires_as9102();
    void formulaire_3_sur_plusieurs_pages();
    void formulaire_3_sans_page();
    // Qt Test pairs this slot with `echecs` by its name and runs it first to fill the rows.
    // Renaming one without the other would leave QFETCH with nothing to fetch.
    void echecs_data();
    void echecs();
    void un_echec_garde_le_document_precedent();
};

// Writes the whole report and checks it in three ways: page count and sizes, words placed on the
// plan pages, and texts of the table that ends the document.
void TestExportPdf::rapport() {
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("rapport.pdf"));
    const auto projet = fixture::projet();
    ReportOptions o;
    // Keyed by page index, then by bubble id, with centres in image pixels. The id is not the
    // number drawn: bubble 11 shows "1", 12 shows "2" and 13 shows "3".
    o.positions = PositionsMap{{0, {{11, QPointF(330, 315)}, {12, QPointF(640, 515)}, {13, QPointF(960, 620)}}}};
    o.radii = RadiiMap{{0, {{11, 20.0}, {12, 20.0}, {13, 20.0}}}};
    o.sous_bulles = SousBullesMap{{0, fixture::sous_bulles(projet, 0)}};
    o.emetteur = entreprise::Entreprise{QStringLiteral("Usinage Martin"), {}, QStringLiteral("F-0042"), {}, {}};
    report_generator::generate_report(projet, fixture::pages(), pdf, QStringLiteral("A4"), std::nullopt, o);

    const QString info = fixture::pdfinfo(pdf);
    QCOMPARE(fixture::nombre_pages(info), 3);  // header with the landscape page 0, page 1, the table
    // A4 is 841.89 x 595.28 points, rounded by `toSize` to 842 x 595. The two plans have different
    // orientations, so the paper must be turned page by page and not once for the document.
    QCOMPARE(fixture::taille_page(info, 1).toSize(), QSize(842, 595));
    QCOMPARE(fixture::taille_page(info, 2).toSize(), QSize(595, 842));

    const QString p1 = texte_page(pdf, 1);
    QVERIFY2(p1.contains(QLatin1String("PIECE-42.pdf")), qPrintable(p1));
    QVERIFY(p1.contains(QLatin1String("1.2")));
    // The bubbles keep their order on the page: 1 left of 2 left of 3, sub-bubble 1.2 above 1.
    double haut = 0;  // the image starts below its caption and colour key, after the project header
    // The last "Couleur" met sets the limit, being the one of the key next to the plan if the word
    // also occurs earlier.
    for (const auto& m : mots(pdf, 1))
        if (m.texte == QLatin1String("Couleur")) haut = m.boite.bottom();
    // Without the colour key `haut` would stay 0, and the zone below would take in the header and
    // its digits.
    QVERIFY(haut > 0);
    // The height is reckoned from `haut` so that the bottom is fixed: with `haut` at 100 the zone
    // runs from 102 to 557, on a page 595 high. The "1" and "3" of the footer's "Page 1 sur 3" are
    // thus kept out.
    const QRectF image(40, haut + 2, 760, 555 - haut);  // above the footer
    const QPointF b1 = centre_du_mot(pdf, 1, QStringLiteral("1"), image);
    const QPointF b3 = centre_du_mot(pdf, 1, QStringLiteral("3"), image);
    const QPointF s12 = centre_du_mot(pdf, 1, QStringLiteral("1.2"), image);
    QVERIFY(!b1.isNull() && !b3.isNull() && !s12.isNull());
    QVERIFY(b1.x() < b3.x());
    QVERIFY(s12.y() < b1.y());
    // Page 1 of the drawing has bubble 4 placed beside its dimension, with no position given.
    QVERIFY(!centre_du_mot(pdf, 2, QStringLiteral("4"), QRectF(40, 60, 515, 720)).isNull());

    // The overall verdict and the counts by characteristic head the report, a colour key
    // stands by each plan; the pages are numbered "N of M"; title and author in its properties.
    for (const char* attendu : {"Verdict", "Non conforme", "Caractéristiques", "Couleur des bulles", "À mesurer",
                                "Unités", "mm, degrés (°)", "Page 1 sur 3"})
        QVERIFY2(p1.contains(QString::fromUtf8(attendu)), attendu);
    QVERIFY(texte_page(pdf, 3).contains(QLatin1String("Page 3 sur 3")));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral(R"(Title:\s+Rapport d'inspection - PIECE-42)"))),
             qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral(R"(Author:\s+Usinage Martin)"))), qPrintable(info));

    // Wrapped cells are brought onto one line. The search is case-sensitive, so "Conforme" is met
    // by a conforming verdict and not by the end of "Non conforme"; both are looked for.
    const QString table = texte_page(pdf, 3).simplified();
    for (const char* attendu :
         {"Valeur", "mesurée", "Exigence", "Désignateur", "KC1", "Diamètre", "Ø10 +0,1/-0,05", "25 ±0,2", "ISO 2768-m",
          "10,02", "25,5", "B3", "E2", "Non conforme", "Conforme", "=1+2"})
        QVERIFY2(table.contains(QString::fromUtf8(attendu)), attendu);
}

// The bubbles are laid over the second page of a vector source. The result must hold that page
// alone, at its own size and still as vectors, with the bubbles converted from pixels to points.
void TestExportPdf::plan_sur_le_dessin_vectoriel() {
    QTemporaryDir tmp;
    const QString source = dessin_vectoriel(QDir(tmp.path()), 2);
    const QString pdf = tmp.filePath(QStringLiteral("plan.pdf"));
    const auto projet = fixture::projet();
    PlanOptions o;
    // An image of 1200 x 800 pixels shows the page of 600 x 400 points: half a point per pixel.
    o.positions = BubblePositions{{11, QPointF(200, 200)}, {12, QPointF(600, 400)}, {13, QPointF(1000, 600)}};
    o.radii = BubbleRadii{{11, 24.0}, {12, 24.0}, {13, 24.0}};
    // The centre (400, 100) in pixels becomes (200, 50) in points, the place checked at the end of
    // the test.
    o.sous_bulles = SousBulles{SousBulle{400, 100, 14, QStringLiteral("1.2")}};
    // The image size is given as height, then width. Swapped, x = 600 would become 600 x 600 / 800
    // = 450 points instead of the 300 expected.
    report_generator::generate_plan_overlay_pdf(source, 1, pdf, *projet.pages.get(0), projet.global_bubble_numbers(),
                                                {800, 1200}, o);

    const QString info = fixture::pdfinfo(pdf);
    QCOMPARE(fixture::nombre_pages(info), 1);
    QCOMPARE(fixture::taille_page(info, 1).toSize(), QSize(600, 400));
    QCOMPARE(images_du_pdf(pdf), 0);  // the drawing stays vector
    const QString texte = fixture::pdftotext(pdf);
    QVERIFY2(texte.contains(QLatin1String("VECTEUR-2")), qPrintable(texte));
    // Together with the page count, this shows that the first page of the source was not carried
    // along.
    QVERIFY(!texte.contains(QLatin1String("VECTEUR-1")));
    // Bubble 12 at (600, 400) pixels lands at (300, 200) points. The 4 points of tolerance allow
    // for the word's box not being centred exactly on the circle.
    QVERIFY(proche(centre_du_mot(pdf, 1, QStringLiteral("2")), QPointF(300, 200), 4));
    QVERIFY(proche(centre_du_mot(pdf, 1, QStringLiteral("1.2")), QPointF(200, 50), 4));
}

// The image shows the page as displayed: a bubble keeps its place on a turned page.
void TestExportPdf::plan_sur_une_page_tournee() {
    QTemporaryDir tmp;
    const QString source = dessin_tourne(QDir(tmp.path()));
    QCOMPARE(fixture::taille_page(fixture::pdfinfo(source), 1).toSize(), QSize(400, 600));  // as stored, before /Rotate
    QVERIFY(fixture::pdftotext(source).contains(QLatin1String("TOURNE")));
    const QString pdf = tmp.filePath(QStringLiteral("plan.pdf"));
    const auto projet = fixture::projet();
    PlanOptions o;
    // These are pixels of the page as displayed, 1200 wide for 600 points: (200, 600) must come
    // out at (100, 300) and (1000, 200) at (500, 100).
    o.positions = BubblePositions{{11, QPointF(200, 600)}, {12, QPointF(1000, 200)}, {13, QPointF(600, 400)}};
    report_generator::generate_plan_overlay_pdf(source, 0, pdf, *projet.pages.get(0), projet.global_bubble_numbers(),
                                                {800, 1200}, o);
    // The output keeps the stored size and the rotation entry of the source instead of being
    // redrawn as a 600 x 400 page.
    QCOMPARE(fixture::taille_page(fixture::pdfinfo(pdf), 1).toSize(), QSize(400, 600));
    QVERIFY(fixture::pdfinfo(pdf).contains(QRegularExpression(QStringLiteral(R"(Page\s+1 rot:\s+90)"))));
    QVERIFY(fixture::pdftotext(pdf).contains(QLatin1String("TOURNE")));
    QVERIFY(proche(centre_du_mot(pdf, 1, QStringLiteral("1")), QPointF(100, 300), 4));
    // The expected x of 500 exceeds the stored width of 400, so a bubble placed without regard to
    // the rotation could not satisfy this check.
    QVERIFY(proche(centre_du_mot(pdf, 1, QStringLiteral("2")), QPointF(500, 100), 4));
}

// Without a source PDF the plan is built from the page image. The paper follows the drawing's size
// when that is known, here 600 x 425 points, and the A4 asked for gives way to it.
void TestExportPdf::plan_depuis_l_image() {
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("plan.pdf"));
    const auto projet = fixture::projet();
    const cv::Mat image = fixture::page_image(1200, 850, QStringLiteral("X"));
    PlanOptions o;
    // Bubble 12 alone is given a position; the writer has to place the others itself, which the
    // check on "1" at the end relies on.
    o.positions = BubblePositions{{12, QPointF(600, 425)}};
    o.source_page_size = QSizeF(600, 425);
    report_generator::generate_plan_only(projet, 0, image, pdf, QStringLiteral("A4"), std::nullopt, o);

    const QString info = fixture::pdfinfo(pdf);
    QCOMPARE(fixture::nombre_pages(info), 1);
    QCOMPARE(fixture::taille_page(info, 1).toSize(), QSize(600, 425));
    // `pdfimages` lists the width and height in pixels: 1200 and 850 show that the image was
    // embedded at its full resolution.
    const QString liste = fixture::lancer(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).texte;
    QVERIFY2(liste.contains(QRegularExpression(QStringLiteral(R"(\s1200\s+850\s)"))), qPrintable(liste));
    // Half a point per pixel again: (600, 425) becomes (300, 212.5).
    QVERIFY(proche(centre_du_mot(pdf, 1, QStringLiteral("2")), QPointF(300, 212.5), 4));
    QVERIFY(!centre_du_mot(pdf, 1, QStringLiteral("1")).isNull());  // placed on the image, no footer here
}

// With default options the drawing's size is unknown, so the paper named is used: A3 upright is
// 841.89 x 1190.55 points, rounded to 842 x 1191. Bubble 4 keeps its number from the project
// although it is the only one on its page.
void TestExportPdf::plan_depuis_l_image_au_format_papier() {
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("plan.pdf"));
    const auto projet = fixture::projet();
    report_generator::generate_plan_only(projet, 1, fixture::page_image(850, 1200, QStringLiteral("X")), pdf,
                                         QStringLiteral("A3"), std::nullopt, {});
    QCOMPARE(fixture::taille_page(fixture::pdfinfo(pdf), 1).toSize(), QSize(842, 1191));
    QVERIFY(!centre_du_mot(pdf, 1, QStringLiteral("4")).isNull());
}

// 300 bubbles over 3 pages, one with 50 sub-lines and one whose designation is taller than a
// page: every row is in the table once, the header heads every table page, and no text of the
// tall row is cut or runs past the footer.
void TestExportPdf::tableau_sur_plusieurs_pages() {
    QTemporaryDir tmp;
    // The space and the "Ø" put the path to the test too, through the writer and then through the
    // command-line tools.
    const QString pdf = tmp.filePath(QStringLiteral("grand rapport Ø.pdf"));
    models::InspectionProject projet;
    projet.source_file = QStringLiteral("/plans/GRAND.pdf");
    QStringList mots_longs;
    // Zero-padded words, "m0001" to "m0700", are all different, so a word lost, repeated or moved
    // at a page break shows in the final comparison.
    for (int i = 1; i <= 700; ++i) mots_longs << QStringLiteral("m%1").arg(i, 4, 10, QChar(u'0'));
    QStringList attendus;
    core::PageImages pages;
    for (int page = 0; page < 3; ++page) {
        for (int i = 0; i < 100; ++i) {
            // A grid of ten columns and ten rows: the last box, i = 99, starts at (1030, 742) and
            // ends at (1090, 767), still inside the image of 1200 x 850.
            auto b = fixture::lue(projet, page, {40 + (i % 10) * 110, 40 + (i / 10) * 78, 60, 25},
                                  QStringLiteral("12 ±0.1"));
            // In a project filled from empty the ids serve as the expected numbers. The list is
            // built in table order, with 20.1 to 20.50 following 20, which gives 350 entries.
            attendus << QString::number(b->id);
            if (b->id == 150) b->designation_caracteristique = mots_longs.join(u' ');
            if (b->id == 20) {
                fixture::ajouter_sous_lignes(*b, 50);
                for (int k = 1; k <= 50; ++k) attendus << QStringLiteral("20.%1").arg(k);
            }
        }
        pages.push_back({page, fixture::page_image(1200, 850, QStringLiteral("P%1").arg(page))});
    }
    report_generator::generate_report(projet, pages, pdf);

    const int n = fixture::nombre_pages(fixture::pdfinfo(pdf));
    // Three plans and at least two table pages; with a single one the checks on page breaks would
    // prove nothing.
    QVERIFY(n > 4);
    static const QRegularExpression numero(QStringLiteral(R"(^\d+(\.\d+)?$)"));
    QStringList numeros, longs;
    for (int page = 4; page <= n; ++page) {  // the table follows the three plan pages
        const QSizeF taille = fixture::taille_page(fixture::pdfinfo(pdf), page);
        bool entete = false;
        const auto les_mots = mots(pdf, page);
        // The first column ends where the header's "Page" starts (the footer's is at the right).
        double fin_numeros = 1e9;
        // Taking the leftmost "Page" finds the second column's heading even though the footer
        // repeats the word. Numbers of the other columns, such as a page or a nominal, lie to its
        // right and are not collected.
        for (const auto& m : les_mots)
            if (m.texte == QLatin1String("Page")) fin_numeros = std::min(fin_numeros, m.boite.left());
        for (const auto& m : les_mots) {
            entete = entete || m.texte == QLatin1String("Exigence");
            if (m.boite.right() < fin_numeros && numero.match(m.texte).hasMatch()) numeros << m.texte;
            // The rest after the "m" must be a number, which leaves out other words such as the
            // unit "mm".
            if (m.texte.startsWith(u'm') && numero.match(m.texte.mid(1)).hasMatch()) {
                longs << m.texte;
                QVERIFY2(m.boite.bottom() < taille.height() - 40, qPrintable(m.texte));  // above the footer
            }
        }
        QVERIFY2(entete, qPrintable(QString::number(page)));
    }
    // Comparing whole lists checks order as well as presence: a row whose number was printed again
    // after a page break would appear twice and fail.
    QCOMPARE(numeros, attendus);
    QCOMPARE(longs, mots_longs);
}

// All three forms for one page of the drawing. The form titles and field names are expected in
// English even with the language set to "fr", while verdicts, decimals and page numbering follow
// the language.
void TestExportPdf::formulaires_as9102() {
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("fai.pdf"));
    DocumentOptions o;
    o.emetteur = entreprise::Entreprise{QStringLiteral("Usinage Martin"), {}, QStringLiteral("F-0042"), {}, {}};
    // The set holds page indices, so 0 is the page the forms call "Page 1".
    report_generator::generate_as9102_package(fixture::projet(), std::vector<int>{0}, pdf, {"1", "2", "3"},
                                              QStringLiteral("A4"), QStringLiteral("landscape"), QStringLiteral("fr"),
                                              o);
    const QString info = fixture::pdfinfo(pdf);
    QCOMPARE(fixture::nombre_pages(info), 3);
    for (int i = 1; i <= 3; ++i) QCOMPARE(fixture::taille_page(info, i).toSize(), QSize(842, 595));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral(R"(Author:\s+Usinage Martin)"))), qPrintable(info));
    QVERIFY(info.contains(
        QRegularExpression(QStringLiteral(R"(Title:\s+Inspection premier article \(AS9102\) - PIECE-42)"))));
    const QString texte = fixture::pdftotext(pdf).simplified();
    for (const char* attendu : {"Form 1: Part Number Accountability",
                                "6. Drawing Number",
                                "PIECE-42",
                                "10. Organization Name",
                                "Usinage Martin",
                                "11. Supplier Code",
                                "F-0042",
                                "19. Signature",
                                "20. Date",
                                "24. Date",
                                "Form 2:",
                                "5. Material or Process Name",
                                "Form 3:",
                                "5. Char. No.",
                                "8. Requirement",
                                "Ø10 +0,1/-0,05",
                                "Page 1, B3",
                                "Page 1, E2",
                                "10,02 (Conforme)",
                                "10,20 (Non conforme)",
                                "25,5 (Non conforme)",
                                "ISO 2768-m",
                                "Page 1 sur 3",
                                "Page 3 sur 3"})
        QVERIFY2(texte.contains(QString::fromUtf8(attendu)), attendu);
    // The comma matters: the footer writes "Page 2 sur 3", while a reference to a place on the
    // drawing reads like "Page 1, B3".
    QVERIFY(!texte.contains(QLatin1String("Page 2,")));  // page 1 of the drawing was not selected
}

// Form 3 of conforming, non-conforming and unmeasured characteristics, over several pages: each
// result with its verdict, non-conforming rows marked, fields 1-4 on every page, pages "N of M";
// the FAI workbook says the same.
void TestExportPdf::formulaire_3_sur_plusieurs_pages() {
    QTemporaryDir tmp;
    models::InspectionProject projet;
    projet.source_file = QStringLiteral("/plans/F3.pdf");
    for (int i = 0; i < 60; ++i) {
        auto b = fixture::lue(projet, 0, {40 + (i % 10) * 110, 40 + (i / 10) * 78, 60, 25}, QStringLiteral("12 ±0.1"));
        // The requirement allows 11.9 to 12.1, so 12.05 conforms and 12.3 does not; each third
        // bubble stays unmeasured. Sixty bubbles make 20 of each kind, the counts expected below.
        if (i % 3 == 0) fixture::mesurer(*b, 12.05);
        if (i % 3 == 1) fixture::mesurer(*b, 12.3);
    }
    const entreprise::Entreprise personne;
    const QString pdf = tmp.filePath(QStringLiteral("f3.pdf"));
    report_generator::generate_as9102_package(projet, std::vector<int>{0}, pdf, {"3"}, QStringLiteral("A4"),
                                              QStringLiteral("landscape"), QStringLiteral("fr"), {personne});
    const int n = fixture::nombre_pages(fixture::pdfinfo(pdf));
    // At least two pages, or the check that the fields are repeated on each page would be empty.
    QVERIFY(n >= 2);
    for (int page = 1; page <= n; ++page) {
        const QString t = texte_page(pdf, page).simplified();
        for (const char* attendu :
             {"1. Part Number", "2. Part Name", "3. Serial Number", "4. FAIR Number", "5. Char. No.", "9. Results"})
            QVERIFY2(t.contains(QLatin1String(attendu)), qPrintable(QStringLiteral("%1: %2").arg(page).arg(attendu)));
        QVERIFY(t.contains(QStringLiteral("Page %1 sur %2").arg(page).arg(n)));
    }
    const QString texte = fixture::pdftotext(pdf).simplified();
    QCOMPARE(texte.count(QStringLiteral("12,05 (Conforme)")), 20);
    QCOMPARE(texte.count(QStringLiteral("12,3 (Non conforme)")), 20);
    QCOMPARE(texte.count(QStringLiteral("À mesurer")), 20);
    // A non-conforming row is shaded, a conforming one is not (sampled beside the result).
    const QImage rendu = [&] {
        // Rendered at 72 dots per inch, one pixel is one point, so the boxes from `mots` serve
        // directly as pixel coordinates.
        fixture::lancer(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                                     QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                                     QStringLiteral("-png"), pdf, tmp.filePath(QStringLiteral("p"))});
        // `pdftoppm` adds the page number to the prefix, padded to the digits of the page count:
        // "p-1.png" holds for fewer than ten pages. A file under another name gives a null image,
        // stopped by the check that follows.
        return QImage(tmp.filePath(QStringLiteral("p-1.png"))).convertToFormat(QImage::Format_RGB32);
    }();
    QVERIFY(!rendu.isNull());
    // Samples 4 pixels to the right of the word at mid-height, on the cell's background and not on
    // a letter. If the word is missing the colour is invalid, with a red of 0, and the comparisons
    // below fail.
    const auto fond = [&](const QString& mot) {
        for (const auto& m : mots(pdf, 1))
            if (m.texte == mot) return rendu.pixelColor(int(m.boite.right() + 4), int(m.boite.center().y()));
        return QColor();
    };
    // Words are split at spaces, so "(Non conforme)" ends in the word "conforme)", while a
    // conforming result gives "(Conforme)" in one piece. Each search can thus hit one kind of row
    // only.
    const QColor nc = fond(QStringLiteral("conforme)")), c = fond(QStringLiteral("(Conforme)"));
    // The shading is a light red: red stays near its maximum while green and blue drop. An
    // unshaded cell has all three above 240.
    QVERIFY2(nc.red() > 240 && nc.green() < 230 && nc.blue() < 230, qPrintable(nc.name()));
    QVERIFY2(c.red() > 240 && c.green() > 240 && c.blue() > 240, qPrintable(c.name()));

    const QString xlsx = tmp.filePath(QStringLiteral("fai.xlsx"));
    fai_excel_export::generate_fai_excel(projet, xlsx, {personne});
    const QByteArray feuille = fixture::partie_zip(xlsx, QStringLiteral("xl/worksheets/sheet3.xml"));
    const auto cellules = fixture::cellules(feuille);
    const QStringList chaines = fixture::chaines(xlsx);
    // Rows 6 on: bubble 1, 2, 3...; E the result as a number, F its verdict.
    int ligne = -1;
    // Both conditions are needed: a text cell stores an index into the shared strings, so a
    // heading could also hold the value "1". The cell must be a number as well.
    for (int r = 1; r < 20 && ligne < 0; ++r)
        if (cellules.nombres.contains(QStringLiteral("A%1").arg(r)) &&
            cellules.valeurs.value(QStringLiteral("A%1").arg(r)) == QLatin1String("1"))
            ligne = r;
    QVERIFY(ligne > 0);
    // A workbook stores the bare number with a point, whatever the language; the PDF of the same
    // data shows "12,05".
    QCOMPARE(cellules.valeurs.value(QStringLiteral("E%1").arg(ligne)), QStringLiteral("12.05"));
    QCOMPARE(fixture::valeur(cellules, chaines, QStringLiteral("F%1").arg(ligne)), QStringLiteral("Conforme"));
    QCOMPARE(cellules.valeurs.value(QStringLiteral("E%1").arg(ligne + 1)), QStringLiteral("12.3"));
    QCOMPARE(fixture::valeur(cellules, chaines, QStringLiteral("F%1").arg(ligne + 1)), QStringLiteral("Non conforme"));
    // Without a measurement the result cell holds no value at all, not a zero that could be taken
    // for a reading.
    QVERIFY(!cellules.valeurs.contains(QStringLiteral("E%1").arg(ligne + 2)));
    QCOMPARE(fixture::valeur(cellules, chaines, QStringLiteral("F%1").arg(ligne + 2)), QStringLiteral("À mesurer"));
    // The non-conforming row's cells are filled; the conforming row's are not.
    const auto style = [&](const QString& ref) {
        // A cell without a style attribute gives an empty capture, hence 0, the index of the
        // default format.
        const QRegularExpression re(QStringLiteral(R"re(<c r="%1" s="(\d+)")re").arg(ref));
        return re.match(QString::fromUtf8(feuille)).captured(1).toInt();
    };
    const QString styles = QString::fromUtf8(fixture::partie_zip(xlsx, QStringLiteral("xl/styles.xml")));
    // Cut out first because the styles part holds a second list of "xf" elements, `cellStyleXfs`,
    // whose entries would shift the indices.
    const QString xfs = styles.section(QStringLiteral("<cellXfs"), 1).section(QStringLiteral("</cellXfs>"), 0, 0);
    // The piece before the first "<xf " is the rest of the opening tag; dropping it makes the
    // position in the list equal to the style index of a cell.
    const QStringList formats = xfs.split(QStringLiteral("<xf "), Qt::SkipEmptyParts).mid(1);
    // Fills 0 and 1 are reserved by the format for "none" and a grey pattern, so a real background
    // has an index above 1.
    const auto remplie = [&](int s) {
        static const QRegularExpression fill(QStringLiteral(R"re(fillId="(\d+)")re"));
        return fill.match(formats.value(s)).captured(1).toInt() > 1;
    };
    QVERIFY(remplie(style(QStringLiteral("F%1").arg(ligne + 1))));
    QVERIFY(!remplie(style(QStringLiteral("D%1").arg(ligne))));
}

// An empty page selection is refused when form 3 is among the forms asked for, as it is by
// default. The refusal comes before anything is written at the target path.
void TestExportPdf::formulaire_3_sans_page() {
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("fai.pdf"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             report_generator::generate_as9102_package(fixture::projet(), std::vector<int>{}, pdf));
    QVERIFY(!QFile::exists(pdf));
    // Forms 1 and 2 need no page.
    report_generator::generate_as9102_package(fixture::projet(), std::nullopt, pdf, {"1", "2"});
    // One page for each form, with no selection given.
    QCOMPARE(fixture::nombre_pages(fixture::pdfinfo(pdf)), 2);
}

// The numbers are the cases of the switch in `echecs`: a new writer needs a row here and a case
// there. A row without its case would write nothing and end in "no error".
void TestExportPdf::echecs_data() {
    QTest::addColumn<int>("ecrivain");
    QTest::newRow("rapport") << 0;
    QTest::newRow("plan depuis l'image") << 1;
    QTest::newRow("formulaires") << 2;
    QTest::newRow("plan sur le dessin") << 3;
}

// An unwritable folder: a clear error, and nothing left behind.
void TestExportPdf::echecs() {
    QFETCH(int, ecrivain);
    QTemporaryDir tmp;
    const QString source = dessin_vectoriel(QDir(tmp.path()), 1);
    // The fixture gives a folder path in which no file can be created, so the writers fail on
    // opening their output and not on their data.
    const QString dossier = fixture::dossier_impossible(QDir(tmp.path()));
    const QString pdf = dossier + QStringLiteral("/doc.pdf");
    const auto projet = fixture::projet();
    const auto pages = fixture::pages();
    // Listed after the source drawing and the fixture's own entry are in place, so that only what
    // a writer leaves behind can change it.
    const QStringList avant = QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    try {
        switch (ecrivain) {
            case 0:
                report_generator::generate_report(projet, pages, pdf);
                break;
            case 1:
                report_generator::generate_plan_only(projet, 0, pages[0].image, pdf);
                break;
            case 2:
                report_generator::generate_as9102_package(projet, std::vector<int>{0}, pdf);
                break;
            case 3:
                report_generator::generate_plan_overlay_pdf(source, 0, pdf, *projet.pages.get(0), {}, {850, 1200});
                break;
        }
        // Reached when a writer returns as if it had succeeded; the macro records the failure and
        // leaves the test.
        QFAIL("no error");
    } catch (const FileSystemError& e) {
        // The type alone is not enough: the message shown to the user must say that the file could
        // not be written. An exception of another type is not caught here and fails the test.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("Impossible d'ecrire le fichier")), e.what());
    }
    QCOMPARE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), avant);
}

// A good plan is written first and its bytes kept; two exports that fail then aim at the same
// path. The old document must come through unchanged, with no temporary file beside it.
void TestExportPdf::un_echec_garde_le_document_precedent() {
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("plan.pdf"));
    const auto projet = fixture::projet();
    report_generator::generate_plan_only(projet, 0, fixture::pages()[0].image, pdf);
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray avant = f.readAll();
    // Closed before the writers aim at the path again, and because the same QFile is opened a
    // second time at the end.
    f.close();

    // A drawing that is no PDF, a paper size that does not exist.
    const QString faux = tmp.filePath(QStringLiteral("faux.pdf"));
    QFile ff(faux);
    QVERIFY(ff.open(QIODevice::WriteOnly));
    // The header alone: the file announces a PDF but holds no object, table or page.
    ff.write("%PDF-1.4 tronque");
    ff.close();
    // The two failures have different types: a source that cannot be read is a runtime error, a
    // paper name that is unknown an invalid argument.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, report_generator::generate_plan_overlay_pdf(
                                                     faux, 0, pdf, *projet.pages.get(0), {}, {850, 1200}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             report_generator::generate_report(projet, fixture::pages(), pdf, QStringLiteral("B7")));

    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), avant);
    // Hidden entries are listed too, since a temporary file could be a dot file. The list is
    // sorted by name, which fixes the order of the two expected.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList({QStringLiteral("faux.pdf"), QStringLiteral("plan.pdf")}));
}

// The main function made here sets up the application object that Qt needs before fonts and
// painters can be used. The .moc is included below because the class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_MAIN(TestExportPdf)
#include "test_export_pdf.moc"
