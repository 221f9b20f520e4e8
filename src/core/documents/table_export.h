#pragma once
// The characteristics table as CSV and XLSX: one row per bubble of the exported pages and one
// per sub-line, numbers as numbers at the drawing's precision, texts kept as texts.
#include "core/documents/export_types.h"
#include "core/documents/i18n.h"
#include "models/project.h"

#include <QString>

#include <optional>

namespace core::table_export {

// CSV in UTF-8 (with a byte order mark, so that spreadsheets read it as UTF-8), RFC 4180
// quoting, CRLF line ends. French: ";" between fields and a decimal comma; English: "," and a
// point, in every column. A text that a spreadsheet would take for a formula ("=", "@", a tab
// or carriage return first, or "+"/"-" first without being a number) or for a number or a date
// ("(12)", the sub-line "10.10", "-0.05" as read) is written behind an apostrophe.
// `page_indices` none or empty: every page. `profil`: its replaced texts apply to the header.
// Raises std::invalid_argument for an unknown language, core::FileSystemError when the file
// cannot be written (the file at `path` is then left as it was).
void export_csv(const models::InspectionProject& project, const QString& path,
                const PageSelection& page_indices = std::nullopt, const QString& lang = i18n::DEFAULT_EXPORT_LANGUAGE,
                const std::optional<ProfilExport>& profil = std::nullopt);

// XLSX with a bold, frozen header row, numbers shown at the drawing's precision, the issuer as
// the workbook's author. Raises as export_csv, and std::runtime_error when the workbook library
// fails or the stored company profile (read when no issuer is given) cannot be read.
void export_xlsx(const models::InspectionProject& project, const QString& path,
                 const PageSelection& page_indices = std::nullopt, const QString& lang = i18n::DEFAULT_EXPORT_LANGUAGE,
                 const std::optional<ProfilExport>& profil = std::nullopt, const DocumentOptions& options = {});

// The header of both tables.
QStringList colonnes(const QString& lang);

// A CSV field as written: quoted when it holds the separator, a quote or a line end.
QString champ_csv(const QString& texte, QChar separateur);
// `texte` made safe for a spreadsheet: an apostrophe before a text that would be a formula.
QString neutraliser_formule(const QString& texte);
// `texte` as a CSV text cell: made safe from formulas, and behind an apostrophe when a
// spreadsheet would read it as a number, a date or a time.
QString texte_csv(const QString& texte);

}  // namespace core::table_export
