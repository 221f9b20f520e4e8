// The Word documents and the plan image, opened again: the archive tested, every XML part
// parsed, the pictures read back, and a conversion by LibreOffice when it is installed.
#include "test_export_fixture.h"

#include "core/documents/entreprise.h"
#include "core/documents/export_dessin.h"
#include "core/documents/export_lignes.h"
#include "core/documents/word_export.h"
#include "core/drawing/bubble_style.h"
#include "core/errors.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace core;

namespace {

// Both maps are keyed by page index, then by bubble id: bubbles 11, 12 and 13 get a place and a
// radius on page 0, and page 1 gets none. The centres (330, 315) and (640, 515) with radius 20 are
// repeated as literals where rapport() probes the picture, so change them together.
ReportOptions options_rapport() {
    ReportOptions o;
    o.positions = PositionsMap{{0, {{11, QPointF(330, 315)}, {12, QPointF(640, 515)}, {13, QPointF(960, 620)}}}};
    o.radii = RadiiMap{{0, {{11, 20.0}, {12, 20.0}, {13, 20.0}}}};
    o.emetteur = entreprise::Entreprise{QStringLiteral("Usinage Martin"), {}, QStringLiteral("F-0042"), {}, {}};
    return o;
}

// The colour on the ring of a bubble centred at `c` with radius `r`, to its right.
QColor anneau(const QImage& img, QPointF c, double r) {
    // The stroke is taken as a sixth of the radius, at least one pixel, lying inside the circle,
    // and the probe aims at its middle. For a centre at (640, 515) and r = 20 the stroke is 3.33
    // wide, so x = 640 + 20 - 1.67 = 658.33 and pixel (658, 515) is read.
    const double trait = std::max(1.0, r / 6.0);
    return img.pixelColor(int(std::lround(c.x() + r - trait / 2)), int(std::lround(c.y())));
}

// Each channel is compared on its own and alpha is ignored. The margin lets the same check serve
// the JPEG output, whose lossy coding shifts colours slightly.
bool meme_couleur(const QColor& a, const QColor& b, int tol = 40) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

}  // namespace

// Qt Test runs the private slots in declaration order. A slot whose name ends in _data is not a
// test: it supplies the rows for the slot of the same name without the suffix, which then runs
// once per row.
class TestExportWord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rapport();
    void formulaires_as9102();
    void donnees();
    void image_du_plan_data();
    void image_du_plan();
    void image_du_plan_format_inconnu();
    void echecs_data();
    void echecs();
    void ouvert_par_libreoffice();
};

void TestExportWord::rapport() {
    QTemporaryDir tmp;
    const QString docx = tmp.filePath(QStringLiteral("rapport.docx"));
    word_export::export_report(fixture::projet(), fixture::pages(), docx, QStringLiteral("A4"), std::nullopt,
                               options_rapport());
    QVERIFY(fixture::unzip_ok(docx));
    // An empty string means that the parts parsed; anything else is shown as the failure message.
    const QString invalide = fixture::xml_invalide(docx);
    QVERIFY2(invalide.isEmpty(), qPrintable(invalide));
    const QStringList parties = fixture::parties_zip(docx);
    // The position in the archive is checked here, not just the presence: the content types have
    // to be the first entry.
    QCOMPARE(parties.first(), QStringLiteral("[Content_Types].xml"));
    QVERIFY(parties.contains(QStringLiteral("word/media/image1.png")));
    QVERIFY(parties.contains(QStringLiteral("word/media/image2.png")));

    const QByteArray document = fixture::partie_zip(docx, QStringLiteral("word/document.xml"));
    const QString texte = fixture::textes_xml(document);
    // The expected strings hold accents and signs such as Ø, hence fromUtf8 rather than a Latin-1
    // comparison. QVERIFY2 leaves the test at the first string not found and prints it.
    for (const char* attendu :
         {"Rapport d'inspection", "PIECE-42.pdf", "Plan - page 1", "Plan - page 2", "Valeur mesurée", "Ø10 +0,1/-0,05",
          "25 ±0,2", "10,02", "Non conforme", "Couleur des bulles :", "Verdict"})
        QVERIFY2(texte.contains(QString::fromUtf8(attendu)), attendu);
    QVERIFY(document.contains("w:orient=\"landscape\""));  // the wide page 0
    // The document's language, its pages numbered "N of M", its title and author.
    QVERIFY(fixture::partie_zip(docx, QStringLiteral("word/styles.xml")).contains("w:val=\"fr-FR\""));
    QVERIFY(fixture::partie_zip(docx, QStringLiteral("word/footer1.xml")).contains("NUMPAGES"));
    const QByteArray coeur = fixture::partie_zip(docx, QStringLiteral("docProps/core.xml"));
    QVERIFY2(coeur.contains("<dc:title>Rapport d'inspection - PIECE-42</dc:title>"), coeur.constData());
    QVERIFY(coeur.contains("<dc:creator>Usinage Martin</dc:creator>"));

    // The picture of page 0 at its own size, rendered at the work resolution and saying so,
    // with bubbles 1 (its sub-line 1.2 is not conforming) and 2 (not conforming) in red.
    QImage image;
    QVERIFY(image.loadFromData(fixture::partie_zip(docx, QStringLiteral("word/media/image1.png")), "PNG"));
    QCOMPARE(image.size(), QSize(1200, 850));
    // PNG stores its resolution in whole dots per metre, so 200 dots per inch becomes 200 / 0.0254
    // = 7874.02, rounded to 7874.
    QCOMPARE(image.dotsPerMeterX(), int(std::lround(200 / 0.0254)));
    const QColor rouge = bubble_style::couleur_statut(models::Statut::NON_CONFORME);
    QVERIFY(meme_couleur(anneau(image, QPointF(640, 515), 20), rouge));
    QVERIFY(meme_couleur(anneau(image, QPointF(330, 315), 20), rouge));
}

