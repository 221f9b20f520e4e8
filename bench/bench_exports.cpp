// Time of the PDF report and of the XLSX table for a project of 2,000 bubbles on 10 pages, each in
// turn with its anchor: for the report, a PDF of the same ten page images alone (QPdfWriter); for
// the XLSX table, the CSV table of the same project. Medians with their spread, ratios pair by pair.
#include "core/documents/report_generator.h"
#include "core/documents/table_export.h"
#include "mesure.h"

#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    constexpr int kPages = 10, kParPage = 200;
    models::InspectionProject projet;
    core::PageImages pages;
    for (int p = 0; p < kPages; ++p) {
        projet.selected_pages.push_back(p);
        cv::Mat image(1754, 2480, CV_8UC3, cv::Scalar(255, 255, 255));  // A4 landscape at 300 dpi
        models::BubbleList liste;
        for (int i = 0; i < kParPage; ++i) {
            auto b = std::make_shared<models::BubbleAnnotation>(
                projet.next_id(), models::RoiPixels{100 + (i % 20) * 110, 100 + (i / 20) * 150, 60, 25},
                QStringLiteral("Ø%1 ±0.1").arg(10 + i), models::CoteType::DIAMETER);
            b->nominal = 10 + i;
            b->tol_sup = 0.1;
            b->tol_inf = -0.1;
            if (i % 3) b->valeur_mesuree = 10 + i + 0.05 * (i % 5 - 2);
            b->calculer_statut();
            liste.push_back(b);
        }
        projet.pages[p] = liste;
        pages.push_back({p, image});
    }
    QTemporaryDir tmp;
    constexpr int n = 5;
    bench::entete_machine(n, 1);
    const QString rapport = tmp.filePath(QStringLiteral("rapport.pdf"));
    const QString images = tmp.filePath(QStringLiteral("images.pdf"));
    const bench::Comparaison pdf = bench::comparer(
        n, 1,
        [&] { return bench::chrono_ms([&] { core::report_generator::generate_report(projet, pages, rapport); }); },
        [&] {
            return bench::chrono_ms([&] {
                QPdfWriter w(images);
                w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
                QPainter p(&w);
                for (size_t i = 0; i < pages.size(); ++i) {
                    if (i > 0) w.newPage();
                    const cv::Mat& m = pages[i].image;
                    const QImage q(m.data, m.cols, m.rows, int(m.step), QImage::Format_RGB888);
                    p.drawImage(QRect(0, 0, w.width(), w.height()), q);
                }
            });
        });
    std::printf("PDF report, 2000 bubbles, 10 pages\n");
    bench::imprimer(pdf, "generate_report", "the 10 page images alone, QPdfWriter");
    const bench::Comparaison xlsx = bench::comparer(
        n, 1,
        [&] {
            return bench::chrono_ms(
                [&] { core::table_export::export_xlsx(projet, tmp.filePath(QStringLiteral("t.xlsx"))); });
        },
        [&] {
            return bench::chrono_ms(
                [&] { core::table_export::export_csv(projet, tmp.filePath(QStringLiteral("t.csv"))); });
        });
    std::printf("XLSX table, 2000 bubbles\n");
    bench::imprimer(xlsx, "export_xlsx", "export_csv of the same project");
    return 0;
}
