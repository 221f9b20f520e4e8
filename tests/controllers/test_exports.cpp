// The exports from the controller: pages gathered from the export render, the canvas or the
// drawing; bubble anchors, radii and numbered sub-bubbles; the refusals made before any writer
// runs; the plan PDF's two roads; and every entry point writing a document that opens again.
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "core/documents/dates.h"
#include "core/documents/entreprise.h"
#include "core/documents/export_sections.h"
#include "core/documents/i18n.h"
#include "core/drawing/bubble_placement.h"
#include "core/drawing/bubble_style.h"
#include "core/drawing/pdf_loader.h"
#include "core/errors.h"
#include "core/test_export_fixture.h"
#include "recording_canvas.h"
#include "support/fixtures.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>

using controllers::InspectionController;
using models::RoiPixels;

// The tag serves only as a name that selects the specialization below, so a declaration is enough
// and no object of it is made.
struct ExportsTag;
// Static forwarders to the controller's underscore members. They add no logic of their own, so a
// test sees exactly what the controller returned and can check one gathering step at a time
// instead of only a finished document.
template <>
struct TestAccess<ExportsTag> {
    // The reference return type matters: wait() polls this container for emptiness, and must look
    // at the controller's live one rather than at a copy taken once.
    static auto& workers(InspectionController& c) { return c._active_workers; }
    static void rebuild(InspectionController& c) { c._rebuild_canvas_from_project(); }
    static core::PageImages pages(InspectionController& c, const core::PageSelection& s) { return c._gather_pages(s); }
    // The result is tested as a bool before it is dereferenced: a page whose source size cannot be
    // told gives no value.
    static auto taille(InspectionController& c, int page, const cv::Mat& a) { return c._taille_page_source(page, a); }
    static core::PositionsMap positions(InspectionController& c, const core::PageImages& p) {
        return c._gather_bubble_positions(p);
    }
    static core::RadiiMap radii(InspectionController& c, const core::PageImages& p) {
        return c._gather_bubble_radii(p);
    }
    // Takes the radii gathered beforehand, because a sub-bubble's radius derives from that of its
    // parent: with 30.0 in the map for a bubble, its sub-bubbles get rayon_sous_bulle(30.0).
    static core::SousBullesMap sous_bulles(InspectionController& c, const core::PageImages& p,
                                           const core::RadiiMap& r) {
        return c._gather_sous_bulles(p, r);
    }
};
using Access = TestAccess<ExportsTag>;

namespace {

// These texts are matched against the errors the controller raises, either whole or as their
// beginning, so a change of wording there has to be made here too.
const QString AUCUNE_PAGE = QStringLiteral("Aucune page selectionnee a exporter.");
const QString AUCUN_PLAN = QStringLiteral("Aucun plan charge a exporter.");
const QString AUCUNE_SECTION = QStringLiteral("Aucune section selectionnee a exporter.");

// One opened project with its canvas, controller and temporary folder. The member order counts:
// the controller is built with the canvas's address, so the canvas comes first, and destruction in
// reverse order ends the controller before the canvas and before the folder is deleted.
struct Fixture {
    QTemporaryDir dir;
    RecordingCanvas canvas;
    InspectionController c{&canvas};

