// inspection detect DRAWING [--page N] [--json]: the automatic ballooning engine alone on one
// page, with its progress on the terminal while it reads, then every dimension it kept.
#include "commands.h"
#include "controllers/auto_balloon_worker.h"
#include "core/detection.h"
#include "core/ocr_cotes.h"
#include "core/pdf_loader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace app {
namespace {

const char* const kUsage = "detect DRAWING [--page N] [--json]";
constexpr int PROGRES_MS = 200;

QString nombre(double v) {
    QString s = QString::number(v, 'f', 2);
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

}  // namespace

int cmd_detect(Contexte& ctx) {
    namespace pl = core::pdf_loader;
    std::optional<QString> path;
    int page = 1;
    bool en_json = false;
    const QStringList& args = ctx.args;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            en_json = true;
        } else if (a == QLatin1String("--page")) {
            if (i + 1 >= args.size()) throw UsageError("--page demande un numero de page (1 pour la premiere)");
            bool ok = false;
            page = args[++i].toInt(&ok);
            if (!ok || page < 1) throw UsageError(QStringLiteral("numero de page invalide: ") + args[i]);
        } else if (a.startsWith('-') && a.size() > 1) {
            throw UsageError(QStringLiteral("option inconnue: ") + a);
        } else if (path) {
            throw UsageError(QStringLiteral("usage: inspection %1").arg(QString::fromUtf8(kUsage)));
        } else {
            path = a;
        }
    }
    if (!path) throw UsageError(QStringLiteral("usage: inspection %1").arg(QString::fromUtf8(kUsage)));

    const bool pdf = pl::is_pdf(*path);
    // Pages are counted from 1 here, as `inspection info` shows them.
    const int pages = pdf ? pl::pdf_page_count(*path) : 1;
    if (page > pages)
        throw std::runtime_error(
            QStringLiteral("page hors limites: %1 (le plan en a %2)").arg(page).arg(pages).toStdString());
    cv::Mat image;
    {
        const StderrMuet muet;
        image = pl::load_source_array(*path, page - 1);
    }

    core::register_metatypes();
    auto worker = std::make_shared<controllers::AutoBalloonWorker>(
        image, std::vector<models::RoiPixels>{}, pdf ? std::optional<QString>(*path) : std::nullopt, page - 1);

    // The worker reports from a pool thread; its signals reach this thread queued, in order.
    QEventLoop boucle;
    QObject contexte;
    core::DetectionList finales;
    QObject::connect(worker->signals.get(), &controllers::AutoBalloonWorkerSignals::finished, &contexte,
                     [&](const core::DetectionList& detections) {
                         finales = detections;
                         boucle.quit();
                     });

    // A progress line only on a terminal: a redirected stderr keeps its lines clean.
    const bool terminal = ::isatty(STDERR_FILENO);
    QTimer progres;
    int largeur_ligne = 0;
    QObject::connect(&progres, &QTimer::timeout, &contexte, [&] {
        const auto& av = core::ocr_cotes::avancement();
        const QString ligne = QStringLiteral("bullage: %1 %  %2")
                                  .arg(int(av.fraction() * 100.0), 3)
                                  .arg(av.etape().isEmpty() ? QStringLiteral("...") : av.etape());
        ctx.err << "\r" << ligne.leftJustified(largeur_ligne);
        ctx.err.flush();
        largeur_ligne = int(ligne.size());
    });
    if (terminal) progres.start(PROGRES_MS);

    QThreadPool::globalInstance()->start(QRunnable::create([worker] { worker->run(); }));
    boucle.exec();
    progres.stop();
    QThreadPool::globalInstance()->waitForDone();
    if (largeur_ligne > 0) {
        ctx.err << "\r" << QString(largeur_ligne, ' ') << "\r";
        ctx.err.flush();
    }

    for (const core::DetectionItem& d : finales) {
        if (en_json) {
            QJsonObject o;
            o.insert(QStringLiteral("text"), d.texte);
            o.insert(QStringLiteral("x"), d.roi.x());
            o.insert(QStringLiteral("y"), d.roi.y());
            o.insert(QStringLiteral("w"), d.roi.width());
            o.insert(QStringLiteral("h"), d.roi.height());
            o.insert(QStringLiteral("confidence"), d.confiance);
            o.insert(QStringLiteral("angle"), d.angle_deg);
            ctx.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << "\n";
        } else {
            ctx.out << d.texte << "\t" << nombre(d.roi.x()) << "," << nombre(d.roi.y()) << "," << nombre(d.roi.width())
                    << "," << nombre(d.roi.height()) << "\tconfiance " << nombre(d.confiance) << "\n";
        }
    }
    if (!en_json) ctx.out << "detections: " << finales.size() << "\n";
    return 0;
}

}  // namespace app
