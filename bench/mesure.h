#pragma once
// How the benchmarks measure: every figure is taken several times after a warm-up and printed as
// its median with its spread (least and greatest); a measure and its anchor are taken in turn,
// A B A B ..., and their ratio is taken pair by pair, so that it holds while the speed of a shared
// machine drifts. Whole processes are timed from outside, with the kernel's own accounting of
// each finished child (wall time, CPU time, peak resident memory).
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Tesseract's OpenMP teams would make an anchor of one tesseract reading a many-core one; the
// runtime reads its limit when it is loaded, too early for any set-up of the readers, so the
// bench starts itself again with OMP_THREAD_LIMIT=1 (`marque` names the variable that tells
// the second start from the first).
inline void relancer_sur_un_fil_openmp(char** argv, const char* marque) {
    if (qgetenv("OMP_THREAD_LIMIT") == "1" && qEnvironmentVariableIsSet(marque)) return;
    qputenv("OMP_THREAD_LIMIT", "1");
    qputenv(marque, "1");
    execv("/proc/self/exe", argv);
}

// The values of one figure over the runs.
class Serie {
public:
    void ajouter(double v) { valeurs_.push_back(v); }
    bool vide() const { return valeurs_.empty(); }
    size_t taille() const { return valeurs_.size(); }
    double mediane() const {
        std::vector<double> v = valeurs_;
        std::sort(v.begin(), v.end());
        if (v.empty()) return 0.0;
        const size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2.0;
    }
    double min() const { return valeurs_.empty() ? 0.0 : *std::min_element(valeurs_.begin(), valeurs_.end()); }
    double max() const { return valeurs_.empty() ? 0.0 : *std::max_element(valeurs_.begin(), valeurs_.end()); }

    // "12.3 ms (11.9-14.0)": the median, then the least and the greatest value.
    std::string texte(const char* unite, int decimales = 1) const {
        char s[128];
        std::snprintf(s, sizeof s, "%.*f %s (%.*f-%.*f)", decimales, mediane(), unite, decimales, min(), decimales,
                      max());
        return s;
    }

private:
    std::vector<double> valeurs_;
};

