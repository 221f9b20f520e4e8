#include "controllers/bullage_processus.h"

#include "controllers/bullage_canal.h"
#include "controllers/bullage_protocole.h"
#include "controllers/bullage_shm.h"
#include "core/errors.h"
#include "core/project_file/app_settings.h"
#include "core/reading/ocr_cotes.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#include <unistd.h>

namespace controllers::bullage_processus {
namespace {

Q_LOGGING_CATEGORY(lc, "controllers.bullage_processus")

namespace bp = bullage_protocole;

ProcessusBullage* g_instance = nullptr;

double horloge_monotone() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether `proc` has ended, waiting at most `ms` for it.
bool termine(QProcess& proc, int ms) {
    return proc.state() == QProcess::NotRunning || proc.waitForFinished(ms);
}

}  // namespace

QString programme_enfant() {
    if (const std::optional<QString> chemin = core::app_settings::chemin_processus_bullage()) return *chemin;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("virelo-bullage"));
}

void demarrer_sur_pool(const std::shared_ptr<AutoBalloonWorker>& worker, QThreadPool* pool) {
    if (!pool) pool = QThreadPool::globalInstance();
    // The engine ends every run with `finished`; should a run still let an error out, the job
    // sends the empty one that its controller waits for, and never a second.
    auto fin = std::make_shared<std::atomic<bool>>(false);
    AutoBalloonWorkerSignals* holder = worker->signals.get();
    QObject::connect(
        holder, &AutoBalloonWorkerSignals::finished, holder, [fin] { fin->store(true); }, Qt::DirectConnection);
    pool->start(QRunnable::create([worker, fin] {
        try {
            worker->run();
        } catch (...) {
            core::log_error_with_stack(lc(), QStringLiteral("bullage (fil de calcul)"));
            try {
                if (!fin->load() && worker->signals) Q_EMIT worker->signals->finished({});
            } catch (...) {
                core::log_error_with_stack(lc(), QStringLiteral("fin du bullage non transmise"));
            }
        }
    }));
}

// ---- the host ------------------------------------------------------------------------------

ProcessusBullage::ProcessusBullage() : _horloge(horloge_monotone) {}

ProcessusBullage::~ProcessusBullage() {
    _fermer_tout();
}

ProcessusBullage& ProcessusBullage::instance() {
    if (!g_instance) {
        // Never destroyed: it outlives every controller. Its blocks and its child go when the
        // application quits.
        g_instance = new ProcessusBullage();
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, &ProcessusBullage::_a_la_sortie);
        qAddPostRoutine(&ProcessusBullage::_a_la_sortie);
    }
    return *g_instance;
}

ProcessusBullage* ProcessusBullage::existant() {
    return g_instance;
}

void ProcessusBullage::_a_la_sortie() {
    if (g_instance) g_instance->_fermer_tout();
}

bool ProcessusBullage::_enfant_vivant() {
    return _proc && !termine(*_proc, 0);
}

bool ProcessusBullage::demarrer() {
    if (_enfant_vivant()) return true;
    // Tasks of a child that ended unnoticed, or that `arreter` stopped, would otherwise wait
    // forever: the new child knows nothing of them.
    if (!_en_cours.empty()) _repli_des_taches();
    if (!_balaye) {
        _balaye = true;
        try {
            bullage_shm::balayer_orphelins();
        } catch (...) {
            // Blocks of dead processes only cost memory; the next start tries again.
            _balaye = false;
        }
    }
    try {
        _proc.reset();
        _canal.reset();
        const std::optional<QString> redirection = core::app_settings::redirection();
        QStringList arguments{QStringLiteral("--parent"), QString::number(qint64(::getpid()))};
        if (redirection && !redirection->isEmpty()) arguments << QStringLiteral("--reglages") << *redirection;
        _proc = std::make_unique<QProcess>();
        _canal = bullage_canal::demarrer_enfant(*_proc, programme_enfant(), arguments, ATTENTE_ARRET_MS);
        _canal->envoyer(bp::encoder(bp::TacheChauffe{}), DELAI_ENVOI_MS);
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("processus de bullage indisponible"));
        // A child that started but cannot be spoken to must not run on unseen.
        try {
            _terminer_enfant();
        } catch (...) {
        }
        _proc.reset();
        return false;
    }
    if (!_minuteur) {
        _minuteur = std::make_unique<QTimer>();
        _minuteur->setInterval(RELEVE_MS);
        QObject::connect(_minuteur.get(), &QTimer::timeout, _minuteur.get(), [this] {
            try {
                _relever();
            } catch (...) {
                core::log_error_with_stack(lc(), QStringLiteral("releve du processus de bullage"));
            }
        });
    }
    _minuteur->start();
    return true;
}

