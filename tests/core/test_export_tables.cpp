// The CSV, XLSX and FAI workbook, read back: the CSV parsed by RFC 4180, the workbooks' XML
// parts parsed, numbers found as numbers and formulas nowhere.
#include "test_export_fixture.h"

#include "core/documents/entreprise.h"
#include "core/documents/fai_excel_export.h"
#include "core/documents/table_export.h"
#include "core/documents/word_export.h"
#include "core/errors.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace core;

namespace {

// Raw bytes, so that the CSV test sees the byte order mark and the workbook test can compare
// exactly. A file that cannot be opened gives an empty array, which the checks on its content then
// refuse.
QByteArray lire(const QString& chemin) {
    QFile f(chemin);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Notes whose texts a spreadsheet would read as numbers or a formula: bubbles 5, 6 and 7.
models::InspectionProject projet_avec_libelles_numeriques() {
    auto p = fixture::projet();
    // Added to the second page, after the bubbles of the fixture, so the existing numbers do not
    // move.
    for (const char* texte : {"-0.05", "+0.1", "@SUM(A1)"})
        fixture::creer_bulle(p, 1, {10, 10, 20, 20}, models::CoteType::NOTE, QString::fromLatin1(texte));
    return p;
}

// The first and third values, the name and the supplier code, are the ones looked for again in the
// FAI workbook.
const entreprise::Entreprise kEmetteur{QStringLiteral("Usinage Martin"), QStringLiteral("3 rue des Forges"),
                                       QStringLiteral("F-0042"), QString(), QString()};

}  // namespace

// Each test writes its files into a temporary folder of its own and keeps nothing for the next.
// The slots ending in `_data` feed the test of the same name, one run for each row.
class TestExportTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void csv_data();
    void csv();
    void csv_selection_de_pages();
    void neutraliser_formule_data();
    void neutraliser_formule();
    void texte_csv_data();
    void texte_csv();
    void xlsx();
    void nom_de_feuille_d_un_profil();
    void classeur_fai();
    void classeur_fai_valeur_d_entete_longue();
    void word_et_classeurs_dans_un_processus();
    void echecs_data();
    void echecs();
    void un_echec_du_classeur_garde_le_precedent();
    void ouvert_par_libreoffice();
    void csv_ouvert_par_libreoffice();
};

void TestExportTables::csv_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("separateur");
    // Row, column key, text as written: numbers in the language, texts kept as texts.
    QTest::addColumn<QList<QStringList>>("cellules");
    // With a decimal comma the separator must be ";". Limits are worked out from the requirement:
    // 25 ±0,2 gives 24,8 and 25,2, and the nominal takes the tolerance's decimals, "25,0". The
    // deviation "-0,05" is a number and stays bare, while the note "-0.05" is a text and gets an
    // apostrophe.
    QTest::newRow("fr") << "fr"
                        << ";"
                        << QList<QStringList>{{"0", "col.mesure", "Valeur mesurée"},
                                              {"1", "col.numero", "1"},
                                              {"1", "col.designation", "Diamètre"},
                                              {"1", "col.designateur", "KC1"},
                                              {"1", "col.exigence", "Ø10 +0,1/-0,05"},
                                              {"1", "col.ecart_inf", "-0,05"},
                                              {"1", "col.statut", "Non conforme"},  // its sub-line 1.2 is
                                              {"1", "col.mesure", ""},
                                              {"2", "col.numero", "'1.1"},
                                              {"2", "col.repere", "B3"},  // its bubble's
                                              {"2", "col.mesure", "10,02"},
                                              {"2", "col.statut", "Conforme"},
                                              {"3", "col.numero", "'1.2"},
                                              {"3", "col.repere", "E2"},  // its own mark's
                                              {"4", "col.exigence", "25 ±0,2"},
                                              {"4", "col.source", "ISO 2768-m"},
                                              {"4", "col.nominal", "25,0"},
                                              {"4", "col.min", "24,8"},
                                              {"4", "col.max", "25,2"},
                                              {"4", "col.unite", "mm"},
                                              {"5", "col.libelle", "'=1+2 \"max\"; x"},
                                              {"7", "col.libelle", "'-0.05"},
                                              {"8", "col.libelle", "'+0.1"},
                                              {"9", "col.libelle", "'@SUM(A1)"}};
    // In English the separator is "," and the decimals take a point. Headings, designations and
    // verdicts change language; the apostrophe before a sub-line number does not depend on it.
    QTest::newRow("en") << "en"
                        << ","
                        << QList<QStringList>{{"0", "col.mesure", "Measured value"},
                                              {"1", "col.designation", "Diameter"},
                                              {"1", "col.exigence", "Ø10 +0.1/-0.05"},
                                              {"2", "col.mesure", "10.02"},
                                              {"3", "col.numero", "'1.2"},
                                              {"4", "col.source", "ISO 2768-m"},
                                              {"4", "col.min", "24.8"},
                                              {"4", "col.statut", "Nonconforming"}};
}

