// Save and load of a large project (2,000 bubbles over 20 pages), with and without an embedded
// 5 MB drawing, and the autosave write. Saving runs on the GUI thread: it must stay in the low
// milliseconds. Each save runs in turn with the atomic write of the same bytes (the anchor: what
// any save costs), each load with a plain read of the file; medians with their spread, ratios
// pair by pair, and the file sizes.
#include "core/project_file/persistence.h"
#include "mesure.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

models::InspectionProject projet_type(bool avec_plan) {
    models::InspectionProject p;
    QRandomGenerator rng(42);
    p.source_file = QStringLiteral("/home/controle/plans/piece-A1234-indice-C.pdf");
    for (int page = 0; page < 20; ++page) {
        p.selected_pages.push_back(page);
        auto& liste = p.pages[page];
        for (int k = 0; k < 100; ++k) {
            const int x = int(rng.bounded(6000)), y = int(rng.bounded(4000));
            auto b = std::make_shared<models::BubbleAnnotation>(p.next_id(), models::RoiPixels{x, y, 120, 40},
                                                                QStringLiteral("Ø%1 ±0,1").arg(10 + k % 40),
                                                                models::CoteType::DIAMETER);
            b->ocr_raw = QStringLiteral("Ø%1±0.1").arg(10 + k % 40);
            b->ocr_confiance = 0.5 + rng.generateDouble() / 2;
            b->nominal = 10 + k % 40;
            b->tol_sup = 0.1;
            b->tol_inf = -0.1;
            b->emprise = QVector<double>{x + 60.25, y + 20.5, 118.75, 38.5, rng.generateDouble() * 90};
            b->reference_plan = QStringLiteral("B%1").arg(1 + k % 6);
            if (k % 10 == 0) {
                b->repetition_count = 4;
                b->sous_lignes = {models::SousLigne(1, QStringLiteral("1")), models::SousLigne(2, QStringLiteral("2"))};
                b->sous_lignes[0].manual_pos = QPointF(x + 150.5, y);
                b->sous_lignes[0].valeur_mesuree = 10.02;
            }
            if (k % 3 == 0) b->valeur_mesuree = *b->nominal + 0.05;
            b->calculer_statut();
            liste.push_back(b);
        }
        p.zones_travail[page] = {models::RoiPixels{100, 100, 3000, 2000}};
        models::GrilleReperage g;
        g.largeur = 6000;
        g.hauteur = 4000;
        p.grilles[page] = g;
    }
    if (avec_plan) {
        QByteArray plan(qsizetype(5) * 1024 * 1024, Qt::Uninitialized);
        // A PDF is mostly compressed streams: random bytes are a fair stand-in.
        for (qsizetype i = 0; i < plan.size(); i += 4) {
            const quint32 v = rng.generate();
            std::memcpy(plan.data() + i, &v, 4);
        }
        p.plan_embarque = models::PlanEmbarque{QStringLiteral("piece-A1234-indice-C.pdf"), plan, QStringLiteral("ab")};
    }
    return p;
}

// Writes `octets` as a save does, through a temporary file renamed over the target.
void ecrire_atomique(const QString& fichier, const QByteArray& octets) {
    QSaveFile f(fichier);
    if (!f.open(QIODevice::WriteOnly) || f.write(octets) != octets.size() || !f.commit())
        throw std::runtime_error("ecriture impossible");
}

void sauver(const char* nom, int essais, const std::function<void()>& f, const QString& fichier,
            const std::function<void()>& avant = {}) {
    f();
    QFile lu(fichier);
    if (!lu.open(QIODevice::ReadOnly)) throw std::runtime_error("fichier absent");
    const QByteArray octets = lu.readAll();
    const QString copie = fichier + QStringLiteral(".ancre");
    const bench::Comparaison c = bench::comparer(
        essais, 1,
        [&] {
            if (avant) avant();
            return bench::chrono_ms(f);
        },
        [&] { return bench::chrono_ms([&] { ecrire_atomique(copie, octets); }); });
    std::printf("%s (file %.1f KiB)\n", nom, double(octets.size()) / 1024.0);
    bench::imprimer(c, nom, "atomic write of the same bytes", "ms", 2);
}

void charger(const char* nom, int essais, const QString& fichier) {
    const bench::Comparaison c = bench::comparer(
        essais, 1, [&] { return bench::chrono_ms([&] { (void)core::persistence::load(fichier); }); },
        [&] {
            return bench::chrono_ms([&] {
                QFile f(fichier);
                if (!f.open(QIODevice::ReadOnly) || f.readAll().isEmpty()) throw std::runtime_error("lecture");
            });
        });
    std::printf("%s\n", nom);
    bench::imprimer(c, nom, "plain read of the file", "ms", 2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString avec = dir.filePath(QStringLiteral("avec_plan.vrl"));
    const QString sans = dir.filePath(QStringLiteral("sans_plan.vrl"));
    const QString autosave = dir.filePath(QStringLiteral("projet.vrl.autosave.vrl"));
    const int n = 15;

    const models::InspectionProject nu = projet_type(false);
    models::InspectionProject lourd = projet_type(true);
    std::printf("project: 20 pages, 2000 bubbles; embedded drawing %lld bytes\n",
                static_cast<long long>(lourd.plan_embarque->donnees.size()));

    bench::entete_machine(n, 1);
    sauver(
        "save, no embedded drawing", n, [&] { core::persistence::save(nu, sans); }, sans);
    // The drawing's compressed form is kept from one save to the next; the first save of a
    // newly embedded drawing pays for it.
    const QByteArray plan = lourd.plan_embarque->donnees;
    sauver(
        "save, 5 MB drawing, first save", n, [&] { core::persistence::save(lourd, avec); }, avec,
        [&] { lourd.plan_embarque->donnees = QByteArray(plan.constData(), plan.size()); });
    sauver(
        "save, 5 MB embedded drawing", n, [&] { core::persistence::save(lourd, avec); }, avec);
    sauver(
        "autosave (avec_plan=false)", n, [&] { core::persistence::save(lourd, autosave, false); }, autosave);
    charger("load, no embedded drawing", n, sans);
    charger("load, 5 MB embedded drawing", n, avec);
    charger("load of the autosave", n, autosave);
    return 0;
}
