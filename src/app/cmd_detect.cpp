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
#include "core/reading/geometrie_detection.h"
#include "core/reading/ocr_cotes.h"
#include "core/reading/ocr_engine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace app {
namespace {

// A zone in the image's own pixels on the work image `echelle` times as fine, its edges kept
// outside the zone's own.
models::RoiPixels reduite(const models::RoiPixels& z, double echelle) {
    const int x0 = int(std::floor(z.x * echelle)), y0 = int(std::floor(z.y * echelle));
    const int x1 = int(std::ceil((double(z.x) + z.w) * echelle)), y1 = int(std::ceil((double(z.y) + z.h) * echelle));
    return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}

}  // namespace

int cmd_detect(Contexte& ctx) {
    namespace pl = core::pdf_loader;
    std::optional<QString> path;
    int page = 1;
    bool en_json = false;
    ModeBullage mode = ModeBullage::Auto;
    std::vector<models::RoiPixels> zones;
    const QStringList& args = ctx.args;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            en_json = true;
        } else if (a == QLatin1String("--mode")) {
            if (i + 1 >= args.size()) throw UsageError("--mode attend auto, vector, page ou zones");
            mode = mode_de_bullage(args[++i]);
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
    verifier_mode(mode, zones);

    Progres progres(ctx.err, en_json);
    progres.afficher(QStringLiteral("ouverture du plan..."));
    const bool pdf = pl::is_pdf(*path);
    // Pages are counted from 1 here, as `inspection info` shows them.
    verifier_pages(*path, {page});
    // An image is read by OCR: the readers load while it is decoded.
    if ((mode == ModeBullage::Page || (mode == ModeBullage::Auto && !pdf)) && zones.empty()) {
        const QSize taille = pl::page_size_pixels(*path, page - 1);
        core::ocr_engine::OptionsDetection options;
        options.cascade = core::ocr_cotes::cascade_active();
        core::ocr_engine::preparer_lecture(double(taille.width()) * double(taille.height()), options);
    }
    cv::Mat image;
    // An image larger than any work image is read brought to the work resolution; what is found
    // on it is given back in the image's own pixels, as its zones are given.
    double echelle = 1.0;
    {
        const StderrMuet muet;
        if (pdf) {
            // In grey, as every mode reads it: a third of the memory of the RGB render.
            image = pl::rendu_gris(*path, page - 1, pl::PDF_RENDER_DPI);
        } else {
            pl::ImageDeTravail lue = pl::lire_image_de_travail(*path, page - 1);
            image = std::move(lue.image);
            echelle = lue.echelle;
        }
    }
    if (echelle == 1.0) {
        verifier_zones(zones, image.cols, image.rows);
    } else {
        const QSize propre = pl::page_size_pixels(*path, page - 1);
        verifier_zones(zones, propre.width(), propre.height());
        for (models::RoiPixels& z : zones) z = reduite(z, echelle);
    }

    if (mode == ModeBullage::Vector && !(pdf && core::vector_pdf_extractor::is_vector_native_page(*path, page - 1)))
        throw std::runtime_error(QStringLiteral("pas de texte vectoriel sur la page %1").arg(page).toStdString());

    core::register_metatypes();
    // The worker takes the readers in place when it is built.
    auto worker = [&] {
        const auto lecteurs = controllers::auto_balloon_backend.replace(lecteurs_du_mode(mode));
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
    if (echelle != 1.0)
        for (core::DetectionItem& d : finales) d = core::geometrie_detection::_ramener_detection(d, 0, 0, echelle);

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
            ctx.out << d.texte << "\t" << deux_decimales(d.roi.x()) << "," << deux_decimales(d.roi.y()) << ","
                    << deux_decimales(d.roi.width()) << "," << deux_decimales(d.roi.height()) << "\tconfiance "
                    << deux_decimales(d.confiance) << "\n";
        }
    }
    if (!en_json) ctx.out << "detections: " << finales.size() << "\n";
    return 0;
}

}  // namespace app
