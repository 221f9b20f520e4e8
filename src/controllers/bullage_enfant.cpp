#include "controllers/bullage_enfant.h"

#include "controllers/bullage_shm.h"
#include "core/errors.h"
#include "core/project_file/app_settings.h"
#include "core/reading/ocr_cotes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace controllers::bullage_enfant {
namespace {

// The child is the far half of the process host's unit: its reports bear the host's name.
Q_LOGGING_CATEGORY(lc, "controllers.bullage_processus")

namespace bp = bullage_protocole;

void envoyer(bullage_canal::Canal& canal, qint64 numero, const QString& nom, const bp::Valeur& valeur = {}) {
    canal.envoyer(bp::encoder(bp::MessageBullage{numero, nom, valeur}));
}

// Ends the child at once, without clean-up, when the parent is gone: the GUI process died or
// was killed, and no one is left to read what the child would send.
class Veille {
public:
    Veille(qint64 parent, double intervalle_s) : _parent(parent), _intervalle(intervalle_s) {
        _fil.reset(QThread::create([this] { _veiller(); }));
        _fil->setObjectName(QString::fromUtf8(NOM_VEILLE));
        _fil->start();
    }
    ~Veille() {
        {
            std::lock_guard verrou(_mutex);
            _arret = true;
        }
        _reveil.notify_all();
        _fil->wait();
    }
    Veille(const Veille&) = delete;
    Veille& operator=(const Veille&) = delete;

private:
    void _veiller() {
        const auto intervalle = std::chrono::duration<double>(_intervalle);
        std::unique_lock verrou(_mutex);
        for (;;) {
            // The test comes before the first sleep: a parent already gone ends the child at once.
            if (qint64(::getppid()) != _parent) ::_exit(SORTIE_NORMALE);
            if (_reveil.wait_for(verrou, intervalle, [this] { return _arret; })) return;
        }
    }

    const qint64 _parent;
    const double _intervalle;
    std::mutex _mutex;
    std::condition_variable _reveil;
    bool _arret = false;
    std::unique_ptr<QThread> _fil;
};

std::unique_ptr<Veille> _surveiller_le_parent(std::optional<qint64> parent, double intervalle_s = INTERVALLE_VEILLE_S) {
    if (!parent) return nullptr;
    return std::make_unique<Veille>(*parent, intervalle_s);
}

// One task's progress thread: a sample every 0.1 s while the reporter is active, until stopped.
class FilAvancement {
public:
    FilAvancement(bullage_canal::Canal& sortie, qint64 numero) : _sortie(sortie) {
        _fil = std::thread([this, numero] { _avancement(numero); });
    }
    ~FilAvancement() { arreter(); }
    FilAvancement(const FilAvancement&) = delete;
    FilAvancement& operator=(const FilAvancement&) = delete;

    void arreter() {
        {
            std::lock_guard verrou(_mutex);
            _arret = true;
        }
        _reveil.notify_all();
        if (_fil.joinable()) _fil.join();
    }

private:
    void _avancement(qint64 n) noexcept {
        try {
            std::unique_lock verrou(_mutex);
            while (!_reveil.wait_for(verrou, std::chrono::milliseconds(INTERVALLE_AVANCEMENT_MS),
                                     [this] { return _arret; })) {
                verrou.unlock();
                const auto e = core::ocr_cotes::avancement().echantillon();
                if (e.actif) envoyer(_sortie, n, bp::AVANCEMENT, bp::EtatAvancement{e.fraction, e.etape});
                verrou.lock();
            }
        } catch (...) {
            // The task goes on without further progress messages.
            core::log_error_with_stack(lc(), QStringLiteral("suivi de progression du bullage interrompu"));
        }
    }

    bullage_canal::Canal& _sortie;
    std::mutex _mutex;
    std::condition_variable _reveil;
    bool _arret = false;
    std::thread _fil;
};

bool est_une_socket(int fd) {
    struct stat etat {};
    return ::fstat(fd, &etat) == 0 && S_ISSOCK(etat.st_mode);
}

// Runs one task taken from the channel; false when the child must end after it.
bool executer_tache(bullage_canal::Canal& canal, const Moteur& moteur, const bp::TacheBullage& t,
                    std::optional<qint64> parent) {
    cv::Mat image;
    try {
        image = bullage_shm::copier_image(t.nom_shm, t.forme, t.type_, parent);
    } catch (...) {
        // The host still holds the block; it learns of this by the child's death.
        core::log_error_with_stack(lc(), QStringLiteral("image de bullage illisible"));
        return false;
    }
    envoyer(canal, t.numero, bp::IMAGE_RECUE);

    std::unique_ptr<AutoBalloonWorker> worker = moteur.fabrique(std::move(image), t.zones, t.pdf_path, t.page_index);
    Relais relais(canal, t.numero);
    relais.brancher(worker->signals.get());
    FilAvancement fil(canal, t.numero);

    bool continuer = true;
    try {
        worker->run();
    } catch (...) {
        try {
            core::log_error_with_stack(lc(), QStringLiteral("bullage (processus de calcul)"));
            if (!relais.fin_emise() && !relais.rompu()) envoyer(canal, t.numero, bp::FINISHED, core::DetectionList{});
        } catch (...) {
            continuer = false;
        }
    }
    fil.arreter();
    // A message of the run that did not go out leaves the host without the whole run: no
    // "fin_tache" then, so that the child's death sends the task to the host's fallback instead
    // of the host forgetting a task whose end it never heard.
    if (!relais.rompu()) envoyer(canal, t.numero, bp::FIN_TACHE);
    worker.reset();
    // The engine's own signal holder was released with deleteLater: this loop runs no event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return continuer && !relais.rompu();
}

}  // namespace