    // Opens a copy of the drawing (the tests may damage or remove it) on the given pages.
    void open(const QString& drawing, const std::vector<int>& pages = {0}) {
        // The copy keeps the suffix of the drawing, so a PDF becomes plan.pdf and an image
        // plan.png, and the kind of drawing can still be told from the name.
        const QString copie = dir.filePath(QStringLiteral("plan.") + QFileInfo(drawing).suffix());
        // A failing QVERIFY leaves the function with a plain return, which is why this helper is
        // void. The test is then marked as failed, but the caller carries on with its next line.
        QVERIFY(QFile::copy(drawing, copie));
        c.open_file(copie, pages);
        QVERIFY(wait());
    }
    // Appends straight to the project's page list, which the index operator creates when the page
    // has none yet. The canvas knows nothing of the bubble until show() rebuilds it. The order of
    // the calls decides the numbers seen in the documents: the second bubble added is number 2,
    // and its sub-bubbles read 2.x.
    models::BubblePtr add(int page, RoiPixels roi, const QString& libelle,
                          models::CoteType type = models::CoteType::LINEAR) {
        auto b = std::make_shared<models::BubbleAnnotation>(c.project->next_id(), roi, libelle, type);
        c.project->pages[page].push_back(b);
        return b;
    }
    // Shows the active page with its bubbles, their footprints measured in the background.
    bool show() {
        // The rebuild starts background measuring, so the footprints are complete only once wait()
        // has returned true; a test that resets or reads them has to come after that.
        Access::rebuild(c);
        return wait();
    }
    // Runs the event loop while polling, so that results queued for this thread are delivered and
    // finished workers can leave the list. It returns at once when the list is already empty and
    // gives false after 30 seconds, so the caller must check the result.
    bool wait() {
        return QTest::qWaitFor([&] { return Access::workers(c).empty(); }, 30000);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

// The project most entry points export: the sample drawing with three bubbles, the first with
// three sub-lines of which the last two are placed, the second whose label a spreadsheet could
// take for a formula and a CSV writer must quote.
void projet_type(Fixture& f) {
    // The page is opened first, since opening loads the project the bubbles are then added to. The
    // bubbles' numbers follow the order below: 1 for the fit, 2 for the dimension, 3 for the note.
    f.open(testsupport::fixture("sample_drawing.pdf"));
    auto b1 = f.add(0, {870, 797, 112, 40}, QStringLiteral("Ø12 H7"), models::CoteType::ISO_FIT);
    b1->nominal = 12.0;
    b1->tol_sup = 0.018;
    b1->tol_inf = 0.0;
    b1->valeur_mesuree = 12.01;
    b1->sous_lignes = {models::SousLigne(1, QStringLiteral("1")), models::SousLigne(2, QStringLiteral("2")),
                       models::SousLigne(3, QStringLiteral("3"))};
    // Indexes 1 and 2 get a position and index 0 does not, so the documents may show sub-bubbles
    // 1.2 and 1.3 but none for 1.1. Both points lie on blank paper, which word_report_sub_bubbles
    // relies on when it looks for ink there.
    b1->sous_lignes[1].manual_pos = QPointF(1300, 900);
    b1->sous_lignes[2].manual_pos = QPointF(1350, 950);
    // Called after the nominal, the tolerances and the measure are set, because the status is
    // worked out from them. Here 12.01 lies between 12.000 and 12.018.
    b1->calculer_statut();
    auto b2 = f.add(0, {520, 230, 80, 55}, QStringLiteral("=60; \"max\""));
    b2->nominal = 60.0;
    b2->tol_sup = 0.3;
    b2->tol_inf = -0.3;
    b2->valeur_mesuree = 61.0;
    // The measure of 61.0 lies outside 59.7 to 60.3, so the project holds one characteristic
    // within its limits and one beyond them.
    b2->calculer_statut();
    f.add(0, {700, 280, 80, 50}, QStringLiteral("NOTE-CONTROLE"), models::CoteType::NOTE);
    QVERIFY(f.show());
}

// A file that cannot be opened gives the same empty array as an empty file. The callers compare
// with contents that are not empty, so a missing file still fails their check.
QByteArray contenu(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so whatever the file held is replaced entirely. The file is closed when the
// function ends, which puts the bytes on disk before the caller goes on to an export that reads
// them.
void ecrire(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// Size and type are compared first because cv::norm raises an error on arrays that differ in
// either. The infinity norm is the largest difference of any channel value, so zero means that the
// two images are identical.
bool meme_image(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Whatever opened document a check reads back: PDF text, the text parts of an OOXML archive
// (after checking that it unzips and every XML part parses), a CSV as rows.
QString relire(const QString& path) {
    // The suffix decides how the document is read, so the names given in entry_points_data and
    // folder_export must end as their format does. A name with neither of the first two suffixes
    // is taken for an OOXML archive.
    if (path.endsWith(QLatin1String(".pdf"))) return fixture::pdftotext(path);
    if (path.endsWith(QLatin1String(".csv"))) {
        // Cells are joined with a bar so that a test can ask for a whole cell: finding "|Ø12 H7|"
        // shows that nothing else shares the cell and that it is neither first nor last in its
        // row.
        QStringList lignes;
        // Behind the byte order mark.
        for (const QStringList& l : fixture::lire_csv(QString::fromUtf8(contenu(path).mid(3)), u';'))
            lignes << l.join(u'|');
        return lignes.join(u'\n');
    }
    // Faults are handed back as text, since a function returning a string cannot use QVERIFY. The
    // marker lacks the expected words, so the caller's check fails and prints it.
    if (!fixture::unzip_ok(path)) return QStringLiteral("<archive illisible>");
    if (const QString e = fixture::xml_invalide(path); !e.isEmpty()) return QStringLiteral("<xml invalide> ") + e;
    QString texte;
    // The raw XML is added next to the extracted texts, so a search also reaches what stands in
    // attributes and not only in text nodes.
    for (const QString& partie : fixture::parties_zip(path))
        if (partie.endsWith(QLatin1String(".xml")))
            texte += fixture::textes_xml(fixture::partie_zip(path, partie)) +
                     QString::fromUtf8(fixture::partie_zip(path, partie));
    return texte;
}

using Operation = std::function<void(Fixture&, const QString&)>;

// The operations the tables below run by name.
const std::map<QString, Operation>& operations() {
    // Built once and shared by all rows. The tables name operations by these keys, and some tests
    // also look inside the key: "dossier" makes refusals expect a folder instead of a file, and
    // "png", "csv" or "xlsx" choose the suffix in unwritable_paths. Renaming a key can therefore
    // change what a test does.
    static const std::map<QString, Operation> ops{
        {"pdf", [](Fixture& f, const QString& p) { f.c.export_pdf(p, std::vector<int>{0}); }},
        {"pdf sans page", [](Fixture& f, const QString& p) { f.c.export_pdf(p, std::vector<int>{}); }},
        {"pdf sans selection", [](Fixture& f, const QString& p) { f.c.export_pdf(p, std::nullopt); }},
        {"pdf papier inconnu", [](Fixture& f, const QString& p) { f.c.export_pdf(p, std::vector<int>{0}, "A9x"); }},
        {"pdf orientation inconnue",
         [](Fixture& f, const QString& p) { f.c.export_pdf(p, std::vector<int>{0}, "A4", "diagonale"); }},
        {"pdf page absente",
         [](Fixture& f, const QString& p) {
             // Page indexes count from 0. The list starts with a page that exists, so the refusal
             // has to come from looking at the whole selection and not just its first entry.
             f.c.export_pdf(p, std::vector<int>{0, 4});
         }},
        {"word", [](Fixture& f, const QString& p) { f.c.export_word_report(p, std::vector<int>{0}); }},
        {"word sans page", [](Fixture& f, const QString& p) { f.c.export_word_report(p, std::vector<int>{}); }},
        {"plan png", [](Fixture& f, const QString& p) { f.c.export_plan_image(p); }},
        {"plan pdf", [](Fixture& f, const QString& p) { f.c.export_plan_pdf(p); }},
        {"as9102", [](Fixture& f, const QString& p) { f.c.export_as9102(p, std::vector<int>{0}); }},
        {"as9102 sans page", [](Fixture& f, const QString& p) { f.c.export_as9102(p, std::vector<int>{}); }},
        {"as9102 formes 1 2 sans page",
         [](Fixture& f, const QString& p) {
             // Forms 1 and 2 can be written without any page, unlike form 3: the same empty
             // selection with the default forms is refused.
             f.c.export_as9102(p, std::vector<int>{}, {"1", "2"});
         }},
        {"as9102 forme inconnue",
         [](Fixture& f, const QString& p) {
             f.c.export_as9102(p, std::vector<int>{0}, {"1", "4"});
         }},
        {"as9102 langue inconnue",
         [](Fixture& f, const QString& p) {
             // The paper and orientation are spelled out only to reach the language parameter
             // behind them; "de" is the one value here that is refused.
             f.c.export_as9102(p, std::vector<int>{0}, {"1"}, "A4", QStringLiteral("landscape"), "de");
         }},
        {"word as9102", [](Fixture& f, const QString& p) { f.c.export_word_as9102(p, std::vector<int>{0}); }},
        {"word as9102 forme 3 sans selection",
         [](Fixture& f, const QString& p) { f.c.export_word_as9102(p, std::nullopt, {"3"}); }},
        {"fai", [](Fixture& f, const QString& p) { f.c.export_fai_excel(p); }},
        {"csv", [](Fixture& f, const QString& p) { f.c.export_csv(p); }},
        {"csv langue inconnue", [](Fixture& f, const QString& p) { f.c.export_csv(p, std::nullopt, "de"); }},
        {"xlsx", [](Fixture& f, const QString& p) { f.c.export_xlsx(p, std::vector<int>{0}); }},
        {"word data", [](Fixture& f, const QString& p) { f.c.export_word_data(p); }},
        {"compose pdf",
         [](Fixture& f, const QString& p) {
             // The full list of known sections is used, so a section added to that list is
             // composed by this operation without a change here.
             f.c.export_compose(p, core::export_sections::sections_connues(), "pdf", std::vector<int>{0});
         }},
        {"compose docx",
         [](Fixture& f, const QString& p) {
             f.c.export_compose(p, {core::export_sections::PLAN, core::export_sections::CARACTERISTIQUES}, "docx",
                                std::vector<int>{0});
         }},
        {"compose csv",
         [](Fixture& f, const QString& p) { f.c.export_compose(p, {core::export_sections::CARACTERISTIQUES}, "csv"); }},
        {"compose plan sans page",
         [](Fixture& f, const QString& p) { f.c.export_compose(p, {core::export_sections::PLAN}, "pdf"); }},
        {"compose section inconnue",
         [](Fixture& f, const QString& p) { f.c.export_compose(p, {"inconnue"}, "pdf", std::vector<int>{0}); }},
        {"compose pdf sans section", [](Fixture& f, const QString& p) { f.c.export_compose(p, {}, "pdf"); }},
        {"compose csv sans section", [](Fixture& f, const QString& p) { f.c.export_compose(p, {}, "csv"); }},
        {"compose xlsx sans section", [](Fixture& f, const QString& p) { f.c.export_compose(p, {}, "xlsx"); }},
        {"compose fai sans section", [](Fixture& f, const QString& p) { f.c.export_compose(p, {}, "xlsx_fai"); }},
        {"compose dossier sans section", [](Fixture& f, const QString& p) { f.c.export_compose(p, {}, "dossier"); }},
    };
    return ops;
}

// Looks the operation up and runs it. An unknown name fails the test by showing that name, before
// the end iterator could be dereferenced. Exceptions from the export pass through untouched, as
// the refusal tests catch them in the caller.
void executer(Fixture& f, const QString& op, const QString& path) {
    const auto it = operations().find(op);
    QVERIFY2(it != operations().end(), qPrintable(op));
    it->second(f, path);
}

}  // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data exists. The tests build their Fixture inside the function, so a row starts from a freshly
// opened project and may damage it freely.
class TestExports : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Sends the standard paths to test locations, so that settings or data stored by the code
        // under test do not mix with those of the person running it. It has to come before a
        // controller is created.
        QStandardPaths::setTestModeEnabled(true);
        // This flag belongs to the whole process and is not set back, so the tests below run with
        // it off.
        controllers::bullage_processus::ACTIF = false;
    }

    // Where each page's image comes from: the export render for every page of a PDF, the
    // canvas's own array for the shown page of anything else, the drawing otherwise.
    void gathered_pages_data() {
        // The values streamed into a row must follow the order in which the columns are added, and
        // their types must match, since QFETCH looks them up by name and type.
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<QList<int>>("opened");
        QTest::addColumn<int>("active");
        QTest::addColumn<bool>("drawing_removed");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QStringList>("sources");  // "render" (from the drawing) or "canvas", per entry
        const QString multi = testsupport::fixture("multi_page.pdf");
        const QString png = testsupport::fixture("sample_drawing.png");
        // Page 2 is on the canvas, yet it must come from the render, and the result must keep the
        // order 2, 0 instead of sorting the pages.
        QTest::newRow("PDF: shown page rendered too, in the order asked")
            << multi << QList<int>{0, 1, 2} << 2 << false << QList<int>{2, 0} << QStringList{"render", "render"};
        // A repeated page is gathered twice, giving two entries. The previews differ here: there a
        // repeated page is kept once.
        QTest::newRow("PDF: a page asked twice")
            << multi << QList<int>{0, 1} << 0 << false << QList<int>{1, 1} << QStringList{"render", "render"};
        // With the file gone, the canvas can stand in only for the page it shows. Another page is
        // then an error, as gathering_refusals checks.
        QTest::newRow("PDF gone from disk: the canvas")
            << multi << QList<int>{0} << 0 << true << QList<int>{0} << QStringList{"canvas"};
        QTest::newRow("image: the canvas's own array")
            << png << QList<int>{0} << 0 << false << QList<int>{0} << QStringList{"canvas"};
        // The project's active index says page 1 while the request is for page 0, so the canvas
        // array may not be used even though it still holds that very page.
        QTest::newRow("image: a page not shown, from the drawing")
            << png << QList<int>{0} << 1 << false << QList<int>{0} << QStringList{"render"};
    }
    void gathered_pages() {
        QFETCH(QString, drawing);
        QFETCH(QList<int>, opened);
        QFETCH(int, active);
        QFETCH(bool, drawing_removed);
        QFETCH(QList<int>, selection);
        QFETCH(QStringList, sources);
        Fixture f;
        f.open(drawing, std::vector<int>(opened.begin(), opened.end()));
        // The image has no page 1 to switch to, so its row changes the index directly. The PDF row
        // goes through switch_page, which really loads page 2 onto the canvas.
        if (active != f.c.project->active_page_index) {
            if (f.c.project->pages.contains(active))
                f.c.switch_page(active);
            else
                f.c.project->active_page_index = active;  // the canvas still shows the former page
        }
        // Switching pages may leave work running; the canvas array read below has to be the final
        // one.
        QVERIFY(f.wait());
        const QString plan = f.c.chemin_plan();
        // The sizes are read from the file here, before the step that may remove it, and serve
        // afterwards as the expected size of images from either source.
        std::vector<QSize> tailles;
        for (int p : selection) tailles.push_back(core::pdf_loader::page_size_pixels(plan, p));
        if (drawing_removed) QVERIFY(QFile::remove(plan));
        // Copying a cv::Mat copies its header and shares the pixels. Equal data pointers further
        // down therefore mean the canvas's own buffer, and not merely an image that looks the
        // same.
        const cv::Mat montree = f.canvas.get_image_array();

        const core::PageImages pages = Access::pages(f.c, std::vector<int>(selection.begin(), selection.end()));
        QCOMPARE(int(pages.size()), selection.size());
        for (int i = 0; i < selection.size(); ++i) {
            QCOMPARE(pages[i].page_index, selection[i]);
            QCOMPARE(QSize(pages[i].image.cols, pages[i].image.rows), tailles[i]);
            // Checks both directions at once: an entry marked "canvas" must share the buffer, and
            // one marked "render" must not.
            QCOMPARE(pages[i].image.data == montree.data, sources[i] == QLatin1String("canvas"));
        }
    }

    void gathering_refusals_data() {
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<bool>("canvas_empty");
        QTest::addColumn<bool>("drawing_removed");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QString>("message");
        const QString png = testsupport::fixture("sample_drawing.png");
        const QString pdf = testsupport::fixture("sample_drawing.pdf");
        QTest::newRow("no page") << pdf << false << false << QList<int>{} << AUCUNE_PAGE;
        QTest::newRow("image shown nowhere") << png << true << false << QList<int>{0} << AUCUN_PLAN;
        // Page 0 exists and page 3 does not. One bad page refuses the whole selection, and the
        // message names the page at fault.
        QTest::newRow("a page the drawing lacks")
            << pdf << false << false << QList<int>{0, 3} << QStringLiteral("page hors limites: 3");
        // Page 0 could still come from the canvas, but page 1 needs the file. The message goes on
        // with the path, which changes from run to run, so only its beginning is given.
        QTest::newRow("PDF gone, another page")
            << pdf << false << true << QList<int>{0, 1} << QStringLiteral("plan introuvable: ");
    }
    void gathering_refusals() {
        QFETCH(QString, drawing);
        QFETCH(bool, canvas_empty);
        QFETCH(bool, drawing_removed);
        QFETCH(QList<int>, selection);
        QFETCH(QString, message);
        Fixture f;
        f.open(drawing);
        // An empty array leaves the canvas with no image while the project stays open, which for
        // an image drawing takes away the page that would have been used.
        if (canvas_empty) f.canvas.load_image_array(cv::Mat());
        if (drawing_removed) QVERIFY(QFile::remove(f.c.chemin_plan()));
        // Reaching QFAIL means that nothing was thrown. The catch takes the common base class
        // because the refusals in the table need not share one type; the text tells them apart.
        try {
            Access::pages(f.c, std::vector<int>(selection.begin(), selection.end()));
            QFAIL("no error");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
        // No selection at all is refused with the same words as an empty one. It has no row of its
        // own because the table's list column cannot express an absent value.
        if (selection.isEmpty()) {
            try {
                Access::pages(f.c, std::nullopt);
                QFAIL("no error");
            } catch (const std::invalid_argument& e) {
                QCOMPARE(QString::fromUtf8(e.what()), AUCUNE_PAGE);
            }
        }
    }

    void source_page_sizes_data() {
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("damage");  // "", "source" (no source file), "contents" (unreadable)
        QTest::addColumn<QSizeF>("size");     // empty: none
        // Sizes are in PDF points of 1/72 inch, in which A3 landscape is about 1191 by 842 and A5
        // about 420 by 595.
        QTest::newRow("PDF, A3 landscape page")
            << testsupport::fixture("multi_page.pdf") << 1 << "" << QSizeF(1191, 842);
        QTest::newRow("PDF, A5 page") << testsupport::fixture("multi_page.pdf") << 2 << "" << QSizeF(420, 595);
        QTest::newRow("image at the work resolution")
            << testsupport::fixture("sample_drawing.png") << 0 << "" << QSizeF(842.04, 595.08);
        QTest::newRow("no source file") << testsupport::fixture("multi_page.pdf") << 1 << "source" << QSizeF();
        QTest::newRow("unreadable drawing") << testsupport::fixture("multi_page.pdf") << 1 << "contents" << QSizeF();
    }
    void source_page_sizes() {
        QFETCH(QString, drawing);
        QFETCH(int, page);
        QFETCH(QString, damage);
        QFETCH(QSizeF, size);
        Fixture f;
        f.open(drawing, {0, 1, 2});
        // Loaded before the damage below, since it reads the same file. The size lookup thus gets
        // a good image and fails only for want of a usable source.
        const cv::Mat image = core::pdf_loader::load_source_array(f.c.chemin_plan(), page);
        if (damage == QLatin1String("source")) f.c.project->source_file.clear();
        // The file stays at its path but can no longer be parsed, a different case from having no
        // source. Both must give an absent size and no exception.
        if (damage == QLatin1String("contents")) ecrire(f.c.chemin_plan(), "%PDF-1.4 tronque");
        const auto taille = Access::taille(f.c, page, image);
        QCOMPARE(bool(taille), !size.isEmpty());
        // The check above has already shown that no size was expected here, so there is nothing
        // left to compare and nothing to dereference.
        if (!taille) return;
        // Half a point of tolerance absorbs the rounding of page sizes: an A3 width of 1190.55
        // passes for 1191.
        QVERIFY2(std::abs(taille->width() - size.width()) < 0.5 && std::abs(taille->height() - size.height()) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(taille->width()).arg(taille->height())));
    }

    // The anchor and radius of each kind of bubble, on the shown page and on another one.
    void bubble_geometry_data() {
        QTest::addColumn<QString>("bubble");
        QTest::addColumn<QString>("anchor");  // "item", "manual" or "computed"
        QTest::addColumn<QString>("radius");  // "item" or "computed"
        QTest::newRow("shown, moved on the canvas") << "A"
                                                    << "item"
                                                    << "item";
        QTest::newRow("shown, no item, placed by hand") << "B"
                                                        << "manual"
                                                        << "computed";
        QTest::newRow("shown, no item") << "C"
                                        << "computed"
                                        << "computed";
        QTest::newRow("other page, placed by hand") << "D"
                                                    << "manual"
                                                    << "computed";
        QTest::newRow("other page") << "E"
                                    << "computed"
                                    << "computed";
    }
    // All five bubbles are built for each row, and the row then checks one. This way the bubble is
    // gathered among the others, as on a real page, and not alone.
    void bubble_geometry() {
        QFETCH(QString, bubble);
        QFETCH(QString, anchor);
        QFETCH(QString, radius);
        Fixture f;
        f.open(testsupport::fixture("multi_page.pdf"), {0, 1, 2});
        std::map<QString, models::BubblePtr> b;
        b["A"] = f.add(0, {700, 1100, 200, 90}, "A");  // on the page's text: a footprint to measure
        b["A"]->manual_pos = QPointF(50, 60);          // the item, moved since, wins
        b["B"] = f.add(0, {600, 400, 90, 30}, "B");
        b["B"]->manual_pos = QPointF(700, 380);
        b["C"] = f.add(0, {900, 400, 90, 30}, "C");
        b["D"] = f.add(1, {1530, 1100, 200, 90}, "D");
        b["D"]->manual_pos = QPointF(410, 290);
        b["E"] = f.add(1, {600, 300, 90, 30}, "E");
        // Three scales are in play so that the sources cannot be confused: a computed radius is
        // the uniform one times 1.5, an item's is that times 2.0, and a plain uniform radius would
        // match neither.
        f.c.project->echelle_bulle = 1.5;
        QVERIFY(f.show());
        f.canvas.set_bubble_size_scale(2.0);  // the items' radius differs from a computed one
        // The new place differs from manual_pos, (50, 60), so the anchor shows which of the two
        // was used. Items B and C are taken off the canvas only; their bubbles stay in the project
        // and must still be gathered.
        f.canvas.reposition_bubble(b["A"]->id, QPointF(333, 222));
        f.canvas.remove_bubble_item(b["B"]->id);
        f.canvas.remove_bubble_item(b["C"]->id);

        // show() has already measured the footprints. Clearing them, and the log of canvas calls,
        // makes sure that what is found at the end was done by the gathering below and not by the
        // display.
        for (const auto& [nom, bulle] : b) bulle->emprise.reset();
        f.canvas.clear_calls();
        const core::PageImages pages = Access::pages(f.c, std::vector<int>{0, 1, 2});
        const core::PositionsMap positions = Access::positions(f.c, pages);
        const core::RadiiMap radii = Access::radii(f.c, pages);
        // Each page asked for must have an entry, even page 2 with no bubble, whose entry is
        // empty. Checking this first also guards the dereferences that follow.
        for (int p : {0, 1, 2}) {
            QVERIFY(positions.contains(p));
            QVERIFY(radii.contains(p));
        }
        QVERIFY(positions.get(2)->isEmpty());  // a page without bubble list
        QVERIFY(radii.get(2)->isEmpty());

        const models::BubbleAnnotation& bulle = *b[bubble];
        // The labels double as page marks: A, B and C sort before "D" and stand on page 0, while D
        // and E are on page 1.
        const int page = bulle.libelle < QLatin1String("D") ? 0 : 1;
        // Indexing by page number works only because the pages were requested as 0, 1, 2, so
        // position and page index agree.
        const cv::Mat& image = pages[std::size_t(page)].image;
        // The default of (-1, -1) makes a missing bubble fail the comparison instead of passing
        // for one at the origin; the radius below uses -1 in the same way.
        const QPointF pos = positions.get(page)->value(bulle.id, QPointF(-1, -1));
        if (anchor == QLatin1String("item"))
            QCOMPARE(pos, f.canvas.get_bubble_item(bulle.id)->pos());
        else if (anchor == QLatin1String("manual"))
            QCOMPARE(pos, *bulle.manual_pos);
        else
            QCOMPARE(pos, core::bubble_placement::resolve_anchor_position(image, bulle.roi, true, 1.5,
                                                                          views::UNIFORM_BUBBLE_RADIUS));
        const double r = radii.get(page)->value(bulle.id, -1);
        QCOMPARE(r, radius == QLatin1String("item") ? views::UNIFORM_BUBBLE_RADIUS * 2.0
                                                    : views::UNIFORM_BUBBLE_RADIUS * 1.5);
        // Gathering the anchors measured the missing footprints on each page's own image, and
        // the canvas shows those of its page.
        QVERIFY(b["A"]->emprise && b["D"]->emprise);
        // Only bubble A is looked for in the calls, because D is measured too but lies on a page
        // the canvas does not show.
        QVERIFY2(f.canvas.calls.contains(QStringLiteral("definir_emprises(%1)").arg(b["A"]->id)),
                 qPrintable(f.canvas.calls.join(' ')));
    }

    // Sub-bubbles are numbered by their rank among all sub-lines; removing one renumbers the
    // rest on the canvas and in the documents alike.
    void numbered_sub_bubbles() {
        Fixture f;
        f.open(testsupport::fixture("multi_page.pdf"), {0, 1});
        // This bubble is there to take number 1, so that the next one is number 2 and its labels
        // start with "2.".
        f.add(0, {100, 100, 60, 30}, "premiere");
        auto b = f.add(0, {300, 400, 90, 30}, "avec sous-lignes");
        b->sous_lignes = {models::SousLigne(1, "1"), models::SousLigne(2, "2"), models::SousLigne(3, "3")};
        b->sous_lignes[1].manual_pos = QPointF(500, 500);
        b->sous_lignes[2].manual_pos = QPointF(520, 540);
        auto autre = f.add(1, {300, 300, 90, 30}, "page 2");
        autre->sous_lignes = {models::SousLigne(1, "1")};
        autre->sous_lignes[0].manual_pos = QPointF(10, 20);
        QVERIFY(f.show());
        f.canvas.set_bubble_size_scale(2.0);
        // Empty images are enough: the places come from the sub-lines and the radii from the map,
        // so only the page indexes count here.
        const core::PageImages pages{{0, cv::Mat()}, {1, cv::Mat()}};
        core::RadiiMap radii;
        radii[0].insert(b->id, 30.0);  // page 1 absent: its bubbles get the uniform radius

        auto labels = [&](const core::SousBulles& s) {
            QStringList out;
            for (const auto& sb : s) out << sb.label;
            return out;
        };
        // A sub-line that was never placed has no item on the canvas and is skipped, so this list
        // holds just the labels the user sees.
        auto canvas_labels = [&] {
            QStringList out;
            for (const auto& sl : b->sous_lignes)
                if (const views::SousLigneItem* item = f.canvas.get_sous_ligne_item(b->id, sl.id)) out << item->label;
            return out;
        };
        core::SousBullesMap s = Access::sous_bulles(f.c, pages, radii);
        // The unplaced sub-line still counts in the ranking: the placed ones are second and third,
        // hence 2.2 and 2.3 and not 2.1 and 2.2.
        QCOMPARE(labels(*s.get(0)), (QStringList{"2.2", "2.3"}));
        QCOMPARE(canvas_labels(), (QStringList{"2.2", "2.3"}));
        // The radius follows the 30.0 of the map, and on the page missing from the map the plain
        // uniform radius. The canvas scale of 2.0 set above enters neither.
        QCOMPARE(s.get(0)->front(), (core::SousBulle{500, 500, core::bubble_style::rayon_sous_bulle(30.0), "2.2"}));
        QCOMPARE(
            *s.get(1),
            (core::SousBulles{{10, 20, core::bubble_style::rayon_sous_bulle(views::UNIFORM_BUBBLE_RADIUS), "3.1"}}));

        // The 1 is the sub-line's id and not its index, which would point to a placed one. The
        // remaining ids are still 2 and 3, while the labels become 2.1 and 2.2, showing that they
        // follow the rank.
        f.c.remove_sous_ligne(*b, 1);  // never placed: the placed ones move up a rank
        s = Access::sous_bulles(f.c, pages, radii);
        QCOMPARE(labels(*s.get(0)), (QStringList{"2.1", "2.2"}));
        QCOMPARE(canvas_labels(), (QStringList{"2.1", "2.2"}));
    }

    // Each refusal: its error, raised before any writer runs (an earlier file stays as it was),
    // and, for the controller's own checks, before any page is gathered.
    void refusals_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<bool>("canvas_empty");
        QTest::addColumn<QString>("message");  // the error's text starts with it
        // True claims that the refusal comes before any page is gathered. False makes no claim
        // either way, since the test checks the footprint only for rows that say true.
        QTest::addColumn<bool>("before_gathering");
        const QString pdf = testsupport::fixture("sample_drawing.pdf");
        const QString png = testsupport::fixture("sample_drawing.png");
        QTest::newRow("report, empty selection") << "pdf sans page" << pdf << false << AUCUNE_PAGE << true;
        QTest::newRow("report, no selection") << "pdf sans selection" << pdf << false << AUCUNE_PAGE << true;
        QTest::newRow("Word report, empty selection") << "word sans page" << pdf << false << AUCUNE_PAGE << true;
        QTest::newRow("report, image shown nowhere") << "pdf" << png << true << AUCUN_PLAN << true;
        QTest::newRow("report, a page the drawing lacks")
            << "pdf page absente" << pdf << false << "page hors limites: 4" << true;
        QTest::newRow("plan image, no image shown") << "plan png" << pdf << true << AUCUN_PLAN << true;
        QTest::newRow("plan PDF, no image shown") << "plan pdf" << pdf << true << AUCUN_PLAN << true;
        QTest::newRow("AS9102, form 3 without page") << "as9102 sans page" << pdf << false << AUCUNE_PAGE << true;
        QTest::newRow("Word AS9102, form 3 without selection")
            << "word as9102 forme 3 sans selection" << pdf << false << AUCUNE_PAGE << true;
        QTest::newRow("composed, page sections without page")
            << "compose plan sans page" << pdf << false << AUCUNE_PAGE << true;
        // The same refusal is expected for each composed format, and the operation name is put
        // together from the format, so a format added here needs its "compose ... sans section"
        // entry in the table of operations.
        for (const char* format : {"pdf", "csv", "xlsx", "fai", "dossier"})
            QTest::newRow(qPrintable(QStringLiteral("composed %1, no section").arg(format)))
                << QStringLiteral("compose %1 sans section").arg(format) << pdf << false << AUCUNE_SECTION << true;
        QTest::newRow("unknown paper size")
            << "pdf papier inconnu" << pdf << false << "Format de papier inconnu: A9x" << false;
        QTest::newRow("unknown orientation")
            << "pdf orientation inconnue" << pdf << false << "Orientation inconnue: diagonale" << false;
        QTest::newRow("unknown language")
            << "csv langue inconnue" << pdf << false << "Langue d'export inconnue: de" << true;
        QTest::newRow("unknown AS9102 language")
            << "as9102 langue inconnue" << pdf << false << "Langue d'export inconnue: de" << true;
        // Only the first word of the message is pinned down; the rest may change without breaking
        // this row.
        QTest::newRow("unknown form") << "as9102 forme inconnue" << pdf << false << "Formulaire" << true;
        QTest::newRow("unknown section") << "compose section inconnue" << pdf << false << "Section inconnue: inconnue"
                                         << false;
    }
    void refusals() {
        QFETCH(QString, op);
        QFETCH(QString, drawing);
        QFETCH(bool, canvas_empty);
        QFETCH(QString, message);
        QFETCH(bool, before_gathering);
        Fixture f;
        f.open(drawing);
        auto b = f.add(0, {870, 797, 112, 40}, "Ø12 H7");
        QVERIFY(f.show());
        // The empty footprint acts as a witness: gathering the pages and anchors would fill it, so
        // finding it still empty at the end shows that the export stopped before that step.
        b->emprise.reset();  // measured again by any gathering
        if (canvas_empty) f.canvas.load_image_array(cv::Mat());
        const QString path = op.contains(QLatin1String("dossier")) ? f.path("dossier") : f.path("ancien.doc");
        // An earlier document is put at the target, so that a writer that had opened or truncated
        // it would be noticed. A folder export gets a path that does not exist and must leave it
        // so.
        if (!op.contains(QLatin1String("dossier"))) ecrire(path, "ancien contenu");
        try {
            executer(f, op, path);
            QFAIL("no error");
        } catch (const std::exception& e) {
            // The text goes through core::describe and is compared by its beginning, as some
            // messages carry further details.
            QVERIFY2(core::describe(e).startsWith(message), qPrintable(core::describe(e)));
        }
        if (op.contains(QLatin1String("dossier")))
            QVERIFY(!QFileInfo::exists(path));
        else
            QCOMPARE(contenu(path), QByteArray("ancien contenu"));
        if (before_gathering) QVERIFY(!b->emprise);
    }

    void unwritable_paths_data() {
        QTest::addColumn<QString>("op");
        for (const char* op : {"pdf", "word", "plan png", "plan pdf", "as9102", "word as9102", "fai", "csv", "xlsx",
                               "word data", "compose pdf", "compose docx"})
            QTest::newRow(op) << QString::fromLatin1(op);
    }
    void unwritable_paths() {
        QFETCH(QString, op);
        Fixture f;
        projet_type(f);
        // The returned folder is one that cannot be created, so each writer meets its failure when
        // it tries to produce the file.
        const QString dossier = fixture::dossier_impossible(QDir(f.dir.path()));
        // The plan image needs a suffix it accepts: with another one the export would be refused
        // for its format, and the row would pass without trying the folder.
        const QString suffixe = op.contains(QLatin1String("png"))    ? ".png"
                                : op.contains(QLatin1String("csv"))  ? ".csv"
                                : op.contains(QLatin1String("xlsx")) ? ".xlsx"
                                                                     : ".pdf";
        // The writers fail in different ways, so only the common base class is asked for. What
        // matters is that the failure reaches the caller instead of being lost.
        QVERIFY_THROWS_EXCEPTION(std::exception, executer(f, op, dossier + "/sortie" + suffixe));
        QVERIFY(!QFileInfo::exists(dossier));
    }

    void folder_that_cannot_be_made() {
        Fixture f;
        projet_type(f);
        const QString dossier = fixture::dossier_impossible(QDir(f.dir.path()));
        // Here the controller has to create the folder itself, so the exact error type is
        // required, unlike in the writers' cases above.
        QVERIFY_THROWS_EXCEPTION(core::FileSystemError,
                                 f.c.export_compose(dossier, {core::export_sections::CARACTERISTIQUES}, "dossier"));
    }

    // The plan PDF over the vector drawing, or from the canvas image when the drawing cannot
    // be drawn over (or is no PDF): the bubbles are there either way.
    void plan_pdf_roads_data() {
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("vector");  // the drawing's own text is in the document
        QTest::addColumn<QSizeF>("page");
        QTest::newRow("over the vector drawing")
            << testsupport::fixture("sample_drawing.pdf") << false << true << QSizeF(842, 595);
        QTest::newRow("damaged PDF: from the canvas image, on the paper")
            << testsupport::fixture("sample_drawing.pdf") << true << false << QSizeF(842, 595);
        QTest::newRow("image drawing: at the source page size")
            << testsupport::fixture("sample_drawing.png") << false << false << QSizeF(842, 595);
    }
    void plan_pdf_roads() {
        QFETCH(QString, drawing);
        QFETCH(bool, damaged);
        QFETCH(bool, vector);
        QFETCH(QSizeF, page);
        Fixture f;
        f.open(drawing);
        f.add(0, {870, 797, 112, 40}, "Ø12 H7");
        f.add(0, {520, 230, 80, 55}, "60");
        QVERIFY(f.show());
        // The damage comes after the page is shown, so the canvas still holds a good image to fall
        // back on while the file can no longer be drawn over.
        if (damaged) ecrire(f.c.chemin_plan(), "%PDF-1.4\nplus rien\n");
        const QString out = f.path("plan.pdf");
        f.c.export_plan_pdf(out);
        const QString texte = fixture::pdftotext(out);
        // The plan carries the bubbles' numbers and not their labels, so this text can only come
        // from the drawing. Over the vector page it stays real text; from the canvas image it is
        // mere pixels that pdftotext cannot find.
        QCOMPARE(texte.contains(QStringLiteral("Ø12 H7")), vector);
        // The numbers must be readable as text on both roads, which shows that the bubbles are
        // drawn as text even on top of an image.
        QVERIFY2(texte.contains(QLatin1String("1")) && texte.contains(QLatin1String("2")), qPrintable(texte));
        const QString info = fixture::pdfinfo(out);
        QCOMPARE(fixture::nombre_pages(info), 1);
        const QSizeF taille = fixture::taille_page(info, 1);
        QVERIFY2(std::abs(taille.width() - page.width()) < 1 && std::abs(taille.height() - page.height()) < 1,
                 qPrintable(info));
    }

    // Every entry point through the real writers, its document opened again as a user would.
    void entry_points_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("PDF report") << "pdf"
                                    << "rapport.pdf" << QStringList{"Ø12 H7", "1.2", "1.3", "NOTE-CONTROLE"}
                                    << QStringList{};
        QTest::newRow("Word report") << "word"
                                     << "rapport.docx" << QStringList{"Ø12 H7", "NOTE-CONTROLE"} << QStringList{};
        // The unplaced sub-line has no sub-bubble; the plan has no table that would list it.
        QTest::newRow("plan PDF") << "plan pdf"
                                  << "plan.pdf" << QStringList{"Ø12 H7", "1.2", "1.3"} << QStringList{"1.1"};
        QTest::newRow("AS9102 PDF") << "as9102"
                                    << "fai.pdf" << QStringList{"AS9102 Form 1", "AS9102 Form 3", "Ø12 H7"}
                                    << QStringList{};
        // The empty selection is accepted because form 3 is not asked for, and the last list makes
        // sure that it was not added anyway.
        QTest::newRow("AS9102 PDF, forms 1 and 2 without page")
            << "as9102 formes 1 2 sans page"
            << "fai.pdf" << QStringList{"AS9102 Form 1", "AS9102 Form 2"} << QStringList{"AS9102 Form 3"};
        QTest::newRow("AS9102 Word") << "word as9102"
                                     << "fai.docx" << QStringList{"AS9102 Form 3", "Ø12 H7"} << QStringList{};
        QTest::newRow("FAI workbook") << "fai"
                                      << "fai.xlsx" << QStringList{"Form 1", "Form 3", "Ø12 H7"} << QStringList{};
        // The second label starts with an equals sign and holds both the separator and quotes. It
        // must come back as a single cell, with its quotes intact and an apostrophe in front that
        // keeps a spreadsheet from reading it as a formula.
        QTest::newRow("CSV") << "csv"
                             << "table.csv"
                             << QStringList{"|Ø12 H7|", "|'=60; \"max\"|", "|NOTE-CONTROLE|", "1.2|", "1.3|"}
                             << QStringList{};
        QTest::newRow("XLSX") << "xlsx"
                              << "table.xlsx" << QStringList{"Ø12 H7", "NOTE-CONTROLE"} << QStringList{};
        QTest::newRow("Word data") << "word data"
                                   << "donnees.docx" << QStringList{"Ø12 H7", "NOTE-CONTROLE"} << QStringList{};
        QTest::newRow("composed PDF") << "compose pdf"
                                      << "compose.pdf" << QStringList{"Rapport d'inspection", "Ø12 H7", "AS9102"}
                                      << QStringList{};
        QTest::newRow("composed Word") << "compose docx"
                                       << "compose.docx" << QStringList{"Ø12 H7", "NOTE-CONTROLE"} << QStringList{};
        QTest::newRow("composed CSV") << "compose csv"
                                      << "compose.csv" << QStringList{"|Ø12 H7|"} << QStringList{};
    }
    void entry_points() {
        QFETCH(QString, op);
        QFETCH(QString, file);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        Fixture f;
        projet_type(f);
        // The first variable shares the canvas's pixels and the clone has its own. Anything drawn
        // onto the screen's image would change the first and not the second.
        const cv::Mat montree = f.canvas.get_image_array();
        const cv::Mat avant = montree.clone();
        const QString path = f.path(file);
        executer(f, op, path);
        QVERIFY(QFileInfo(path).size() > 0);
        const QString texte = relire(path);
        // The text read back is shown on failure, cut to 3000 characters because the raw XML of an
        // archive can be very long.
        for (const QString& t : present) QVERIFY2(texte.contains(t), qPrintable(t + "\n--\n" + texte.left(3000)));
        for (const QString& t : absent) QVERIFY2(!texte.contains(t), qPrintable(t));
        // The writers drew on copies: the screen's image is untouched.
        QVERIFY(meme_image(montree, avant));
    }

