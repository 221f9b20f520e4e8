#pragma once
// How the driver runs a command from its module: the module (a shared object beside the driver,
// built from the command's cmd_<name>.cpp) is loaded the first time one of its commands runs, and
// its entries are looked up by name. The relays the build generates call executer_module.
#include "commands.h"

class QCoreApplication;

namespace app {

// The module's file name of a command of the table; none for any other function.
const char* module_de(int (*commande)(Contexte&));

// The application `module`'s commands run in, made by the module (a QApplication, or a
// QCoreApplication for those that show nothing); the caller owns it.
QCoreApplication* application_du_module(const char* module, int& argc, char** argv);

// The entry `nom` of `module`, loaded from beside the driver. A module that cannot be loaded,
// or lacks the entry, raises std::runtime_error.
void* entree_du_module(const char* module, const char* nom);

// Runs the entry `entree` of `module` on `ctx`. A module that cannot be loaded, or lacks the
// entry, raises std::runtime_error.
int executer_module(const char* module, const char* entree, Contexte& ctx);

}  // namespace app