void TestExportTables::csv() {
    QFETCH(QString, lang);
    QFETCH(QString, separateur);
    QFETCH(QList<QStringList>, cellules);
    QTemporaryDir tmp;
    const QString chemin = tmp.filePath(QStringLiteral("t.csv"));
    // No page selection here, so the notes added on the second page are exported too.
    table_export::export_csv(projet_avec_libelles_numeriques(), chemin, std::nullopt, lang);
    const QByteArray octets = lire(chemin);
    // The UTF-8 byte order mark tells a spreadsheet how to read the "é" and "Ø" that follow.
    QVERIFY(octets.startsWith("\xEF\xBB\xBF"));
    // The mark's three bytes are skipped, or they would stick to the first heading and `indexOf`
    // would not find that column.
    const auto lignes = fixture::lire_csv(QString::fromUtf8(octets.mid(3)), separateur.front());
    QCOMPARE(int(lignes.size()), 1 + 9);  // header; 1, 1.1, 1.2, 2, 3, 4, 5, 6, 7
    const QStringList entete = lignes[0];
    QCOMPARE(entete.size(), lignes[1].size());
    for (const auto& c : cellules) {
        // The heading is looked up in the translations for the language of the row, so the test
        // follows the wording if it changes. A missing column gives -1 and must be stopped before
        // it is used as an index.
        const int col = int(entete.indexOf(i18n::texte(c[1], lang)));
        QVERIFY2(col >= 0, qPrintable(c[1]));
        QCOMPARE(lignes[std::size_t(c[0].toInt())][col], c[2]);
    }
}

// The page is asked for twice and must still be exported once: a header and a single row.
void TestExportTables::csv_selection_de_pages() {
    QTemporaryDir tmp;
    const QString chemin = tmp.filePath(QStringLiteral("t.csv"));
    table_export::export_csv(fixture::projet(), chemin, std::vector<int>{1, 1});
    // Without a language argument the file is read with the French separator.
    const auto lignes = fixture::lire_csv(QString::fromUtf8(lire(chemin).mid(3)), u';');
    QCOMPARE(int(lignes.size()), 2);
    QCOMPARE(lignes[1][0], QStringLiteral("4"));  // numbered across the project, not the selection
}

// A text that begins with "=", "@", a tab or a carriage return gets an apostrophe in front. A
// leading "+" or "-" is less clear, since it also begins a plain number, so it is marked only when
// the whole is not a number.
void TestExportTables::neutraliser_formule_data() {
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("ecrit");
    QTest::newRow("egal") << "=1+2"
                          << "'=1+2";
    QTest::newRow("arobase") << "@A1"
                             << "'@A1";
    // A leading tab or carriage return is marked too, not only the visible signs that start a
    // formula.
    QTest::newRow("tabulation") << "\tx"
                                << "'\tx";
    QTest::newRow("retour") << "\rx"
                            << "'\rx";
    QTest::newRow("plus formule") << "+A1*2"
                                  << "'+A1*2";
    QTest::newRow("moins formule") << "-SUM(A1)"
                                   << "'-SUM(A1)";
    // Left as it is: a signed number is no formula. The same holds for "+0.1" and, with a decimal
    // comma, "-0,05".
    QTest::newRow("moins nombre") << "-0.05"
                                  << "-0.05";
    QTest::newRow("plus nombre") << "+0.1"
                                 << "+0.1";
    QTest::newRow("virgule") << "-0,05"
                             << "-0,05";
    QTest::newRow("texte") << "Ø10 H7"
                           << "Ø10 H7";
    QTest::newRow("vide") << ""
                          << "";
}