    // The Word report's plan marks the sub-lines its table lists, as the PDF report's does: the
    // two placed sub-lines of the first bubble show where they were placed, on blank paper.
    void word_report_sub_bubbles() {
        Fixture f;
        projet_type(f);
        const cv::Mat page = f.canvas.get_image_array();
        const QString path = f.path("rapport.docx");
        f.c.export_word_report(path, std::vector<int>{0});
        QImage plan;
        // Takes the first picture of the document to be the plan. A missing part gives no bytes to
        // load, so the check fails here instead of further down.
        QVERIFY(plan.loadFromData(fixture::partie_zip(path, QStringLiteral("word/media/image1.png"))));
        // The picture in the report may be smaller or larger than the page, so places are scaled
        // by the ratio of the widths. The half-window shrinks with it but stays at 4 or more: a
        // ratio of 0.3 would give 3 and is raised to 4.
        const double e = double(plan.width()) / page.cols;
        const int demi = std::max(4, int(10 * e));
        for (const QPointF& p : {QPointF(1300, 900), QPointF(1350, 950)}) {
            int encre_page = 0, encre_plan = 0;
            // Counts the dark pixels in a window of 21 by 21 around the point. The matrix is
            // addressed by row and then column, so y comes first, whereas QImage below takes x
            // first.
            for (int dy = -10; dy <= 10; ++dy)
                for (int dx = -10; dx <= 10; ++dx)
                    if (page.at<cv::Vec3b>(int(p.y()) + dy, int(p.x()) + dx)[0] < 128) ++encre_page;
            const QPoint c = (p * e).toPoint();
            for (int dy = -demi; dy <= demi; ++dy)
                for (int dx = -demi; dx <= demi; ++dx)
                    if (qGray(plan.pixel(c.x() + dx, c.y() + dy)) < 128) ++encre_plan;
            // The page must be blank at this place, otherwise a line of the drawing could pass for
            // the sub-bubble. With no ink in the page, ink in the plan can only have been added by
            // the report.
            QCOMPARE(encre_page, 0);
            QVERIFY2(encre_plan > 0, qPrintable(QStringLiteral("no sub-bubble at %1, %2").arg(p.x()).arg(p.y())));
        }
    }

