#pragma once
// The working copy of the drawing that a project carries: embedded in the project (and its
// file), written out to the working folder of the open project, and compared with its source.
#include "models/project.h"

#include <QString>

#include <optional>

namespace core::plan_integre {

// Copies the drawing at `path` into the project and writes the working copy to the working
// folder `dossier` (see core::workspace::DossierTravail), in place of the drawing it held;
// returns the working copy's path. Raises FileSystemError when the drawing cannot be read or the
// copy cannot be written; the project is then unchanged.
QString integrer(models::InspectionProject& project, const QString& path, const QString& dossier);

// Writes out the drawing embedded in a loaded project to the working folder `dossier` and
// returns the copy's path, or none when the project carries no drawing. Raises FileSystemError
// when the copy cannot be written.
std::optional<QString> restaurer(models::InspectionProject& project, const QString& dossier);

// A message when the source drawing differs from the embedded copy, else none (also when the
// project embeds nothing or the source cannot be read).
std::optional<QString> origine_modifiee(const models::InspectionProject& project);

// The SHA-256 digest of a drawing's bytes, hex: what a project states of its embedded drawing.
QString empreinte(const QByteArray& data);

}  // namespace core::plan_integre
