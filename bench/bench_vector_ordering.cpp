// Ordering the bubbles of a page by view clusters, 1,000 and 5,000 of them (and 20,000 to show
// the trend), on a page of twelve views and on bubbles strewn at random, against a plain sort of
// the same bubbles by position (the anchor): the time must grow about as n log n, far from the
// n^2 of comparing every pair. Then the dimension zones of the sample drawing against poppler's
// own word list of that page (open + textList(), the anchor): the grouping must cost little beside
// poppler's parse, there and on a sheet crowded with dimensions. Each measure and its anchor run
// in turn; medians with their spread, ratios pair by pair.
#include "core/drawing/bubble_ordering.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "mesure.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace ordering = core::bubble_ordering;

namespace {

// An A0 sheet at the work resolution (9362 x 6623 pixels): twelve views in three rows of four,
// each a block of rows of dimensions.
std::vector<ordering::OrderingItem> page_de_vues(int n, QRandomGenerator& rng) {
    std::vector<ordering::OrderingItem> items;
    for (int i = 0; i < n; ++i) {
        const int vue = i % 12;
        const double x0 = 400 + (vue % 4) * 2300, y0 = 400 + (vue / 4) * 2100;
        items.push_back({i + 1, QPointF(x0 + rng.bounded(1500.0), y0 + rng.bounded(1300.0))});
    }
    return items;
}

std::vector<ordering::OrderingItem> page_au_hasard(int n, QRandomGenerator& rng) {
    std::vector<ordering::OrderingItem> items;
    for (int i = 0; i < n; ++i) items.push_back({i + 1, QPointF(rng.bounded(9362.0), rng.bounded(6623.0))});
    return items;
}

void bench_ordre() {
    const double distance = 0.15 * std::hypot(9362.0, 6623.0);
    std::printf("Ordering by view clusters (A0 page, distance %.0f px)\n", distance);
    for (const auto& [nom, fabrique] : {std::pair<const char*, decltype(&page_de_vues)>{"twelve views", &page_de_vues},
                                        {"random", &page_au_hasard}}) {
        double precedent = 0.0;
        int n_precedent = 0;
        for (const int n : {1000, 5000, 20000}) {
            // A new page for every run: the same input sorted again and again is learnt by the
            // branch predictor and makes small pages look several times faster than they are.
            std::vector<std::vector<ordering::OrderingItem>> pages;
            const int tours = n > 5000 ? 9 : 31;
            for (int t = 0; t < 2 * (tours + 1); ++t) {
                QRandomGenerator rng(quint32(7 + t));
                pages.push_back(fabrique(n, rng));
            }
            int tour = 0, tour_tri = 0;
            bool juste = true;
            const bench::Comparaison c = bench::comparer(
                tours, 1,
                [&] {
                    const auto& items = pages[std::size_t(tour++)];
                    return bench::chrono_ms([&] {
                        juste = juste && ordering::order_by_view_cluster(items, distance).size() == items.size();
                    });
                },
                [&] {
                    std::vector<ordering::OrderingItem> items = pages[pages.size() - 1 - std::size_t(tour_tri++)];
                    return bench::chrono_ms([&] {
                        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
                            return std::pair(a.second.y(), a.second.x()) < std::pair(b.second.y(), b.second.x());
                        });
                    });
                });
            if (!juste) std::printf("  wrong size!\n");
            std::printf(" %s, %d bubbles\n", nom, n);
            bench::imprimer(c, "order_by_view_cluster", "std::sort by position", "ms", 3);
            if (precedent > 0) {
                const double k = double(n) / n_precedent;
                std::printf("  %-44s x%.1f for x%.0f bubbles (n log n x%.1f, n^2 x%.0f)\n", "growth",
                            c.a.mediane() / precedent, k, k * std::log(double(n)) / std::log(double(n_precedent)),
                            k * k);
            }
            precedent = c.a.mediane();
            n_precedent = n;
        }
    }
}

// An A1 sheet crowded with 1,200 dimensions of three forms (a fit, a nominal with stacked
// deviations, a symmetric tolerance), about 2,800 words.
QString page_dense(const QString& dossier) {
    const QString path = dossier + QStringLiteral("/dense.pdf");
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A1), QPageLayout::Landscape, QMarginsF()));
    QPainter p(&writer);
    QFont grand(QStringLiteral("DejaVu Sans")), petit(QStringLiteral("DejaVu Sans"));
    grand.setPointSizeF(10);
    petit.setPointSizeF(7);
    for (int i = 0; i < 1200; ++i) {
        const double x = 40 + (i % 30) * 75.0, y = 60 + (i / 30) * 40.0;
        p.setFont(grand);
        switch (i % 3) {
            case 0:
                p.drawText(QPointF(x, y), QStringLiteral("Ø%1 H7").arg(10 + i % 40));
                break;
            case 1:
                p.drawText(QPointF(x, y), QString::number(20 + i % 60));
                p.setFont(petit);
                p.drawText(QPointF(x + 14, y - 3.4), QStringLiteral("+0.2"));
                p.drawText(QPointF(x + 14, y), QStringLiteral("-0.1"));
                break;
            default:
                p.drawText(QPointF(x, y), QStringLiteral("%1±0.1").arg(5 + i % 90));
        }
    }
    return path;
}

void bench_zones_de(const QString& titre, const QString& pdf) {
    const cv::Mat rendu = core::pdf_loader::load_source_array(pdf, 0);
    constexpr int tours = 21;
    std::size_t mots = 0, zones = 0;
    const auto poppler = [&] {
        return bench::chrono_ms([&] {
            const auto doc = Poppler::Document::load(pdf);
            const auto page = doc->page(0);
            mots = page->textList().size();
        });
    };
    const bench::Comparaison sans_image = bench::comparer(
        tours, 1,
        [&] {
            return bench::chrono_ms(
                [&] { zones = core::vector_pdf_extractor::extract_dimension_zones(pdf, 0).size(); });
        },
        poppler);
    const bench::Comparaison avec_image = bench::comparer(
        tours, 1,
        [&] {
            return bench::chrono_ms(
                [&] { zones = core::vector_pdf_extractor::extract_dimension_zones(pdf, 0, rendu).size(); });
        },
        poppler);
    std::printf("\nDimension zones of %s (%zu words, %zu zones)\n", qPrintable(titre), mots, zones);
    bench::imprimer(sans_image, "extract_dimension_zones", "poppler open + textList()", "ms", 3);
    bench::imprimer(avec_image, "extract_dimension_zones + frames on the render", "poppler open + textList()", "ms", 3);
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bench::entete_machine(21, 1);
    bench_ordre();
    bench_zones_de(QStringLiteral("the sample drawing"), QStringLiteral(VIRELO_FIXTURES_DIR "/sample_drawing.pdf"));
    QTemporaryDir dossier;
    bench_zones_de(QStringLiteral("a crowded A1 sheet"), page_dense(dossier.path()));
    return 0;
}
