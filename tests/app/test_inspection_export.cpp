// `inspection export` run as a user runs it: each format writes its document and says so; a bad
// format, project, page, language or path ends with one line on stderr, a non-zero status and
// nothing new at the path.
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "core/test_export_fixture.h"
#include "support/fixtures.h"
#include "support/pilote.h"
#include "views/canvas_view.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Resultat = testsupport::Execution;

// An empty result stands for an empty file as well as one that can't be opened. A check against
// "avant" therefore fails on a missing file, while a comparison of two reads would not tell the
// two cases apart.
QByteArray contenu(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The project is written once by initTestCase, and each row of formats() and refusals() then runs
// the command on that same file. A row must leave it as it found it, or later rows would start
// from another project.
class TestInspectionExport : public QObject {
    Q_OBJECT

private:
    // Holds the project and the outputs of the rows, and is also passed to each run by lancer().
    // It lasts as long as the test object, so a file left by one row is still there for the next.
    QTemporaryDir tmp_;
    // Empty until initTestCase has saved the project. Qt Test calls initTestCase before the _data
    // methods, so their rows can already use this path.
    QString projet_;

    Resultat lancer(const QStringList& args) {
        return testsupport::lancer_inspection(QStringList{"export"} + args, tmp_.path());
    }

private Q_SLOTS:
    void initTestCase() {
        // If a check fails here, Qt Test skips the test methods, so none of them runs without a
        // project.
        QVERIFY(tmp_.isValid());
        // Sends the standard writable locations of this process to test directories. It comes
        // before the controller is created, so that nothing built below picks up the user's own
        // locations.
        QStandardPaths::setTestModeEnabled(true);
        controllers::bullage_processus::ACTIF = false;
        // A saved project on the sample drawing with two bubbles, one of them with a placed sub-line.
        views::InspectionCanvas canvas;
        controllers::InspectionController c(&canvas);
        c.new_project(testsupport::fixture("sample_drawing.pdf"), {0});
        auto b = std::make_shared<models::BubbleAnnotation>(c.project->next_id(), models::RoiPixels{870, 797, 112, 40},
                                                            QStringLiteral("Ø12 H7"), models::CoteType::ISO_FIT);
        b->sous_lignes = {models::SousLigne(1, QStringLiteral("1"))};
        b->sous_lignes[0].manual_pos = QPointF(1300, 900);
        c.project->bubbles().push_back(b);
        // The text is plain ASCII and unlike anything else in the setup, so finding it in a
        // document shows that the bubbles were written there. The first bubble is already in the
        // project when this second id is asked for.
        c.project->bubbles().push_back(std::make_shared<models::BubbleAnnotation>(
            c.project->next_id(), models::RoiPixels{520, 230, 80, 55}, QStringLiteral("COTE-60")));
        projet_ = tmp_.filePath("projet.vrl");
        // The command gets the project only as a path, so both bubbles must be in place before the
        // save.
        c.save_project(projet_);
    }

    void formats_data() {
        // Each row puts --format first, because formats() takes args[1] as the format name
        // expected in the output.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("texte");  // read back from the document
        QTest::newRow("pdf") << QStringList{"--format", "pdf"} << "rapport.pdf"
                             << "COTE-60";
        // The text sought is a title and not a bubble's text, since a bubble reads the same in
        // both languages and would not show that --lang took effect.
        QTest::newRow("pdf in English") << QStringList{"--format", "pdf", "--lang", "en"} << "report.pdf"
                                        << "Inspection report";
        // Pages count from 1 on the command line: the drawing has a single page, and 1 selects it.
        QTest::newRow("docx") << QStringList{"--format", "docx", "--pages", "1"} << "rapport.docx"
                              << "COTE-60";
        // An image has no text to read back. The empty string is contained in any string, so the
        // last check of formats() passes and the decoding of the image is the real test.
        QTest::newRow("plan-png") << QStringList{"--format", "plan-png"} << "plan.png"
                                  << "";
        QTest::newRow("plan-pdf") << QStringList{"--format", "plan-pdf"} << "plan.pdf"
                                  << "1.1";
        QTest::newRow("as9102-pdf") << QStringList{"--format", "as9102-pdf"} << "fai.pdf"
                                    << "AS9102 Form 3";
        QTest::newRow("as9102-docx") << QStringList{"--format", "as9102-docx"} << "fai.docx"
                                     << "COTE-60";
        QTest::newRow("fai-xlsx") << QStringList{"--format", "fai-xlsx"} << "fai.xlsx"
                                  << "COTE-60";
        QTest::newRow("csv") << QStringList{"--format", "csv"} << "table.csv"
                             << "COTE-60";
        QTest::newRow("xlsx") << QStringList{"--format", "xlsx", "--lang", "en"} << "table.xlsx"
                              << "COTE-60";
        QTest::newRow("data-docx") << QStringList{"--format", "data-docx"} << "donnees.docx"
                                   << "COTE-60";
        QTest::newRow("composed-pdf") << QStringList{"--format", "composed-pdf"} << "compose.pdf"
                                      << "COTE-60";
        QTest::newRow("composed-docx") << QStringList{"--format", "composed-docx"} << "compose.docx"
                                       << "COTE-60";
    }
    void formats() {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(QString, texte);
        const QString out = tmp_.filePath(file);
        // Removes a file left under this name, so that the one read below can only come from this
        // run.
        QFile::remove(out);
        const Resultat r = lancer(QStringList{projet_, "--out", out} + args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // A success must also leave stderr empty: a warning there fails the row.
        QCOMPARE(r.err, QString());
        // The size is read from disk after the run, so the message must give the final size. A csv
        // of 1234 bytes gives "export: csv", then "fichier: " with the path and "(1234 octets)".
        QCOMPARE(r.out,
                 QStringLiteral("export: %1\nfichier: %2 (%3 octets)\n").arg(args[1], out).arg(QFileInfo(out).size()));
        QString lu;
        if (file.endsWith(".pdf")) {
            lu = fixture::pdftotext(out);
        } else if (file.endsWith(".png")) {
            QVERIFY(!QImage(out).isNull());
        } else if (file.endsWith(".csv")) {
            lu = QString::fromUtf8(contenu(out));
        } else {
            // The docx and xlsx files are zip archives of XML parts. The text of all parts is
            // joined, since a workbook can keep its cell texts in another part than the sheet.
            QVERIFY(fixture::unzip_ok(out));
            QCOMPARE(fixture::xml_invalide(out), QString());
            for (const QString& partie : fixture::parties_zip(out))
                lu += fixture::textes_xml(fixture::partie_zip(out, partie));
        }
        // The failure message shows at most the first 2000 characters read back.
        QVERIFY2(lu.contains(texte), qPrintable(lu.left(2000)));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");  // PATH stands for the output path
        // In these rows the status is 2 when the arguments themselves are refused, and 1 when the
        // project, the drawing or the writing stops the export.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString absent = tmp_.filePath("absent.vrl");
        const QString impossible = fixture::dossier_impossible(QDir(tmp_.path())) + "/sortie.pdf";
        QTest::newRow("unknown format") << QStringList{projet_, "--format", "odt", "--out", "PATH"} << 2
                                        << "--format attend pdf, docx, plan-png, plan-pdf, as9102-pdf, as9102-docx, "
                                           "fai-xlsx, csv, xlsx, data-docx, composed-pdf, composed-docx: odt";
        QTest::newRow("no format") << QStringList{projet_, "--out", "PATH"} << 2
                                   << "usage: inspection export PROJECT --format FORMAT --out PATH [--pages 1,2] "
                                      "[--lang fr|en]";
        QTest::newRow("missing project") << QStringList{absent, "--format", "pdf", "--out", "PATH"} << 1
                                         << "fichier introuvable: " + absent;
        QTest::newRow("unwritable path") << QStringList{projet_, "--format", "csv", "--out", impossible} << 1
                                         << "Impossible d'ecrire le fichier: " + impossible;
        // The output is the project itself, which refusals() compares byte for byte before and
        // after the run.
        QTest::newRow("over the project") << QStringList{projet_, "--format", "pdf", "--out", projet_} << 2
                                          << "l'export remplacerait le projet: " + projet_;
        // Page 1 exists and page 3 does not: one bad page refuses the whole export instead of
        // writing the good one.
        QTest::newRow("a page the drawing lacks")
            << QStringList{projet_, "--format", "pdf", "--pages", "1,3", "--out", "PATH"} << 1
            << "page hors limites: 3 (le plan en a 1)";
        QTest::newRow("unknown language") << QStringList{projet_, "--format", "csv", "--lang", "de", "--out", "PATH"}
                                          << 2 << "--lang attend fr ou en: de";
        // "en" is a valid language, so only its pairing with plan-png can be refused. The pages
        // row below does the same with page 1, which exists.
        QTest::newRow("language of a format without one")
            << QStringList{projet_, "--format", "plan-png", "--lang", "en", "--out", "PATH"} << 2
            << "--lang ne s'applique pas au format plan-png";
        QTest::newRow("pages of a format without any")
            << QStringList{projet_, "--format", "fai-xlsx", "--pages", "1", "--out", "PATH"} << 2
            << "--pages ne s'applique pas au format fai-xlsx";
        // The suffix follows the marker, so the output becomes "existant.gif". That is a new file,
        // whose absence is checked apart from the "existant" file.
        QTest::newRow("image format the plan writer lacks")
            << QStringList{projet_, "--format", "plan-png", "--out", "PATH.gif"} << 1
            << "Format d'image non pris en charge: gif";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString path = tmp_.filePath("existant");
        QFile::remove(path);
        QFile::remove(path + ".gif");
        // Puts known bytes at the output path, so that a refused export which truncates, replaces
        // or deletes the file is noticed. The file is closed before the run so that the bytes are
        // on disk.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("avant");
        f.close();
        // The anchor limits the change to arguments that begin with PATH: "PATH.gif" becomes the
        // path followed by ".gif", and the other arguments stay as they are.
        args.replaceInStrings(QRegularExpression("^PATH"), path);
        const QByteArray projet_avant = contenu(projet_);
        const Resultat r = lancer(args);
        QCOMPARE(r.code, code);
        // Only the start is compared, so the line may go on after the message. The newline count
        // below still holds it to one line.
        QVERIFY2(r.err.startsWith("inspection: " + message), qPrintable(r.err));
        QCOMPARE(r.err.count('\n'), 1);
        QCOMPARE(r.out, QString());
        QCOMPARE(contenu(path), QByteArray("avant"));
        QVERIFY(!QFileInfo::exists(path + ".gif"));
        QCOMPARE(contenu(projet_), projet_avant);
    }
};

QTEST_MAIN(TestInspectionExport)
#include "test_inspection_export.moc"