void ProcessusBullage::arreter() {
    if (_minuteur) _minuteur->stop();
    if (_enfant_vivant()) {
        try {
            if (_canal) _canal->envoyer(bp::encoder(bp::ArretBullage{}), DELAI_ENVOI_MS);
            termine(*_proc, ATTENTE_ARRET_MS);
        } catch (...) {
            // The child is terminated below all the same.
        }
        if (_enfant_vivant()) _terminer_enfant();
    }
    _proc.reset();
}

void ProcessusBullage::_terminer_enfant() {
    if (!_proc || termine(*_proc, 0)) return;
    _proc->terminate();
    if (termine(*_proc, GRACE_TERMINAISON_MS)) return;
    _proc->kill();
    termine(*_proc, ATTENTE_ARRET_MS);
}

bool ProcessusBullage::lancer(const std::shared_ptr<AutoBalloonWorker>& worker, std::function<void()> repli) {
    if (!demarrer()) return false;
    const cv::Mat& image = worker->image;
    std::unique_ptr<bullage_shm::Bloc> bloc;
    QVector<qint64> forme;
    QString type;
    try {
        forme = bullage_shm::forme(image);
        type = bullage_shm::code_type(image.depth());
        bloc = bullage_shm::Bloc::creer(image.total() * image.elemSize());
        bloc->ecrire(image);
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("memoire partagee indisponible"));
        _fermer_shm(bloc);
        return false;
    }
    const qint64 numero = ++_numero;
    bp::TacheBullage tache{numero, bloc->nom(), forme, type, worker->zones, worker->pdf_path, worker->page_index};
    _en_cours[numero] = TacheEnCours{worker, std::move(bloc), std::move(repli), false};
    try {
        if (!_canal) throw std::logic_error("canal du processus de bullage absent");
        _canal->envoyer(bp::encoder(tache), DELAI_ENVOI_MS);
    } catch (...) {
        // The caller runs the worker on the pool: no fallback may run it a second time.
        _liberer(numero);
        throw;
    }
    return true;
}

void ProcessusBullage::_liberer_image(qint64 numero) {
    const auto it = _en_cours.find(numero);
    if (it == _en_cours.end() || !it->second.shm) return;
    std::unique_ptr<bullage_shm::Bloc> shm = std::move(it->second.shm);
    _fermer_shm(shm);
}

void ProcessusBullage::_liberer(qint64 numero) {
    const auto it = _en_cours.find(numero);
    if (it == _en_cours.end()) return;
    std::unique_ptr<bullage_shm::Bloc> shm = std::move(it->second.shm);
    _en_cours.erase(it);
    _fermer_shm(shm);
}

void ProcessusBullage::_fermer_shm(std::unique_ptr<bullage_shm::Bloc>& shm) noexcept {
    if (!shm) return;
    try {
        shm->fermer();
    } catch (...) {
    }
    try {
        shm->supprimer();
    } catch (...) {
    }
    shm.reset();
}

void ProcessusBullage::_relever() {
    // Judged before reading: a child already dead has sent all it ever will, so a pass that
    // reads the channel to its end has delivered every message of its tasks. Judged after, a
    // pass cut short by its budget would re-run tasks whose "finished" was still unread.
    const bool mort = !_en_cours.empty() && !_enfant_vivant();
    bool tout_lu = true;
    const double fin = _horloge() + BUDGET_RELEVE_S;
    // A handler run by an emission may cancel, and so replace the channel: it is looked up
    // again at every turn.
    while (_canal) {
        if (_horloge() >= fin) {
            tout_lu = false;
            break;
        }
        const std::shared_ptr<bullage_canal::Canal> canal = _canal;
        const bullage_canal::Canal::Lecture l = canal->prendre();
        if (l.etat == bullage_canal::Canal::Etat::Vide || l.etat == bullage_canal::Canal::Etat::Fin) break;
        if (l.etat == bullage_canal::Canal::Etat::Erreur) {
            // No later frame can be found: the child is of no more use, and its death brings
            // the fallback of its tasks.
            core::log_error(lc(), QStringLiteral("canal du processus de bullage rompu: ") + l.erreur, nullptr);
            _canal.reset();
            if (_proc) _proc->kill();
            break;
        }
        bp::MessageBullage message;
        try {
            message = bp::decoder_message(l.trame);
        } catch (const bp::ErreurProtocole&) {
            core::log_error_with_stack(lc(), QStringLiteral("message du processus de bullage illisible"));
            tout_lu = false;
            break;
        }
        _traiter(message);
    }
    // A handler may have started a new child meanwhile: its tasks are not the dead one's.
    if (mort && tout_lu && !_en_cours.empty() && !_enfant_vivant()) {
        _repli_des_taches();
        _proc.reset();
    }
}

