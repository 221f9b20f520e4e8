#pragma once
// Reading a project file as the controller reads it, its errors mapped as load_project maps them:
// in a unit of its own, so that what only reads a project (the driver's `show`) takes nothing else
// of the controller.
#include "core/project_file/persistence.h"

#include <QString>

namespace controllers::fichier_projet {

// What the file at `path` holds. Raises ProjetIllisible, with the failure nested, for data that is
// not a project (not gzip, damaged, cut short, a value out of its bounds); file-system errors (a
// missing file among them) reach the caller unchanged.
core::persistence::ProjetLu lire(const QString& path);

}  // namespace controllers::fichier_projet
