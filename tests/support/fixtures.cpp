#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace testsupport {

QString fixtures_dir() {
    return QStringLiteral(VIRELO_FIXTURES_DIR);
}

QString fixture(const QString& name) {
    return QDir(fixtures_dir()).filePath(name);
}

QJsonObject json_fixture(const QString& name) {
    QFile f(fixture(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QString binary_dir() {
    return QStringLiteral(VIRELO_BINARY_DIR);
}

QString inspection_driver() {
    return QDir(binary_dir()).filePath(QStringLiteral("src/app/inspection"));
}

}  // namespace testsupport
