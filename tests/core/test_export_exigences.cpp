// The requirement of a characteristic as each document writes it: the drawing's own statement
// (symbols, zone sign, datums, chamfer angle, reference and basic marks, one-sided limits,
// trailing zeros), the general tolerance that applies, the limits without decimal noise, every
// number with the language's separator; the GD&T symbols in a font that has them.
#include "test_export_fixture.h"

#include "core/documents/fai_excel_export.h"
#include "core/documents/report_generator.h"
#include "core/documents/table_export.h"
#include "core/documents/word_export.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace core;

namespace {

// One row: the text read, the requirement in French and in English, where its tolerance came
// from, and its limits as the French CSV writes them.
struct Cas {
    const char* texte;
    const char* fr;
    const char* en;
    const char* source;
    const char* min;
    const char* max;
};

// A drawing in millimetres under ISO 2768-m.
const Cas kCas[] = {
    {"⊥ Ø0.05 A B", "⟂ | Ø0,05 | A | B", "⟂ | Ø0.05 | A | B", "Plan", "0,00", "0,05"},
    {"⌖ Ø0.1 Ⓜ A B C", "⌖ | Ø0,1 Ⓜ | A | B | C", "⌖ | Ø0.1 Ⓜ | A | B | C", "Plan", "0,0", "0,1"},
    {"Ra 1.6", "Ra 1,6", "Ra 1.6", "Plan", "0,0", "1,6"},
    {"1x45°", "1x45° ±0,2", "1x45° ±0.2", "ISO 2768-m", "0,8", "1,2"},
    {"(12)", "(12)", "(12)", "", "", ""},
    {"[25]", "[25]", "[25]", "", "", ""},
    {"SR10", "SR10 ±1", "SR10 ±1", "ISO 2768-m", "9", "11"},
    {"5 min.", "5 min.", "5 min.", "Plan", "5", ""},
    {"12 max.", "12 max.", "12 max.", "Plan", "0", "12"},
    {"16.00/15.50", "16,00/15,50", "16.00/15.50", "Plan", "15,50", "16,00"},
    {"6.1 +0.3/-0.1", "6,1 +0,3/-0,1", "6.1 +0.3/-0.1", "Plan", "6,0", "6,4"},  // 6.1 + 0.3 is 6.3999999999999995
    {"Ø12 H7", "Ø12 H7 (+0,018/0)", "Ø12 H7 (+0.018/0)", "ISO 286", "12,000", "12,018"},
    {"4x Ø6.6", "4x Ø6,6 ±0,2", "4x Ø6.6 ±0.2", "ISO 2768-m", "6,4", "6,8"},
    {"25", "25 ±0,2", "25 ±0.2", "ISO 2768-m", "24,8", "25,2"},
    {"R0.5 max", "R0,5 max.", "R0.5 max.", "Plan", "0,0", "0,5"},
    {"30° ±0.5°", "30° ±0,5°", "30° ±0.5°", "Plan", "29,5", "30,5"},
    {"Ø.250", "Ø0,250", "Ø.250", "", "", ""},
};

}  // namespace

class TestExportExigences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void exigence_data();
    void exigence();
    void symboles_gdt_dans_leur_police();

private:
    QTemporaryDir tmp_;
    models::InspectionProject projet_;
    std::vector<QStringList> csv_;  // French
    fixture::Cellules xlsx_, fai_;  // English table, French workbook (form 3)
    QStringList chaines_xlsx_, chaines_fai_;
    QString pdf_, word_;  // French form 3, English data
};

