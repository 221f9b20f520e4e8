#pragma once
// The first article inspection workbook: one sheet per AS9102 form, fields named and numbered
// as the standard has them, form 3 filled with every characteristic of the project.
#include "core/documents/export_types.h"
#include "models/project.h"

#include <QString>

namespace core::fai_excel_export {

// Sheets "Form 1", "Form 2" and "Form 3", each printing as its paper form (A4 landscape, one
// page wide, fields 1-4 and the column headers repeated on every page); form 1 names the
// issuer; form 3 gives each result as a number beside its verdict, non-conforming rows marked.
// Raises core::FileSystemError when the file cannot be written and std::runtime_error when the
// workbook library fails or the stored company profile (read when no issuer is given) cannot be
// read; the file at `path` is then left as it was.
void generate_fai_excel(const models::InspectionProject& project, const QString& path,
                        const DocumentOptions& options = {});

}  // namespace core::fai_excel_export
