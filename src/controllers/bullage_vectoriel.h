#pragma once
// The ballooning of a vector PDF page from its own text: whether the page is read that way, and
// which of its dimensions the run keeps. Apart from the worker, which reads raster pages too,
// so that what balloons vector pages alone links no OCR engine.
#include "core/reading/detection.h"
#include "core/reading/zone_auto.h"
#include "models/roi.h"

#include <QString>

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace controllers {

// The outside components the vector reading calls; the defaults are the real ones.
class BackendVectoriel {
public:
    virtual ~BackendVectoriel() = default;

    virtual bool is_vector_native_page(const QString& pdf_path, int page_index);
    // Asked of a page found vector-native whose own text holds a dimension: whether that text is
    // what the run reads, given its dimensions `cotes` and the positions in `cotes` of those its
    // drawing keeps (`retenues`, as a run without user zones keeps them): yes when any is kept.
    virtual bool vectoriel_pour_bullage(const core::DetectionList& cotes, const std::vector<qsizetype>& retenues);
    // The page's dimensions from its own text, in the pixels of `page_image`
    // (core::vector_pdf_extractor::extract_dimension_zones).
    virtual core::DetectionList extract_dimension_zones(const QString& pdf_path, int page_index,
                                                        const cv::Mat& page_image);
    virtual core::zone_auto::Preparation preparer(const cv::Mat& page, bool peindre);
};

// The dimensions a run on page `page_index` of `pdf_path` (rendered as `image`, the work render)
// keeps from the page's own text: those in `zones` when any is given, else those its drawing
// keeps. None when the page is to be read as a raster: no text of its own, no dimension in it,
// or a text its drawing does not keep. The page's text is extracted and its drawing looked at
// once, for the choice and for what is kept. Errors of the components are the choice's: a page
// that cannot be asked or whose text cannot be had is read as a raster, a drawing that cannot
// be looked at (logged) keeps every dimension.
std::optional<core::DetectionList> lecture_vectorielle(BackendVectoriel& backend, const cv::Mat& image,
                                                       const std::vector<models::RoiPixels>& zones,
                                                       const QString& pdf_path, int page_index);

}  // namespace controllers
