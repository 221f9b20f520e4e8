// Starting the reading of a bubble: the vector-PDF zone shortcut or an OCR worker on a crop.
#include "controllers/inspection_ctrl.h"
#include "controllers/ocr_worker.h"
#include "views/canvas_view.h"

namespace controllers {

std::vector<core::DetectionItem> InspectionController::_compute_vector_zones() {
    // Dimension zones come from the vector-PDF extraction, which this build does not have yet:
    // every page reads as one without vector zones, and bubbles are read by OCR.
    return {};
}

void InspectionController::_start_ocr(int bubble_id, const models::RoiPixels& roi_pixels,
                                      std::optional<double> forced_angle_deg) {
    const cv::Mat array = canvas->get_image_array();
    if (array.empty()) return;
    Q_EMIT ocr_started(bubble_id);
    const cv::Rect wanted(roi_pixels.x, roi_pixels.y, roi_pixels.w, roi_pixels.h);
    const cv::Rect clipped = wanted & cv::Rect(0, 0, array.cols, array.rows);
    const cv::Mat crop = clipped.empty() ? cv::Mat() : array(clipped).clone();
    auto worker = std::make_shared<OcrWorker>(bubble_id, crop, forced_angle_deg);
    const WorkerBase* key = worker.get();
    connect(worker->signals.get(), &OcrWorkerSignals::finished, this, [this, key] { _oublier_worker(key); });
    _active_workers.push_back(worker);
    OcrWorker::start(worker, thread_pool);
}

}  // namespace controllers
