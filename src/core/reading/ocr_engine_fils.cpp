// The threads that read a page's lines: a pool of its own, so that a page being read never waits
// behind the application's other work on its pool, nor that work behind a page; each of its
// threads keeps its reader (a tesseract engine) from one page to the next while it lives.
#include "core/reading/ocr_engine_p.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace core::ocr_engine::detail {
namespace {

// A thread idle this long ends, and its engine with it.
constexpr int FIL_INACTIF_MS = 60000;

std::mutex mutex_pool;
QThreadPool* pool_ = nullptr;
bool pool_ferme = false;  // the application is gone: pages are read on the calling thread

// Ends the readers' threads while the application ends: each thread's engine is freed while the
// reader's own globals live, which they no longer do once the program's statics are destroyed.
void fermer_pool() {
    QThreadPool* p = nullptr;
    {
        std::lock_guard verrou(mutex_pool);
        p = pool_;
        pool_ = nullptr;
        pool_ferme = true;
    }
    delete p;
}

// The readers' pool, none once the application has ended.
QThreadPool* lecteurs() {
    std::lock_guard verrou(mutex_pool);
    if (!pool_ && !pool_ferme) {
        pool_ = new QThreadPool;
        pool_->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        pool_->setExpiryTimeout(FIL_INACTIF_MS);
        // Without an application the pool lives until the process ends.
        if (QCoreApplication::instance()) qAddPostRoutine(&fermer_pool);
    }
    return pool_;
}

// The pool's threads whose reader is loaded, or about to be by a task already started: a second
// warm-up asks only for what the first did not.
std::atomic<int> fils_prets{0};

// Whether the calling pool thread has loaded its reader; counted in fils_prets while it lives.
struct FilPret {
    bool pret = false;
    ~FilPret() {
        if (pret) --fils_prets;
    }
};
thread_local FilPret fil_pret;

// A pool thread that has read a line holds its reader: it counts as warm from now on.
void marquer_pret() {
    if (fil_pret.pret) return;
    fil_pret.pret = true;
    ++fils_prets;
}

// What the threads of one en_parallele share. The pool's tasks hold it, so that a task that only
// starts after en_parallele has returned finds it still there, and `arret` set.
struct Travail {
    std::mutex mutex;
    std::condition_variable changement;
    size_t n = 0;
    size_t suivant = 0;
    int actifs = 0;      // lire running, on any thread
    bool arret = false;  // no index is taken any more
    std::vector<char> fini;
    std::vector<std::exception_ptr> erreurs;
    std::function<void(size_t)> lire;

    std::optional<size_t> prendre() {
        std::lock_guard verrou(mutex);
        if (arret || suivant >= n) return std::nullopt;
        ++actifs;
        return suivant++;
    }

    void faire(size_t i) {
        std::exception_ptr erreur;
        try {
            lire(i);
        } catch (...) {
            erreur = std::current_exception();
        }
        std::lock_guard verrou(mutex);
        fini[i] = 1;
        erreurs[i] = erreur;
        --actifs;
        changement.notify_all();
    }

    void travailler() {
        while (const auto i = prendre()) {
            faire(*i);
            marquer_pret();
        }
    }
};

}  // namespace

int nombre_de_fils(int fils) {
    return fils > 0 ? fils : std::max(1, QThread::idealThreadCount());
}

namespace {

// Starts `n` tasks running `f` on the readers' pool, on at most `fils` of its threads; false when
// it is closed. The bound holds the tasks for the threads still loading their reader, rather than
// have new threads load one each.
bool lancer(size_t n, int fils, const std::function<void()>& f) {
    std::lock_guard verrou(mutex_pool);
    if (!pool_ || pool_ferme) return false;
    pool_->setMaxThreadCount(std::clamp(fils, 1, std::max(1, QThread::idealThreadCount())));
    for (size_t k = 0; k < n; ++k) pool_->start(f);
    return true;
}

}  // namespace

void en_parallele(size_t n, int fils, const std::function<void(size_t)>& lire,
                  const std::function<void(size_t)>& accepter) {
    if (n == 0) return;
    const size_t aides = std::min(n, size_t(nombre_de_fils(fils) - 1));
    if (aides == 0 || !lecteurs()) {
        for (size_t i = 0; i < n; ++i) {
            lire(i);
            accepter(i);
        }
        return;
    }
    auto travail = std::make_shared<Travail>();
    travail->n = n;
    travail->fini.assign(n, 0);
    travail->erreurs.assign(n, nullptr);
    travail->lire = lire;
    // Whatever ends this call, no lire outlives it: what it reads belongs to the caller.
    struct Fin {
        Travail& t;
        ~Fin() {
            std::unique_lock verrou(t.mutex);
            t.arret = true;
            t.changement.wait(verrou, [this] { return t.actifs == 0; });
        }
    } fin{*travail};
    // The calling thread only takes the readings in turn: it may hold no reader of its own, and
    // loading one would hold every reading after the first back.
    if (!lancer(aides, int(aides), [travail] { travail->travailler(); })) travail->travailler();
    for (size_t a = 0; a < n; ++a) {
        {
            std::unique_lock verrou(travail->mutex);
            travail->changement.wait(verrou, [&] { return travail->fini[a] != 0; });
        }
        if (travail->erreurs[a]) std::rethrow_exception(travail->erreurs[a]);
        accepter(a);
    }
}

void prechauffer(int n, std::function<void()> preparer) {
    QThreadPool* pool = lecteurs();
    if (!pool || n <= 0) return;
    n = std::min(n, std::max(1, QThread::idealThreadCount()));
    const int manquants = n - fils_prets.load();
    if (manquants <= 0) return;
    // Counted as warm from now on: the tasks either load a reader or find one, and say so.
    fils_prets += manquants;
    const bool lances = lancer(size_t(manquants), n, [p = std::move(preparer)] {
        if (fil_pret.pret) {
            --fils_prets;  // this thread was counted already
            return;
        }
        try {
            p();
        } catch (...) {
            // The reading itself meets the same error and reports it.
        }
        fil_pret.pret = true;
    });
    if (!lances) fils_prets -= manquants;
}

int fils_pour(double pixels, int fils) {
    const int demandes = nombre_de_fils(fils);
    if (demandes <= 1 || !(pixels > 0)) return 1;
    return int(std::min(double(demandes), 1.0 + std::ceil(pixels / PIXELS_PAR_FIL)));
}

void preparer_fils(double pixels, int fils, const std::shared_ptr<const LecteurDeLignes>& lecteur) {
    if (lecteur) prechauffer(fils_pour(pixels, fils) - 1, [lecteur] { lecteur->preparer_fil(); });
}

}  // namespace core::ocr_engine::detail
