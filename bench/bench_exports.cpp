// Time of the PDF report and of the XLSX table for a project of 2,000 bubbles on 10 pages, read
// from their texts as the controller reads them (a tenth repeated into sub-lines), each against
// an anchor measured in the same run: for the report, the page images alone written into a PDF
// (what no layout can save); for the table, the same rows written as CSV.
#include "core/dimensions/cote_bulle.h"
#include "core/dimensions/parser.h"
#include "core/documents/export_lignes.h"
#include "core/documents/report_generator.h"
#include "core/documents/table_export.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextStream>

#include <opencv2/core.hpp>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    constexpr int kPages = 10, kParPage = 200;
    const QStringList textes{QStringLiteral("Ø%1 ±0.1"),       QStringLiteral("%1 +0.2/-0.1"),
                             QStringLiteral("⌖ Ø0.1 Ⓜ A B C"), QStringLiteral("%1"),
                             QStringLiteral("Ra 1.6"),         QStringLiteral("4x Ø%1")};
    models::InspectionProject projet;
    projet.iso_classe_generale = QStringLiteral("m");
    core::PageImages pages;
    for (int p = 0; p < kPages; ++p) {
        projet.selected_pages.push_back(p);
        cv::Mat image(1754, 2480, CV_8UC3, cv::Scalar(255, 255, 255));  // A4 landscape at 300 dpi
        models::BubbleList liste;
        for (int i = 0; i < kParPage; ++i) {
            auto b = std::make_shared<models::BubbleAnnotation>(
                projet.next_id(), models::RoiPixels{100 + (i % 20) * 110, 100 + (i / 20) * 150, 60, 25});
            const QString& modele = textes[i % textes.size()];
            const QString texte = modele.contains(QLatin1String("%1")) ? modele.arg(10 + i) : modele;
            core::cote_bulle::appliquer_lecture(*b, core::parser::parse_cote(texte, true), texte, 0.9);
            core::cote_bulle::appliquer_tolerance_generale(projet, *b);
            for (int k = 1; k <= b->repetition_count.value_or(0); ++k)
                b->sous_lignes.emplace_back(k, QString::number(k));
            if (i % 3) b->valeur_mesuree = b->nominal.value_or(0) + 0.05 * (i % 5 - 2);
            b->calculer_statut();
            liste.push_back(b);
        }
        projet.pages[p] = liste;
        pages.push_back({p, image});
    }
    const core::ReportOptions options{QString(), std::nullopt, std::nullopt, std::nullopt,
                                      core::entreprise::Entreprise{}};
    QTemporaryDir tmp;
    QTextStream out(stdout);
    QElapsedTimer t;

    t.start();
    {
        QPdfWriter w(tmp.filePath(QStringLiteral("images.pdf")));
        w.setResolution(1200);
        w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
        QPainter p(&w);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i) w.newPage();
            const cv::Mat& m = pages[i].image;
            p.drawImage(QRectF(0, 0, w.width(), w.height()),
                        QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_RGB888));
        }
    }
    const qint64 ancre_pdf = t.elapsed();
    t.restart();
    core::report_generator::generate_report(projet, pages, tmp.filePath(QStringLiteral("rapport.pdf")),
                                            QStringLiteral("A4"), std::nullopt, options);
    const qint64 rapport = t.elapsed();
    out << "anchor, the 10 page images alone into a PDF: " << ancre_pdf << " ms\n";
    out << "PDF report, 2000 bubbles (" << core::export_lignes::lignes(projet, std::nullopt).size()
        << " rows), 10 pages: " << rapport << " ms, ratio " << double(rapport) / double(std::max<qint64>(1, ancre_pdf))
        << "\n";

    t.restart();
    core::table_export::export_csv(projet, tmp.filePath(QStringLiteral("t.csv")));
    const qint64 ancre_csv = t.elapsed();
    t.restart();
    core::table_export::export_xlsx(projet, tmp.filePath(QStringLiteral("t.xlsx")), std::nullopt,
                                    core::i18n::DEFAULT_EXPORT_LANGUAGE, std::nullopt,
                                    {core::entreprise::Entreprise{}});
    const qint64 xlsx = t.elapsed();
    out << "anchor, CSV table of the same rows: " << ancre_csv << " ms\n";
    out << "XLSX table: " << xlsx << " ms, ratio " << double(xlsx) / double(std::max<qint64>(1, ancre_csv)) << "\n";
    return 0;
}
