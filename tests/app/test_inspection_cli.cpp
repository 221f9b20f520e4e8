// The `inspection` driver run as a user runs it: its help, `info` on the fixtures, and one clear
// line on stderr with a non-zero status for every bad invocation or file.
#include "support/fixtures.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

using testsupport::fixture;

namespace {

struct Resultat {
    QProcess::ExitStatus statut = QProcess::CrashExit;
    int code = -1;
    QString out;
    QString err;
};

Resultat lancer(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(testsupport::inspection_driver(), args);
    Resultat r;
    if (!p.waitForStarted() || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.statut = p.exitStatus();
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The driver with its stderr on a terminal (a pseudo-terminal whose output the test reads), as a
// user at a terminal runs it; `err` is what the terminal received.
Resultat lancer_sur_terminal(const QStringList& args) {
    Resultat r;
    const int maitre = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (maitre < 0 || ::grantpt(maitre) != 0 || ::unlockpt(maitre) != 0) return r;
    const int esclave = ::open(::ptsname(maitre), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (esclave < 0) {
        ::close(maitre);
        return r;
    }
    ::fcntl(maitre, F_SETFL, ::fcntl(maitre, F_GETFL) | O_NONBLOCK);
    QByteArray terminal;
    // Read as it comes: a full terminal buffer would block the driver.
    const auto lire = [&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(maitre, buf, sizeof buf)) > 0;) terminal.append(buf, n);
    };
    QProcess p;
    p.setChildProcessModifier([esclave] { ::dup2(esclave, STDERR_FILENO); });
    p.start(testsupport::inspection_driver(), args);
    const bool parti = p.waitForStarted();
    ::close(esclave);
    QDeadlineTimer limite(120000);
    while (parti && p.state() != QProcess::NotRunning && !limite.hasExpired()) {
        p.waitForFinished(50);
        lire();
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    } else if (parti) {
        lire();
        r.statut = p.exitStatus();
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(terminal);
    }
    ::close(maitre);
    return r;
}

// The column at which the texts of a two-column listing start, for each of its lines: after the
// words of the first column and two spaces or more, or after the indent of a continuation line.
QSet<qsizetype> colonnes(const QStringList& lignes) {
    static const QRegularExpression entree(QStringLiteral("^  \\S+(?: \\S+)*?  +(?=\\S)"));
    static const QRegularExpression suite(QStringLiteral("^    +(?=\\S)"));
    QSet<qsizetype> debuts;
    for (const QString& l : lignes) {
        QRegularExpressionMatch m = entree.match(l);
        if (!m.hasMatch()) m = suite.match(l);
        debuts.insert(m.hasMatch() ? m.capturedLength() : -1);
    }
    return debuts;
}

void ecrire(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

}  // namespace

class TestInspectionCli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY2(QFile::exists(testsupport::inspection_driver()), qPrintable(testsupport::inspection_driver()));
    }

    // The list of commands, then each command's own usage and arguments, in aligned columns.
    void aide() {
        const Resultat r = lancer({"--help"});
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("usage: inspection"));
        QCOMPARE(r.err, QString());
        const QString liste = r.out.section("commandes:\n", 1).section("\n\n", 0, 0);
        const QStringList commandes = liste.split('\n');
        QVERIFY2(commandes.size() >= 6 && commandes.first().startsWith("  info "), qPrintable(r.out));
        QCOMPARE(colonnes(commandes).size(), 1);
        QVERIFY2(!colonnes(commandes).contains(-1), qPrintable(liste));

