#pragma once
// The Word documents of an inspection (report, AS9102 forms, characteristics table) and the
// ballooned plan of one page as an image.
#include "core/documents/export_types.h"
#include "core/documents/i18n.h"
#include "models/project.h"

#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <optional>

namespace core::word_export {

// Every writer below raises std::invalid_argument for bad input, core::FileSystemError when the
// file cannot be written and std::runtime_error when encoding fails (or the stored company
// profile, read when no issuer is given, cannot be read); the file at `path` is then left as it
// was. Documents are titled after the drawing, carry the issuer as their author and the export
// language as their language.

// The ballooned pages, then the characteristics table. `options.sous_bulles` none: no sub-bubble.
void export_report(const models::InspectionProject& project, const PageImages& pages, const QString& path,
                   const QString& paper_size = QStringLiteral("A4"),
                   const std::optional<QString>& orientation = std::nullopt, const ReportOptions& options = {});

// The page image at its own pixel size with its bubbles, numbers and sub-bubbles; PNG or JPEG
// by the suffix of `path` (".png", ".jpg", ".jpeg"), else std::invalid_argument
// "Format d'image non pris en charge: <suffix>". The file states the resolution the page was
// rendered at (from `options.source_page_size`, else the work resolution).
void export_plan_image(const models::InspectionProject& project, int page_index, const cv::Mat& image,
                       const QString& path, const PlanOptions& options = {});

// AS9102 forms in the order given, in the default export language; form 1 names the issuer.
void export_as9102(const models::InspectionProject& project, const PageSelection& page_indices, const QString& path,
                   const QStringList& forms = {"1", "2", "3"}, const QString& paper_size = QStringLiteral("A4"),
                   const std::optional<QString>& orientation = QStringLiteral("landscape"),
                   const DocumentOptions& options = {});

// The characteristics table of the selected pages (none or empty: every page).
void export_data(const models::InspectionProject& project, const QString& path,
                 const PageSelection& page_indices = std::nullopt, const QString& lang = i18n::DEFAULT_EXPORT_LANGUAGE,
                 const DocumentOptions& options = {});

}  // namespace core::word_export
