#pragma once
// The PDF documents of an inspection: the report (ballooned pages, then the characteristics
// table), the ballooned plan of one page (drawn over the vector drawing, or from the page
// image) and the AS9102 forms.
#include "core/documents/export_types.h"
#include "core/documents/i18n.h"
#include "models/project.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <optional>
#include <utility>

namespace core::report_generator {

// Every writer below raises std::invalid_argument for bad input (no page, an unknown paper
// size, orientation, language, form or colour), core::FileSystemError when the file cannot be
// written and std::runtime_error when a library fails (or the stored company profile, read when
// no issuer is given, cannot be read); the file at `path` is then left as it was. Documents are
// titled after the drawing and carry the issuer as their author.

// `orientation` none: each ballooned page follows its image, the table is portrait.
void generate_report(const models::InspectionProject& project, const PageImages& pages, const QString& path,
                     const QString& paper_size = QStringLiteral("A4"),
                     const std::optional<QString>& orientation = std::nullopt, const ReportOptions& options = {});

// Page `page_index` of the PDF drawing `pdf_path`, alone, at its own size, with the bubbles
// drawn over it: the drawing stays vector. Positions and radii are in pixels of an image of
// `taille_image` (rows, columns) that shows the whole displayed page (its crop box, rotated).
// Raises std::runtime_error "Plan PDF illisible: <pdf_path>" when the drawing cannot be read.
void generate_plan_overlay_pdf(const QString& pdf_path, int page_index, const QString& path,
                               const models::BubbleList& bubbles, const QHash<int, int>& numeros,
                               std::pair<int, int> taille_image, const PlanOptions& options = {});

// The page image filling a page of `options.source_page_size` (else of the paper size, in the
// orientation given or that of the image), with the bubbles of the project's page over it.
void generate_plan_only(const models::InspectionProject& project, int page_index, const cv::Mat& image,
                        const QString& path, const QString& paper_size = QStringLiteral("A4"),
                        const std::optional<QString>& orientation = std::nullopt, const PlanOptions& options = {});

// AS9102 forms "1", "2", "3" in the order given; form 3 lists the characteristics of the
// selected pages and needs a selection ("Aucune page selectionnee a exporter."). Form 1 names
// the issuer (fields 10 and 11).
void generate_as9102_package(const models::InspectionProject& project, const PageSelection& page_indices,
                             const QString& path, const QStringList& forms = {"1", "2", "3"},
                             const QString& paper_size = QStringLiteral("A4"),
                             const std::optional<QString>& orientation = QStringLiteral("landscape"),
                             const QString& lang = i18n::DEFAULT_EXPORT_LANGUAGE, const DocumentOptions& options = {});

}  // namespace core::report_generator