        for (const QString& ligne : commandes) {
            const QString nom = ligne.trimmed().section(' ', 0, 0);
            const Resultat c = lancer({nom, "--help"});
            QCOMPARE(c.code, 0);
            QCOMPARE(c.err, QString());
            QVERIFY2(c.out.startsWith("usage: inspection " + nom + " "), qPrintable(c.out));
            const QStringList arguments = c.out.section("\n\n", 1, 1).split('\n', Qt::SkipEmptyParts);
            QVERIFY2(arguments.first().startsWith("  "), qPrintable(c.out));
            QVERIFY2(colonnes(arguments).size() == 1, qPrintable(c.out));
            QVERIFY2(!colonnes(arguments).contains(-1), qPrintable(c.out));
        }
        // The help of a command comes whatever its other arguments; after "--" it is a text.
        const Resultat lu = lancer({"read", fixture("sample_drawing.pdf"), "--help"});
        QVERIFY2(lu.code == 0 && lu.out.contains("--roi X,Y,W,H  "), qPrintable(lu.out + lu.err));
        QVERIFY(lu.out.contains("200 dpi"));
        const Resultat texte = lancer({"parse", "--", "--help"});
        QCOMPARE(texte.code, 0);
        QVERIFY2(texte.out.contains("\"--help\""), qPrintable(texte.out));
    }

    void info_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("lignes");
        QTest::newRow("sample drawing") << fixture("sample_drawing.pdf")
                                        << QStringList{"format: PDF", "pages: 1",
                                                       "page 1: 842 x 595 pt, 2339 x 1653 px, texte vectoriel: oui"};
        QTest::newRow("three pages") << fixture("multi_page.pdf")
                                     << QStringList{"pages: 3",
                                                    "page 1: 595 x 842 pt, 1653 x 2339 px, texte vectoriel: oui",
                                                    "page 2: 1191 x 842 pt, 3308 x 2339 px, texte vectoriel: oui",
                                                    "page 3: 420 x 595 pt, 1167 x 1653 px, texte vectoriel: oui"};
        QTest::newRow("raster only") << fixture("raster_only.pdf")
                                     << QStringList{"pages: 1", "2339 x 1653 px, texte vectoriel: non"};
        QTest::newRow("image") << fixture("sample_drawing.png")
                               << QStringList{"format: image", "pages: 1",
                                              "page 1: 842.04 x 595.08 pt, 2339 x 1653 px, texte vectoriel: non"};
    }
    void info() {
        QFETCH(QString, path);
        QFETCH(QStringList, lignes);
        const Resultat r = lancer({"info", path});
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("plan: " + path + "\n"));
        for (const QString& l : lignes) QVERIFY2(r.out.contains(l), qPrintable(l + "\n--\n" + r.out));
    }

    void entrees_invalides_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QFile pdf(fixture("sample_drawing.pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QString tronque = tmp_.filePath("tronque.pdf");
        ecrire(tronque, pdf.readAll().left(int(pdf.size() / 2)));
        const QString texte = tmp_.filePath("texte.pdf");
        ecrire(texte, "not a drawing\n");
        const QString vide = tmp_.filePath("vide.pdf");
        ecrire(vide, {});
        QFile png(fixture("sample_drawing.png"));
        QVERIFY(png.open(QIODevice::ReadOnly));
        const QString png_tronque = tmp_.filePath("tronque.png");
        ecrire(png_tronque, png.read(300));
        png.seek(0);
        const QString png_entete = tmp_.filePath("entete.png");
        ecrire(png_entete, png.read(30));
        const QString existant = tmp_.filePath("existant.vrl");
        ecrire(existant, "a project of its own\n");
        const QString absent = tmp_.filePath("absent.pdf");
        QTest::newRow("missing file") << QStringList{"info", absent} << 1 << "plan introuvable: " + absent;
        QTest::newRow("directory") << QStringList{"info", tmp_.path()} << 1 << "plan introuvable: " + tmp_.path();
        QTest::newRow("truncated PDF") << QStringList{"info", tronque} << 1 << "plan illisible: " + tronque;
        QTest::newRow("text with a .pdf name") << QStringList{"info", texte} << 1 << "plan illisible: " + texte;
        QTest::newRow("empty file") << QStringList{"info", vide} << 1 << "plan illisible: " + vide;
        QTest::newRow("truncated PNG") << QStringList{"info", png_tronque} << 1 << "plan illisible: " + png_tronque;
        QTest::newRow("no command") << QStringList{} << 2 << "commande manquante (voir inspection --help)";
        QTest::newRow("unknown command") << QStringList{"lire"} << 2
                                         << "commande inconnue: lire (voir inspection --help)";
        QTest::newRow("unknown option") << QStringList{"--verbeux"} << 2 << "option inconnue: --verbeux";
        QTest::newRow("unknown option of info")
            << QStringList{"info", "--page", fixture("sample_drawing.pdf")} << 2 << "option inconnue: --page";
        QTest::newRow("missing drawing") << QStringList{"info"} << 2 << "usage: inspection info DRAWING";
        QTest::newRow("read without a rectangle") << QStringList{"read", fixture("sample_drawing.pdf")} << 2
                                                  << "usage: inspection read DRAWING [--page N] --roi X,Y,W,H [--json]";
        QTest::newRow("read with a bad rectangle")
            << QStringList{"read", fixture("sample_drawing.pdf"), "--roi", "1,2,3"} << 2
            << "--roi attend X,Y,W,H: 1,2,3";
        QTest::newRow("read outside the page")
            << QStringList{"read", fixture("sample_drawing.pdf"), "--roi", "9000,9000,10,10"} << 1
            << "le rectangle ne couvre aucun pixel de la page";
        QTest::newRow("new without --save") << QStringList{"new", fixture("sample_drawing.pdf")} << 2
                                            << "usage: inspection new DRAWING [--pages 1,2] --save PROJECT [--force]";
        // libpng prints its own error on stderr: only the driver's line may come out
        QTest::newRow("read on a truncated PNG")
            << QStringList{"read", png_tronque, "--roi", "1,2,30,40"} << 1 << "plan illisible: " + png_tronque;
        QTest::newRow("new on a truncated PNG") << QStringList{"new", png_tronque, "--save", tmp_.filePath("y.vrl")}
                                                << 1 << "plan illisible: " + png_tronque;
        QTest::newRow("detect on a PNG cut in its header")
            << QStringList{"detect", png_entete} << 1 << "plan illisible: " + png_entete;
        QTest::newRow("new onto an existing project")
            << QStringList{"new", fixture("sample_drawing.pdf"), "--save", existant} << 1
            << "le projet existe deja: " + existant + " (--force pour le remplacer)";
        QTest::newRow("new on a page it lacks")
            << QStringList{"new", fixture("sample_drawing.pdf"), "--pages", "4", "--save", tmp_.filePath("x.vrl")} << 1
            << "page hors limites: 4 (le plan en a 1)";
        QTest::newRow("new on a page it lacks after one it has")
            << QStringList{"new", fixture("sample_drawing.pdf"), "--pages", "1,4", "--save", tmp_.filePath("x.vrl")}
            << 1 << "page hors limites: 4 (le plan en a 1)";
        QTest::newRow("new with a page twice")
            << QStringList{"new", fixture("sample_drawing.pdf"), "--pages", "1,1", "--save", tmp_.filePath("x.vrl")}
            << 2 << "--pages: page en double: 1";
        QTest::newRow("read on a page it lacks")
            << QStringList{"read", fixture("sample_drawing.pdf"), "--page", "2", "--roi", "1,2,30,40"} << 1
            << "page hors limites: 2 (le plan en a 1)";
        QTest::newRow("read on a page an image lacks")
            << QStringList{"read", fixture("sample_drawing.png"), "--page", "2", "--roi", "1,2,30,40"} << 1
            << "page hors limites: 2 (le plan en a 1)";
        QTest::newRow("read with a rectangle of negative width")
            << QStringList{"read", fixture("sample_drawing.pdf"), "--roi", "870,797,-112,40"} << 2
            << "--roi attend une largeur et une hauteur positives: 870,797,-112,40";
        QTest::newRow("detect with an empty zone")
            << QStringList{"detect", fixture("sample_drawing.pdf"), "--mode", "zones", "--zone", "10,10,0,40"} << 2
            << "--zone attend une largeur et une hauteur positives: 10,10,0,40";
        QTest::newRow("detect with a zone off the page")
            << QStringList{"detect", fixture("sample_drawing.pdf"), "--mode", "zones", "--zone", "5000,5000,10,10"} << 1
            << "la zone ne couvre aucun pixel de la page: 5000,5000,10,10";
        QTest::newRow("detect on a missing drawing with a page")
            << QStringList{"detect", absent, "--page", "2"} << 1 << "plan introuvable: " + absent;
        QTest::newRow("detect on an empty file with a page")
            << QStringList{"detect", vide, "--page", "2"} << 1 << "plan illisible: " + vide;
        QTest::newRow("parse of an unknown class")
            << QStringList{"parse", "--general", "zz", "60"} << 2 << "classe ISO 2768 inconnue: zz";
        QTest::newRow("detect with an unknown mode")
            << QStringList{"detect", fixture("sample_drawing.pdf"), "--mode", "ocr"} << 2
            << "--mode attend auto, vector, page ou zones: ocr";
        QTest::newRow("detect with a bad zone")
            << QStringList{"detect", fixture("sample_drawing.pdf"), "--zone", "1,2,3"} << 2
            << "--zone attend X,Y,W,H: 1,2,3";
        QTest::newRow("detect with a zone in reals")
            << QStringList{"detect", fixture("sample_drawing.pdf"), "--zone", "1,2,3.5,4"} << 2
            << "--zone attend des pixels entiers: 1,2,3.5,4";
        QTest::newRow("detect with a zone of negative width")
            << QStringList{"detect", fixture("sample_drawing.pdf"), "--zone", "10,20,-30,40"} << 2
            << "--zone attend une largeur et une hauteur positives: 10,20,-30,40";
        QTest::newRow("detect zones without a zone")
            << QStringList{"detect", fixture("sample_drawing.pdf"), "--mode", "zones"} << 2
            << "--mode zones demande au moins une --zone";
        QTest::newRow("detect page with a zone")
            << QStringList{"detect", fixture("sample_drawing.pdf"), "--mode", "page", "--zone", "1,2,3,4"} << 2
            << "--mode page ne prend pas de --zone";
        QTest::newRow("detect vector on a scan")
            << QStringList{"detect", fixture("raster_only.pdf"), "--mode", "vector"} << 1
            << "pas de texte vectoriel sur la page 1";
        QTest::newRow("detect vector on an image")
            << QStringList{"detect", fixture("sample_drawing.png"), "--mode", "vector"} << 1
            << "pas de texte vectoriel sur la page 1";
        QTest::newRow("two drawings") << QStringList{"info", fixture("sample_drawing.pdf"), fixture("multi_page.pdf")}
                                      << 2 << "usage: inspection info DRAWING";
    }
    void entrees_invalides() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Resultat r = lancer(args);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, code);
        QCOMPARE(r.err, "inspection: " + message + "\n");
        QCOMPARE(r.out, QString());
    }

    void project_created_then_shown() {
        const QString projet = tmp_.filePath("cli.vrl");
        const Resultat cree = lancer({"new", fixture("sample_drawing.pdf"), "--save", projet});
        QCOMPARE(cree.code, 0);
        QVERIFY2(cree.out.contains("tolerance generale: ISO 2768-m"), qPrintable(cree.out));
        const Resultat vu = lancer({"show", projet, "--json"});
        QCOMPARE(vu.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(vu.out.toUtf8()).object();
        QCOMPARE(o.value("tolerance_generale").toString(), QString("ISO 2768-m"));
        QCOMPARE(o.value("pages").toArray().size(), 1);
        QVERIFY(o.value("plan_integre").toBool());

        // A project already there is kept, unless --force replaces it.
        QFile f(projet);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray avant = f.readAll();
        f.close();
        const Resultat refuse = lancer({"new", fixture("multi_page.pdf"), "--pages", "1,2", "--save", projet});
        QCOMPARE(refuse.code, 1);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == avant);
        f.close();
        const Resultat remplace =
            lancer({"new", fixture("multi_page.pdf"), "--pages", "1,2", "--save", projet, "--force"});
        QVERIFY2(remplace.code == 0, qPrintable(remplace.err));
        const QJsonObject nouveau = QJsonDocument::fromJson(lancer({"show", projet, "--json"}).out.toUtf8()).object();
        QCOMPARE(nouveau.value("pages").toArray().size(), 2);

        const QString abime = tmp_.filePath("abime.vrl");
        ecrire(abime, "not a project");
        const Resultat illisible = lancer({"show", abime});
        QCOMPARE(illisible.code, 1);
        QVERIFY2(illisible.err.startsWith("inspection: Projet illisible: " + abime), qPrintable(illisible.err));
        QCOMPARE(illisible.err.count('\n'), 1);
    }

    void project_never_saved_over_its_drawing() {
        const QString plan = tmp_.filePath("mon_plan.pdf");
        QVERIFY(QFile::copy(fixture("sample_drawing.pdf"), plan));
        const Resultat r = lancer({"new", plan, "--save", plan});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, "inspection: le projet remplacerait le plan: " + plan + "\n");
        QFile f(plan);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(5) == "%PDF-");
    }

    void dimension_read_and_parsed() {
        const Resultat lu = lancer({"read", fixture("sample_drawing.pdf"), "--roi", "870,797,112,40", "--json"});
        QCOMPARE(lu.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(lu.out.toUtf8()).object();
        QCOMPARE(o.value("libelle").toString(), QString("Ø12 H7"));
        QCOMPARE(o.value("type").toString(), QString("ISO_FIT"));
        QCOMPARE(o.value("tol_sup").toDouble(), 0.018);
        QCOMPARE(o.value("roi").toArray(), (QJsonArray{870, 797, 112, 40}));
        QCOMPARE(o.value("ocr_confiance").toDouble(), 1.0);

        const Resultat p = lancer({"parse", "--general", "m", "--json", "60", "4x Ø6.6"});
        QCOMPARE(p.code, 0);
        const QStringList lignes = p.out.trimmed().split('\n');
        QCOMPARE(lignes.size(), 2);
        const QJsonObject soixante = QJsonDocument::fromJson(lignes[0].toUtf8()).object();
        QCOMPARE(soixante.value("tol_sup").toDouble(), 0.3);
        QVERIFY(soixante.value("tolerance_generale").toBool());
        QCOMPARE(QJsonDocument::fromJson(lignes[1].toUtf8()).object().value("repetition_count").toInt(), 4);

        // options after the texts are options still
        const Resultat apres = lancer({"parse", "60", "--general", "m", "--json"});
        QCOMPARE(apres.code, 0);
        QCOMPARE(apres.out.trimmed().count('\n'), 0);
        QCOMPARE(QJsonDocument::fromJson(apres.out.toUtf8()).object().value("tol_sup").toDouble(), 0.3);
    }

    // At a terminal, the long commands show a progress line on stderr and clear it before their
    // results; never beside --json, whose output a program reads.
    void progres_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("progres");  // a line shown; empty: nothing at all on the terminal
        const QString png = fixture("sample_drawing.png");
        const QString pdf = fixture("sample_drawing.pdf");
        QTest::newRow("read by OCR") << QStringList{"read", png, "--roi", "870,797,112,40"} << "lecture de la cote...";
        QTest::newRow("read in JSON") << QStringList{"read", png, "--roi", "870,797,112,40", "--json"} << QString();
        QTest::newRow("detect") << QStringList{"detect", pdf} << "bullage: ";
        QTest::newRow("detect in JSON") << QStringList{"detect", pdf, "--json"} << QString();
        QTest::newRow("new") << QStringList{"new", pdf, "--save", tmp_.filePath("progres.vrl"), "--force"}
                             << "enregistrement du projet...";
        QTest::newRow("info") << QStringList{"info", fixture("multi_page.pdf")} << "lecture de la page 3/3...";
    }
    void progres() {
        QFETCH(QStringList, args);
        QFETCH(QString, progres);
        const Resultat r = lancer_sur_terminal(args);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(!r.out.isEmpty());
        if (progres.isEmpty()) {
            QCOMPARE(r.err, QString());
            for (const QString& ligne : r.out.split('\n', Qt::SkipEmptyParts))
                QVERIFY2(QJsonDocument::fromJson(ligne.toUtf8()).isObject(), qPrintable(ligne));
        } else {
            QVERIFY2(r.err.contains("\r" + progres), qPrintable(r.err));
            QVERIFY2(QRegularExpression("\r +\r$").match(r.err).hasMatch(), qPrintable(r.err));
            QVERIFY2(!r.out.contains('\r'), qPrintable(r.out));
        }
    }

    // The engine's modes from the driver: the page's own text (whole, or within zones), the
    // raster reading of the zones alone, and the raster reading of a vector page.
    // A command loads the libraries of what it does only: the OCR engines come with a page read
    // by OCR, not with a page read from its own text (the dynamic loader lists what it opens).
    void bibliotheques_chargees_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("chargees");
        QTest::addColumn<QStringList>("absentes");
        const QString pdf = fixture("sample_drawing.pdf");
        const QStringList ocr{"libtesseract.so", "libopencv_dnn.so"};
        QTest::newRow("help") << QStringList{"--help"} << QStringList{"libQt6Core.so"}
                              << ocr + QStringList{"libpoppler", "libopencv_core.so"};
        QTest::newRow("info") << QStringList{"info", pdf} << QStringList{"libpoppler-qt6.so"} << ocr;
        QTest::newRow("parse") << QStringList{"parse", "25 +0.1 -0.2"} << QStringList{} << ocr;
        QTest::newRow("detect on a vector page")
            << QStringList{"detect", pdf} << QStringList{"libpoppler-qt6.so"} << ocr;
        QTest::newRow("detect in a raster zone")
            << QStringList{"detect", pdf, "--mode", "zones", "--zone", "520,230,80,55"} << ocr << QStringList{};
    }
    void bibliotheques_chargees() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, chargees);
        QFETCH(QStringList, absentes);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_DEBUG", "files");
        const Resultat r = lancer(args, env);
        QVERIFY2(r.statut == QProcess::NormalExit && r.code == 0, qPrintable(r.err.right(2000)));
        QStringList ouvertes;
        static const QRegularExpression fichier(QStringLiteral("\\bfile=(\\S+)"));
        for (auto m = fichier.globalMatch(r.err); m.hasNext();) ouvertes << m.next().captured(1);
        QVERIFY2(!ouvertes.isEmpty(), qPrintable(r.err.left(2000)));
        const auto ouverte = [&](const QString& nom) {
            return std::any_of(ouvertes.begin(), ouvertes.end(), [&](const QString& f) { return f.contains(nom); });
        };
        for (const QString& b : chargees) QVERIFY2(ouverte(b), qPrintable(b + " not in " + ouvertes.join(' ')));
        for (const QString& b : absentes) QVERIFY2(!ouverte(b), qPrintable(b + " in " + ouvertes.join(' ')));
    }

    void detect_modes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("textes");    // exactly these, in this order; empty: see below
        QTest::addColumn<QStringList>("presents");  // among the texts found
        QTest::addColumn<QStringList>("absents");
        const QString pdf = fixture("sample_drawing.pdf");
        QTest::newRow("vector") << QStringList{"--mode", "vector"}
                                << QStringList{"1x45°", "60",     "(12)",        "45°",     "30",    "40 +0.2 -0.1",
                                               "R5",    "Ø12 H7", "⊥ Ø0.05 A B", "4x Ø6.6", "25±0.1"}
                                << QStringList{} << QStringList{};
        QTest::newRow("auto on a vector page")
            << QStringList{} << QStringList{} << QStringList{"40 +0.2 -0.1", "R5"} << QStringList{};
        QTest::newRow("vector in a zone")
            << QStringList{"--mode", "vector", "--zone", "860,790,290,200"}
            << QStringList{"Ø12 H7", "⊥ Ø0.05 A B", "4x Ø6.6"} << QStringList{} << QStringList{};
        QTest::newRow("raster zones") << QStringList{"--mode",        "zones",  "--zone",
                                                     "520,230,80,55", "--zone", "700,280,80,50"}
                                      << QStringList{"60", "(12)"} << QStringList{} << QStringList{};
        QTest::newRow("raster page of a vector drawing")
            << QStringList{"--mode", "page"} << QStringList{} << QStringList{"R5", "Ø12 H7"}
            << QStringList{"40 +0.2 -0.1", "⊥ Ø0.05 A B"};
    }
    void detect_modes() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, textes);
        QFETCH(QStringList, presents);
        QFETCH(QStringList, absents);
        const Resultat r = lancer(QStringList{"detect", fixture("sample_drawing.pdf"), "--json"} + args);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList lus;
        for (const QString& ligne : r.out.split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(ligne.toUtf8()).object();
            QVERIFY2(o.contains("text") && o.contains("x") && o.contains("w"), qPrintable(ligne));
            lus << o.value("text").toString();
        }
        if (!textes.isEmpty()) QCOMPARE(lus, textes);
        for (const QString& t : presents) QVERIFY2(lus.contains(t), qPrintable(t + " in " + lus.join(" | ")));
        for (const QString& t : absents) QVERIFY2(!lus.contains(t), qPrintable(t + " in " + lus.join(" | ")));
    }
};

QTEST_MAIN(TestInspectionCli)
#include "test_inspection_cli.moc"
