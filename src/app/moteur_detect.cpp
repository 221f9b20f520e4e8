// The engine's part of `inspection detect`: a page read by OCR (a raster page, an image, or the
// page or zone modes), with the run's progress on the terminal while it reads.
#include "commands.h"
#include "controllers/auto_balloon_worker.h"
#include "core/drawing/pdf_loader.h"
#include "core/reading/geometrie_detection.h"
#include "core/reading/ocr_cotes.h"
#include "core/reading/ocr_engine.h"
#include "detect_moteur.h"

#include <QEventLoop>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <cmath>
#include <memory>
#include <optional>

namespace app {
namespace {

// A zone in the image's own pixels on the work image `echelle` times as fine, its edges kept
// outside the zone's own.
models::RoiPixels reduite(const models::RoiPixels& z, double echelle) {
    const int x0 = int(std::floor(z.x * echelle)), y0 = int(std::floor(z.y * echelle));
    const int x1 = int(std::ceil((double(z.x) + z.w) * echelle)), y1 = int(std::ceil((double(z.y) + z.h) * echelle));
    return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}

int lire(LectureDuMoteur& l) {
    namespace pl = core::pdf_loader;
    // An image is read by OCR: the readers load while it is decoded.
    if (l.image.empty() && (l.mode == ModeBullage::Page || (l.mode == ModeBullage::Auto && !l.pdf)) &&
        l.zones.empty()) {
        const QSize taille = pl::page_size_pixels(l.path, l.page);
        core::ocr_engine::OptionsDetection options;
        options.cascade = core::ocr_cotes::cascade_active();
        core::ocr_engine::preparer_lecture(double(taille.width()) * double(taille.height()), options);
    }
    // An image larger than any work image is read brought to the work resolution; what is found
    // on it is given back in the image's own pixels, as its zones are given.
    double echelle = 1.0;
    if (l.image.empty()) {
        if (l.pdf) {
            l.image = rendu_de_travail(l.path, l.page);
        } else {
            const StderrMuet muet;
            pl::ImageDeTravail lue = pl::lire_image_de_travail(l.path, l.page);
            l.image = std::move(lue.image);
            echelle = lue.echelle;
        }
        if (echelle == 1.0) {
            verifier_zones(l.zones, l.image.cols, l.image.rows);
        } else {
            const QSize propre = pl::page_size_pixels(l.path, l.page);
            verifier_zones(l.zones, propre.width(), propre.height());
            for (models::RoiPixels& z : l.zones) z = reduite(z, echelle);
        }
    }

    core::register_metatypes();
    // The worker takes the readers in place when it is built; a page whose own text was asked
    // already is read as a raster at once.
    auto worker = [&] {
        const auto lecteurs =
            controllers::auto_balloon_backend.replace(l.texte_essaye ? lecture_raster() : lecteurs_du_mode(l.mode));
        return std::make_shared<controllers::AutoBalloonWorker>(
            l.image, l.zones, l.pdf ? std::optional<QString>(l.path) : std::nullopt, l.page);
    }();

    // The worker reports from a pool thread; its signals reach this thread queued, in order.
    QEventLoop boucle;
    QObject contexte;
    QObject::connect(worker->signals.get(), &controllers::AutoBalloonWorkerSignals::finished, &contexte,
                     [&](const core::DetectionList& detections) {
                         l.finales = detections;
                         boucle.quit();
                     });

    l.progres->suivre([] {
        const auto& av = core::ocr_cotes::avancement();
        return QStringLiteral("bullage: %1 %  %2")
            .arg(int(av.fraction() * 100.0), 3)
            .arg(av.etape().isEmpty() ? QStringLiteral("...") : av.etape());
    });

    QThreadPool::globalInstance()->start(QRunnable::create([worker] { worker->run(); }));
    boucle.exec();
    QThreadPool::globalInstance()->waitForDone();
    l.progres->effacer();
    if (echelle != 1.0)
        for (core::DetectionItem& d : l.finales) d = core::geometrie_detection::_ramener_detection(d, 0, 0, echelle);
    return 0;
}

}  // namespace
}  // namespace app

extern "C" int inspection_lecture_du_moteur(app::LectureDuMoteur& lecture) {
    return app::lire(lecture);
}