    void plan_image() {
        Fixture f;
        projet_type(f);
        const cv::Mat montree = f.canvas.get_image_array();
        const cv::Mat avant = montree.clone();
        const QString path = f.path("plan.png");
        f.c.export_plan_image(path);
        QImage image(path);
        QVERIFY(!image.isNull());
        // The image has the canvas's size pixel for pixel, so positions taken from the canvas can
        // be used in it unchanged.
        QCOMPARE(image.size(), QSize(montree.cols, montree.rows));
        const models::BubbleAnnotation& b = *f.c.project->pages.value(0).front();
        const QPointF centre = f.canvas.get_bubble_item(b.id)->pos();
        // Looks two pixels inside the bottom edge of the bubble, straight below its centre, where
        // the number in the middle does not interfere.
        const QColor pixel = image.pixelColor(centre.toPoint() + QPoint(0, int(views::UNIFORM_BUBBLE_RADIUS) - 2));
        const cv::Vec3b dessous =
            montree.at<cv::Vec3b>(int(centre.y()) + int(views::UNIFORM_BUBBLE_RADIUS) - 2, int(centre.x()));
        // The channels are read as red, green, blue in the array's own order. The test asks only
        // that the colour changed, not for a given colour, so the bubble style may evolve.
        QVERIFY2(pixel != QColor(dessous[0], dessous[1], dessous[2]), "no bubble drawn at its anchor");
        QVERIFY(meme_image(montree, avant));
        // The suffix picks the image format, and one that is not supported is refused before a
        // file is created.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, f.c.export_plan_image(f.path("plan.gif")));
        QVERIFY(!QFileInfo::exists(f.path("plan.gif")));
    }

