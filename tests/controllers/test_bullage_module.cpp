// The module operations over the one host of the process: cancel and stop never create it, the
// switch off and a child that cannot run send the worker to the pool, a child that dies at
// start still ends the run once, and a hosted run cancelled through the module. The order of
// the cases matters: the host exists from the first launch with the switch on.
#include "controllers/bullage_processus.h"
#include "controllers/bullage_shm.h"
#include "core/project_file/app_settings.h"
#include "support/bullage_journal.h"
#include "support/bullage_script.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <unistd.h>

using namespace controllers;
namespace bpr = bullage_processus;
using testsupport::Journal;
using testsupport::MoteurScripte;
using testsupport::worker_scripte;

namespace {
constexpr int DELAI_MS = 20000;
}

class TestBullageModule : public QObject {
    Q_OBJECT

    QTemporaryDir reglages_;
    QThreadPool pool_;

private Q_SLOTS:
    void initTestCase() {
        core::register_metatypes();
        core::app_settings::redirect_to_temporary_storage(reglages_.path());
    }

    void cleanup() {
        pool_.waitForDone();
        QCoreApplication::sendPostedEvents();
        bpr::ACTIF = true;
        QCOMPARE(bullage_shm::blocs_de(::getpid()), QStringList());
    }

    void sans_hote_annuler_et_arreter_ne_le_creent_pas() {
        const auto w = worker_scripte("n=1");
        QVERIFY(!bpr::annuler(w));
        bpr::arreter();
        QVERIFY(!bpr::ProcessusBullage::existant());
    }

    void interrupteur_eteint_le_pool_seul() {
        bpr::ACTIF = false;
        core::app_settings::set_chemin_processus_bullage(testsupport::bullage_test_child());
        const auto w = worker_scripte("n=2");
        Journal j(*w);
        bpr::lancer(w, &pool_);
        QTRY_COMPARE_WITH_TIMEOUT(j.fins, 1, DELAI_MS);
        QCOMPARE(j.derniere_fin().size(), 2);
        QVERIFY(!bpr::ProcessusBullage::existant());
        QVERIFY(!bpr::annuler(w));
    }

    void programme_absent_le_pool_apres_un_seul_message() {
        core::app_settings::set_chemin_processus_bullage(QStringLiteral("/nulle/part/virelo-bullage"));
        const auto w = worker_scripte("n=1");
        Journal j(*w);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^processus de bullage indisponible"));
        bpr::lancer(w, &pool_);
        QVERIFY(bpr::ProcessusBullage::existant());
        QTRY_COMPARE_WITH_TIMEOUT(j.fins, 1, DELAI_MS);
        QVERIFY(!bpr::annuler(w));
    }

    void enfant_qui_meurt_au_demarrage_une_seule_fin() {
        // Starts, then ends at once: the task is lost with it or refused, never run twice.
        core::app_settings::set_chemin_processus_bullage(QStringLiteral("/bin/false"));
        const auto w = worker_scripte("n=2");
        Journal j(*w);
        bpr::lancer(w, &pool_);
        QTRY_COMPARE_WITH_TIMEOUT(j.fins, 1, DELAI_MS);
        QTest::qWait(300);
        pool_.waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(j.fins, 1);
        QCOMPARE(j.derniere_fin().size(), 2);
    }

    void run_heberge_annule_par_le_module() {
        core::app_settings::set_chemin_processus_bullage(testsupport::bullage_test_child());
        const auto a = worker_scripte("n=1;bloque");
        const auto b = worker_scripte("n=2");
        Journal ja(*a), jb(*b);
        bpr::lancer(a, &pool_);
        bpr::lancer(b, &pool_);
        // The child has the first image; the second waits behind the hung task.
        QTRY_COMPARE_WITH_TIMEOUT(bullage_shm::blocs_de(::getpid()).size(), 1, DELAI_MS);
        QVERIFY(bpr::annuler(a));
        QTRY_COMPARE_WITH_TIMEOUT(jb.fins, 1, DELAI_MS);
        QCOMPARE(jb.derniere_fin().size(), 2);
        pool_.waitForDone();
        QTest::qWait(100);
        QVERIFY(ja.recus.empty());
        QCOMPARE(jb.fins, 1);
        QVERIFY(!bpr::annuler(a));

        // A launch that fails once its task was recorded runs on the pool, and only there.
        const auto sourd = worker_scripte("ferme_entree");
        const auto d = worker_scripte("n=1");
        Journal js(*sourd), jd(*d);
        bpr::lancer(sourd, &pool_);
        QTRY_COMPARE_WITH_TIMEOUT(js.recus.size(), size_t(1), DELAI_MS);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^processus de bullage : "));
        bpr::lancer(d, &pool_);
        QTRY_COMPARE_WITH_TIMEOUT(jd.fins, 1, DELAI_MS);
        QVERIFY(bpr::annuler(sourd));
        pool_.waitForDone();
        QTest::qWait(100);
        QCOMPARE(jd.fins, 1);

        // A hosted run through the module, then the application's stop.
        const auto c = worker_scripte("n=1;correction");
        Journal jc(*c);
        bpr::lancer(c, &pool_);
        QTRY_COMPARE_WITH_TIMEOUT(jc.fins, 1, DELAI_MS);
        QCOMPARE(jc.recus.size(), size_t(4));
        bpr::arreter();
        QVERIFY(bpr::ProcessusBullage::existant());
    }
};

QTEST_GUILESS_MAIN(TestBullageModule)
#include "test_bullage_module.moc"
