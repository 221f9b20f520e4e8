#include "pilote.h"

#include "fixtures.h"

#include <QDir>
#include <QProcess>

namespace testsupport {

Execution lancer_inspection(const QStringList& args, const QString& dossier, int ms) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QDir(dossier).filePath("data"));
    env.insert("XDG_CONFIG_HOME", QDir(dossier).filePath("config"));
    p.setProcessEnvironment(env);
    p.start(inspection_driver(), args);
    Execution r;
    if (!p.waitForStarted() || !p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace testsupport
