// Each export of the controller on a project of 500 bubbles over 10 pages of a PDF drawing: the
// time and size of each file, and the share of the page gathering (page renders, footprints,
// anchors, radii, sub-bubbles) in the exports that gather pages. Footprints are cleared before
// each export, so that each pays for them as the first export of a project does. Each export runs
// in turn with its anchor, the render of the ten pages at the work resolution (what any export
// of the drawing's pages starts from); medians with their spread, ratios pair by pair.
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "core/documents/export_sections.h"
#include "mesure.h"
#include "views/canvas_view.h"

#include <QApplication>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>

#include <algorithm>
#include <functional>

using controllers::InspectionController;

struct BenchTag;
template <>
struct TestAccess<BenchTag> {
    // The gathering of an export of `pages`, as the reports make it.
    static void gather(InspectionController& c, const std::vector<int>& pages) {
        const core::PageImages p = c._gather_pages(pages);
        c._gather_bubble_positions(p);
        c._gather_sous_bulles(p, c._gather_bubble_radii(p));
    }
    static void renders(InspectionController& c, const std::vector<int>& pages) { c._gather_pages(pages); }
    // The plan exports gather on the image the canvas shows, without rendering the page.
    static void gather_plan(InspectionController& c) { c._gather_plan(0, c.canvas->get_image_array()); }
};

namespace {

constexpr int kPages = 10;
constexpr int kParPage = 50;
constexpr double kDpi = 200.0;  // the work resolution: device units of the writer are work pixels

// Where the n-th dimension of a page stands, in work pixels.
QRect rectangle(int n) {
    return {150 + (n % 10) * 210, 200 + (n / 10) * 260, 120, 40};
}

void ecrire_plan(const QString& path) {
    QPdfWriter w(path);
    w.setResolution(int(kDpi));
    w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
    QPainter p(&w);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(30);
    p.setFont(f);
    for (int page = 0; page < kPages; ++page) {
        if (page > 0) w.newPage();
        p.setPen(QPen(Qt::black, 4));
        p.drawRect(40, 40, 2260, 1570);
        for (int n = 0; n < kParPage; ++n)
            p.drawText(rectangle(n), Qt::AlignCenter, QStringLiteral("%1 ±0.1").arg(10 + n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    controllers::bullage_processus::ACTIF = false;
    QTemporaryDir tmp;
    QTextStream out(stdout);
    const QString plan = tmp.filePath(QStringLiteral("plan.pdf"));
    ecrire_plan(plan);

    views::InspectionCanvas canvas;
    InspectionController c(&canvas);
    std::vector<int> pages;
    for (int p = 0; p < kPages; ++p) pages.push_back(p);
    c.new_project(plan, pages);
    for (int page = 0; page < kPages; ++page) {
        for (int n = 0; n < kParPage; ++n) {
            const QRect r = rectangle(n);
            auto b = std::make_shared<models::BubbleAnnotation>(c.project->next_id(),
                                                                models::RoiPixels{r.x(), r.y(), r.width(), r.height()},
                                                                QStringLiteral("%1 ±0.1").arg(10 + n));
            b->nominal = 10 + n;
            b->tol_sup = 0.1;
            b->tol_inf = -0.1;
            if (n % 3) b->valeur_mesuree = 10 + n + 0.05 * (n % 5 - 2);
            if (n % 10 == 0) {
                b->sous_lignes = {models::SousLigne(1, QStringLiteral("1")), models::SousLigne(2, QStringLiteral("2"))};
                b->sous_lignes[1].manual_pos = QPointF(r.x() + 60, r.y() + 90);
            }
            b->calculer_statut();
            c.project->pages[page].push_back(b);
        }
    }
    c.switch_page(1);
    c.switch_page(0);  // the canvas shows page 1 of the drawing with its bubbles
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    auto oublier_emprises = [&] {
        for (auto& [page, list] : c.project->pages)
            for (const auto& b : list) b->emprise.reset();
    };
    constexpr int n = 5;
    const auto chrono = [&](const std::function<void()>& f) {
        return [&oublier_emprises, f] {
            oublier_emprises();
            return bench::chrono_ms(f);
        };
    };
    const auto rendus = chrono([&] { TestAccess<BenchTag>::renders(c, pages); });
    bench::entete_machine(n, 1);
    out << kPages * kParPage << " bubbles on " << kPages << " pages\n";
    out.flush();
    const bench::Comparaison rassemblement =
        bench::comparer(n, 1, chrono([&] { TestAccess<BenchTag>::gather(c, pages); }), rendus);
    bench::imprimer(rassemblement, "gathering of the 10 pages", "render of the 10 pages");
    const bench::Comparaison de_la_page =
        bench::comparer(n, 1, chrono([&] { TestAccess<BenchTag>::gather_plan(c); }), rendus);
    bench::imprimer(de_la_page, "gathering of the shown page (plan exports)", "render of the 10 pages");
    const double rassemblement_pages = rassemblement.a.mediane(), rassemblement_plan = de_la_page.a.mediane();

    struct Export {
        const char* nom;
        const char* fichier;
        double rassemblement;  // the gathering it makes, 0 for none
        std::function<void(const QString&)> ecrire;
    };
    const QStringList toutes = core::export_sections::sections_connues();
    const std::vector<Export> exports{
        {"PDF report", "rapport.pdf", rassemblement_pages, [&](const QString& p) { c.export_pdf(p, pages); }},
        {"Word report", "rapport.docx", rassemblement_pages, [&](const QString& p) { c.export_word_report(p, pages); }},
        {"plan image", "plan.png", rassemblement_plan, [&](const QString& p) { c.export_plan_image(p); }},
        {"plan PDF (overlay)", "plan.pdf", rassemblement_plan, [&](const QString& p) { c.export_plan_pdf(p); }},
        {"AS9102 PDF", "as9102.pdf", 0, [&](const QString& p) { c.export_as9102(p, pages); }},
        {"AS9102 Word", "as9102.docx", 0, [&](const QString& p) { c.export_word_as9102(p, pages); }},
        {"FAI workbook", "fai.xlsx", 0, [&](const QString& p) { c.export_fai_excel(p); }},
        {"CSV", "table.csv", 0, [&](const QString& p) { c.export_csv(p); }},
        {"XLSX", "table.xlsx", 0, [&](const QString& p) { c.export_xlsx(p); }},
        {"Word data", "donnees.docx", 0, [&](const QString& p) { c.export_word_data(p); }},
        {"composed PDF", "compose.pdf", rassemblement_pages,
         [&](const QString& p) { c.export_compose(p, toutes, "pdf", pages); }},
        {"composed Word", "compose.docx", rassemblement_pages,
         [&](const QString& p) { c.export_compose(p, toutes, "docx", pages); }},
    };
    for (const Export& e : exports) {
        const QString path = tmp.filePath(QString::fromLatin1(e.fichier));
        const bench::Comparaison m = bench::comparer(n, 1, chrono([&] { e.ecrire(path); }), rendus);
        out << QString::fromLatin1(e.nom) << QStringLiteral(": %1 KiB").arg(QFileInfo(path).size() / 1024.0, 0, 'f', 1);
        if (e.rassemblement > 0)
            out << QStringLiteral(", gathering %1 % of its median")
                       .arg(100.0 * e.rassemblement / m.a.mediane(), 0, 'f', 0);
        out << "\n";
        out.flush();
        bench::imprimer(m, e.nom, "render of the 10 pages");
    }
    return 0;
}