    // A folder holds the documents fichiers_du_dossier names, each written whole.
    void folder_export() {
        Fixture f;
        projet_type(f);
        // Neither of the two levels exists yet, so the export has to create the parent folder as
        // well.
        const QString dossier = f.path("livraison/2024");
        const QStringList sections{core::export_sections::PLAN, core::export_sections::CARACTERISTIQUES,
                                   core::export_sections::FORM1};
        f.c.export_compose(dossier, sections, "dossier", std::vector<int>{0});
        // The expected names come from the function itself and not from a fixed list, so it needs
        // the same sections and the language the export uses by default.
        const auto documents = core::export_sections::fichiers_du_dossier(dossier, sections, "fr");
        QStringList attendus;
        for (const auto& d : documents) attendus << QFileInfo(d.fichier).fileName();
        QStringList ecrits = QDir(dossier).entryList(QDir::Files);
        // Both lists are sorted because the order of the sections and that of the directory need
        // not agree.
        attendus.sort();
        ecrits.sort();
        QCOMPARE(ecrits, attendus);
        QVERIFY(relire(QDir(dossier).filePath("rapport.pdf")).contains(QStringLiteral("Ø12 H7")));
        QVERIFY(relire(QDir(dossier).filePath("caracteristiques.csv")).contains(QStringLiteral("|Ø12 H7|")));
        // Again onto the folder that now exists.
        f.c.export_compose(dossier, sections, "dossier", std::vector<int>{0});
        // The same number of files after a second run shows that the documents were replaced and
        // not written beside the first ones under other names.
        QCOMPARE(QDir(dossier).entryList(QDir::Files).size(), attendus.size());
    }

