// inspection balloon DRAWING [--pages 1,2] [--mode auto|vector|page|zones] [--zone X,Y,W,H]...
// --save PROJECT [--force]: a new project on the drawing, each selected page ballooned by the
// controller as the views balloon it (its zones, or the whole page), the bubbles created listed,
// and the project saved. Runs go through the ballooning process host: in its child process when
// the host has one, else on the thread pool.
#include "commands.h"
#include "controllers/auto_balloon_worker.h"
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "core/reading/detection.h"
#include "core/reading/ocr_cotes.h"
#include "views/canvas_view.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace app {
namespace {

// Twelve significant digits: limits are sums of decimals (6.6 - 0.2 is 6.3999999999999995).
QString nombre_arrondi(const std::optional<double>& v) {
    return v ? QString::number(*v, 'g', 12) : QStringLiteral("-");
}

QString limites(const models::BubbleAnnotation& b) {
    const auto l = b.limites();
    if (!l) return QStringLiteral("-");
    const auto borne = [](double v) { return std::isfinite(v) ? nombre_arrondi(v) : QStringLiteral("-"); };
    return borne(l->first) + QStringLiteral(" .. ") + borne(l->second);
}

// Runs the controller's ballooning of its active page until the run has ended; the number of
// bubbles it created, or none when the run ended without its count (its failure is logged).
std::optional<int> baller_la_page(controllers::InspectionController& controller, bool page_entiere, Progres& progres,
                                  int numero) {
    QEventLoop boucle;
    std::optional<int> creees;
    const auto fin = QObject::connect(&controller, &controllers::InspectionController::auto_balloon_finished, &boucle,
                                      [&creees](int n) { creees = n; });
    const auto deconnecter = qScopeGuard([&fin] { QObject::disconnect(fin); });
    // The run is over once the controller has handled its end, whatever became of it.
    QTimer veille;
    veille.setInterval(20);
    QObject::connect(&veille, &QTimer::timeout, &boucle, [&] {
        if (!controller.bullage_en_cours()) boucle.quit();
    });
    progres.suivre([numero] {
        const auto& av = core::ocr_cotes::avancement();
        return QStringLiteral("page %1: bullage %2 %  %3")
            .arg(numero)
            .arg(int(av.fraction() * 100.0), 3)
            .arg(av.etape().isEmpty() ? QStringLiteral("...") : av.etape());
    });
    controller.start_auto_balloon(page_entiere);
    if (!controller.bullage_en_cours()) throw std::runtime_error("bullage impossible: la page n'a pas d'image");
    veille.start();
    boucle.exec();
    return creees;
}

}  // namespace

int cmd_balloon(Contexte& ctx) {
    namespace pl = core::pdf_loader;
    QStringList positionnels_;
    std::vector<int> pages{0};
    std::optional<QString> sortie;
    bool remplacer = false;
    ModeBullage mode = ModeBullage::Auto;
    std::vector<models::RoiPixels> zones;
    const QStringList& args = ctx.args;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--force")) {
            remplacer = true;
        } else if (a == QLatin1String("--pages") || a == QLatin1String("--save") || a == QLatin1String("--mode") ||
                   a == QLatin1String("--zone")) {
            if (i + 1 >= args.size()) throw UsageError(a + QStringLiteral(" attend une valeur"));
            const QString& v = args[++i];
            if (a == QLatin1String("--pages"))
                pages = pages_choisies(v);
            else if (a == QLatin1String("--save"))
                sortie = v;
            else if (a == QLatin1String("--mode"))
                mode = mode_de_bullage(v);
            else
                zones.push_back(zone_de(v));
        } else if (a.startsWith('-') && a.size() > 1) {
            throw UsageError(QStringLiteral("option inconnue: ") + a);
        } else {
            positionnels_ << a;
        }
    }
    if (positionnels_.size() != 1 || !sortie) throw ctx.usage();
    verifier_mode(mode, zones);
    const QString plan = positionnels_.first();
    verifier_projet_a_ecrire(plan, *sortie, remplacer);

    Progres progres(ctx.err, false);
    progres.afficher(QStringLiteral("ouverture du plan..."));
    verifier_pages_choisies(plan, pages);
    core::register_metatypes();
    // A mode other than auto replaces the engine's readers in this process: a child process would
    // choose the mode itself. Those runs stay on the thread pool.
    if (mode != ModeBullage::Auto) controllers::bullage_processus::ACTIF = false;
    const auto arret = qScopeGuard([] { controllers::bullage_processus::arreter(); });
    views::InspectionCanvas canvas;
    controllers::InspectionController controller(&canvas);
    {
        const StderrMuet muet;
        controller.new_project(plan, pages);
    }
    const bool pdf = pl::is_pdf(plan);
    int total = 0;
    for (int page : pages) {
        if (page != controller.project->active_page_index) {
            progres.afficher(QStringLiteral("page %1: ouverture...").arg(page + 1));
            const StderrMuet muet;
            controller.switch_page(page);
        }
        const cv::Mat image = canvas.get_image_array();
        verifier_zones(zones, image.cols, image.rows);
        if (mode == ModeBullage::Vector && !(pdf && core::vector_pdf_extractor::is_vector_native_page(plan, page)))
            throw std::runtime_error(
                QStringLiteral("pas de texte vectoriel sur la page %1").arg(page + 1).toStdString());
        // The work zones of the page, as the views mark them.
        if (!zones.empty()) controller.project->zones_travail[page] = zones;
        // A worker takes the readers in place when it is built, at the start.
        const auto lecteurs = controllers::auto_balloon_backend.replace(lecteurs_du_mode(mode));
        const std::optional<int> creees = baller_la_page(controller, mode == ModeBullage::Page, progres, page + 1);
        if (!creees)
            throw std::runtime_error(
                QStringLiteral("le bullage de la page %1 a echoue (voir le journal)").arg(page + 1).toStdString());
        total += *creees;
    }
    progres.afficher(QStringLiteral("enregistrement du projet..."));
    controller.save_project(*sortie);
    progres.effacer();

    const QHash<int, int> numeros_globaux = controller.project->global_bubble_numbers();
    for (int page : pages) {
        const models::BubbleList* list = controller.project->pages.get(page);
        if (!list) continue;
        for (const auto& b : *list)
            ctx.out << numeros_globaux.value(b->id) << ". page " << page + 1 << "  \"" << b->libelle << "\"  "
                    << models::cote_type_name(b->type_cote) << "  nominal " << nombre_arrondi(b->nominal)
                    << "  limites " << limites(*b) << "\n";
    }
    ctx.out << "bulles creees: " << total << "\n"
            << "projet: " << *sortie << "\n";
    return 0;
}

}  // namespace app
