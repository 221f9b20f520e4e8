// The ballooning child with the scripted engine (support/bullage_script.h), which the tests start
// in place of virelo-bullage. Started as "--lanceur MODE DIR" it is instead a GUI process of its
// own: its process host launches a hung task and a second one behind it, prints the child's pid
// once the first image was received, then waits to be killed (MODE "attend") or quits its event
// loop (MODE "quitte"); DIR holds its settings.
#include "controllers/bullage_processus.h"
#include "controllers/bullage_shm.h"
#include "core/project_file/app_settings.h"
#include "core/reading/detection.h"
#include "support/bullage_script.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <thread>

#include <unistd.h>

namespace bpr = controllers::bullage_processus;

struct LanceurTag;
template <>
struct TestAccess<LanceurTag> {
    static qint64 pid_enfant(bpr::ProcessusBullage& h) { return h._proc ? h._proc->processId() : 0; }
};

namespace {

int lanceur(QCoreApplication& app, const QStringList& args) {
    if (args.size() != 2) return 2;
    core::register_metatypes();
    core::app_settings::redirect_to_temporary_storage(args[1]);
    core::app_settings::set_chemin_processus_bullage(QCoreApplication::applicationFilePath());
    bpr::ProcessusBullage& hote = bpr::ProcessusBullage::instance();
    const auto bloque = testsupport::worker_scripte(QStringLiteral("bloque"));
    const auto suivant = testsupport::worker_scripte(QStringLiteral("n=1"));
    if (!hote.lancer(bloque, [] {}) || !hote.lancer(suivant, [] {})) return 3;
    // Until the child has copied the first image: only the second task's block is left.
    const QDeadlineTimer echeance(20000);
    while (controllers::bullage_shm::blocs_de(::getpid()).size() != 1) {
        if (echeance.hasExpired()) return 4;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::printf("%lld\n", static_cast<long long>(TestAccess<LanceurTag>::pid_enfant(hote)));
    std::fflush(stdout);
    if (args[0] == QLatin1String("attend"))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("--lanceur")) return lanceur(app, args.mid(1));
    return controllers::bullage_enfant::principal(args, testsupport::moteur_scripte());
}
