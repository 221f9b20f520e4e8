// Where autosaves go: beside the base, never the base itself, nowhere for no base; the autosaves
// of other open copies beside it; the working folders of open projects, and their clean-up.
#include "core/drawing/workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using core::workspace::autosave_path_for;
namespace ws = core::workspace;

namespace {

void ecrire(const QString& path, const QByteArray& data = "x") {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// What a process that ended leaves: a working folder whose lock file nobody holds.
QString dossier_abandonne(const QString& nom = QUuid::createUuid().toString(QUuid::Id128)) {
    const QString dossier = QDir(ws::dossier_plans()).filePath(nom);
    if (!QDir().mkpath(dossier)) qFatal("no folder");
    QFile(QDir(dossier).filePath(".ouvert")).open(QIODevice::WriteOnly);
    QFile(QDir(dossier).filePath("plan.pdf")).open(QIODevice::WriteOnly);
    return dossier;
}

}  // namespace

class TestWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void autosave_path_for_data() {
        QTest::addColumn<std::optional<QString>>("base");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<std::optional<QString>>("attendu");
        const QString s = QStringLiteral(".autosave.vrl");
        const auto t = [](const char* v) { return std::optional<QString>(QString::fromUtf8(v)); };
        QTest::newRow("projet") << t("/plans/projet.vrl") << s << t("/plans/projet.vrl.autosave.vrl");
        QTest::newRow("dessin") << t("/plans/pièce A.pdf") << s << t("/plans/pièce A.pdf.autosave.vrl");
        QTest::newRow("relatif") << t("projet.vrl") << s << t("projet.vrl.autosave.vrl");
        QTest::newRow("aucune base") << std::optional<QString>() << s << std::optional<QString>();
        QTest::newRow("base vide") << t("") << s << std::optional<QString>();
        QTest::newRow("dossier") << t("/plans/") << s << std::optional<QString>();
        QTest::newRow("racine") << t("/") << s << std::optional<QString>();
        QTest::newRow("point") << t(".") << s << std::optional<QString>();
        QTest::newRow("parent") << t("/plans/..") << s << std::optional<QString>();
        QTest::newRow("suffixe vide") << t("/plans/projet.vrl") << QString() << std::optional<QString>();
    }
    void autosave_path_for() {
        QFETCH(std::optional<QString>, base);
        QFETCH(QString, suffix);
        QFETCH(std::optional<QString>, attendu);
        const auto chemin = ::autosave_path_for(base, suffix);
        QCOMPARE(chemin, attendu);
        if (chemin) {
            QVERIFY(QFileInfo(*chemin).absoluteFilePath() != QFileInfo(*base).absoluteFilePath());
            QCOMPARE(QFileInfo(*chemin).absolutePath(), QFileInfo(*base).absolutePath());
        }
    }

    void autosave_d_une_autre_copie() {
        const QString base = QStringLiteral("/plans/projet.vrl");
        const QString s = QStringLiteral(".autosave.vrl");
        const QString etiquette = QStringLiteral("0123456789abcdef0123456789abcdef");
        const auto annexe = ws::autosave_annexe_for(base, etiquette, s);
        QCOMPARE(annexe.value_or(QString()), base + "." + etiquette + s);
        QVERIFY(annexe != ws::autosave_path_for(base, s));
        QVERIFY(!ws::autosave_annexe_for(base, QStringLiteral("../../etc"), s));  // only a folder's name
        QVERIFY(!ws::autosave_annexe_for(QStringLiteral("/plans/"), etiquette, s));
        // each autosave names the base it was written for
        QCOMPARE(ws::base_de_l_autosave(*annexe, s).value_or(QString()), base);
        QCOMPARE(ws::base_de_l_autosave(base + s, s).value_or(QString()), base);
        QVERIFY(!ws::base_de_l_autosave(base, s));

        // found beside the base, and nothing else there
        QTemporaryDir dir;
        const QString ici = dir.filePath("projet.vrl");
        ecrire(*ws::autosave_path_for(ici, s));
        ecrire(*ws::autosave_annexe_for(ici, etiquette, s));
        ecrire(dir.filePath("projet.vrl.pas-une-etiquette.autosave.vrl"));
        ecrire(dir.filePath("autre.vrl.") + etiquette + s);
        const auto trouves = ws::autosaves_annexes(ici, s);
        QCOMPARE(trouves.size(), std::size_t(1));
        QCOMPARE(trouves[0].first, *ws::autosave_annexe_for(ici, etiquette, s));
        QCOMPARE(trouves[0].second, etiquette);
    }

    // A working folder is its project's alone, held while open and gone once closed, unless an
    // autosave still needs its drawing.
    void dossier_de_travail() {
        auto a = std::make_unique<ws::DossierTravail>();
        const ws::DossierTravail b;
        QVERIFY(a->chemin() != b.chemin());
        QCOMPARE(QFileInfo(a->chemin()).absolutePath(), QFileInfo(ws::dossier_plans()).absoluteFilePath());
        QVERIFY(ws::dossier_ouvert(a->nom()));
        ecrire(QDir(a->chemin()).filePath("plan.pdf"));
        const QString chemin = a->chemin(), nom = a->nom();
        a.reset();
        QVERIFY(!QFileInfo::exists(chemin));
        QVERIFY(!ws::dossier_ouvert(nom));
        QVERIFY(ws::dossier_ouvert(b.nom()));

        QTemporaryDir dir;
        const QString autosave = dir.filePath("projet.vrl.autosave.vrl");
        ecrire(autosave);
        a = std::make_unique<ws::DossierTravail>();
        a->garder_pour(autosave);
        const QString garde = a->chemin();
        a.reset();
        QVERIFY(QFileInfo(garde).isDir());  // its autosave's recovery reads it
        ws::balayer_dossiers_abandonnes();
        QVERIFY(QFileInfo(garde).isDir());
        QVERIFY(QFile::remove(autosave));
        ws::balayer_dossiers_abandonnes();
        QVERIFY(!QFileInfo::exists(garde));
        // no longer needed once saved: the folder goes with its object
        ecrire(autosave);
        a = std::make_unique<ws::DossierTravail>();
        a->garder_pour(autosave);
        a->garder_pour(QString());
        const QString libere = a->chemin();
        a.reset();
        QVERIFY(!QFileInfo::exists(libere));
    }

    void balayage() {
        const ws::DossierTravail ouvert;
        const QString abandonne = dossier_abandonne();
        const QString autre_forme = dossier_abandonne(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString en_creation = QDir(ws::dossier_plans()).filePath(QUuid::createUuid().toString(QUuid::Id128));
        QVERIFY(QDir().mkpath(en_creation));  // its lock file not made yet
        QCOMPARE(ws::balayer_dossiers_abandonnes(), 1);
        QVERIFY(!QFileInfo::exists(abandonne));
        QVERIFY(QFileInfo(ouvert.chemin()).isDir());
        QVERIFY(QFileInfo(autre_forme).isDir());
        QVERIFY(QFileInfo(en_creation).isDir());
        QDir(autre_forme).removeRecursively();
        QDir(en_creation).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestWorkspace)
#include "test_workspace.moc"
