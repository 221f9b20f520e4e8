#pragma once
// Where the tests find their inputs: the generated fixtures (tools/make_sample_drawing) and the
// built executables.
#include <QJsonObject>
#include <QString>

namespace testsupport {

// The folder of the generated fixtures (build/fixtures).
QString fixtures_dir();
// A generated fixture by file name, e.g. fixture("sample_drawing.pdf").
QString fixture(const QString& name);
// The JSON object of a generated fixture (a drawing's record, drawings.json); empty when it
// cannot be read.
QJsonObject json_fixture(const QString& name);
// The build tree's root.
QString binary_dir();
// The built command-line driver.
QString inspection_driver();

}  // namespace testsupport