void TestExportTables::neutraliser_formule() {
    QFETCH(QString, texte);
    QFETCH(QString, ecrit);
    QCOMPARE(table_export::neutraliser_formule(texte), ecrit);
}

// Stricter than `neutraliser_formule`: whatever a spreadsheet would convert on opening gets the
// apostrophe, not only formulas. "-0.05" shows the difference, left bare by the first function and
// marked by this one, which is meant for texts and not for numeric columns.
void TestExportTables::texte_csv_data() {
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("ecrit");
    // In accounting notation a number in brackets is negative, so "(12)" would be turned into -12.
    QTest::newRow("reference") << "(12)"
                               << "'(12)";
    // Read as a number, "10.10" becomes 10.1 and can no longer be told from the sub-line "10.1".
    QTest::newRow("sous-ligne 10.10") << "10.10"
                                      << "'10.10";
    QTest::newRow("sous-ligne 1.2") << "1.2"
                                    << "'1.2";
    QTest::newRow("nombre lu") << "-0.05"
                               << "'-0.05";
    QTest::newRow("virgule") << "0,5"
                             << "'0,5";
    // Dates, fractions and times are converted as well: "1/2" may open as a day and a month.
    QTest::newRow("date") << "2023-11-14"
                          << "'2023-11-14";
    QTest::newRow("fraction") << "1/2"
                              << "'1/2";
    QTest::newRow("heure") << "12:30"
                           << "'12:30";
    QTest::newRow("pourcentage") << "5%"
                                 << "'5%";
    // Scientific notation: unmarked, "1e5" would become 100000. "E5" further down has no digit
    // before the letter and is left alone.
    QTest::newRow("exposant") << "1e5"
                              << "'1e5";
    QTest::newRow("formule") << "=1+2"
                             << "'=1+2";
    // A grid mark begins with a letter and reads as text already; an apostrophe would only
    // disfigure it.
    QTest::newRow("repere") << "B3"
                            << "B3";
    QTest::newRow("cote") << "Ø10 +0,1/-0,05"
                          << "Ø10 +0,1/-0,05";
    // It begins with a digit, but the whole is not a number, so it stays as written. The test is
    // on the complete text and not on its first character.
    QTest::newRow("cote sans symbole") << "6,1 +0,3/-0,1"
                                       << "6,1 +0,3/-0,1";
    // A space can separate thousands, so "1 000" would be read as one thousand.
    QTest::newRow("milliers") << "1 000"
                              << "'1 000";
    QTest::newRow("negatif comptable") << "(-12)"
                                       << "'(-12)";
    QTest::newRow("tolerance seule") << "±0,2"
                                     << "±0,2";
    QTest::newRow("lettre E seule") << "E5"
                                    << "E5";
    QTest::newRow("vide") << ""
                          << "";
}

void TestExportTables::texte_csv() {
    QFETCH(QString, texte);
    QFETCH(QString, ecrit);
    QCOMPARE(table_export::texte_csv(texte), ecrit);
}