void TestExportWord::formulaires_as9102() {
    QTemporaryDir tmp;
    const QString docx = tmp.filePath(QStringLiteral("fai.docx"));
    DocumentOptions o;
    o.emetteur = entreprise::Entreprise{QStringLiteral("Usinage Martin"), {}, QStringLiteral("F-0042"), {}, {}};
    // Only page 0 is selected, with all three forms requested by number.
    word_export::export_as9102(fixture::projet(), std::vector<int>{0}, docx, {"1", "2", "3"}, QStringLiteral("A4"),
                               QStringLiteral("landscape"), o);
    QVERIFY(fixture::unzip_ok(docx));
    QVERIFY(fixture::xml_invalide(docx).isEmpty());
    const QByteArray document = fixture::partie_zip(docx, QStringLiteral("word/document.xml"));
    const QString texte = fixture::textes_xml(document);
    // Entries with a line break check that a field's label is directly followed by its value in
    // the extracted text, so a value put in the wrong field fails even though both strings are
    // present.
    for (const char* attendu : {"AS9102 Form 1: Part Number Accountability", "6. Drawing Number", "PIECE-42",
                                "10. Organization Name\nUsinage Martin", "11. Supplier Code\nF-0042",
                                "AS9102 Form 2:", "AS9102 Form 3:", "5. Char. No.", "Page 1, B3", "Page 1, E2",
                                "10,02 (Conforme)", "25,5 (Non conforme)"})
        QVERIFY2(texte.contains(QString::fromUtf8(attendu)), attendu);
    // Form 3's table opens on header rows that Word repeats on each page: fields 1-4, then the
    // column headers; the non-conforming rows are shaded.
    const int tableau = int(document.indexOf("5. Char. No."));
    // Searching backwards from the label gives the nearest table opening before it, which is the
    // start of Form 3's table and not that of an earlier form. The closing bracket in the pattern
    // keeps tags such as w:tblPr from matching.
    const int debut = int(document.lastIndexOf("<w:tbl>", tableau));
    QVERIFY(debut >= 0);
    // The slice ends at the first column label. A row's properties come before its cells, so the
    // mark of the column header row is already inside and the count of two covers both header
    // rows.
    const QByteArray tete = document.mid(debut, tableau - debut);
    QCOMPARE(tete.count("<w:tblHeader/>"), 2);
    QVERIFY(tete.contains("1. Part Number") && tete.contains("4. FAIR Number"));
    QVERIFY(document.mid(tableau).contains("w:fill=\"FAD7D7\""));

    // The forms need an explicit page selection: std::nullopt is refused with invalid_argument,
    // and the refusal must leave no file behind.
    const QString sans = tmp.filePath(QStringLiteral("sans.docx"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, word_export::export_as9102(fixture::projet(), std::nullopt, sans));
    QVERIFY(!QFile::exists(sans));
}

void TestExportWord::donnees() {
    QTemporaryDir tmp;
    const QString docx = tmp.filePath(QStringLiteral("donnees.docx"));
    // Selects only page index 1 and asks for English, so the same call checks the page filter, the
    // translated labels and the language written in the styles.
    word_export::export_data(fixture::projet(), docx, std::vector<int>{1}, QStringLiteral("en"));
    QVERIFY(fixture::unzip_ok(docx));
    QVERIFY(fixture::xml_invalide(docx).isEmpty());
    const QString texte = fixture::textes_xml(fixture::partie_zip(docx, QStringLiteral("word/document.xml")));
    QVERIFY(texte.contains(QLatin1String("Measured value")));
    QVERIFY(texte.contains(QLatin1String("Not read")));  // bubble 4, page 1 of the drawing
    QVERIFY(!texte.contains(QLatin1String("KC1")));      // page 0 not selected
    QVERIFY(fixture::partie_zip(docx, QStringLiteral("word/styles.xml")).contains("w:val=\"en-US\""));
    // An unsupported language code is refused instead of falling back to another language. The
    // path is that of the document already written, so the absence of a file can't be checked
    // here.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             word_export::export_data(fixture::projet(), docx, std::nullopt, QStringLiteral("de")));
}

void TestExportWord::image_du_plan_data() {
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("couleur_unique");
    QTest::newRow("png") << "plan.png" << QByteArray("png") << QString();
    // The upper-case extension checks that the format is chosen without regard to case; the reader
    // still names it "jpeg".
    QTest::newRow("jpeg") << "plan.JPG" << QByteArray("jpeg") << QString();
    QTest::newRow("une couleur") << "plan.png" << QByteArray("png") << "#00a000";
}

void TestExportWord::image_du_plan() {
    QFETCH(QString, nom);
    QFETCH(QByteArray, format);
    QFETCH(QString, couleur_unique);
    QTemporaryDir tmp;
    const QString chemin = tmp.filePath(nom);
    const auto projet = fixture::projet();
    const cv::Mat page = fixture::page_image(1200, 850, QStringLiteral("X"));
    PlanOptions o;
    // These maps hold a single page, so they are keyed by bubble id alone, without the page level
    // that the report's options have.
    o.positions = BubblePositions{{11, QPointF(330, 315)}, {12, QPointF(640, 515)}};
    o.radii = BubbleRadii{{11, 20.0}, {12, 20.0}};
    o.sous_bulles = fixture::sous_bulles(projet, 0);
    // The sub-bubble as drawn: grown from the controller's radius to hold its label on paper.
    const double r_sous = export_dessin::taille_sous_bulle(bubble_style::rayon_sous_bulle(bubble_style::RAYON_UNIFORME),
                                                           QStringLiteral("1.2"), export_dessin::px_par_mm_travail())
                              .rayon;
    // The option is left unset for an empty cell, so the rings then take the colour of their
    // status.
    if (!couleur_unique.isEmpty()) o.couleur_unique = couleur_unique;
    word_export::export_plan_image(projet, 0, page, chemin, o);

    QImageReader lecteur(chemin);
    QCOMPARE(lecteur.format(), format);
    const QImage image = lecteur.read();
    QCOMPARE(image.size(), QSize(1200, 850));
    const QColor rouge = bubble_style::couleur_statut(models::Statut::NON_CONFORME);
    const QColor vert = bubble_style::couleur_statut(models::Statut::CONFORME);
    if (couleur_unique.isEmpty()) {
        QVERIFY(meme_couleur(anneau(image, QPointF(640, 515), 20), rouge));
        QVERIFY(meme_couleur(anneau(image, QPointF(330, 315), 20), rouge));      // its sub-line 1.2 is out
        QVERIFY(meme_couleur(anneau(image, QPointF(700, 200), r_sous), rouge));  // sub-line 1.2 measured outside
        Q_UNUSED(vert);
    } else {
        // Bubble 12 is probed because its status alone would make it red: finding the requested
        // colour there proves that the override wins over the status.
        QVERIFY(meme_couleur(anneau(image, QPointF(640, 515), 20), QColor(couleur_unique)));
    }
    // The page is untouched away from the bubbles.
    QVERIFY(meme_couleur(image.pixelColor(50, 400), Qt::white, 10));
}

void TestExportWord::image_du_plan_format_inconnu() {
    QTemporaryDir tmp;
    const auto projet = fixture::projet();
    const cv::Mat page = fixture::page_image(300, 200, QStringLiteral("X"));
    // The extension decides the format, and .bmp is not accepted.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             word_export::export_plan_image(projet, 0, page, tmp.filePath(QStringLiteral("plan.bmp"))));
    // The file name is valid this time, so the exception can only come from the colour string. The
    // final check on the folder covers both refusals.
    PlanOptions o;
    o.couleur_unique = QStringLiteral("pas une couleur");
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, word_export::export_plan_image(
                                                        projet, 0, page, tmp.filePath(QStringLiteral("plan.png")), o));
    QVERIFY(QDir(tmp.path()).isEmpty());
}

