// inspection read DRAWING [--page N] --roi X,Y,W,H [--json]: draws a bubble from that rectangle,
// as the canvas would, waits for its reading and prints the bubble as a user sees it.
#include "commands.h"
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "core/dimensions/parser.h"
#include "views/canvas_view.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimer>

namespace app {
namespace {

constexpr int DELAI_LECTURE_MS = 120000;

QRectF rectangle(const QString& texte) {
    const QStringList parts = texte.split(',');
    if (parts.size() != 4) throw UsageError(QStringLiteral("--roi attend X,Y,W,H: ") + texte);
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v[i])) throw UsageError(QStringLiteral("--roi attend des nombres: ") + texte);
    }
    // A rectangle drawn backwards would be read from the other side of its corner.
    if (!(v[2] > 0) || !(v[3] > 0))
        throw UsageError(QStringLiteral("--roi attend une largeur et une hauteur positives: ") + texte);
    return QRectF(v[0], v[1], v[2], v[3]);
}

}  // namespace

int cmd_read(Contexte& ctx) {
    QStringList positionnels_;
    std::optional<QRectF> roi;
    int page = 0;
    bool en_json = false;
    for (qsizetype i = 0; i < ctx.args.size(); ++i) {
        const QString& a = ctx.args[i];
        if (a == QLatin1String("--json")) {
            en_json = true;
        } else if (a == QLatin1String("--roi") || a == QLatin1String("--page")) {
            if (i + 1 >= ctx.args.size()) throw UsageError(a + QStringLiteral(" attend une valeur"));
            const QString v = ctx.args[++i];
            if (a == QLatin1String("--roi")) {
                roi = rectangle(v);
            } else {
                bool ok = false;
                page = v.toInt(&ok) - 1;  // pages are numbered from 1 for the user
                if (!ok || page < 0) throw UsageError(QStringLiteral("--page attend un numero de page: ") + v);
            }
        } else if (a.startsWith('-') && a.size() > 1) {
            throw UsageError(QStringLiteral("option inconnue: ") + a);
        } else {
            positionnels_ << a;
        }
    }
    if (positionnels_.size() != 1 || !roi) throw ctx.usage();

    Progres progres(ctx.err, en_json);
    progres.afficher(QStringLiteral("ouverture du plan..."));
    verifier_pages(positionnels_.first(), {page + 1});
    controllers::bullage_processus::ACTIF = false;  // a single reading needs no ballooning process
    views::InspectionCanvas canvas;
    controllers::InspectionController controller(&canvas);
    {
        const StderrMuet muet;
        controller.open_file(positionnels_.first(), {page});
    }

    // A vector-PDF zone is applied during add_bubble_from_roi: listen before drawing.
    std::optional<int> lu;
    QEventLoop boucle;
    QObject::connect(&controller, &controllers::InspectionController::ocr_preview_ready, &boucle, [&](int id) {
        lu = id;
        boucle.quit();
    });
    progres.afficher(QStringLiteral("lecture de la cote..."));
    const std::optional<int> id = controller.add_bubble_from_roi(*roi);
    if (!id) throw std::runtime_error("le rectangle ne couvre aucun pixel de la page");
    if (lu != id) {
        progres.attendre(QStringLiteral("lecture de la cote..."));
        QTimer::singleShot(DELAI_LECTURE_MS, &boucle, [&] { boucle.exit(1); });
        if (boucle.exec() != 0) throw std::runtime_error("lecture trop longue");
    }
    progres.effacer();
    const models::BubblePtr b = controller.project->find_bubble(*id);
    const int numero = controller.project->global_bubble_numbers().value(*id);
    const auto cote = core::parser::parse_cote(b->ocr_raw, true);
    if (en_json) {
        QJsonObject o;
        o.insert(QStringLiteral("texte"), b->ocr_raw);
        o.insert(QStringLiteral("type"), models::cote_type_name(b->type_cote));
        o.insert(QStringLiteral("libelle"), b->libelle);
        o.insert(QStringLiteral("nominal"), json(b->nominal));
        o.insert(QStringLiteral("tol_sup"), json(b->tol_sup));
        o.insert(QStringLiteral("tol_inf"), json(b->tol_inf));
        o.insert(QStringLiteral("tolerance_generale"), b->tolerance_generale);
        o.insert(QStringLiteral("iso_code"), cote.iso_code ? QJsonValue(*cote.iso_code) : QJsonValue());
        o.insert(QStringLiteral("repetition_count"),
                 b->repetition_count ? QJsonValue(*b->repetition_count) : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("numero"), numero);
        o.insert(QStringLiteral("roi"), QJsonArray{b->roi.x, b->roi.y, b->roi.w, b->roi.h});
        o.insert(QStringLiteral("ocr_confiance"), b->ocr_confiance);
        ctx.out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    } else {
        ctx.out << "bulle " << numero << ": \"" << b->libelle << "\"  " << models::cote_type_name(b->type_cote)
                << "  nominal " << nombre(b->nominal) << "  sup " << nombre(b->tol_sup) << "  inf "
                << nombre(b->tol_inf) << (b->tolerance_generale ? "  (tolerance generale)" : "") << "  confiance "
                << QString::number(b->ocr_confiance, 'f', 2) << "\n";
    }
    return 0;
}

}  // namespace app
