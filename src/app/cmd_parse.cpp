// `inspection parse`: what the system makes of dimension texts, as a bubble would hold them.
#include "commands.h"
#include "core/dimensions/cote_bulle.h"
#include "core/dimensions/parser.h"
#include "core/dimensions/tolerance_generale.h"
#include "models/bubble.h"
#include "models/project.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace app {

int cmd_parse(Contexte& ctx) {
    const QStringList& args = ctx.args;
    QTextStream& out = ctx.out;
    std::optional<QString> classe;
    QString unites = QStringLiteral("mm");
    bool en_json = false;
    QStringList textes;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            textes << a;  // a text may start with a single "-" ("-0.05 +0.1"); "--" before one that has two
        } else if (a == QLatin1String("--")) {
            textes << args.mid(i + 1);
            break;
        } else if (a == QLatin1String("--json")) {
            en_json = true;
        } else if (a == QLatin1String("--general")) {
            if (i + 1 >= args.size()) throw UsageError("--general demande une classe ISO 2768");
            classe = args[++i];
            if (!core::tolerance_generale::classe_iso(*classe))
                throw UsageError(QStringLiteral("classe ISO 2768 inconnue: ") + *classe);
        } else if (a == QLatin1String("--unites")) {
            if (i + 1 >= args.size()) throw UsageError("--unites demande un systeme d'unites (mm, in)");
            unites = args[++i];
            if (unites != QLatin1String("mm") && !core::tolerance_generale::est_en_pouces(unites))
                throw UsageError(QStringLiteral("systeme d'unites inconnu: ") + unites);
        } else {
            throw UsageError(QStringLiteral("option inconnue: ") + a);
        }
    }
    if (textes.isEmpty()) throw UsageError("aucun texte de cote");

    models::InspectionProject project;
    project.iso_classe_generale = classe;
    project.systeme_unites = unites;
    for (const QString& texte : textes) {
        models::BubbleAnnotation bulle;
        const auto cote = core::parser::parse_cote(texte, true);
        core::cote_bulle::appliquer_lecture(bulle, cote, texte, 1.0, false, {}, project.systeme_unites);
        core::cote_bulle::appliquer_tolerance_generale(project, bulle);
        bulle.calculer_statut();
        const QString type = models::cote_type_name(bulle.type_cote);
        if (en_json) {
            QJsonObject o;
            o.insert(QStringLiteral("texte"), texte);
            o.insert(QStringLiteral("type"), type);
            o.insert(QStringLiteral("libelle"), bulle.libelle);
            o.insert(QStringLiteral("nominal"), json(bulle.nominal));
            o.insert(QStringLiteral("tol_sup"), json(bulle.tol_sup));
            o.insert(QStringLiteral("tol_inf"), json(bulle.tol_inf));
            o.insert(QStringLiteral("tolerance_generale"), bulle.tolerance_generale);
            o.insert(QStringLiteral("iso_code"), cote.iso_code ? QJsonValue(*cote.iso_code) : QJsonValue());
            o.insert(QStringLiteral("repetition_count"),
                     bulle.repetition_count ? QJsonValue(*bulle.repetition_count) : QJsonValue());
            o.insert(QStringLiteral("pas"), json(cote.pas));
            out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
        } else {
            out << type << "  \"" << bulle.libelle << "\"  nominal " << nombre(bulle.nominal) << "  sup "
                << nombre(bulle.tol_sup) << "  inf " << nombre(bulle.tol_inf)
                << (bulle.tolerance_generale ? "  (general)" : "");
            if (cote.iso_code) out << "  iso " << *cote.iso_code;
            if (bulle.repetition_count) out << "  x" << *bulle.repetition_count;
            if (cote.pas) out << "  pas " << nombre(cote.pas);
            out << "\n";
        }
    }
    return 0;
}

}  // namespace app
