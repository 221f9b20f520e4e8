#include "core/workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace core::workspace {

std::optional<QString> autosave_path_for(const std::optional<QString>& base, const QString& suffix) {
    if (!base || base->isEmpty() || suffix.isEmpty()) return std::nullopt;
    const QFileInfo info(*base);
    if (info.fileName().isEmpty()) return std::nullopt;  // a folder path ("dir/") names no file
    return info.dir().filePath(info.fileName() + suffix);
}

QString dossier_plans() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("plans"));
}

}  // namespace core::workspace
