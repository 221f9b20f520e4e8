#pragma once
// The project file: the project as JSON, gzip-compressed, with the embedded drawing as base64
// unless it is left out (autosaves).
#include "models/project.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace core::persistence {

inline constexpr int FORMAT_VERSION = 1;

// Writes the project to `path` atomically (a failed write leaves any earlier file intact).
// Raises FileSystemError when the file cannot be written.
void save(const models::InspectionProject& project, const QString& path, bool avec_plan = true);

// The JSON document of a project.
QJsonObject to_json(const models::InspectionProject& project, bool avec_plan);

// gzip framing of the file.
QByteArray gzip_compress(const QByteArray& data);

}  // namespace core::persistence
