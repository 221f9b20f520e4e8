#pragma once
// The host of the child process that runs automatic ballooning away from the GUI process, and
// the module operations through which the controller launches and cancels runs. Everything here
// runs on the GUI thread. Page images go to the child in shared memory; the child's messages
// come back through one socketpair and are re-emitted on each worker's own signal holder by a
// 30 ms polling pass, so that a hosted worker looks to its controller like a pool worker.
#include "controllers/auto_balloon_worker.h"
#include "models/test_access.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QProcess;
class QThreadPool;
class QTimer;

namespace controllers::bullage_canal {
class Canal;
}
namespace controllers::bullage_shm {
class Bloc;
}
namespace controllers::bullage_protocole {
struct MessageBullage;
}

namespace controllers::bullage_processus {

// The process switch: on, ballooning runs in the child process when it is available.
inline std::atomic<bool> ACTIF{true};

// The polling timer's interval, and the time one pass may spend reading messages.
inline constexpr int RELEVE_MS = 30;
inline constexpr double BUDGET_RELEVE_S = 0.006;
// How long the GUI thread waits for a child to end after the stop item or a termination.
inline constexpr int ATTENTE_ARRET_MS = 2000;
// A child that ignores termination is killed after this grace, then reaped.
inline constexpr int GRACE_TERMINAISON_MS = 500;
// How long a full channel may hold the GUI thread when a task is sent.
inline constexpr int DELAI_ENVOI_MS = 2000;

// The program the host starts: core::app_settings' path when one is set, else
// "virelo-bullage" beside the application's binary.
QString programme_enfant();

// Starts `worker` on `pool`. The pool job ends with exactly one `finished` even if the run
// lets an error out.
void demarrer_sur_pool(const std::shared_ptr<AutoBalloonWorker>& worker, QThreadPool* pool);

// The host's record of one pending task.
struct TacheEnCours {
    std::shared_ptr<AutoBalloonWorker> worker;
    std::unique_ptr<bullage_shm::Bloc> shm;  // none once the child has its copy
    std::function<void()> repli;             // starts the same worker on the thread pool
    bool fini = false;                       // its `finished` was delivered: never re-run
};

class ProcessusBullage {
public:
    // The single host, created on first use and kept for the life of the application.
    static ProcessusBullage& instance();
    // The host if one was created, else null: cancelling and stopping never create it.
    static ProcessusBullage* existant();

    ~ProcessusBullage();
    ProcessusBullage(const ProcessusBullage&) = delete;
    ProcessusBullage& operator=(const ProcessusBullage&) = delete;

    // True when a child process is alive on return (already, or started now, with a warm-up
    // item sent and the polling timer started); false when it could not be started (logged
    // "processus de bullage indisponible" with the stack).
    bool demarrer();
    // Stops the polling timer and the child: the stop item, at most ATTENTE_ARRET_MS for it to
    // end, then termination. Pending tasks then take the pool fallback.
    void arreter();
    // Launches one task: image into a new block, task recorded, task sent. True: the results
    // will come from the child. False: nothing is pending and the caller runs the worker
    // itself. Errors after the record release the task before they leave.
    bool lancer(const std::shared_ptr<AutoBalloonWorker>& worker, std::function<void()> repli);
    // Cancels every pending task of this very worker (identity): when there was one, the child
    // is terminated, the other pending tasks re-run on the pool, a new child is started, and
    // the answer is true.
    bool annuler(const AutoBalloonWorker* worker);

private:
    template <typename Tag>
    friend struct ::TestAccess;

    ProcessusBullage();

    void _relever();
    void _liberer_image(qint64 numero);
    void _liberer(qint64 numero);
    static void _fermer_shm(std::unique_ptr<bullage_shm::Bloc>& shm) noexcept;
    bool _enfant_vivant();
    // The dead-child fallback: every pending task released and, unless its run was delivered
    // whole, re-run on the pool.
    void _repli_des_taches();
    // Every pending task released and, unless its run was delivered whole, started on the pool
    // by its fallback, in launch order; a failing fallback is logged and the next one runs when
    // `chaque_repli_garde`, else the error leaves with the tasks not yet handled still pending.
    void _relancer_sur_le_pool(bool chaque_repli_garde);
    // Ends the current child without waiting more than the grace periods; reaps it.
    void _terminer_enfant();
    // One message of the child, for a task still in the table.
    void _traiter(const bullage_protocole::MessageBullage& message);
    // At application quit and in the destructor: every block removed, the child ended.
    void _fermer_tout() noexcept;
    static void _a_la_sortie();

    std::unique_ptr<QProcess> _proc;
    std::shared_ptr<bullage_canal::Canal> _canal;  // the two queues: one channel
    qint64 _numero = 0;
    std::map<qint64, TacheEnCours> _en_cours;  // numbers grow with launches: launch order
    std::unique_ptr<QTimer> _minuteur;
    std::function<double()> _horloge;  // monotonic, in seconds
    bool _balaye = false;
};

// The module operations. `lancer` runs `worker` in the child when ACTIF is on and the host
// takes it, otherwise (switch off, child unavailable, or an error: logged "processus de
// bullage") on `thread_pool`; either way its signals arrive on the GUI thread.
void lancer(const std::shared_ptr<AutoBalloonWorker>& worker, QThreadPool* thread_pool);
// True when the worker had a task pending in the host (see ProcessusBullage::annuler); false
// when it had none, when no host exists, or on an error (logged "annulation du bullage").
bool annuler(const std::shared_ptr<AutoBalloonWorker>& worker);
// Stops the host if one exists; an error is logged ("arret du processus de bullage").
void arreter();

}  // namespace controllers::bullage_processus