// Each number selects a case of the switch in echecs(). A row without a matching case would write
// nothing and end at the "no error" failure.
void TestExportWord::echecs_data() {
    QTest::addColumn<int>("ecrivain");
    QTest::newRow("rapport") << 0;
    QTest::newRow("formulaires") << 1;
    QTest::newRow("donnees") << 2;
    QTest::newRow("image du plan") << 3;
}

void TestExportWord::echecs() {
    QFETCH(int, ecrivain);
    QTemporaryDir tmp;
    // The fixture returns a folder in which no file can be written, and leaves an entry named
    // "fichier" in the temporary directory.
    const QString dossier = fixture::dossier_impossible(QDir(tmp.path()));
    const auto projet = fixture::projet();
    const auto pages = fixture::pages();
    try {
        switch (ecrivain) {
            case 0:
                word_export::export_report(projet, pages, dossier + QStringLiteral("/r.docx"));
                break;
            case 1:
                // The page selection is given so that the call gets past its argument check and
                // fails on writing.
                word_export::export_as9102(projet, std::vector<int>{0}, dossier + QStringLiteral("/f.docx"));
                break;
            case 2:
                word_export::export_data(projet, dossier + QStringLiteral("/d.docx"));
                break;
            case 3:
                word_export::export_plan_image(projet, 0, pages[0].image, dossier + QStringLiteral("/p.png"));
                break;
        }
        // QFAIL records the failure and returns from the function; it doesn't throw, so the
        // handler below never sees it.
        QFAIL("no error");
    } catch (const FileSystemError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("Impossible d'ecrire le fichier")), e.what());
    }
    // Hidden entries are listed too, so a temporary file left by a failed export would show up
    // beside "fichier".
    QCOMPARE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("fichier")});
}

