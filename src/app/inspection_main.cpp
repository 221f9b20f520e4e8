// inspection: the command-line driver over InspectionController.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "inspection: usage: inspection --help\n";
    return 0;
}