    // The profile's texts and date format are in force for the whole export and left after it,
    // also when it fails, giving back what was in force before.
    void composed_profile_scopes() {
        Fixture f;
        projet_type(f);
        core::ProfilExport profil;
        profil.textes = core::i18n::Textes{{QStringLiteral("rapport.titre"), QStringLiteral("Rapport maison")}};
        profil.format_date = QStringLiteral("yyyy.MM.dd");
        // An outer format is in force before the export, so there is something to give back:
        // afterwards it must read "dd/MM" again, neither the profile's format nor none at all.
        const auto exterieur = core::dates::format_des_dates(QStringLiteral("dd/MM"));
        const QString path = f.path("profil.pdf");
        f.c.export_compose(path, {core::export_sections::SYNTHESE}, "pdf", std::nullopt, "A4", "fr", std::nullopt,
                           std::nullopt, std::nullopt, profil);
        const QString texte = fixture::pdftotext(path);
        QVERIFY2(texte.contains(QLatin1String("Rapport maison")), qPrintable(texte));
        QVERIFY(texte.contains(QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"))));
        // No outer texts were set, so giving back the former state means that none are in force.
        QVERIFY(!core::i18n::textes_en_vigueur());
        QCOMPARE(core::dates::format_en_vigueur(), std::optional<QString>("dd/MM"));

        // The unknown section makes the export throw with the profile given, which checks that the
        // former state also returns when an exception leaves the call.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 f.c.export_compose(path, {"inconnue"}, "pdf", std::nullopt, "A4", "fr", std::nullopt,
                                                    std::nullopt, std::nullopt, profil));
        QVERIFY(!core::i18n::textes_en_vigueur());
        QCOMPARE(core::dates::format_en_vigueur(), std::optional<QString>("dd/MM"));
    }

