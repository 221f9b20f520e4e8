// The ballooning child process, spoken to directly over its channel as its host would: the
// order of its messages within and across tasks, warm-up silence, an engine error followed by a
// normal task, the stop item, the settings redirection and the image it receives, the inputs
// that end it, the real child on a blank page, and the death of its parent in the middle of a
// task (this test is a subreaper, so that it reaps the orphaned child and reads its status).
#include "controllers/bullage_canal.h"
#include "controllers/bullage_enfant.h"
#include "controllers/bullage_protocole.h"
#include "controllers/bullage_shm.h"
#include "support/bullage_script.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace controllers;
namespace bp = bullage_protocole;
using bullage_canal::Canal;
using testsupport::MoteurScripte;

namespace {

constexpr int DELAI_MS = 20000;  // generous: the machine may be loaded

// A child started by the test, which plays the host: it makes the blocks and reads the messages.
class Enfant {
public:
    explicit Enfant(const QStringList& arguments = {QStringLiteral("--parent"), QString::number(::getpid())},
                    const QString& programme = testsupport::bullage_test_child()) {
        canal = bullage_canal::demarrer_enfant(proc, programme, arguments, DELAI_MS);
    }
    ~Enfant() {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(DELAI_MS);
        }
    }

    void envoyer(const bp::ElementEntree& e) { canal->envoyer(bp::encoder(e)); }

    // Sends a scripted task on `image` (a small grey page if empty); returns its number.
    qint64 tache(const QString& script, const cv::Mat& image_donnee = {}) {
        const cv::Mat image = image_donnee.empty() ? cv::Mat(24, 32, CV_8UC1, cv::Scalar(255)) : image_donnee;
        blocs.push_back(bullage_shm::Bloc::creer(image.total() * image.elemSize()));
        blocs.back()->ecrire(image);
        const qint64 n = ++numero;
        envoyer(bp::TacheBullage{n,
                                 blocs.back()->nom(),
                                 bullage_shm::forme(image),
                                 bullage_shm::code_type(image.depth()),
                                 {},
                                 "script:" + script,
                                 0});
        return n;
    }

    // Every message until the "fin_tache" of task `n`, in arrival order.
    std::vector<bp::MessageBullage> jusqu_a_la_fin_de(qint64 n) {
        std::vector<bp::MessageBullage> recus;
        const QDeadlineTimer echeance(DELAI_MS);
        while (!echeance.hasExpired()) {
            const Canal::Lecture l = canal->prendre();
            if (l.etat == Canal::Etat::Vide) {
                QThread::msleep(2);
                continue;
            }
            if (l.etat != Canal::Etat::Trame) break;
            recus.push_back(bp::decoder_message(l.trame));
            if (recus.back().numero == n && recus.back().nom == bp::FIN_TACHE) break;
        }
        return recus;
    }

    // The exit status once the child ended, none when it did not within the deadline.
    std::optional<int> statut() {
        if (!proc.waitForFinished(DELAI_MS) && proc.state() != QProcess::NotRunning) return std::nullopt;
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    }

    QProcess proc;
    std::unique_ptr<Canal> canal;
    std::vector<std::unique_ptr<bullage_shm::Bloc>> blocs;
    qint64 numero = 0;
};

QStringList noms(const std::vector<bp::MessageBullage>& messages, qint64 numero, bool avec_avancement = false) {
    QStringList out;
    for (const bp::MessageBullage& m : messages)
        if (m.numero == numero && (avec_avancement || m.nom != bp::AVANCEMENT)) out << m.nom;
    return out;
}

// What the relay sends for `n` scripted readings, without the progress samples.
QStringList attendus(int n, bool correction = false) {
    QStringList out{bp::IMAGE_RECUE};
    for (int i = 0; i < n; ++i) out << bp::PROVISIONAL_FOUND << bp::DETECTION_FOUND;
    if (correction) out << bp::PLAUSIBILITY_CORRECTED;
    return out << bp::FINISHED << bp::FIN_TACHE;
}

