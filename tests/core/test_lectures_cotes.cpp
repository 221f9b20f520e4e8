// Which readings the page readers take for dimensions: what a drawing writes, in every form the
// parser knows, is one; a misreading that only parses once the parser passes over stray letters
// or marks, or over a mark moved out of its place, is none, whatever it would type to.
#include "core/reading/ocr_engine_p.h"

#include <QTest>

class TestLecturesCotes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void est_une_cote_data() {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<bool>("cote");
        // As drawings write them.
        for (const char* t : {"25",
                              "18",
                              "(35)",
                              "[25]",
                              "25 BSC",
                              "12 REF",
                              "60±0.1",
                              ".250 ±.005",
                              "R5",
                              "SR10",
                              "Ø16",
                              "Ø12 H7",
                              "Ø12 H7 (+0.018/0)",
                              "40 +0.3 -0.2",
                              "Ø50 +0.021 0",
                              "25.000/24.979",
                              "12.5-12.7",
                              "1x45°",
                              "10x45°",
                              "45° ±0.5°",
                              "30° ±0°30'",
                              "4X 90°",
                              "4x Ø6.6",
                              "(2x) Ø6.6",
                              "Ø6.6 2 PL",
                              "Ø6.6 THRU",
                              "M6 THRU",
                              "M8x1.25-6H",
                              "1/4-20 UNC-2B",
                              "Ø8 x 10 DEEP",
                              "Ø6.6 THRU ⌴ Ø11 ↧ 6.5",
                              "5 min.",
                              "12 max.",
                              "R0.5 MAX",
                              "Ra 1.6",
                              "⊥ Ø0.05 A B",
                              "// 0.02 A",
                              "8.20 +0.03/0.00",
                              "0.5",
                              "100 ±0.05"})
            QTest::addRow("%s", t) << QString::fromUtf8(t) << true;
        // Misreadings of text turned upside down, of stacked deviations, of oblique text, of a
        // bracket or of a note, readings that lost a decimal point, and what is no dimension.
        for (const char* t : {"8T", "9TD", "<8", "12.40 er", "A 6 +", "79\" a", "+0.021 Ø50 0", "(35", "35)", "254±01",
                              "Ø005", "2768-m", "ISO 2768-mK", "2023-11-14", "4711-0815"})
            QTest::addRow("%s", t) << QString::fromUtf8(t) << false;
    }
    void est_une_cote() {
        QFETCH(QString, texte);
        QFETCH(bool, cote);
        QCOMPARE(core::ocr_engine::detail::est_une_cote(texte), cote);
    }
};

QTEST_MAIN(TestLecturesCotes)
#include "test_lectures_cotes.moc"
