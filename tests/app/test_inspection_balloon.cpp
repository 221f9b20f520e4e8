// `inspection balloon` run as a user runs it: the sample drawing ballooned into a saved project
// whose bubbles sit on its known dimensions, one bubble per dimension; a second run over the
// project refused without --force; every bad invocation one line on stderr, a non-zero status and
// no project written.
#include "controllers/inspection_ctrl.h"
#include "cotes_exemple.h"
#include "support/fixtures.h"
#include "support/pilote.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using testsupport::fixture;

using Resultat = testsupport::Execution;

class TestInspectionBalloon : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;

    // Working copies and settings stay in the test's folder.
    Resultat lancer(const QStringList& args) {
        return testsupport::lancer_inspection(QStringList{"balloon"} + args, tmp_.path(), 240000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    // The PDF from its own text, every dimension; the PNG by OCR, which may miss one.
    void sample_drawing_data() {
        QTest::addColumn<QString>("dessin");
        QTest::addColumn<int>("manquees_admises");
        QTest::newRow("PDF") << "sample_drawing.pdf" << 0;
        QTest::newRow("PNG") << "sample_drawing.png" << 1;
    }
    void sample_drawing() {
        QFETCH(QString, dessin);
        QFETCH(int, manquees_admises);
        const QString projet = tmp_.filePath(dessin + ".vrl");
        const Resultat r = lancer({fixture(dessin), "--save", projet});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.err, QString());

        const models::InspectionProject p = controllers::InspectionController::lire_fichier_projet(projet);
        const models::BubbleList& bulles = p.active_bubbles();
        const QVector<testsupport::Cote> cotes = testsupport::cotes_connues();
        QVERIFY(cotes.size() >= 10);
        QStringList manquees;
        for (const testsupport::Cote& c : cotes) {
            const auto dessus = std::count_if(bulles.begin(), bulles.end(), [&](const models::BubblePtr& b) {
                return testsupport::recouvrement(b->roi.to_rectf(), c.boite) >= 0.5;
            });
            QVERIFY2(dessus <= 1, qPrintable(c.texte));  // never two bubbles on one dimension
            if (dessus == 0) manquees << c.texte;
        }
        QVERIFY2(manquees.size() <= manquees_admises, qPrintable(manquees.join(", ")));
        for (const auto& b : bulles) {
            const bool sur_une_cote = std::any_of(cotes.begin(), cotes.end(), [&](const testsupport::Cote& c) {
                return testsupport::recouvrement(b->roi.to_rectf(), c.boite) >= 0.5;
            });
            QVERIFY2(sur_une_cote, qPrintable(b->libelle));
        }

        // One line per bubble, numbered as the project numbers them, then the count and the project.
        const QStringList lignes = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lignes.size(), int(bulles.size()) + 2);
        for (size_t i = 0; i < bulles.size(); ++i)
            QVERIFY2(
                lignes[int(i)].startsWith(QStringLiteral("%1. page 1  \"%2\"  ").arg(i + 1).arg(bulles[i]->libelle)),
                qPrintable(lignes[int(i)]));
        QCOMPARE(lignes[lignes.size() - 2], QStringLiteral("bulles creees: %1").arg(bulles.size()));
        QCOMPARE(lignes.last(), "projet: " + projet);
        if (dessin.endsWith(".pdf")) {
            const QString diametre = r.out.split('\n').filter("\"Ø12 H7\"").value(0);
            QVERIFY2(diametre.endsWith("ISO_FIT  nominal 12  limites 12 .. 12.018"), qPrintable(diametre));
        }
    }

    void existing_project_kept_without_force() {
        const QString projet = tmp_.filePath("garde.vrl");
        QVERIFY(lancer({fixture("sample_drawing.pdf"), "--save", projet}).code == 0);
        QFile f(projet);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray avant = f.readAll();
        f.close();
        const Resultat refuse = lancer({fixture("sample_drawing.pdf"), "--save", projet});
        QCOMPARE(refuse.code, 1);
        QVERIFY2(refuse.err.contains("--force"), qPrintable(refuse.err));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), avant);
        f.close();
        QCOMPARE(lancer({fixture("sample_drawing.pdf"), "--save", projet, "--force"}).code, 0);
    }

    void bad_invocations_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString pdf = fixture("sample_drawing.pdf");
        const QString png = fixture("sample_drawing.png");
        QTest::newRow("sans --save") << QStringList{pdf} << 2 << "usage: inspection balloon";
        QTest::newRow("sans plan") << QStringList{"--save", "P"} << 2 << "usage: inspection balloon";
        QTest::newRow("mode inconnu") << QStringList{pdf, "--mode", "tout", "--save", "P"} << 2 << "--mode attend";
        QTest::newRow("zones sans zone") << QStringList{pdf, "--mode", "zones", "--save", "P"} << 2
                                         << "--mode zones demande au moins une --zone";
        QTest::newRow("page avec zone") << QStringList{pdf, "--mode", "page", "--zone", "1,1,10,10", "--save", "P"} << 2
                                        << "--mode page ne prend pas de --zone";
        QTest::newRow("zone mal formee") << QStringList{pdf, "--zone", "1,2,3", "--save", "P"} << 2 << "--zone attend";
        QTest::newRow("option inconnue") << QStringList{pdf, "--vite", "--save", "P"} << 2 << "option inconnue: --vite";
        QTest::newRow("page absente") << QStringList{pdf, "--pages", "2", "--save", "P"} << 1
                                      << "page hors limites: 2 (le plan en a 1)";
        QTest::newRow("zone hors de la page") << QStringList{pdf, "--zone", "5000,5000,10,10", "--save", "P"} << 1
                                              << "la zone ne couvre aucun pixel de la page";
        QTest::newRow("vectoriel sur une image")
            << QStringList{png, "--mode", "vector", "--save", "P"} << 1 << "pas de texte vectoriel sur la page 1";
        QTest::newRow("plan introuvable")
            << QStringList{tmp_.filePath("absent.pdf"), "--save", "P"} << 1 << "absent.pdf";
        QTest::newRow("projet sur le plan") << QStringList{pdf, "--save", pdf} << 2 << "le projet remplacerait le plan";
    }
    void bad_invocations() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const int i = int(args.indexOf("P"));
        if (i >= 0) args[i] = tmp_.filePath("mauvais.vrl");
        const Resultat r = lancer(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.startsWith("inspection: ") && r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(tmp_.filePath("mauvais.vrl")));
    }
};

QTEST_MAIN(TestInspectionBalloon)
#include "test_inspection_balloon.moc"
