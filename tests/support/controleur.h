#pragma once
// The controller on a recording canvas that the controller tests start from.
#include "controllers/inspection_ctrl.h"
#include "recording_canvas.h"

#include <QSemaphore>
#include <QThreadPool>

namespace testsupport {

// Whether every background worker of the controller has ended and left its list, within `ms`.
bool sans_travaux(controllers::InspectionController& c, int ms = 30000);

// A canvas of type `Canvas` (a RecordingCanvas, or a test's subclass of it) and the controller
// that drives it, torn down controller first.
template <typename Canvas = RecordingCanvas>
struct Controleur {
    Canvas canvas;
    controllers::InspectionController c{&canvas};

    bool idle(int ms = 30000) { return sans_travaux(c, ms); }
};

// A pool that runs nothing while the test goes on: the test says when and how its work ends.
struct HeldPool {
    QThreadPool pool;
    QSemaphore gate;
    HeldPool() {
        pool.setMaxThreadCount(1);
        pool.start([this] { gate.acquire(); });
    }
    ~HeldPool() {
        pool.clear();
        gate.release();
        pool.waitForDone();
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;
};

}  // namespace testsupport
