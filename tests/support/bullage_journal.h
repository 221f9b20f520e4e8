#pragma once
// What a ballooning worker's controller receives: every emission of the worker's four signals,
// in order, recorded on the GUI thread (a pool run's emissions arrive there queued, a hosted
// run's are re-emitted there by the host's polling pass).
#include "controllers/auto_balloon_worker.h"
#include "controllers/bullage_protocole.h"

#include <QObject>
#include <QThread>

#include <vector>

namespace testsupport {

class Journal : public QObject {
public:
    explicit Journal(controllers::AutoBalloonWorker& worker) {
        using S = controllers::AutoBalloonWorkerSignals;
        namespace bp = controllers::bullage_protocole;
        S* h = worker.signals.get();
        connect(h, &S::provisional_found, this, [this](const QRectF& r) { noter(bp::PROVISIONAL_FOUND, r); });
        connect(h, &S::detection_found, this, [this](const core::FoundDetection& d) { noter(bp::DETECTION_FOUND, d); });
        connect(h, &S::plausibility_corrected, this,
                [this](const core::PlausibilityCorrection& c) { noter(bp::PLAUSIBILITY_CORRECTED, c); });
        connect(h, &S::finished, this, [this](const core::DetectionList& l) {
            noter(bp::FINISHED, l);
            ++fins;
        });
    }

    // Name and payload of each emission (the task number is not the worker's business: 0).
    std::vector<controllers::bullage_protocole::MessageBullage> recus;
    int fins = 0;
    bool hors_du_fil_gui = false;

    const core::DetectionList& derniere_fin() const {
        static const core::DetectionList aucune;
        for (auto it = recus.rbegin(); it != recus.rend(); ++it)
            if (it->nom == controllers::bullage_protocole::FINISHED) return std::get<core::DetectionList>(it->valeur);
        return aucune;
    }

private:
    void noter(const QString& nom, const controllers::bullage_protocole::Valeur& valeur) {
        if (QThread::currentThread() != thread()) hors_du_fil_gui = true;
        recus.push_back({0, nom, valeur});
    }
};

}  // namespace testsupport
