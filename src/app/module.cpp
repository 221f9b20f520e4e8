#include "module.h"

#include <QByteArray>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <stdexcept>
#include <string>

namespace app {
namespace {

// The folder of the running driver, where its modules lie.
std::string dossier_du_pilote() {
    char chemin[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", chemin, sizeof chemin - 1);
    if (n <= 0) throw std::runtime_error("emplacement du pilote introuvable");
    std::string s(chemin, size_t(n));
    return s.substr(0, s.rfind('/'));
}

// A module, loaded once and kept until the process ends: the objects it made (the application,
// its threads' engines) live as long.
void* charger(const char* module) {
    static std::map<std::string, void*> charges;
    auto& h = charges[module];
    if (h) return h;
    const std::string chemin = dossier_du_pilote() + "/" + module;
    h = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* raison = ::dlerror();
        throw std::runtime_error("module de commande illisible: " + chemin +
                                 (raison ? std::string(" (") + raison + ")" : ""));
    }
    return h;
}

}  // namespace

void* entree_du_module(const char* module, const char* nom) {
    void* f = ::dlsym(charger(module), nom);
    if (!f) throw std::runtime_error(std::string("module de commande incomplet: ") + module + " sans " + nom);
    return f;
}

QCoreApplication* application_du_module(const char* module, int& argc, char** argv) {
    using Fabrique = QCoreApplication* (*)(int&, char**);
    return reinterpret_cast<Fabrique>(entree_du_module(module, "inspection_application"))(argc, argv);
}

int executer_module(const char* module, const char* nom, Contexte& ctx) {
    using Commande = int (*)(Contexte&);
    return reinterpret_cast<Commande>(entree_du_module(module, nom))(ctx);
}

}  // namespace app