void TestExportExigences::initTestCase() {
    entreprise::Entreprise personne;  // no issuer: nothing read from the settings
    projet_.source_file = QStringLiteral("/plans/EXIGENCES.pdf");
    projet_.iso_classe_generale = QStringLiteral("m");
    int i = 0;
    for (const auto& c : kCas) {
        fixture::lue(projet_, 0, {40 + (i % 5) * 200, 40 + (i / 5) * 120, 80, 30}, QString::fromUtf8(c.texte));
        ++i;
    }
    const QString csv = tmp_.filePath(QStringLiteral("t.csv")), xlsx = tmp_.filePath(QStringLiteral("t.xlsx"));
    const QString fai = tmp_.filePath(QStringLiteral("fai.xlsx")), pdf = tmp_.filePath(QStringLiteral("f3.pdf"));
    const QString docx = tmp_.filePath(QStringLiteral("d.docx"));
    table_export::export_csv(projet_, csv, std::nullopt, QStringLiteral("fr"));
    table_export::export_xlsx(projet_, xlsx, std::nullopt, QStringLiteral("en"), std::nullopt, {personne});
    fai_excel_export::generate_fai_excel(projet_, fai, {personne});
    report_generator::generate_as9102_package(projet_, std::vector<int>{0}, pdf, {"3"}, QStringLiteral("A4"),
                                              QStringLiteral("landscape"), QStringLiteral("fr"), {personne});
    word_export::export_data(projet_, docx, std::nullopt, QStringLiteral("en"), {personne});
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    csv_ = fixture::lire_csv(QString::fromUtf8(f.readAll().mid(3)), u';');
    xlsx_ = fixture::cellules(fixture::partie_zip(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    chaines_xlsx_ = fixture::chaines(xlsx);
    fai_ = fixture::cellules(fixture::partie_zip(fai, QStringLiteral("xl/worksheets/sheet3.xml")));
    chaines_fai_ = fixture::chaines(fai);
    pdf_ = fixture::pdftotext(pdf).simplified();
    word_ = fixture::textes_xml(fixture::partie_zip(docx, QStringLiteral("word/document.xml")));
}

void TestExportExigences::exigence_data() {
    QTest::addColumn<int>("numero");
    int n = 0;
    for (const auto& c : kCas) QTest::newRow(c.texte) << ++n;
}

void TestExportExigences::exigence() {
    QFETCH(int, numero);
    const Cas& c = kCas[numero - 1];
    const QString fr = QString::fromUtf8(c.fr), en = QString::fromUtf8(c.en);
    // CSV, French: one row per bubble (none has sub-lines... but the repeated one, after it).
    const QStringList& entete = csv_[0];
    const auto col = [&](const char* cle) { return int(entete.indexOf(i18n::texte(QString::fromLatin1(cle), "fr"))); };
    const auto ligne = std::find_if(csv_.begin(), csv_.end(),
                                    [&](const QStringList& l) { return l.value(0) == QString::number(numero); });
    QVERIFY(ligne != csv_.end());
    QCOMPARE(ligne->value(col("col.exigence")), table_export::texte_csv(fr));  // "(12)" stays a text
    QCOMPARE(ligne->value(col("col.source")), QString::fromUtf8(c.source));
    QCOMPARE(ligne->value(col("col.min")), QString::fromUtf8(c.min));
    QCOMPARE(ligne->value(col("col.max")), QString::fromUtf8(c.max));
    // XLSX, English: the requirement in G, the limits in K and L as numbers without noise.
    int rang = -1;
    for (int r = 2; r < 100 && rang < 0; ++r)
        if (xlsx_.nombres.contains(QStringLiteral("A%1").arg(r)) &&
            xlsx_.valeurs.value(QStringLiteral("A%1").arg(r)) == QString::number(numero))
            rang = r;
    QVERIFY(rang > 0);
    QCOMPARE(fixture::valeur(xlsx_, chaines_xlsx_, QStringLiteral("G%1").arg(rang)), en);
    QString max = QString::fromUtf8(c.max);
    max.replace(u',', u'.');
    if (max.contains(u'.')) max = QString::number(max.toDouble());  // stored as the number it is
    QCOMPARE(xlsx_.valeurs.value(QStringLiteral("L%1").arg(rang)), max);
    // The FAI workbook (form 3, field 8 in D), the PDF form 3 and the Word table.
    bool dans_fai = false;
    for (const auto& ref : fai_.textes)
        if (ref.startsWith(u'D') && fixture::valeur(fai_, chaines_fai_, ref) == fr) dans_fai = true;
    QVERIFY2(dans_fai, qPrintable(fr));
    QVERIFY2(pdf_.contains(fr), qPrintable(pdf_));
    // Word writes the symbols in runs of their own.
    QVERIFY2(QString(word_).remove(u'\n').contains(en), qPrintable(en));
}

// The frame's symbols are drawn in Symbola, which has them (DejaVu Sans has not ⌖ nor Ⓜ).
void TestExportExigences::symboles_gdt_dans_leur_police() {
    const auto polices = fixture::lancer(QStringLiteral("pdffonts"), {tmp_.filePath(QStringLiteral("f3.pdf"))}).texte;
    QVERIFY2(polices.contains(QLatin1String("Symbola")), qPrintable(polices));
    const QByteArray document =
        fixture::partie_zip(tmp_.filePath(QStringLiteral("d.docx")), QStringLiteral("word/document.xml"));
    static const QRegularExpression symbole(
        QStringLiteral(R"(<w:rFonts w:ascii="Symbola"[^>]*/>(?:(?!</w:r>).)*<w:t[^>]*>⌖</w:t>)"));
    QVERIFY(QString::fromUtf8(document).contains(symbole));
}

QTEST_MAIN(TestExportExigences)
#include "test_export_exigences.moc"
