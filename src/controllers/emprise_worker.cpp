#include "controllers/emprise_worker.h"

#include <QThreadPool>

namespace controllers {

EmpriseWorker::EmpriseWorker(cv::Mat image_, std::shared_ptr<const Bulles> bulles_)
    : image(std::move(image_)), bulles(std::move(bulles_)), signals(new EmpriseWorkerSignals) {
    // The shared_ptr owns the worker, not the pool.
    setAutoDelete(false);
    // The map crosses to the GUI thread in a queued delivery.
    qRegisterMetaType<controllers::ResultatsEmprises>();
}

void EmpriseWorker::start(const std::shared_ptr<EmpriseWorker>& worker, QThreadPool* pool) {
    pool->start(QRunnable::create([worker] { worker->run(); }));
}

void EmpriseWorker::run() {
    ResultatsEmprises resultats;
    if (bulles) {
        for (const auto& [id, rectangle] : *bulles) {
            try {
                if (auto e = core::calculer_emprise(image, rectangle)) resultats.insert(id, {rectangle, *e});
            } catch (...) {
                // That bubble keeps its placeholder; the others are still measured.
            }
        }
    }
    try {
        Q_EMIT signals->finished(resultats);
    } catch (...) {
    }
}

}  // namespace controllers