const bp::MessageBullage* premier(const std::vector<bp::MessageBullage>& messages, qint64 numero, const QString& nom) {
    for (const bp::MessageBullage& m : messages)
        if (m.numero == numero && m.nom == nom) return &m;
    return nullptr;
}

QString lire_texte(const QString& chemin) {
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// The names the kernel gives the threads of `pid`.
QStringList noms_des_fils(qint64 pid) {
    QStringList out;
    const QDir taches(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& t : taches.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out << lire_texte(taches.filePath(t + "/comm"));
    return out;
}

}  // namespace

class TestBullageEnfant : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        QVERIFY(QFileInfo(testsupport::bullage_test_child()).isExecutable());
    }

    void cleanup() { QCOMPARE(bullage_shm::blocs_de(::getpid()), QStringList()); }

    void ordre_des_messages_dans_et_entre_les_taches() {
        Enfant e;
        e.envoyer(bp::TacheChauffe{});
        const qint64 t1 = e.tache("n=3;correction;pause=350");
        const qint64 t2 = e.tache("n=2;fil");
        const qint64 t3 = e.tache("n=1;sans_avancement;pause=250");
        const std::vector<bp::MessageBullage> recus = e.jusqu_a_la_fin_de(t3);

        // The warm-up is never answered: the first message is the first task's.
        QVERIFY(!recus.empty());
        QCOMPARE(recus.front().numero, t1);
        QCOMPARE(recus.front().nom, bp::IMAGE_RECUE);
        QCOMPARE(noms(recus, t1), attendus(3, true));
        QCOMPARE(noms(recus, t2), attendus(2));
        QCOMPARE(noms(recus, t3), attendus(1));
        // The payloads come through as the engine emitted them, from whatever thread.
        QCOMPARE(std::get<core::FoundDetection>(premier(recus, t1, bp::DETECTION_FOUND)->valeur),
                 MoteurScripte::detection(0));
        QCOMPARE(std::get<QRectF>(premier(recus, t2, bp::PROVISIONAL_FOUND)->valeur), MoteurScripte::item(0).roi);
        QCOMPARE(std::get<core::DetectionList>(premier(recus, t1, bp::FINISHED)->valeur),
                 (core::DetectionList{MoteurScripte::item(0), MoteurScripte::item(1), MoteurScripte::item(2)}));

        // All of a task before the next; progress only inside its task, and only while it reports.
        qint64 courant = t1;
        for (const bp::MessageBullage& m : recus) {
            QVERIFY(m.numero >= courant);
            courant = m.numero;
        }
        const QStringList avec = noms(recus, t1, true);
        QVERIFY(avec.count(bp::AVANCEMENT) >= 1);
        QVERIFY(avec.indexOf(bp::AVANCEMENT) > avec.indexOf(bp::IMAGE_RECUE));
        QVERIFY(avec.lastIndexOf(bp::AVANCEMENT) < avec.indexOf(bp::FIN_TACHE));
        QVERIFY(!noms(recus, t3, true).contains(bp::AVANCEMENT));

        // "Virelo-bullage", its watchdog "Virelo-bullage-veille" cut to the kernel's 15 bytes.
        QCOMPARE(lire_texte(QStringLiteral("/proc/%1/comm").arg(e.proc.processId())), QStringLiteral("Virelo-bullage"));
        QVERIFY(noms_des_fils(e.proc.processId()).contains(QStringLiteral("Virelo-bullage-")));

        e.envoyer(bp::ArretBullage{});
        QCOMPARE(e.statut(), std::optional<int>(bullage_enfant::SORTIE_NORMALE));
    }

    void erreur_du_moteur_puis_tache_normale_et_arret_en_file() {
        Enfant e;
        const qint64 t1 = e.tache("n=2;leve");
        const qint64 t2 = e.tache("n=1;fini_puis_leve");
        const qint64 t3 = e.tache("n=1");
        e.envoyer(bp::ArretBullage{});  // read only after the last task's end
        const std::vector<bp::MessageBullage> recus = e.jusqu_a_la_fin_de(t3);
        // A failed run ends with the loop's empty "finished"; one that failed after its own
        // "finished" gets no second one.
        QCOMPARE(noms(recus, t1), attendus(2));
        QCOMPARE(std::get<core::DetectionList>(premier(recus, t1, bp::FINISHED)->valeur), core::DetectionList{});
        QCOMPARE(noms(recus, t2), attendus(1));
        QCOMPARE(std::get<core::DetectionList>(premier(recus, t2, bp::FINISHED)->valeur).size(), 1);
        QCOMPARE(noms(recus, t3), attendus(1));
        QCOMPARE(e.statut(), std::optional<int>(bullage_enfant::SORTIE_NORMALE));
    }

    void reglages_et_image_recus() {
        QTemporaryDir dossier;
        Enfant redirige({QStringLiteral("--reglages"), dossier.path()});
        Enfant simple{QStringList()};
        cv::Mat grand(50, 70, CV_8UC3);
        cv::randu(grand, 0, 256);
        const cv::Mat vue = grand(cv::Rect(5, 7, 31, 13));
        const cv::Scalar somme = cv::sum(vue);
        const QString image = QStringLiteral("13x31x3 0 %1").arg(somme[0] + somme[1] + somme[2], 0, 'f', 1);

        const qint64 a = redirige.tache("reglages");
        const qint64 b = simple.tache("reglages;image", vue);
        const auto texte = [](const std::vector<bp::MessageBullage>& recus, qint64 n, int rang) {
            const auto& l = std::get<core::DetectionList>(premier(recus, n, bp::FINISHED)->valeur);
            return rang < l.size() ? l[rang].texte : QStringLiteral("(absent)");
        };
        const auto recus_a = redirige.jusqu_a_la_fin_de(a);
        const auto recus_b = simple.jusqu_a_la_fin_de(b);
        QCOMPARE(texte(recus_a, a, 0), dossier.path());
        QCOMPARE(texte(recus_b, b, 0), QString());
        QCOMPARE(texte(recus_b, b, 1), image);
        // Without a parent's pid, no watchdog runs, and the loop works as usual.
        QVERIFY(!noms_des_fils(simple.proc.processId()).contains(QStringLiteral("Virelo-bullage-")));
    }

    void entrees_qui_arretent_l_enfant_data() {
        QTest::addColumn<QString>("cas");
        for (const char* cas : {"bloc absent", "bloc plus petit que l'image", "bloc d'un autre processus",
                                "forme negative", "element illisible", "longueur au-dela du plafond"})
            QTest::newRow(cas) << QString::fromUtf8(cas);
    }
    void entrees_qui_arretent_l_enfant() {
        QFETCH(QString, cas);
        Enfant e;
        auto bloc = bullage_shm::Bloc::creer(100);
        bloc->ecrire(cv::Mat(10, 10, CV_8UC1, cv::Scalar(1)));
        const QString etranger = QStringLiteral("/virelo-bullage-1-%1").arg(::getpid());
        bp::TacheBullage t{1, bloc->nom(), {10, 10}, "|u1", {}, "script:n=1", 0};
        if (cas == "bloc absent") t.nom_shm = QStringLiteral("/virelo-bullage-%1-999999999").arg(::getpid());
        if (cas == "bloc plus petit que l'image") t.forme = {10, 11};
        if (cas == "forme negative") t.forme = {-10, 10};
        if (cas == "bloc d'un autre processus") {
            // A block whose name carries another pid than the parent's, even if readable.
            const int fd = ::shm_open(etranger.toLocal8Bit().constData(), O_CREAT | O_RDWR, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::ftruncate(fd, 100), 0);
            ::close(fd);
            t.nom_shm = etranger;
        }
        if (cas == "element illisible")
            e.canal->envoyer("pas un element");
        else if (cas == "longueur au-dela du plafond")
            QCOMPARE(::write(e.canal->fd(), "\x7f\xff\xff\xff", 4), ssize_t(4));
        else
            e.envoyer(t);
        const std::optional<int> statut = e.statut();
        ::shm_unlink(etranger.toLocal8Bit().constData());
        QCOMPARE(statut, std::optional<int>(bullage_enfant::SORTIE_ECHEC));
        // Nothing was sent for the task, not even "image_recue".
        const Canal::Lecture l = e.canal->prendre();
        QCOMPARE(int(l.etat), int(Canal::Etat::Fin));
        // The child never removes a block: the host still holds its own.
        QVERIFY(QFile::exists("/dev/shm" + bloc->nom()));
    }

    void le_vrai_enfant_sur_une_page_blanche() {
        Enfant e({QStringLiteral("--parent"), QString::number(::getpid())}, testsupport::virelo_bullage());
        e.envoyer(bp::TacheChauffe{});
        const cv::Mat page(120, 160, CV_8UC1, cv::Scalar(255));
        auto bloc = bullage_shm::Bloc::creer(page.total());
        bloc->ecrire(page);
        e.envoyer(bp::TacheBullage{1, bloc->nom(), bullage_shm::forme(page), "|u1", {}, std::nullopt, 0});
        const std::vector<bp::MessageBullage> recus = e.jusqu_a_la_fin_de(1);
        const QStringList sans = noms(recus, 1);
        QCOMPARE(sans.value(0), bp::IMAGE_RECUE);
        QCOMPARE(sans.count(bp::FINISHED), 1);
        QCOMPARE(sans.value(sans.size() - 1), bp::FIN_TACHE);
        QCOMPARE(lire_texte(QStringLiteral("/proc/%1/comm").arg(e.proc.processId())), QStringLiteral("Virelo-bullage"));
        e.envoyer(bp::ArretBullage{});
        QCOMPARE(e.statut(), std::optional<int>(bullage_enfant::SORTIE_NORMALE));
    }

    void mort_du_parent_pendant_une_tache() {
        // The test child as a GUI process of its own: its host launches a hung task and a second
        // one behind it, then prints its child's pid.
        QTemporaryDir reglages;
        QProcess lanceur;
        lanceur.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        lanceur.start(testsupport::bullage_test_child(), {"--lanceur", "attend", reglages.path()});
        QVERIFY(lanceur.waitForReadyRead(DELAI_MS));
        const qint64 enfant = lanceur.readLine().trimmed().toLongLong();
        QVERIFY(enfant > 0);
        const qint64 pid_lanceur = lanceur.processId();
        QCOMPARE(bullage_shm::blocs_de(pid_lanceur).size(), 1);

        QElapsedTimer depuis;
        depuis.start();
        ::kill(pid_t(pid_lanceur), SIGKILL);
        QVERIFY(lanceur.waitForFinished(DELAI_MS));
        // Orphaned, the child comes to this subreaper; its watchdog ends it with status 0.
        int statut = 0;
        pid_t fini = 0;
        while (fini != pid_t(enfant) && depuis.elapsed() < DELAI_MS) {
            fini = ::waitpid(pid_t(enfant), &statut, WNOHANG);
            if (fini != pid_t(enfant)) QThread::msleep(10);
        }
        QCOMPARE(fini, pid_t(enfant));
        QVERIFY(WIFEXITED(statut));
        QCOMPARE(WEXITSTATUS(statut), bullage_enfant::SORTIE_NORMALE);
        QVERIFY2(depuis.elapsed() < 10000, "the watchdog tests its parent every second");

        // The dead host's block is swept by the next host to start (perhaps another test's,
        // running beside this one).
        bullage_shm::balayer_orphelins();
        QCOMPARE(bullage_shm::blocs_de(pid_lanceur), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestBullageEnfant)
#include "test_bullage_enfant.moc"
