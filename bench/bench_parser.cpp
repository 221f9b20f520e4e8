// Dimension parsing throughput against one plain pass over the same texts (blanks collapsed and
// the text tried as a number, the least a reader of them does), and the cost of re-applying the
// general tolerance to a large project against a deep copy of its bubbles; each measure and its
// anchor in turn, medians with their spread, ratios pair by pair.
#include "core/dimensions/cote_bulle.h"
#include "core/dimensions/parser.h"
#include "mesure.h"
#include "models/project.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Varied readings: every form the parser knows, with random values, plus notes and noise.
QStringList textes(int n) {
    QRandomGenerator gen(42);
    const QStringList modeles{
        "%1",
        "%1 ±%2",
        "%1 +%2/-%3",
        "+%2 %1-%3",
        "%1 0/-%2",
        "\u00D8%1",
        "\u00D8%1 H7",
        "%1g6",
        "%1 k6",
        "R%1",
        "R%1±%2",
        "%4°",
        "%4° ±0°30'",
        "1x45°",
        "C%2",
        "(%1)",
        "[%1]",
        "4x \u00D8%1",
        "\u00D8%1 (3x)",
        "%1 max.",
        "Ra %2",
        "\u2316 \u00D8%2 \u24C2 A B C",
        "\u27C2 %2 A",
        "%1 %5",
        "@%1",
        "SEE NOTE 3",
        "M6x1",
        "9999999x \u00D8%1",
        "#?!",
    };
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double nominal = 1 + gen.bounded(500.0);
        QString texte = modeles[i % modeles.size()];
        texte.replace(QLatin1String("%1"), QString::number(nominal, 'f', static_cast<int>(gen.bounded(4))))
            .replace(QLatin1String("%2"), QString::number(0.01 + gen.bounded(0.3), 'f', 2))
            .replace(QLatin1String("%3"), QString::number(0.01 + gen.bounded(0.3), 'f', 2))
            .replace(QLatin1String("%4"), QString::number(gen.bounded(1, 179)))
            .replace(QLatin1String("%5"), QString::number(nominal * 0.98, 'f', 2));
        out << texte;
    }
    return out;
}

}  // namespace

int main() {
    QTextStream out(stdout);
    bench::entete_machine(20, 1);

    const QStringList lectures = textes(5000);
    std::size_t reconnus = 0;
    double nombres = 0;
    const bench::Comparaison analyse = bench::comparer(
        20, 1,
        [&] {
            return bench::chrono_ms([&] {
                reconnus = 0;
                for (const QString& s : lectures)
                    reconnus += core::parser::parse_cote(s, true).type_cote != models::CoteType::UNKNOWN;
            });
        },
        [&] {
            return bench::chrono_ms([&] {
                for (const QString& s : lectures) nombres += s.simplified().toDouble();
            });
        });
    std::printf("parse_cote over %lld texts (%zu recognised), %.0f texts/s at the median\n", (long long)lectures.size(),
                reconnus, lectures.size() / analyse.a.mediane() * 1000.0);
    bench::imprimer(analyse, "parse_cote, every text", "simplified() + toDouble(), every text");

    // 2,000 bubbles over 20 pages, all holding general deviations, as after a class change.
    models::InspectionProject project;
    project.iso_classe_generale = QStringLiteral("m");
    int id = 0;
    for (int page = 0; page < 20; ++page) {
        models::BubbleList& liste = project.pages[page];
        for (int i = 0; i < 100; ++i) {
            auto b = std::make_shared<models::BubbleAnnotation>();
            b->id = ++id;
            const QString& texte = lectures[(page * 100 + i) % lectures.size()];
            core::cote_bulle::appliquer_lecture(*b, core::parser::parse_cote(texte, true), texte, 1.0);
            b->longueur_reference = 20.0;
            core::cote_bulle::appliquer_tolerance_generale(project, *b);
            liste.push_back(std::move(b));
        }
    }
    const QStringList classes{"f", "m", "c", "v"};
    int r = 0;
    std::vector<std::shared_ptr<models::BubbleAnnotation>> copies;
    const bench::Comparaison tolerance = bench::comparer(
        50, 1,
        [&] {
            project.iso_classe_generale = classes[r++ % classes.size()];
            return bench::chrono_ms([&] {
                for (const auto& [page, liste] : project.pages)
                    for (const auto& b : liste) core::cote_bulle::appliquer_tolerance_generale(project, *b);
            });
        },
        [&] {
            copies.clear();
            return bench::chrono_ms([&] {
                for (const auto& [page, liste] : project.pages)
                    for (const auto& b : liste) copies.push_back(std::make_shared<models::BubbleAnnotation>(*b));
            });
        });
    std::printf("general tolerance re-applied to 2000 bubbles over 20 pages (budget 16 ms, a frame)\n");
    bench::imprimer(tolerance, "appliquer_tolerance_generale, every bubble", "deep copy of every bubble", "ms", 3);
    return tolerance.a.max() < 16.0 ? 0 : 1;
}
