// inspection show PROJECT [--json]: the pages, bubbles and general tolerance of a project file.
#include "commands.h"
#include "controllers/fichier_projet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace app {
namespace {

QJsonObject bulle_json(const models::BubbleAnnotation& b, int numero) {
    QJsonObject o{
        {QStringLiteral("id"), b.id},
        {QStringLiteral("numero"), numero},
        {QStringLiteral("libelle"), b.libelle},
        {QStringLiteral("type"), models::cote_type_name(b.type_cote)},
        {QStringLiteral("statut"), models::statut_name(b.statut)},
        {QStringLiteral("roi"), QJsonArray{b.roi.x, b.roi.y, b.roi.w, b.roi.h}},
        {QStringLiteral("nominal"), json(b.nominal)},
        {QStringLiteral("tol_sup"), json(b.tol_sup)},
        {QStringLiteral("tol_inf"), json(b.tol_inf)},
        {QStringLiteral("tolerance_generale"), b.tolerance_generale},
        {QStringLiteral("repetition_count"),
         b.repetition_count ? QJsonValue(*b.repetition_count) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reference_plan"), b.reference_plan},
        {QStringLiteral("ocr_confiance"), b.ocr_confiance},
        {QStringLiteral("designation"), json(b.designation_caracteristique)},
        {QStringLiteral("valeur_mesuree"), json(b.valeur_mesuree)},
    };
    return o;
}

}  // namespace

int cmd_show(Contexte& ctx) {
    bool en_json = false;
    QStringList positionnels_;
    for (const QString& a : ctx.args) {
        if (a == QLatin1String("--json"))
            en_json = true;
        else if (a.startsWith('-') && a.size() > 1)
            throw UsageError(QStringLiteral("option inconnue: ") + a);
        else
            positionnels_ << a;
    }
    if (positionnels_.size() != 1) throw ctx.usage();
    const QString path = positionnels_.first();
    Progres progres(ctx.err, en_json);
    progres.afficher(QStringLiteral("lecture du projet..."));
    const models::InspectionProject p = controllers::fichier_projet::lire(path).projet;
    progres.effacer();
    const QHash<int, int> numeros = p.global_bubble_numbers();
    if (en_json) {
        QJsonArray pages;
        for (int index : p.ordered_page_indices()) {
            QJsonArray bulles;
            if (const models::BubbleList* list = p.pages.get(index))
                for (const auto& b : *list) bulles.append(bulle_json(*b, numeros.value(b->id)));
            pages.append(QJsonObject{{QStringLiteral("page"), index + 1}, {QStringLiteral("bulles"), bulles}});
        }
        QJsonObject o{{QStringLiteral("projet"), path},
                      {QStringLiteral("plan"), p.source_file},
                      {QStringLiteral("plan_integre"), bool(p.plan_embarque)},
                      {QStringLiteral("page_active"), p.active_page_index + 1},
                      {QStringLiteral("tolerance_generale"), tolerance_generale(p)},
                      {QStringLiteral("systeme_unites"), p.systeme_unites},
                      {QStringLiteral("pages"), pages}};
        ctx.out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
        return 0;
    }
    ctx.out << "projet: " << path << "\n"
            << "plan: " << p.source_file << (p.plan_embarque ? " (copie integree)" : "") << "\n"
            << "tolerance generale: " << tolerance_generale(p) << ", unites: " << p.systeme_unites << "\n";
    for (int index : p.ordered_page_indices()) {
        const models::BubbleList* list = p.pages.get(index);
        ctx.out << "page " << index + 1 << ": " << (list ? list->size() : 0) << " bulle(s)\n";
        if (!list) continue;
        for (const auto& b : *list) {
            ctx.out << "  " << numeros.value(b->id) << ". \"" << b->libelle << "\"  "
                    << models::cote_type_name(b->type_cote) << "  nominal " << nombre(b->nominal) << "  sup "
                    << nombre(b->tol_sup) << "  inf " << nombre(b->tol_inf)
                    << (b->tolerance_generale ? " (generale)" : "");
            if (!b->reference_plan.isEmpty()) ctx.out << "  repere " << b->reference_plan;
            ctx.out << "  " << models::statut_name(b->statut) << "\n";
        }
    }
    return 0;
}

}  // namespace app