// Reads the XML of the sheet itself, to see how each cell is stored: a number, a shared string or
// a formula. The header takes row 1, so bubble 2, the fifth line of the table, is on row 5.
void TestExportTables::xlsx() {
    QTemporaryDir tmp;
    const QString chemin = tmp.filePath(QStringLiteral("t.xlsx"));
    table_export::export_xlsx(projet_avec_libelles_numeriques(), chemin);
    QVERIFY(fixture::unzip_ok(chemin));
    const QString invalide = fixture::xml_invalide(chemin);
    QVERIFY2(invalide.isEmpty(), qPrintable(invalide));
    const fixture::Cellules c =
        fixture::cellules(fixture::partie_zip(chemin, QStringLiteral("xl/worksheets/sheet1.xml")));
    const QStringList s = fixture::chaines(chemin);
    // The labels include "=1+2" and "@SUM(A1)"; none may have been written as a formula.
    QCOMPARE(c.formules, 0);
    // A text cell holds an index into the shared strings. A cell that is absent gives index 0 and
    // so the first string, not an empty one, which is why empty cells are tested with
    // `valeurs.contains`.
    auto texte = [&](const QString& ref) { return s.value(c.valeurs.value(ref).toInt()); };
    // Columns: A number, B page, F text as read, G requirement, H nominal, J lower deviation,
    // K and L limits, M measured value.
    QCOMPARE(texte(QStringLiteral("M1")), QStringLiteral("Valeur mesurée"));
    QVERIFY(c.nombres.contains(QStringLiteral("A2")));
    QCOMPARE(texte(QStringLiteral("G2")), QStringLiteral("Ø10 +0,1/-0,05"));
    // Stored with a point and typed as a number, so the spreadsheet shows it in the reader's own
    // format and can calculate with it.
    QCOMPARE(c.valeurs.value(QStringLiteral("J2")), QStringLiteral("-0.05"));
    QVERIFY(c.nombres.contains(QStringLiteral("J2")));
    QVERIFY(!c.valeurs.contains(QStringLiteral("M2")));  // measured on its sub-lines
    QCOMPARE(c.valeurs.value(QStringLiteral("M3")), QStringLiteral("10.02"));
    QVERIFY(c.nombres.contains(QStringLiteral("M3")));
    // As a number, a sub-line "1.10" would show as 1.1, so the sub-line numbers are written as
    // texts while the bubble numbers are numeric.
    QVERIFY(c.textes.contains(QStringLiteral("A4")));  // "1.2" stays a text
    QCOMPARE(texte(QStringLiteral("A4")), QStringLiteral("1.2"));
    // Limits without decimal noise: 25 ±0.2 gives 24.8, not 24.800000000000001.
    QCOMPARE(c.valeurs.value(QStringLiteral("K5")), QStringLiteral("24.8"));
    QCOMPARE(c.valeurs.value(QStringLiteral("L5")), QStringLiteral("25.2"));
    // No apostrophe here, unlike the CSV: the cell's own type already says that it is a text.
    QCOMPARE(texte(QStringLiteral("F6")), QStringLiteral("=1+2 \"max\"; x"));
    QCOMPARE(texte(QStringLiteral("F8")), QStringLiteral("-0.05"));  // a label stays a text
    QCOMPARE(texte(QStringLiteral("F9")), QStringLiteral("+0.1"));
    QCOMPARE(texte(QStringLiteral("F10")), QStringLiteral("@SUM(A1)"));
    // Numbers shown at the drawing's precision: the nominal 25 of "25 ±0.2" as 25.0.
    const QByteArray styles_xml = fixture::partie_zip(chemin, QStringLiteral("xl/styles.xml"));
    // The number format carries the decimals, since the stored value 25 has none: one decimal for
    // a tolerance of ±0.2, two for one written with 0.05.
    QVERIFY(styles_xml.contains("formatCode=\"0.0\""));
    QVERIFY(styles_xml.contains("formatCode=\"0.00\""));
    // The header row is bold.
    const QByteArray styles = fixture::partie_zip(chemin, QStringLiteral("xl/styles.xml"));
    QVERIFY(styles.contains("<b/>"));
    const QByteArray feuille = fixture::partie_zip(chemin, QStringLiteral("xl/worksheets/sheet1.xml"));
    // A bold font in the styles proves little if no cell uses it, so the first header cell must
    // also have a style other than the default 0.
    QVERIFY(QString::fromUtf8(feuille).contains(QRegularExpression(QStringLiteral(R"(<c r="A1" s="[1-9])"))));
}

void TestExportTables::nom_de_feuille_d_un_profil() {
    QTemporaryDir tmp;
    const QString chemin = tmp.filePath(QStringLiteral("profil.xlsx"));
    // A sheet name a spreadsheet refuses (too long, with ":" and "/") is made acceptable.
    ProfilExport profil;
    // The profile replaces the text of one key, and the sheet takes its name from that text.
    profil.textes = QHash<QString, QString>{{QStringLiteral("section.caracteristiques"),
                                             QStringLiteral("Caracteristiques: cotes / tolerances du plan client")}};
    table_export::export_xlsx(projet_avec_libelles_numeriques(), chemin, std::nullopt, QString(), profil);
    QVERIFY(fixture::unzip_ok(chemin));
    const QByteArray classeur = fixture::partie_zip(chemin, QStringLiteral("xl/workbook.xml"));
    // The ":" and the "/" become "-", and the name is cut to 31 characters, the longest a workbook
    // accepts: "Caracteristiques" has 16, "- cotes - " adds 10 and "toler" the last 5.
    const QByteArray attendu = QByteArrayLiteral("name=") + '"' + "Caracteristiques- cotes - toler" + '"';
    QVERIFY2(classeur.contains(attendu), classeur.constData());
}

// Checks the three forms as a spreadsheet would find them: sheet names, texts, types of the cells
// in form 3, and the page setup for printing.
void TestExportTables::classeur_fai() {
    QTemporaryDir tmp;
    const QString chemin = tmp.filePath(QStringLiteral("fai.xlsx"));
    fai_excel_export::generate_fai_excel(fixture::projet(), chemin, DocumentOptions{kEmetteur});
    QVERIFY(fixture::unzip_ok(chemin));
    QVERIFY(fixture::xml_invalide(chemin).isEmpty());
    const QString classeur = QString::fromUtf8(fixture::partie_zip(chemin, QStringLiteral("xl/workbook.xml")));
    for (const char* f : {"Form 1", "Form 2", "Form 3"})
        QVERIFY2(classeur.contains(QStringLiteral("name=\"%1\"").arg(QLatin1String(f))), f);
    // The shared strings of the whole workbook. `contains` on the list wants a complete cell text,
    // so "Conforme" is not satisfied by "Non conforme", but the check does not say in which cell
    // the text stands.
    const QStringList s = fixture::chaines(chemin);
    for (const char* attendu :
         {"AS9102 Form 1: Part Number Accountability", "6. Drawing Number", "PIECE-42", "10. Organization Name",
          "Usinage Martin", "11. Supplier Code", "F-0042", "20. Date", "5. Material or Process Name", "5. Char. No.",
          "8. Requirement", "Ø10 +0,1/-0,05", "Page 1, E2", "Non conforme", "Conforme", "ISO 2768-m"})
        QVERIFY2(s.contains(QString::fromUtf8(attendu)), attendu);
    // The issuer's name is also recorded in the document's properties, apart from the forms.
    QVERIFY(fixture::partie_zip(chemin, QStringLiteral("docProps/core.xml")).contains("Usinage Martin"));
    const QByteArray feuille3 = fixture::partie_zip(chemin, QStringLiteral("xl/worksheets/sheet3.xml"));
    const fixture::Cellules f3 = fixture::cellules(feuille3);
    QCOMPARE(f3.formules, 0);
    // Form 3: characteristic numbers and results are numbers; every page of the project is there.
    int nombres_col_a = 0;
    // The references of numeric cells begin with their column letter; counting those in A tells
    // the bubbles from the sub-lines, whose numbers are texts.
    for (const auto& ref : f3.nombres)
        if (ref.startsWith(u'A')) ++nombres_col_a;
    QCOMPARE(nombres_col_a, 4);  // bubbles 1 to 4; sub-lines 1.1 and 1.2 are texts
    QVERIFY(f3.valeurs.values().contains(QStringLiteral("10.02")));
    // Printed as forms: landscape, one page wide, the header rows sized and repeated on each page.
    for (const char* n : {"sheet1.xml", "sheet2.xml", "sheet3.xml"}) {
        const QByteArray f = fixture::partie_zip(chemin, QStringLiteral("xl/worksheets/") + QLatin1String(n));
        QVERIFY2(f.contains("orientation=\"landscape\""), n);
        // The two settings go together: fitting to the page is on, and a height of 0 leaves the
        // number of pages free, so a long form runs over several sheets without being shrunk to
        // one.
        QVERIFY2(f.contains("fitToPage=\"1\"") && f.contains("fitToHeight=\"0\""), n);
    }
    QVERIFY(feuille3.contains("customHeight=\"1\""));
    // The rows repeated on each printed page are kept by the format as a defined name of the
    // workbook, which is why it is looked for in workbook.xml and not in a sheet.
    QVERIFY(classeur.contains(QLatin1String("_xlnm.Print_Titles")));
}

// A form header's value wider than its column (a drawing named at length) wraps in its cell, its
// row made as tall as it needs, rather than running into the next field's value, where a
// spreadsheet cuts it off.
void TestExportTables::classeur_fai_valeur_d_entete_longue() {
    QTemporaryDir tmp;
    const QString chemin = tmp.filePath(QStringLiteral("fai.xlsx"));
    auto projet = fixture::projet();
    // The file's name without its extension is used as the drawing number, so a long name makes a
    // long header value.
    const QString numero = QStringLiteral("SUPPORT-DE-PALIER-VIR-0001-B");
    projet.source_file = QStringLiteral("/plans/") + numero + QStringLiteral(".pdf");
    fai_excel_export::generate_fai_excel(projet, chemin);
    // Cells refer to this text by its index, so the index is what the sheets are searched for
    // below.
    const qsizetype indice = fixture::chaines(chemin).indexOf(numero);
    QVERIFY(indice >= 0);
    // The cell formats that wrap their text, by index.
    const QString styles = QString::fromUtf8(fixture::partie_zip(chemin, QStringLiteral("xl/styles.xml")));
    const QString xfs = styles.section(QStringLiteral("<cellXfs"), 1).section(QStringLiteral("</cellXfs>"), 0, 0);
    // One entry for each cell format, in the order of the file, because a cell's "s" attribute is
    // a position in this list. Skipping a format that does not wrap would shift those after it.
    QList<bool> renvoi;
    // A format is written either as a closed tag or with children such as its alignment. Both
    // forms must be matched, as the wrapping is set in a child element.
    static const QRegularExpression xf(QStringLiteral(R"re(<xf [^>]*?(/>|>.*?</xf>))re"));
    for (auto it = xf.globalMatch(xfs); it.hasNext();) renvoi << it.next().captured(0).contains("wrapText=\"1\"");
    static const QRegularExpression ligne(QStringLiteral(R"re(<row r="(\d+)"([^>]*)>(.*?)</row>)re"));
    // The style attribute is optional: without it the capture is empty and reads as 0, the default
    // format.
    const QRegularExpression cellule(
        QStringLiteral(R"re(<c r="[A-Z]+\d+"(?: s="(\d+)")? t="s"><v>%1</v></c>)re").arg(indice));
    for (const char* nom : {"sheet2.xml", "sheet3.xml"}) {
        const QString feuille =
            QString::fromUtf8(fixture::partie_zip(chemin, QStringLiteral("xl/worksheets/") + QLatin1String(nom)));
        bool vue = false;
        for (auto it = ligne.globalMatch(feuille); it.hasNext();) {
            const auto l = it.next();
            const auto c = cellule.match(l.captured(3));
            // Rows that do not hold the value are passed over; `vue` then makes sure that at least
            // one was checked, or the test would pass on a sheet where the value is missing.
            if (!c.hasMatch()) continue;
            vue = true;
            QVERIFY2(renvoi.value(c.captured(1).toInt()), nom);
            static const QRegularExpression hauteur(QStringLiteral(R"re(ht="([\d.]+)")re"));
            // Heights are in points. A row for a single line is usually about 15 high, so more
            // than 20 means that room was made for the wrapped text.
            QVERIFY2(hauteur.match(l.captured(2)).captured(1).toDouble() > 20.0, qPrintable(l.captured(2)));
        }
        QVERIFY2(vue, nom);
    }
}

// The Word zip (minizip) and the workbook library (which links the same libminizip) in turn.
void TestExportTables::word_et_classeurs_dans_un_processus() {
    QTemporaryDir tmp;
    const auto projet = fixture::projet();
    // Two turns, so that each library also runs after the other has been used: Word, workbook,
    // Word, workbook.
    for (int i = 0; i < 2; ++i) {
        const QString docx = tmp.filePath(QStringLiteral("d%1.docx").arg(i));
        const QString xlsx = tmp.filePath(QStringLiteral("f%1.xlsx").arg(i));
        word_export::export_data(projet, docx);
        fai_excel_export::generate_fai_excel(projet, xlsx);
        // Both archives are tested after both have been written, so damage done to the first by
        // the second would be seen.
        QVERIFY(fixture::unzip_ok(docx));
        QVERIFY(fixture::unzip_ok(xlsx));
    }
}

// The numbers match the cases of the switch in `echecs`; a row without a case would end in "no
// error".
void TestExportTables::echecs_data() {
    QTest::addColumn<int>("ecrivain");
    QTest::newRow("csv") << 0;
    QTest::newRow("xlsx") << 1;
    QTest::newRow("fai") << 2;
}

void TestExportTables::echecs() {
    QFETCH(int, ecrivain);
    QTemporaryDir tmp;
    // The fixture leaves one entry, `fichier`, in the temporary folder and returns a folder path
    // where nothing can be created.
    const QString dossier = fixture::dossier_impossible(QDir(tmp.path()));
    const auto projet = fixture::projet();
    try {
        switch (ecrivain) {
            case 0:
                table_export::export_csv(projet, dossier + QStringLiteral("/t.csv"));
                break;
            case 1:
                table_export::export_xlsx(projet, dossier + QStringLiteral("/t.xlsx"));
                break;
            case 2:
                fai_excel_export::generate_fai_excel(projet, dossier + QStringLiteral("/f.xlsx"));
                break;
        }
        QFAIL("no error");
    } catch (const FileSystemError& e) {
        // The three writers must report the same error type with the same wording, whichever
        // library lies beneath them.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("Impossible d'ecrire le fichier")), e.what());
    }
    // Hidden entries count too: after the failure only the fixture's own entry may remain, with no
    // temporary file beside it.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("fichier")});
}

// The workbook library refuses a cell of more than 32767 characters in the middle of writing.
void TestExportTables::un_echec_du_classeur_garde_le_precedent() {
    QTemporaryDir tmp;
    const QString chemin = tmp.filePath(QStringLiteral("t.xlsx"));
    // A valid workbook goes to the path first; its bytes are the reference for the end of the
    // test.
    table_export::export_xlsx(fixture::projet(), chemin);
    const QByteArray avant = lire(chemin);
    auto projet = fixture::projet();
    // 40000 characters go past the limit, so the failure comes from the content, when part of the
    // workbook has already been produced.
    fixture::creer_bulle(projet, 1, {1, 1, 5, 5}, models::CoteType::NOTE, QString(40000, u'x'));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, table_export::export_xlsx(projet, chemin));
    // The earlier file must be the same to the byte, so a failed export may not truncate or
    // replace it.
    QCOMPARE(lire(chemin), avant);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("t.xlsx")});
}

// Converts the FAI workbook to PDF with LibreOffice and reads the text back: a check by another
// program that the file really opens, beyond its XML being well formed.
void TestExportTables::ouvert_par_libreoffice() {
    const QString lo = fixture::soffice();
    // Reported as skipped and not as failed, so the tests can run on a machine without
    // LibreOffice.
    if (lo.isEmpty()) QSKIP("LibreOffice is not installed");
    QTemporaryDir tmp;
    const QString xlsx = tmp.filePath(QStringLiteral("fai.xlsx"));
    fai_excel_export::generate_fai_excel(fixture::projet(), xlsx);
    const auto s =
        fixture::lancer(lo,
                        {QStringLiteral("-env:UserInstallation=file://") + tmp.filePath(QStringLiteral("profil")),
                         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                         QStringLiteral("--outdir"), tmp.path(), xlsx},
                        180000);
    QVERIFY2(s.code == 0, qPrintable(s.texte));
    const QString pdf = tmp.filePath(QStringLiteral("fai.pdf"));
    // Checked as well as the exit code, since a zero code alone does not show that a file was
    // converted.
    QVERIFY2(QFile::exists(pdf), qPrintable(s.texte));
    const QString texte = fixture::pdftotext(pdf).simplified();
    QVERIFY2(texte.contains(QLatin1String("Part Number Accountability")), qPrintable(texte));
    QVERIFY(texte.contains(QLatin1String("10.02")));
}

