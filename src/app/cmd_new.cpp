// inspection new DRAWING [--pages 1,2] --save PROJECT [--force]: starts a project on the drawing and
// saves it, over a project already there only with --force.
#include "commands.h"
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "views/canvas_view.h"

namespace app {

int cmd_new(Contexte& ctx) {
    QStringList positionnels_;
    std::vector<int> pages{0};
    std::optional<QString> sortie;
    bool remplacer = false;
    for (qsizetype i = 0; i < ctx.args.size(); ++i) {
        const QString& a = ctx.args[i];
        if (a == QLatin1String("--force")) {
            remplacer = true;
        } else if (a == QLatin1String("--pages") || a == QLatin1String("--save")) {
            if (i + 1 >= ctx.args.size()) throw UsageError(a + QStringLiteral(" attend une valeur"));
            const QString v = ctx.args[++i];
            if (a == QLatin1String("--pages"))
                pages = pages_choisies(v);
            else
                sortie = v;
        } else if (a.startsWith('-') && a.size() > 1) {
            throw UsageError(QStringLiteral("option inconnue: ") + a);
        } else {
            positionnels_ << a;
        }
    }
    if (positionnels_.size() != 1 || !sortie) throw ctx.usage();
    const QString plan = positionnels_.first();
    verifier_projet_a_ecrire(plan, *sortie, remplacer);
    Progres progres(ctx.err, false);
    progres.afficher(QStringLiteral("ouverture du plan..."));
    verifier_pages_choisies(plan, pages);
    controllers::bullage_processus::ACTIF = false;
    views::InspectionCanvas canvas;
    controllers::InspectionController controller(&canvas);
    {
        const StderrMuet muet;
        controller.new_project(plan, pages);
    }
    progres.afficher(QStringLiteral("enregistrement du projet..."));
    controller.save_project(*sortie);
    progres.effacer();
    ctx.out << "projet: " << *sortie << "\n"
            << "plan: " << controller.project->source_file << "\n"
            << "pages: " << controller.project->selected_pages.size() << "\n"
            << "tolerance generale: " << tolerance_generale(*controller.project) << "\n";
    return 0;
}

}  // namespace app
