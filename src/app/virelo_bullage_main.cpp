// virelo-bullage: the ballooning child process. The GUI process's host starts it with its end
// of the channel on fd 3 and its own pid; it runs the automatic ballooning engine on the tasks
// it is sent until it is told to stop, and ends by itself when its parent is gone.
#include "controllers/bullage_enfant.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return controllers::bullage_enfant::principal(QCoreApplication::arguments().mid(1),
                                                  controllers::bullage_enfant::moteur_reel());
}