inline double chrono_ms(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// `f` run `echauffement` times uncounted, then `n` times, each run's value kept.
inline Serie repeter(int n, int echauffement, const std::function<double()>& f) {
    for (int i = 0; i < echauffement; ++i) f();
    Serie s;
    for (int i = 0; i < n; ++i) s.ajouter(f());
    return s;
}

// A measure beside its anchor, run in turn; `rapport` holds a / b pair by pair.
struct Comparaison {
    Serie a, b, rapport;
};

inline Comparaison comparer(int n, int echauffement, const std::function<double()>& a,
                            const std::function<double()>& b) {
    for (int i = 0; i < echauffement; ++i) {
        a();
        b();
    }
    Comparaison c;
    for (int i = 0; i < n; ++i) {
        const double va = a(), vb = b();
        c.a.ajouter(va);
        c.b.ajouter(vb);
        if (vb > 0) c.rapport.ajouter(va / vb);
    }
    return c;
}

// Prints a comparison as three lines: the measure, its anchor, and the ratio pair by pair.
inline void imprimer(const Comparaison& c, const std::string& mesure, const std::string& ancre,
                     const char* unite = "ms", int decimales = 1) {
    std::printf("  %-44s %s\n", mesure.c_str(), c.a.texte(unite, decimales).c_str());
    std::printf("  %-44s %s\n", ("anchor: " + ancre).c_str(), c.b.texte(unite, decimales).c_str());
    std::printf("  %-44s %s\n", "ratio, pair by pair", c.rapport.texte("x", 2).c_str());
}

inline void entete_machine(int n, int echauffement) {
    std::printf(
        "%ld cores online, shared machine: medians of %d runs after %d warm-up run(s), spread (least-"
        "greatest) in brackets\n",
        sysconf(_SC_NPROCESSORS_ONLN), n, echauffement);
}

// ---- whole processes ------------------------------------------------------------------------

// One finished run of a process.
struct Processus {
    double mur_s = 0.0;      // wall time from start to reaping
    double cpu_s = 0.0;      // user + system time of the process and its reaped children
    double crete_mib = 0.0;  // peak resident memory of the largest process
    int statut = -1;         // exit status, or -1 when it did not exit normally
};

namespace detail {

inline Processus executer(const std::vector<std::string>& args, const std::string& sortie) {
    std::vector<char*> cargs;
    for (const std::string& a : args) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sortie.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Processus p;
    if (err != 0) return p;  // statut -1
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    p.mur_s = double(t.nsecsElapsed()) / 1e9;
    p.cpu_s = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    p.crete_mib = double(usage.ru_maxrss) / 1024.0;
    p.statut = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return p;
}

// A child's peak memory starts from the memory of the process that forked it: the commands are
// started by a small process forked before the benchmark grows (its images, its libraries'
// pages), so that their peaks are theirs.
struct Lanceur {
    int vers = -1, depuis = -1;
};

inline Lanceur& lanceur() {
    static Lanceur l;
    return l;
}

inline bool ecrire_tout(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline bool lire_tout(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t k = ::read(fd, p, n);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline bool envoyer(int fd, const std::string& s) {
    const uint32_t n = uint32_t(s.size());
    return ecrire_tout(fd, &n, sizeof n) && ecrire_tout(fd, s.data(), s.size());
}

inline bool recevoir(int fd, std::string& s) {
    uint32_t n = 0;
    if (!lire_tout(fd, &n, sizeof n)) return false;
    s.resize(n);
    return lire_tout(fd, s.data(), n);
}

}  // namespace detail

// Forks the small process that starts the commands; call first thing in main, before any thread.
inline void demarrer_lanceur() {
    int aller[2], retour[2];
    if (::pipe(aller) != 0 || ::pipe(retour) != 0) return;
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        ::close(aller[1]);
        ::close(retour[0]);
        for (;;) {
            std::string sortie, nombre;
            if (!detail::recevoir(aller[0], sortie) || !detail::recevoir(aller[0], nombre)) ::_exit(0);
            std::vector<std::string> args(size_t(std::stoul(nombre)));
            for (std::string& a : args)
                if (!detail::recevoir(aller[0], a)) ::_exit(0);
            const Processus p = detail::executer(args, sortie);
            if (!detail::ecrire_tout(retour[1], &p, sizeof p)) ::_exit(0);
        }
    }
    ::close(aller[0]);
    ::close(retour[1]);
    detail::lanceur() = {aller[1], retour[0]};
}

// Runs `argv` (argv[0] looked up in PATH) with its output sent to `sortie` (/dev/null by default),
// and waits for it; a command that cannot be started gives statut -1.
inline Processus lancer(const QStringList& argv, const QString& sortie = QStringLiteral("/dev/null")) {
    std::vector<std::string> args;
    for (const QString& a : argv) args.push_back(a.toStdString());
    const detail::Lanceur& l = detail::lanceur();
    if (l.vers < 0) return detail::executer(args, sortie.toStdString());
    bool ok = detail::envoyer(l.vers, sortie.toStdString()) && detail::envoyer(l.vers, std::to_string(args.size()));
    for (const std::string& a : args) ok = ok && detail::envoyer(l.vers, a);
    Processus p;
    if (!ok || !detail::lire_tout(l.depuis, &p, sizeof p)) throw std::runtime_error("lanceur de commandes perdu");
    return p;
}

// Two commands timed in turn, whole process: wall time, peak memory and their ratios pair by pair.
struct ComparaisonProcessus {
    Serie mur_a, mur_b, rapport_mur, crete_a, crete_b, cpu_a, cpu_b;
    int echecs_a = 0, echecs_b = 0;  // runs that did not exit with status 0
};

inline ComparaisonProcessus comparer_processus(int n, int echauffement, const QStringList& a, const QStringList& b) {
    for (int i = 0; i < echauffement; ++i) {
        lancer(a);
        lancer(b);
    }
    ComparaisonProcessus c;
    for (int i = 0; i < n; ++i) {
        const Processus pa = lancer(a), pb = lancer(b);
        c.mur_a.ajouter(pa.mur_s);
        c.mur_b.ajouter(pb.mur_s);
        c.rapport_mur.ajouter(pa.mur_s / pb.mur_s);
        c.crete_a.ajouter(pa.crete_mib);
        c.crete_b.ajouter(pb.crete_mib);
        c.cpu_a.ajouter(pa.cpu_s);
        c.cpu_b.ajouter(pb.cpu_s);
        c.echecs_a += pa.statut != 0;
        c.echecs_b += pb.statut != 0;
    }
    return c;
}

inline void imprimer(const ComparaisonProcessus& c, const std::string& mesure, const std::string& ancre) {
    const auto ligne = [](const std::string& nom, const Serie& mur, const Serie& cpu, const Serie& crete, int echecs) {
        std::printf("  %-44s wall %s  cpu %s  peak %s%s\n", nom.c_str(), mur.texte("s", 3).c_str(),
                    cpu.texte("s", 2).c_str(), crete.texte("MiB", 0).c_str(),
                    echecs ? ("  FAILED RUNS: " + std::to_string(echecs)).c_str() : "");
    };
    ligne(mesure, c.mur_a, c.cpu_a, c.crete_a, c.echecs_a);
    ligne("anchor: " + ancre, c.mur_b, c.cpu_b, c.crete_b, c.echecs_b);
    std::printf("  %-44s wall %s\n", "ratio, pair by pair", c.rapport_mur.texte("x", 2).c_str());
}

// ---- memory of this process -----------------------------------------------------------------

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when absent.
inline long kio(const char* cle) {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    const std::string c(cle);
    while (std::getline(f, ligne))
        if (ligne.rfind(c, 0) == 0) return std::stol(ligne.substr(c.size()));
    return -1;
}

// Restarts this process's peak resident memory from its current size (Linux).
inline void remettre_crete() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench
