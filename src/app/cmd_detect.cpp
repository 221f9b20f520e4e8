// inspection detect DRAWING [--page N] [--mode auto|vector|page|zones] [--zone X,Y,W,H]... [--json]:
// the automatic ballooning engine alone on one page, with its progress on the terminal while it
// reads, then every dimension it kept. The engine chooses its mode (auto) from the drawing and
// the zones; the other modes hold it to the page's own text, a raster reading of the whole page,
// or a raster reading of the zones.
#include "commands.h"
#include "controllers/auto_balloon_worker.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "core/reading/detection.h"
#include "core/reading/ocr_cotes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace app {
namespace {

enum class Mode { Auto, Vector, Page, Zones };

// The real readers, with the page taken as a raster page whatever its text.
class LectureRaster : public controllers::AutoBalloonBackend {
public:
    bool is_vector_native_page(const QString&, int) override { return false; }
};

// The real readers, held to the page's own text even where the engine would read it as a raster.
class LectureVectorielle : public controllers::AutoBalloonBackend {
public:
    bool vectoriel_pour_bullage(const QString&, int, const cv::Mat&) override { return true; }
};

// A work zone in work-image pixels, as `info` gives the page's size.
models::RoiPixels zone_de(const QString& texte) {
    const QStringList parts = texte.split(',');
    if (parts.size() != 4) throw UsageError(QStringLiteral("--zone attend X,Y,W,H: ") + texte);
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) throw UsageError(QStringLiteral("--zone attend des pixels entiers: ") + texte);
    }
    if (v[2] <= 0 || v[3] <= 0)
        throw UsageError(QStringLiteral("--zone attend une largeur et une hauteur positives: ") + texte);
    return {v[0], v[1], v[2], v[3]};
}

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
    Mode mode = Mode::Auto;
    std::vector<models::RoiPixels> zones;
    const QStringList& args = ctx.args;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            en_json = true;
        } else if (a == QLatin1String("--mode")) {
            if (i + 1 >= args.size()) throw UsageError("--mode attend auto, vector, page ou zones");
            const QString& m = args[++i];
            if (m == QLatin1String("auto"))
                mode = Mode::Auto;
            else if (m == QLatin1String("vector"))
                mode = Mode::Vector;
            else if (m == QLatin1String("page"))
                mode = Mode::Page;
            else if (m == QLatin1String("zones"))
                mode = Mode::Zones;
            else
                throw UsageError(QStringLiteral("--mode attend auto, vector, page ou zones: ") + m);
        } else if (a == QLatin1String("--zone")) {
            if (i + 1 >= args.size()) throw UsageError("--zone attend X,Y,W,H");
            zones.push_back(zone_de(args[++i]));
        } else if (a == QLatin1String("--page")) {
            if (i + 1 >= args.size()) throw UsageError("--page demande un numero de page (1 pour la premiere)");
            bool ok = false;
            page = args[++i].toInt(&ok);
            if (!ok || page < 1) throw UsageError(QStringLiteral("numero de page invalide: ") + args[i]);
        } else if (a.startsWith('-') && a.size() > 1) {
            throw UsageError(QStringLiteral("option inconnue: ") + a);
        } else if (path) {
            throw ctx.usage();
        } else {
            path = a;
        }
    }
    if (!path) throw ctx.usage();
    if (mode == Mode::Zones && zones.empty()) throw UsageError("--mode zones demande au moins une --zone");
    if (mode == Mode::Page && !zones.empty()) throw UsageError("--mode page ne prend pas de --zone");

    Progres progres(ctx.err, en_json);
    progres.afficher(QStringLiteral("ouverture du plan..."));
    const bool pdf = pl::is_pdf(*path);
    // Pages are counted from 1 here, as `inspection info` shows them.
    verifier_pages(*path, {page});
    cv::Mat image;
    {
        const StderrMuet muet;
        image = pl::load_source_array(*path, page - 1);
    }
    // A zone off the page would read nothing and look like a page without dimensions.
    for (const models::RoiPixels& z : zones) {
        const bool dehors = z.x >= image.cols || z.y >= image.rows || qint64(z.x) + z.w <= 0 || qint64(z.y) + z.h <= 0;
        if (dehors)
            throw std::runtime_error(QStringLiteral("la zone ne couvre aucun pixel de la page: %1,%2,%3,%4")
                                         .arg(z.x)
                                         .arg(z.y)
                                         .arg(z.w)
                                         .arg(z.h)
                                         .toStdString());
    }

    if (mode == Mode::Vector && !(pdf && core::vector_pdf_extractor::is_vector_native_page(*path, page - 1)))
        throw std::runtime_error(QStringLiteral("pas de texte vectoriel sur la page %1").arg(page).toStdString());

    core::register_metatypes();
    // The worker takes the readers in place when it is built.
    auto worker = [&] {
        std::shared_ptr<controllers::AutoBalloonBackend> lecteurs_du_mode;
        if (mode == Mode::Page || mode == Mode::Zones) lecteurs_du_mode = std::make_shared<LectureRaster>();
        if (mode == Mode::Vector) lecteurs_du_mode = std::make_shared<LectureVectorielle>();
        const auto lecteurs = controllers::auto_balloon_backend.replace(lecteurs_du_mode);
        return std::make_shared<controllers::AutoBalloonWorker>(
            image, zones, pdf ? std::optional<QString>(*path) : std::nullopt, page - 1);
    }();

    // The worker reports from a pool thread; its signals reach this thread queued, in order.
    QEventLoop boucle;
    QObject contexte;
    core::DetectionList finales;
    QObject::connect(worker->signals.get(), &controllers::AutoBalloonWorkerSignals::finished, &contexte,
                     [&](const core::DetectionList& detections) {
                         finales = detections;
                         boucle.quit();
                     });

    progres.suivre([] {
        const auto& av = core::ocr_cotes::avancement();
        return QStringLiteral("bullage: %1 %  %2")
            .arg(int(av.fraction() * 100.0), 3)
            .arg(av.etape().isEmpty() ? QStringLiteral("...") : av.etape());
    });

    QThreadPool::globalInstance()->start(QRunnable::create([worker] { worker->run(); }));
    boucle.exec();
    QThreadPool::globalInstance()->waitForDone();
    progres.effacer();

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