void ProcessusBullage::_traiter(const bullage_protocole::MessageBullage& message) {
    const auto it = _en_cours.find(message.numero);
    if (it == _en_cours.end()) return;
    // Held here: a handler of the emission may release the task.
    const std::shared_ptr<AutoBalloonWorker> worker = it->second.worker;
    const QString& nom = message.nom;
    if (nom == bp::AVANCEMENT) {
        if (it->second.fini) return;
        const auto& a = std::get<bp::EtatAvancement>(message.valeur);
        core::ocr_cotes::avancement().refleter(a.fraction, a.etape);
    } else if (nom == bp::IMAGE_RECUE) {
        _liberer_image(message.numero);
    } else if (nom == bp::FIN_TACHE) {
        _liberer(message.numero);
    } else if (!worker->signals) {
        return;
    } else if (nom == bp::FINISHED) {
        // One end event per run, whatever the child sends.
        if (it->second.fini) return;
        it->second.fini = true;
        core::ocr_cotes::avancement().terminer();
        Q_EMIT worker->signals->finished(std::get<core::DetectionList>(message.valeur));
    } else if (nom == bp::DETECTION_FOUND) {
        Q_EMIT worker->signals->detection_found(std::get<core::FoundDetection>(message.valeur));
    } else if (nom == bp::PROVISIONAL_FOUND) {
        Q_EMIT worker->signals->provisional_found(std::get<QRectF>(message.valeur));
    } else if (nom == bp::PLAUSIBILITY_CORRECTED) {
        Q_EMIT worker->signals->plausibility_corrected(std::get<core::PlausibilityCorrection>(message.valeur));
    }
}

void ProcessusBullage::_repli_des_taches() {
    core::log_error(lc(), QStringLiteral("processus de bullage interrompu : repli dans l'interface"), nullptr);
    _relancer_sur_le_pool(false);
}

void ProcessusBullage::_relancer_sur_le_pool(bool chaque_repli_garde) {
    std::vector<qint64> numeros;
    numeros.reserve(_en_cours.size());
    for (const auto& entree : _en_cours) numeros.push_back(entree.first);
    for (const qint64 numero : numeros) {
        const auto it = _en_cours.find(numero);
        if (it == _en_cours.end()) continue;
        const std::function<void()> repli = it->second.repli;
        const bool fini = it->second.fini;
        _liberer(numero);
        if (fini || !repli) continue;
        if (!chaque_repli_garde) {
            repli();
            continue;
        }
        try {
            repli();
        } catch (...) {
            core::log_error_with_stack(lc(), QStringLiteral("annulation du bullage"));
        }
    }
}

bool ProcessusBullage::annuler(const AutoBalloonWorker* worker) {
    std::vector<qint64> siens;
    for (const auto& entree : _en_cours)
        if (entree.second.worker.get() == worker) siens.push_back(entree.first);
    if (siens.empty()) return false;
    for (const qint64 numero : siens) _liberer(numero);

    // The worker's tasks are gone: whatever fails below, its controller must drop it now,
    // since no end event will come for it. Each later step is guarded on its own.
    try {
        _terminer_enfant();
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("arret du processus de bullage"));
    }
    _proc.reset();
    _canal.reset();
    try {
        core::ocr_cotes::avancement().terminer();
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("annulation du bullage"));
    }
    _relancer_sur_le_pool(true);
    try {
        demarrer();
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("annulation du bullage"));
    }
    return true;
}

void ProcessusBullage::_fermer_tout() noexcept {
    try {
        if (_minuteur) _minuteur->stop();
    } catch (...) {
    }
    for (auto& entree : _en_cours) _fermer_shm(entree.second.shm);
    _en_cours.clear();
    try {
        _terminer_enfant();
    } catch (...) {
    }
    try {
        _proc.reset();
        _canal.reset();
        _minuteur.reset();
    } catch (...) {
    }
}

// ---- the module operations -----------------------------------------------------------------

void lancer(const std::shared_ptr<AutoBalloonWorker>& worker, QThreadPool* thread_pool) {
    if (ACTIF.load()) {
        try {
            ProcessusBullage& hote = ProcessusBullage::instance();
            std::function<void()> repli = [worker, thread_pool] { demarrer_sur_pool(worker, thread_pool); };
            if (hote.lancer(worker, std::move(repli))) return;
        } catch (...) {
            core::log_error_with_stack(lc(), QStringLiteral("processus de bullage"));
        }
    }
    demarrer_sur_pool(worker, thread_pool);
}

bool annuler(const std::shared_ptr<AutoBalloonWorker>& worker) {
    ProcessusBullage* hote = ProcessusBullage::existant();
    if (!hote) return false;
    try {
        return hote->annuler(worker.get());
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("annulation du bullage"));
        return false;
    }
}

void arreter() {
    ProcessusBullage* hote = ProcessusBullage::existant();
    if (!hote) return;
    try {
        hote->arreter();
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("arret du processus de bullage"));
    }
}

}  // namespace controllers::bullage_processus
