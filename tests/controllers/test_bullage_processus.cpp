// The ballooning process host with the test child, driven by its polling timer within generous
// deadlines: a hosted run emits as a pool run does, a killed child's pending tasks fall back in
// order, cancel by restart, a child that exits right after "finished", stop with an idle and
// with a hung child, the pass budget under an injected clock, garbage from the child, a missing
// child program, and the removal of the blocks when the host goes or its application quits.
#include "controllers/bullage_processus.h"
#include "controllers/bullage_shm.h"
#include "core/project_file/app_settings.h"
#include "core/reading/ocr_cotes.h"
#include "support/bullage_journal.h"
#include "support/bullage_script.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include <unistd.h>

using namespace controllers;
namespace bpr = bullage_processus;
namespace bp = bullage_protocole;
using testsupport::Journal;
using testsupport::MoteurScripte;
using testsupport::worker_scripte;

struct HoteTag;
template <>
struct TestAccess<HoteTag> {
    using H = bpr::ProcessusBullage;
    static std::unique_ptr<H> creer() { return std::unique_ptr<H>(new H()); }
    static void relever(H& h) { h._relever(); }
    static QProcess* proc(H& h) { return h._proc.get(); }
    static qint64 pid(H& h) { return h._proc ? h._proc->processId() : 0; }
    static bool vivant(H& h) { return h._enfant_vivant(); }
    static std::vector<qint64> en_cours(H& h) {
        std::vector<qint64> out;
        for (const auto& e : h._en_cours) out.push_back(e.first);
        return out;
    }
    static bool tient_bloc(H& h, qint64 n) { return h._en_cours.count(n) && h._en_cours.at(n).shm; }
    static qint64 numero(H& h) { return h._numero; }
    static QTimer* minuteur(H& h) { return h._minuteur.get(); }
    static bool canal(H& h) { return bool(h._canal); }
    static void horloge(H& h, std::function<double()> f) { h._horloge = std::move(f); }
};
using Access = TestAccess<HoteTag>;

namespace {

constexpr int DELAI_MS = 20000;  // generous: the machine may be loaded

QRegularExpression debut(const QString& message) {
    return QRegularExpression('^' + QRegularExpression::escape(message));
}

bool processus_present(qint64 pid) {
    // A zombie still has its /proc entry: absence means ended and reaped.
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

}  // namespace

class TestBullageProcessus : public QObject {
    Q_OBJECT

    QTemporaryDir reglages_;
    QThreadPool pool_;
    std::vector<qint64> replis_;  // the tasks whose fallback ran, in order

    // A fallback that records its task's number and starts the worker on the test's pool.
    std::function<void()> repli(const std::shared_ptr<MoteurScripte>& w, qint64 numero) {
        return [this, w, numero] {
            replis_.push_back(numero);
            bpr::demarrer_sur_pool(w, &pool_);
        };
    }

private Q_SLOTS:
    void initTestCase() {
        core::register_metatypes();
        core::app_settings::redirect_to_temporary_storage(reglages_.path());
        core::app_settings::set_chemin_processus_bullage(testsupport::bullage_test_child());
    }

    void init() { replis_.clear(); }

    void cleanup() {
        pool_.waitForDone();
        QCoreApplication::sendPostedEvents();
        core::app_settings::set_chemin_processus_bullage(testsupport::bullage_test_child());
        QCOMPARE(bullage_shm::blocs_de(::getpid()), QStringList());
    }

