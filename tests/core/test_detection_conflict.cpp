// The conflict rules of an automatic run's reading against a bubble of the same place, and the
// test of a fuller reading.
#include "core/reading/detection_conflict.h"

#include <QtTest>

#include <limits>

namespace dc = core::detection_conflict;
using models::CoteType;

Q_DECLARE_METATYPE(CoteType)
Q_DECLARE_METATYPE(dc::Decision)

class TestDetectionConflict : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void substring_upgrade_data() {
        QTest::addColumn<QString>("libelle");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<bool>("upgrade");
        QTest::newRow("tolerance ajoutee") << "25"
                                           << "25 ±0.1" << true;
        QTest::newRow("ajustement ajoute") << "Ø12"
                                           << "Ø12 H7" << true;
        QTest::newRow("blancs et casse ignores") << "4X Ø6.6"
                                                 << "4x Ø6.6 THRU" << true;
        QTest::newRow("espacement seul") << "25±0.1"
                                         << "25 ±0.1" << false;
        QTest::newRow("meme texte") << "R5"
                                    << "R5" << false;
        QTest::newRow("plus court") << "25 ±0.1"
                                    << "25" << false;
        QTest::newRow("autre texte") << "30"
                                     << "45°" << false;
        QTest::newRow("bulle non lue") << "?"
                                       << "?25" << false;
        QTest::newRow("libelle vide") << ""
                                      << "25" << false;
        QTest::newRow("texte vide") << "25"
                                    << "" << false;
    }
    void substring_upgrade() {
        QFETCH(QString, libelle);
        QFETCH(QString, texte);
        QFETCH(bool, upgrade);
        QCOMPARE(dc::substring_upgrade(libelle, texte), upgrade);
    }

    void resolve_data() {
        QTest::addColumn<CoteType>("existant");
        QTest::addColumn<CoteType>("nouveau");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<bool>("cible");
        QTest::addColumn<double>("conf_existante");
        QTest::addColumn<double>("conf_nouvelle");
        QTest::addColumn<dc::Decision>("decision");
        const auto L = CoteType::LINEAR, U = CoteType::UNKNOWN, D = CoteType::DIAMETER;
        using enum dc::Decision;
        QTest::newRow("voisine") << L << L << 0.3 << true << false << 0.5 << 0.9 << KEEP;
        QTest::newRow("au seuil: voisine")
            << L << L << dc::OVERLAP_DUPLICATE_RATIO << true << false << 0.5 << 0.9 << KEEP;
        QTest::newRow("ratio NaN") << L << L << std::numeric_limits<double>::quiet_NaN() << true << false << 0.5 << 0.9
                                   << KEEP;
        QTest::newRow("note gardee") << CoteType::NOTE << L << 1.0 << false << false << 0.0 << 1.0 << KEEP;
        QTest::newRow("lecture plus complete") << L << L << 0.9 << true << false << 0.9 << 0.8 << REPLACE;
        QTest::newRow("type trouve") << U << D << 0.9 << false << false << 0.9 << 0.6 << REPLACE;
        QTest::newRow("texte du plan sur OCR") << L << L << 0.9 << false << false << 0.95 << 1.0 << REPLACE;
        QTest::newRow("texte du plan sur texte du plan") << L << L << 0.9 << false << false << 1.0 << 1.0 << SKIP;
        QTest::newRow("nettement plus sure") << L << L << 0.9 << false << false << 0.6 << 0.75 << REPLACE;
        QTest::newRow("a peine plus sure") << L << L << 0.9 << false << false << 0.6 << 0.65 << SKIP;
        QTest::newRow("perdrait le type") << L << U << 0.9 << true << false << 0.1 << 1.0 << SKIP;
        QTest::newRow("deux non typees, plus sure") << U << U << 0.9 << false << false << 0.0 << 0.6 << REPLACE;
        QTest::newRow("meilleure, cible deja prise") << U << D << 0.9 << false << true << 0.0 << 0.8 << MERGE;
        QTest::newRow("pas meilleure, cible deja prise") << L << L << 0.9 << false << true << 0.9 << 0.9 << SKIP;
    }
    void resolve() {
        QFETCH(CoteType, existant);
        QFETCH(CoteType, nouveau);
        QFETCH(double, ratio);
        QFETCH(bool, upgrade);
        QFETCH(bool, cible);
        QFETCH(double, conf_existante);
        QFETCH(double, conf_nouvelle);
        QFETCH(dc::Decision, decision);
        const dc::Decision d = dc::resolve_detection_conflict(existant, nouveau, ratio, upgrade,
                                                              {.has_replacement_target = cible,
                                                               .source_vectoriel = conf_nouvelle >= 1.0,
                                                               .existing_confiance = conf_existante,
                                                               .new_confiance = conf_nouvelle});
        QCOMPARE(int(d), int(decision));
    }
};

QTEST_MAIN(TestDetectionConflict)
#include "test_detection_conflict.moc"