void TestExportWord::ouvert_par_libreoffice() {
    const QString lo = fixture::soffice();
    if (lo.isEmpty()) QSKIP("LibreOffice is not installed");
    QTemporaryDir tmp;
    const QString docx = tmp.filePath(QStringLiteral("rapport.docx"));
    // A fuller page 0, whose long cells leave the narrow columns no more than their words need:
    // a fit, a geometric tolerance, plain dimensions, then bubble 12, four holes whose second
    // occurrence, 12.2, is not conforming (a row in bold).
    auto projet = fixture::projet();
    for (const char* texte : {"Ø12 H7", "⟂|Ø0.05|A|B", "1x45°", "(12)", "45°", "30", "40 +0.2/-0.1", "R5"})
        fixture::lue(projet, 0, {900, 100, 100, 30}, QString::fromUtf8(texte));
    // The text "4x Ø6.6" gives one sub-line per hole. Index 1, shown as 12.2, is measured at 6.9
    // and the three others at their nominal 6.6, so only that one is out.
    auto trous = fixture::lue(projet, 0, {900, 700, 120, 30}, QStringLiteral("4x Ø6.6"));
    for (std::size_t k = 0; k < trous->sous_lignes.size(); ++k) fixture::mesurer(*trous, k, k == 1 ? 6.9 : 6.6);
    word_export::export_report(projet, fixture::pages(), docx, QStringLiteral("A4"), std::nullopt, options_rapport());
    // A profile of its own inside the temporary directory keeps the conversion apart from the
    // user's settings and from a LibreOffice already running, which would otherwise take over the
    // request.
    const auto s =
        fixture::lancer(lo,
                        {QStringLiteral("-env:UserInstallation=file://") + tmp.filePath(QStringLiteral("profil")),
                         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                         QStringLiteral("--outdir"), tmp.path(), docx},
                        180000);
    QVERIFY2(s.code == 0, qPrintable(s.texte));
    // LibreOffice names the result after the source file, in the folder given by --outdir. The
    // file is checked as well as the exit code, since a zero code alone doesn't prove that a PDF
    // was written.
    const QString pdf = tmp.filePath(QStringLiteral("rapport.pdf"));
    QVERIFY2(QFile::exists(pdf), qPrintable(s.texte));
    QVERIFY(fixture::nombre_pages(fixture::pdfinfo(pdf)) >= 3);
    // Line breaks and runs of spaces become single spaces, so a header wrapped between two words
    // still splits cleanly into those words below.
    const QString texte = fixture::pdftotext(pdf).simplified();
    QVERIFY(texte.contains(QLatin1String("Plan - page 2")));
    // No column header breaks inside a word, however narrow its column; nor does a number or a
    // tolerance's source in a row printed in bold.
    const QStringList mots = texte.split(u' ');
    for (const auto& entete : export_lignes::entetes(QStringLiteral("fr")))
        for (const auto& mot : entete.split(u' ')) QVERIFY2(mots.contains(mot), qPrintable(mot));
    for (const char* mot : {"12.2", "1.2", "2768-m"}) QVERIFY2(mots.contains(QLatin1String(mot)), mot);
}

// The macro supplies main() and the Qt application object. The .moc include has to follow because
// a Q_OBJECT class defined in a source file needs its generated code in that same file.
QTEST_MAIN(TestExportWord)
#include "test_export_word.moc"
