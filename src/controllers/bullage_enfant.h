#pragma once
// The ballooning child process: its loop over the channel on fd 3 (one item at a time, in
// order), the relay that turns the engine's signals into messages, the progress sampler of each
// task and the watchdog on the parent. The executable virelo-bullage is this unit with the real
// engine; the tests start it with a scripted one.
#include "controllers/auto_balloon_worker.h"
#include "controllers/bullage_canal.h"
#include "controllers/bullage_protocole.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace controllers::bullage_enfant {

// The stop item was read, or the parent is gone.
inline constexpr int SORTIE_NORMALE = 0;
// The child could not go on; the host learns it by the child's death.
inline constexpr int SORTIE_ECHEC = 1;

inline constexpr const char* NOM_PROCESSUS = "Virelo-bullage";
inline constexpr const char* NOM_VEILLE = "Virelo-bullage-veille";
inline constexpr double INTERVALLE_VEILLE_S = 1.0;
inline constexpr int INTERVALLE_AVANCEMENT_MS = 100;

// What the loop runs: the engine of one task, and the warm-up of the fast reading chain.
struct Moteur {
    std::function<std::unique_ptr<AutoBalloonWorker>(cv::Mat image, std::vector<models::RoiPixels> zones,
                                                     std::optional<QString> pdf_path, int page_index)>
        fabrique;
    std::function<void()> chauffe;
};
// The real engine and the warm-up on a 32 x 96 white image.
Moteur moteur_reel();

// The child's life once its QCoreApplication exists. Arguments (after the program's name):
// "--parent PID" (the watchdog's parent; none: no watchdog) and "--reglages DIR" (the settings
// redirection to apply). Returns the exit status.
int principal(const QStringList& arguments, const Moteur& moteur);

// The loop on an open channel, until the stop item; `parent`: the pid that every image block's
// name must carry. Returns the exit status.
int _boucle(bullage_canal::Canal& canal, const Moteur& moteur, std::optional<qint64> parent);

// One engine signal, relayed as a message of its name for one task.
class Signal {
public:
    Signal(bullage_canal::Canal& sortie, qint64 numero, QString nom);
    void emit(const bullage_protocole::Valeur& valeur);

private:
    bullage_canal::Canal& _sortie;
    const qint64 _numero;
    const QString _nom;
};

// For one task, the engine's four signals become messages: every emission, from whatever thread
// the engine or a reader it called emits, is one message with the task's number.
class Relais {
public:
    Relais(bullage_canal::Canal& sortie, qint64 numero);
    ~Relais();
    Relais(const Relais&) = delete;
    Relais& operator=(const Relais&) = delete;

    // Relays the emissions of `holder` (direct connections: on the emitting thread).
    void brancher(AutoBalloonWorkerSignals* holder);
    // Whether the engine emitted `finished` for this task: the loop then sends no second one.
    bool fin_emise() const { return _fin_emise.load(); }
    // Whether a message could not be sent: the host is gone, the channel is broken, or the
    // message was too large for a frame.
    bool rompu() const { return _rompu.load(); }

    Signal detection_found;
    Signal provisional_found;
    Signal plausibility_corrected;
    Signal finished;

private:
    void _relayer(Signal& signal, const bullage_protocole::Valeur& valeur) noexcept;

    std::atomic<bool> _fin_emise{false};
    std::atomic<bool> _rompu{false};
    std::vector<QMetaObject::Connection> _connexions;
};

}  // namespace controllers::bullage_enfant
