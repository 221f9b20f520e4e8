#include "controllers/bullage_vectoriel.h"

#include "core/dimensions/parser.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "core/errors.h"
#include "core/reading/geometrie_detection.h"

#include <QLoggingCategory>

#include <algorithm>

namespace controllers {
namespace {

// The worker's category: the vector reading is one of its modes.
Q_LOGGING_CATEGORY(lc, "controllers.auto_balloon_worker")

// The positions of the page's dimensions that its drawing keeps (core::zone_auto::retenir on
// its work zone); all of them when the work zone cannot be had.
std::vector<qsizetype> retenues_du_dessin(BackendVectoriel& backend, const cv::Mat& image,
                                          const core::DetectionList& detections) {
    std::vector<qsizetype> toutes(size_t(detections.size()));
    for (qsizetype i = 0; i < detections.size(); ++i) toutes[size_t(i)] = i;
    if (detections.isEmpty()) return toutes;
    try {
        // The title block is screened out where it lies, not painted on a copy of the page; a
        // work zone too small keeps them all (retenir).
        return core::zone_auto::retenir(image, backend.preparer(image, /*peindre=*/false), detections);
    } catch (...) {
        core::log_error_with_stack(lc(),
                                   QStringLiteral("zone de travail indisponible sur le PDF, lecture de toute la page"));
        return toutes;
    }
}

}  // namespace

bool BackendVectoriel::is_vector_native_page(const QString& pdf_path, int page_index) {
    return core::vector_pdf_extractor::is_vector_native_page(pdf_path, page_index);
}

bool BackendVectoriel::vectoriel_pour_bullage(const core::DetectionList&, const std::vector<qsizetype>& retenues) {
    return !retenues.empty();
}

core::DetectionList BackendVectoriel::extract_dimension_zones(const QString& pdf_path, int page_index,
                                                              const cv::Mat& page_image) {
    return core::vector_pdf_extractor::extract_dimension_zones(pdf_path, page_index, page_image);
}

core::zone_auto::Preparation BackendVectoriel::preparer(const cv::Mat& page, bool peindre) {
    return core::zone_auto::preparer(page, peindre);
}

std::optional<core::DetectionList> lecture_vectorielle(BackendVectoriel& backend, const cv::Mat& image,
                                                       const std::vector<models::RoiPixels>& zones,
                                                       const QString& pdf_path, int page_index) {
    try {
        if (!backend.is_vector_native_page(pdf_path, page_index)) return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    core::DetectionList detections;
    try {
        detections = backend.extract_dimension_zones(pdf_path, page_index, image);
    } catch (...) {
        detections.clear();
    }
    const bool reconnue = std::any_of(detections.begin(), detections.end(), [](const core::DetectionItem& d) {
        return core::parser::parse_cote(d.texte, /*allow_bare_number=*/true).type_cote != models::CoteType::UNKNOWN;
    });
    // No dimension in the page's own text: a scan kept in a PDF, or text drawn as outlines.
    if (!reconnue) return std::nullopt;
    // Any parseable word keeps a page vector-native (a date in the title block, a scan's OCR
    // layer): the page's text counts only when it holds a dimension of the drawing.
    const std::vector<qsizetype> retenues = retenues_du_dessin(backend, image, detections);
    bool vectoriel = true;
    try {
        vectoriel = backend.vectoriel_pour_bullage(detections, retenues);
    } catch (...) {
        // The drawing could not be looked at: its text decides.
    }
    if (!vectoriel) return std::nullopt;
    core::DetectionList gardees;
    if (!zones.empty()) {
        // The user's zones say where to look: nothing else is tested.
        for (const core::DetectionItem& d : detections)
            if (core::geometrie_detection::_detection_center_in_zones(d.roi, zones)) gardees.push_back(d);
    } else {
        for (const qsizetype i : retenues) gardees.push_back(detections[i]);
    }
    return gardees;
}

}  // namespace controllers