Moteur moteur_reel() {
    Moteur m;
    m.fabrique = [](cv::Mat image, std::vector<models::RoiPixels> zones, std::optional<QString> pdf_path,
                    int page_index) {
        return std::make_unique<AutoBalloonWorker>(std::move(image), std::move(zones), std::move(pdf_path), page_index);
    };
    m.chauffe = [] { core::ocr_cotes::chaine_rapide_lire({cv::Mat(32, 96, CV_8UC1, cv::Scalar(255))}); };
    return m;
}

Signal::Signal(bullage_canal::Canal& sortie, qint64 numero, QString nom)
    : _sortie(sortie), _numero(numero), _nom(std::move(nom)) {}

void Signal::emit(const bullage_protocole::Valeur& valeur) {
    envoyer(_sortie, _numero, _nom, valeur);
}

Relais::Relais(bullage_canal::Canal& sortie, qint64 numero)
    : detection_found(sortie, numero, bp::DETECTION_FOUND),
      provisional_found(sortie, numero, bp::PROVISIONAL_FOUND),
      plausibility_corrected(sortie, numero, bp::PLAUSIBILITY_CORRECTED),
      finished(sortie, numero, bp::FINISHED) {}

Relais::~Relais() {
    for (const QMetaObject::Connection& c : _connexions) QObject::disconnect(c);
}

void Relais::brancher(AutoBalloonWorkerSignals* holder) {
    using S = AutoBalloonWorkerSignals;
    _connexions.push_back(QObject::connect(
        holder, &S::detection_found, holder, [this](const core::FoundDetection& d) { _relayer(detection_found, d); },
        Qt::DirectConnection));
    _connexions.push_back(QObject::connect(
        holder, &S::provisional_found, holder, [this](const QRectF& r) { _relayer(provisional_found, r); },
        Qt::DirectConnection));
    _connexions.push_back(QObject::connect(
        holder, &S::plausibility_corrected, holder,
        [this](const core::PlausibilityCorrection& c) { _relayer(plausibility_corrected, c); }, Qt::DirectConnection));
    _connexions.push_back(QObject::connect(
        holder, &S::finished, holder,
        [this](const core::DetectionList& l) {
            _fin_emise = true;
            _relayer(finished, l);
        },
        Qt::DirectConnection));
}

void Relais::_relayer(Signal& signal, const bullage_protocole::Valeur& valeur) noexcept {
    if (_rompu.load()) return;
    try {
        signal.emit(valeur);
    } catch (...) {
        if (!_rompu.exchange(true))
            core::log_error_with_stack(lc(), QStringLiteral("resultat du bullage non transmis"));
    }
}

int _boucle(bullage_canal::Canal& canal, const Moteur& moteur, std::optional<qint64> parent) {
    for (;;) {
        const bullage_canal::Canal::Lecture l = canal.attendre();
        if (l.etat == bullage_canal::Canal::Etat::Fin) return SORTIE_ECHEC;  // the host is gone
        if (l.etat != bullage_canal::Canal::Etat::Trame) {
            core::log_error(lc(), QStringLiteral("canal du processus de bullage rompu: ") + l.erreur, nullptr);
            return SORTIE_ECHEC;
        }
        bp::ElementEntree element;
        try {
            element = bp::decoder_entree(l.trame);
        } catch (...) {
            // A task the host waits for may be in it: only the child's end tells the host.
            core::log_error_with_stack(lc(), QStringLiteral("element de bullage illisible"));
            return SORTIE_ECHEC;
        }
        if (std::holds_alternative<bp::ArretBullage>(element)) return SORTIE_NORMALE;
        if (std::holds_alternative<bp::TacheChauffe>(element)) {
            try {
                if (moteur.chauffe) moteur.chauffe();
            } catch (...) {
                // A warm-up that fails only leaves the first task to load the chain.
            }
            continue;
        }
        if (!executer_tache(canal, moteur, std::get<bp::TacheBullage>(element), parent)) return SORTIE_ECHEC;
    }
}

int principal(const QStringList& arguments, const Moteur& moteur) {
    ::prctl(PR_SET_NAME, NOM_PROCESSUS, 0, 0, 0);
    std::optional<qint64> parent;
    std::optional<QString> reglages;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--parent") && i + 1 < arguments.size()) {
            bool ok = false;
            const qint64 pid = arguments[++i].toLongLong(&ok);
            if (!ok || pid <= 0) {
                core::log_error(lc(), QStringLiteral("pid de parent invalide: ") + arguments[i], nullptr);
                return SORTIE_ECHEC;
            }
            parent = pid;
        } else if (a == QLatin1String("--reglages") && i + 1 < arguments.size()) {
            reglages = arguments[++i];
        } else {
            core::log_error(lc(), QStringLiteral("argument inattendu: ") + a, nullptr);
            return SORTIE_ECHEC;
        }
    }
    if (!est_une_socket(bullage_canal::FD_ENFANT)) {
        core::log_error(lc(),
                        QStringLiteral("pas de canal sur le descripteur 3: ce programme est lance par l'application"),
                        nullptr);
        return SORTIE_ECHEC;
    }
    bullage_canal::Canal canal(bullage_canal::FD_ENFANT);
    try {
        const std::unique_ptr<Veille> veille = _surveiller_le_parent(parent);
        if (reglages && !reglages->isEmpty()) core::app_settings::redirect_to_temporary_storage(*reglages);
        return _boucle(canal, moteur, parent);
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("processus de bullage arrete sur une erreur"));
        return SORTIE_ECHEC;
    }
}

}  // namespace controllers::bullage_enfant