    // Only "docx" (exactly) composes a Word document; any other name a PDF.
    void composed_format_names_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("magic");
        // The first bytes tell the formats apart: a docx is a ZIP archive and starts with PK, a
        // PDF with its own marker.
        QTest::newRow("docx") << "docx" << QByteArray("PK");
        QTest::newRow("DOCX in capitals") << "DOCX" << QByteArray("%PDF-");
        QTest::newRow("empty name") << "" << QByteArray("%PDF-");
        QTest::newRow("pdf") << "pdf" << QByteArray("%PDF-");
    }
    void composed_format_names() {
        QFETCH(QString, format);
        QFETCH(QByteArray, magic);
        Fixture f;
        projet_type(f);
        // The suffix belongs to neither format, so the file's name cannot influence the choice and
        // only the format argument counts.
        const QString path = f.path("compose.out");
        f.c.export_compose(path, {core::export_sections::SYNTHESE}, format);
        QVERIFY(contenu(path).startsWith(magic));
    }

    // The header names the pages exported and counts their characteristics; the issuer given
    // is the one shown.
    void composed_header() {
        Fixture f;
        f.open(testsupport::fixture("multi_page.pdf"), {0, 1, 2});
        f.add(0, {700, 1100, 200, 90}, "A");
        f.add(1, {1530, 1100, 200, 90}, "B");
        f.add(2, {100, 100, 90, 30}, "C");
        QVERIFY(f.show());
        core::entreprise::Entreprise emetteur;
        emetteur.nom = QStringLiteral("Usinage Martin");
        const QString toutes = f.path("toutes.pdf");
        const QString une = f.path("une.pdf");
        // Without a selection the header covers all three pages, shown to the reader as 1, 2, 3
        // although the indexes are 0, 1, 2. The second export takes index 2 alone, so that list
        // must not appear.
        f.c.export_compose(toutes, {core::export_sections::SYNTHESE}, "pdf", std::nullopt, "A4", "fr", emetteur);
        f.c.export_compose(une, {core::export_sections::SYNTHESE}, "pdf", std::vector<int>{2}, "A4", "fr", emetteur);
        QVERIFY2(fixture::pdftotext(toutes).contains(QLatin1String("1, 2, 3")), qPrintable(fixture::pdftotext(toutes)));
        QVERIFY(!fixture::pdftotext(une).contains(QLatin1String("1, 2, 3")));
        QVERIFY(fixture::pdftotext(une).contains(QLatin1String("Usinage Martin")));
    }

