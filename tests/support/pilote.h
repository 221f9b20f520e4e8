#pragma once
// The `inspection` driver run as a user runs it, for the tests of its commands.
#include <QString>
#include <QStringList>

namespace testsupport {

struct Execution {
    int code = -1;  // -1: it crashed or did not end in time
    QString out;
    QString err;
};

// The driver run with `args`, its working copies and settings kept under `dossier`.
Execution lancer_inspection(const QStringList& args, const QString& dossier, int ms = 120000);

}  // namespace testsupport