    void un_run_heberge_emet_comme_sur_le_pool_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("lectures, correction, emissions d'un autre fil") << "n=3;correction;fil;pause=300";
        QTest::newRow("rien trouve") << "n=0";
        QTest::newRow("moteur en echec") << "n=2;leve";
        QTest::newRow("moteur en echec apres sa fin") << "n=1;fini_puis_leve";
    }
    void un_run_heberge_emet_comme_sur_le_pool() {
        QFETCH(QString, script);
        auto hote = Access::creer();
        core::ocr_cotes::avancement().terminer();
        const auto heberge = worker_scripte(script);
        Journal j_heberge(*heberge);
        QVERIFY(hote->lancer(heberge, repli(heberge, 1)));
        QCOMPARE(Access::numero(*hote), qint64(1));
        if (script.contains("pause")) {
            // The child's progress reaches this process's reporter before the end.
            QTRY_VERIFY_WITH_TIMEOUT(core::ocr_cotes::avancement().actif() || j_heberge.fins > 0, DELAI_MS);
            QCOMPARE(j_heberge.fins, 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(Access::en_cours(*hote).empty(), DELAI_MS);
        QCOMPARE(j_heberge.fins, 1);
        QVERIFY(!core::ocr_cotes::avancement().actif());  // ended by "finished"

        const auto sur_le_pool = worker_scripte(script);
        Journal j_pool(*sur_le_pool);
        bpr::demarrer_sur_pool(sur_le_pool, &pool_);
        QTRY_COMPARE_WITH_TIMEOUT(j_pool.fins, 1, DELAI_MS);
        QCOMPARE(j_heberge.recus, j_pool.recus);
        QVERIFY(!j_heberge.hors_du_fil_gui);
        QVERIFY(replis_.empty());
    }

    void enfant_tue_avec_trois_taches_en_attente() {
        auto hote = Access::creer();
        const auto a = worker_scripte("n=2;pause=20000");
        const auto b = worker_scripte("n=1");
        const auto c = worker_scripte("n=3");
        Journal ja(*a), jb(*b), jc(*c);
        QVERIFY(hote->lancer(a, repli(a, 1)));
        QVERIFY(hote->lancer(b, repli(b, 2)));
        QVERIFY(hote->lancer(c, repli(c, 3)));
        // Killed in the middle of the first run, with the two others waiting behind it.
        QTRY_VERIFY_WITH_TIMEOUT(ja.recus.size() >= 2, DELAI_MS);
        QTest::ignoreMessage(QtCriticalMsg, debut("processus de bullage interrompu : repli dans l'interface"));
        ::kill(pid_t(Access::pid(*hote)), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(ja.fins == 1 && jb.fins == 1 && jc.fins == 1, DELAI_MS);
        QCOMPARE(replis_, (std::vector<qint64>{1, 2, 3}));
        QVERIFY(Access::en_cours(*hote).empty());
        QCOMPARE(Access::pid(*hote), qint64(0));
        // Nothing lost: each run ends with its whole list, once.
        QCOMPARE(ja.derniere_fin(), (core::DetectionList{MoteurScripte::item(0), MoteurScripte::item(1)}));
        QCOMPARE(jb.derniere_fin(), core::DetectionList{MoteurScripte::item(0)});
        QCOMPARE(jc.derniere_fin().size(), 3);
        pool_.waitForDone();
        QTest::qWait(100);
        QCOMPARE(ja.fins + jb.fins + jc.fins, 3);
        // Numbers go on across the new child.
        const auto d = worker_scripte("n=0");
        QVERIFY(hote->lancer(d, repli(d, 4)));
        QCOMPARE(Access::numero(*hote), qint64(4));
        QTRY_VERIFY_WITH_TIMEOUT(Access::en_cours(*hote).empty(), DELAI_MS);
    }

    void annulation_par_redemarrage() {
        auto hote = Access::creer();
        const auto a = worker_scripte("n=1;bloque");
        const auto b = worker_scripte("n=2");
        const auto c = worker_scripte("n=1");
        Journal ja(*a), jb(*b), jc(*c);
        QVERIFY(!hote->annuler(a.get()));  // nothing pending yet
        QVERIFY(hote->lancer(a, repli(a, 1)));
        QVERIFY(hote->lancer(b, repli(b, 2)));
        QVERIFY(hote->lancer(c, repli(c, 3)));
        QTRY_VERIFY_WITH_TIMEOUT(!Access::tient_bloc(*hote, 1), DELAI_MS);  // the child has A's image
        const qint64 ancien = Access::pid(*hote);

        QVERIFY(hote->annuler(a.get()));
        QVERIFY(!processus_present(ancien));
        QVERIFY(Access::vivant(*hote));
        QVERIFY(Access::pid(*hote) != ancien);
        QVERIFY(Access::en_cours(*hote).empty());
        QCOMPARE(replis_, (std::vector<qint64>{2, 3}));
        QTRY_VERIFY_WITH_TIMEOUT(jb.fins == 1 && jc.fins == 1, DELAI_MS);
        QCOMPARE(jb.derniere_fin().size(), 2);
        pool_.waitForDone();
        QTest::qWait(100);
        // The cancelled worker hears nothing more; the others ran once each.
        QVERIFY(ja.recus.empty());
        QCOMPARE(jb.fins + jc.fins, 2);
        QVERIFY(!hote->annuler(a.get()));
        QVERIFY(!hote->annuler(b.get()));
    }

    void envoi_impossible_la_tache_ne_reste_pas() {
        auto hote = Access::creer();
        const auto a = worker_scripte("ferme_entree");
        const auto b = worker_scripte("n=1");
        Journal ja(*a);
        QVERIFY(hote->lancer(a, repli(a, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(ja.recus.size(), size_t(1), DELAI_MS);
        // The child no longer reads: the second task cannot be sent, and leaves nothing behind
        // that a later fallback would run a second time.
        QVERIFY_THROWS_EXCEPTION(std::exception, hote->lancer(b, repli(b, 2)));
        QCOMPARE(Access::numero(*hote), qint64(2));
        QCOMPARE(Access::en_cours(*hote), std::vector<qint64>{1});
        QCOMPARE(bullage_shm::blocs_de(::getpid()), QStringList());
        QTest::ignoreMessage(QtCriticalMsg, debut("processus de bullage interrompu : repli dans l'interface"));
        ::kill(pid_t(Access::pid(*hote)), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(Access::en_cours(*hote).empty(), DELAI_MS);
        QCOMPARE(replis_, std::vector<qint64>{1});
    }

    void enfant_qui_sort_juste_apres_finished_data() {
        QTest::addColumn<int>("lectures");
        QTest::addColumn<bool>("lu_apres_sa_mort");
        QTest::newRow("lu au fil des passes") << 2 << false;
        // Its death is seen while most of what it sent is still unread, one message per pass.
        QTest::newRow("lu apres sa mort") << 5 << true;
    }
    void enfant_qui_sort_juste_apres_finished() {
        QFETCH(int, lectures);
        QFETCH(bool, lu_apres_sa_mort);
        auto hote = Access::creer();
        double maintenant = 1000.0;
        if (lu_apres_sa_mort) Access::horloge(*hote, [&maintenant] { return maintenant += 1.0 / 256; });
        const auto w = worker_scripte(QStringLiteral("n=%1;sans_avancement;sortie").arg(lectures));
        Journal j(*w);
        QTest::ignoreMessage(QtCriticalMsg, debut("processus de bullage interrompu : repli dans l'interface"));
        QVERIFY(hote->lancer(w, repli(w, 1)));
        if (lu_apres_sa_mort) {
            Access::minuteur(*hote)->stop();
            QTRY_VERIFY_WITH_TIMEOUT(!Access::vivant(*hote), DELAI_MS);
            QElapsedTimer t;
            t.start();
            while (!Access::en_cours(*hote).empty() && t.elapsed() < DELAI_MS) Access::relever(*hote);
        }
        QTRY_VERIFY_WITH_TIMEOUT(Access::en_cours(*hote).empty(), DELAI_MS);
        pool_.waitForDone();
        QTest::qWait(100);
        // Its "finished" came from the child: its run is not started again, and everything it
        // sent was delivered once.
        QCOMPARE(j.fins, 1);
        QCOMPARE(j.derniere_fin().size(), lectures);
        QCOMPARE(j.recus.size(), size_t(2 * lectures + 1));
        QVERIFY(replis_.empty());
    }

    void un_resultat_qu_aucune_trame_ne_porte() {
        // The child cannot deliver the run: its death, not an end of task, must reach the host,
        // so that the run goes to the pool and ends there, once and whole.
        auto hote = Access::creer();
        const auto w = worker_scripte("n=1;enorme;sans_avancement");
        Journal j(*w);
        QTest::ignoreMessage(QtCriticalMsg, debut("processus de bullage interrompu : repli dans l'interface"));
        QVERIFY(hote->lancer(w, repli(w, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(j.fins > 0, DELAI_MS);
        pool_.waitForDone();
        QTest::qWait(100);
        QCOMPARE(j.fins, 1);
        QCOMPARE(j.derniere_fin().size(), 2);
        QCOMPARE(replis_, std::vector<qint64>{1});
        QVERIFY(Access::en_cours(*hote).empty());
    }

    void arreter_un_enfant_au_repos() {
        auto hote = Access::creer();
        hote->arreter();  // no child yet: nothing to do
        QVERIFY(hote->demarrer());
        const qint64 pid = Access::pid(*hote);
        QVERIFY(Access::minuteur(*hote)->isActive());
        std::optional<int> code;
        connect(Access::proc(*hote), &QProcess::finished, this,
                [&code](int c, QProcess::ExitStatus s) { code = s == QProcess::NormalExit ? c : -1; });
        hote->arreter();
        QCOMPARE(code, std::optional<int>(0));  // it read the stop item
        QVERIFY(!Access::minuteur(*hote)->isActive());
        QCOMPARE(Access::pid(*hote), qint64(0));
        QVERIFY(!processus_present(pid));
    }

    void arreter_un_enfant_fige_qui_ignore_la_terminaison() {
        auto hote = Access::creer();
        const auto w = worker_scripte("bloque;sourd");
        Journal j(*w);
        QVERIFY(hote->lancer(w, repli(w, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(!Access::tient_bloc(*hote, 1), DELAI_MS);
        const qint64 pid = Access::pid(*hote);
        QElapsedTimer t;
        t.start();
        hote->arreter();
        QVERIFY(t.elapsed() < DELAI_MS);
        // Killed after its grace, and reaped: no zombie.
        QVERIFY(!processus_present(pid));
        // Its task stays pending until a new child replaces it, then runs on the pool.
        QCOMPARE(Access::en_cours(*hote), std::vector<qint64>{1});
        QTest::ignoreMessage(QtCriticalMsg, debut("processus de bullage interrompu : repli dans l'interface"));
        QVERIFY(hote->demarrer());
        QCOMPARE(replis_, std::vector<qint64>{1});
        QTRY_COMPARE_WITH_TIMEOUT(j.fins, 1, DELAI_MS);
    }

    void une_passe_tient_dans_son_budget() {
        auto hote = Access::creer();
        // Every reading of the clock moves it by more than half the budget: one message per pass.
        double maintenant = 1000.0;
        Access::horloge(*hote, [&maintenant] { return maintenant += 1.0 / 256; });
        const auto w = worker_scripte("n=10;sans_avancement");
        Journal j(*w);
        QVERIFY(hote->lancer(w, repli(w, 1)));
        Access::minuteur(*hote)->stop();
        int passes = 0;
        QElapsedTimer t;
        t.start();
        while (j.fins == 0 && t.elapsed() < DELAI_MS) {
            const size_t avant = j.recus.size();
            Access::relever(*hote);
            QVERIFY(j.recus.size() - avant <= 1);
            passes += j.recus.size() > avant ? 1 : 0;
            QTest::qWait(1);
        }
        QCOMPARE(j.fins, 1);
        QCOMPARE(passes, 21);
        while (!Access::en_cours(*hote).empty() && t.elapsed() < DELAI_MS) {
            Access::relever(*hote);
            QTest::qWait(1);
        }
        QVERIFY(Access::en_cours(*hote).empty());
    }

    void ordures_de_l_enfant_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("repli");
        QTest::newRow("trame illisible") << "n=2;sans_avancement;pourri"
                                         << "message du processus de bullage illisible" << false;
        QTest::newRow("longueur au-dela du plafond") << "n=2;sans_avancement;rompu"
                                                     << "canal du processus de bullage rompu" << true;
    }
    void ordures_de_l_enfant() {
        QFETCH(QString, script);
        QFETCH(QString, journal);
        QFETCH(bool, repli);
        auto hote = Access::creer();
        const auto w = worker_scripte(script);
        Journal j(*w);
        QTest::ignoreMessage(QtCriticalMsg, debut(journal));
        if (repli)
            QTest::ignoreMessage(QtCriticalMsg, debut("processus de bullage interrompu : repli dans l'interface"));
        QVERIFY(hote->lancer(w, this->repli(w, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(Access::en_cours(*hote).empty() && j.fins > 0, DELAI_MS);
        pool_.waitForDone();
        QTest::qWait(100);
        QCOMPARE(j.fins, 1);
        QCOMPARE(j.derniere_fin().size(), 2);
        QCOMPARE(replis_.size(), size_t(repli ? 1 : 0));
        // A broken stream ends the child; its pending task was found by the dead-child check
        // although no channel was left.
        QCOMPARE(Access::canal(*hote), !repli);
    }

    void programme_absent_ou_inutilisable_data() {
        QTest::addColumn<QString>("programme");
        QTest::newRow("absent") << "/nulle/part/virelo-bullage";
        QTest::newRow("non executable") << "";
    }
    void programme_absent_ou_inutilisable() {
        QFETCH(QString, programme);
        QTemporaryFile texte;
        QVERIFY(texte.open());
        core::app_settings::set_chemin_processus_bullage(programme.isEmpty() ? texte.fileName() : programme);
        auto hote = Access::creer();
        const auto w = worker_scripte("n=1");
        QTest::ignoreMessage(QtCriticalMsg, debut("processus de bullage indisponible"));
        QVERIFY(!hote->demarrer());
        QTest::ignoreMessage(QtCriticalMsg, debut("processus de bullage indisponible"));
        QVERIFY(!hote->lancer(w, repli(w, 1)));
        QCOMPARE(Access::numero(*hote), qint64(0));
        QVERIFY(Access::en_cours(*hote).empty());
        QVERIFY(!Access::minuteur(*hote));
    }

    void image_qu_aucun_bloc_ne_porte() {
        // Half floats have no element code: the block is never made, and the caller runs the
        // worker itself.
        auto hote = Access::creer();
        const auto w = worker_scripte("n=1", cv::Mat(4, 4, CV_16FC1, cv::Scalar(0)));
        QTest::ignoreMessage(QtCriticalMsg, debut("memoire partagee indisponible"));
        QVERIFY(!hote->lancer(w, repli(w, 1)));
        QCOMPARE(Access::numero(*hote), qint64(0));
        QVERIFY(Access::en_cours(*hote).empty());
        QVERIFY(Access::vivant(*hote));
    }

    void les_blocs_partent_avec_l_hote() {
        auto hote = Access::creer();
        const auto a = worker_scripte("bloque");
        const auto b = worker_scripte("n=1");
        QVERIFY(hote->lancer(a, repli(a, 1)));
        QVERIFY(hote->lancer(b, repli(b, 2)));
        QTRY_VERIFY_WITH_TIMEOUT(!Access::tient_bloc(*hote, 1), DELAI_MS);
        QVERIFY(Access::tient_bloc(*hote, 2));  // the hung child never took the second task
        QCOMPARE(bullage_shm::blocs_de(::getpid()).size(), 1);
        const qint64 pid = Access::pid(*hote);
        hote.reset();
        QCOMPARE(bullage_shm::blocs_de(::getpid()), QStringList());
        QVERIFY(!processus_present(pid));
    }

    void les_blocs_partent_quand_l_application_quitte() {
        // The test child as a GUI process: its host holds a block behind a hung task, then its
        // event loop quits.
        QProcess lanceur;
        lanceur.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        lanceur.start(testsupport::bullage_test_child(), {"--lanceur", "quitte", reglages_.path()});
        QVERIFY(lanceur.waitForStarted(DELAI_MS));
        const qint64 pid = lanceur.processId();
        QVERIFY(lanceur.waitForFinished(DELAI_MS));
        QCOMPARE(lanceur.exitStatus(), QProcess::NormalExit);
        QCOMPARE(lanceur.exitCode(), 0);
        const qint64 enfant = lanceur.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(enfant > 0);
        QCOMPARE(bullage_shm::blocs_de(pid), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestBullageProcessus)
#include "test_bullage_processus.moc"