    void previews() {
        Fixture f;
        f.open(testsupport::fixture("multi_page.pdf"), {0, 1, 2});
        auto b = f.add(0, {300, 400, 90, 30}, "A");
        b->sous_lignes = {models::SousLigne(1, "1")};
        b->sous_lignes[0].manual_pos = QPointF(10, 20);
        f.add(2, {100, 100, 90, 30}, "B");
        QVERIFY(f.show());
        // Page 2 is asked for twice and kept once, at its first place, so the result holds page 2
        // and then page 0.
        const core::ApercusPages apercus = f.c.images_pour_apercu(std::vector<int>{2, 0, 2});
        QCOMPARE(int(apercus.size()), 2);
        QCOMPARE(apercus.begin()->first, 2);
        const core::ApercuPage& p0 = *apercus.get(0);
        QCOMPARE(QSize(p0.image.cols, p0.image.rows), core::pdf_loader::page_size_pixels(f.c.chemin_plan(), 0));
        // The optional parts are tested before they are read, so an absent one fails the check
        // instead of being dereferenced.
        QVERIFY(p0.positions && p0.positions->contains(b->id));
        QVERIFY(p0.radii && p0.radii->contains(b->id));
        QVERIFY(p0.taille_page_source && std::abs(p0.taille_page_source->width() - 595) < 0.5);
        QCOMPARE(p0.sous_bulles->size(), std::size_t(1));
        // The single sub-line of the first bubble has rank 1, hence 1.1.
        QCOMPARE(p0.sous_bulles->front().label, QString("1.1"));

        // Where the exports raise an error, a preview answers with an empty result. One page the
        // drawing lacks empties all of it, even though page 0 could have been shown.
        QVERIFY(f.c.images_pour_apercu(std::nullopt).empty());
        QVERIFY(f.c.images_pour_apercu(std::vector<int>{}).empty());
        QVERIFY(f.c.images_pour_apercu(std::vector<int>{0, 7}).empty());  // a page the drawing lacks
    }
};

// Provides main(), which creates the application object and runs the slots of the class. The moc
// include after it is needed because a class with Q_OBJECT is defined in a .cpp and no header
// would bring in its generated code.
QTEST_MAIN(TestExports)
#include "test_exports.moc"