// The CSV as LibreOffice opens it in French, numbers and dates recognised: a reference "(12)"
// and the sub-line "10.10" stay the texts they were, apart from "10.1"; numbers are numbers.
void TestExportTables::csv_ouvert_par_libreoffice() {
    const QString lo = fixture::soffice();
    if (lo.isEmpty()) QSKIP("LibreOffice is not installed");
    models::InspectionProject p;
    // Nine bubbles come first so that the next one is number 10: its sub-lines must reach both
    // "10.1" and "10.10", the pair that a spreadsheet would confuse.
    for (int i = 0; i < 9; ++i) fixture::lue(p, 0, {10 + 60 * i, 10, 40, 20}, QStringLiteral("(12)"));
    auto dix = fixture::lue(p, 0, {10, 100, 60, 20}, QStringLiteral("10x Ø5 ±0.1"));
    // Index 0 is the first sub-line, 10.1, whose value is looked for in cell M12 at the end.
    fixture::mesurer(*dix, 0, 5.02);
    // The "10x" of the requirement is what creates the ten sub-lines; without them there would be
    // no row for "10.10".
    QCOMPARE(int(dix->sous_lignes.size()), 10);
    QTemporaryDir tmp;
    const QString csv = tmp.filePath(QStringLiteral("t.csv"));
    table_export::export_csv(p, csv, std::nullopt, QStringLiteral("fr"));
    // ";" separated, UTF-8, French, quoted fields not forced to text, special numbers detected.
    const auto s =
        fixture::lancer(lo,
                        {QStringLiteral("-env:UserInstallation=file://") + tmp.filePath(QStringLiteral("profil")),
                         QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:59,34,76,1,,1036,false,true"),
                         QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"),
                         tmp.filePath(QStringLiteral("lo")), csv},
                        180000);
    QVERIFY2(s.code == 0, qPrintable(s.texte));
    // The result goes to a folder of its own and keeps the base name of the CSV, with the
    // extension of the new format.
    const QString xlsx = tmp.filePath(QStringLiteral("lo/t.xlsx"));
    QVERIFY2(QFile::exists(xlsx), qPrintable(s.texte));
    const fixture::Cellules c =
        fixture::cellules(fixture::partie_zip(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    const QStringList chaines_lo = fixture::chaines(xlsx);
    // Removes a single leading apostrophe, so the comparison is made on the text a reader sees.
    // The storage type is checked separately through `textes`.
    const auto texte = [&](const QString& ref) {
        QString t = chaines_lo.value(c.valeurs.value(ref).toInt());
        if (t.startsWith(u'\'')) t.remove(0, 1);  // LibreOffice keeps the apostrophe that marks a text
        return t;
    };
    // Row 2 is bubble 1 "(12)"; rows 11 to 21 bubble 10 and its sub-lines 10.1 to 10.10.
    QVERIFY(c.textes.contains(QStringLiteral("F2")));
    QCOMPARE(texte(QStringLiteral("F2")), QStringLiteral("(12)"));
    QCOMPARE(texte(QStringLiteral("G2")), QStringLiteral("(12)"));
    // Bubbles 1 to 9 fill rows 2 to 10 and bubble 10 row 11, so sub-line k is on row 11 + k: 10.1
    // on row 12, 10.10 on row 21.
    QVERIFY(c.textes.contains(QStringLiteral("A12")) && c.textes.contains(QStringLiteral("A21")));
    QCOMPARE(texte(QStringLiteral("A12")), QStringLiteral("10.1"));
    QCOMPARE(texte(QStringLiteral("A21")), QStringLiteral("10.10"));
    // Numbers stay numbers, in the French CSV's comma.
    QVERIFY(c.nombres.contains(QStringLiteral("A2")));
    // Written as "5,02" in the CSV and recognised as a number, it is stored in the workbook as
    // 5.02.
    QVERIFY(c.nombres.contains(QStringLiteral("M12")));
    QCOMPARE(c.valeurs.value(QStringLiteral("M12")), QStringLiteral("5.02"));
}

// Makes the program's main function, which runs the slots of the class. The .moc included after it
// holds the meta-object code for a class declared in a source file.
QTEST_MAIN(TestExportTables)
#include "test_export_tables.moc"
