// What passes between the GUI process and the ballooning child, without a child: every item and
// message through its codec, payloads that must not decode, the framing of the channel, and
// the shared-memory image blocks with the checks the child makes before reading one.
#include "controllers/bullage_canal.h"
#include "controllers/bullage_protocole.h"
#include "controllers/bullage_shm.h"
#include "core/errors.h"
#include "support/bullage_script.h"

#include <QDataStream>
#include <QtTest>

#include <opencv2/core.hpp>

#include <climits>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace controllers;
namespace bp = bullage_protocole;
using bullage_canal::Canal;
using testsupport::MoteurScripte;

Q_DECLARE_METATYPE(bp::ElementEntree)
Q_DECLARE_METATYPE(bp::MessageBullage)

namespace {

// A payload written field by field, to state exactly what a bad one holds.
struct Charge {
    QByteArray octets;
    QDataStream flux{&octets, QIODevice::WriteOnly};
    Charge() { flux.setVersion(QDataStream::Qt_6_4); }
    template <typename T>
    Charge& operator<<(const T& v) {
        flux << v;
        return *this;
    }
};

// A task's payload with the given form, number, zone count and pdf flag (no zone follows).
QByteArray tache(const QVector<qint64>& forme, qint64 numero = 1, qint32 zones = 0, quint8 drapeau_pdf = 0) {
    Charge c;
    c << QStringLiteral("tache") << numero << QStringLiteral("/virelo-bullage-1-1") << qint32(forme.size());
    for (qint64 v : forme) c << v;
    c << QStringLiteral("|u1") << zones << drapeau_pdf << qint32(0);
    return c.octets;
}

struct Paire {
    std::unique_ptr<Canal> a, b;
};
Paire paire() {
    const bullage_canal::Paire p = bullage_canal::creer_paire();
    return {std::make_unique<Canal>(p.hote), std::make_unique<Canal>(p.enfant)};
}

QByteArray trame(const QByteArray& charge) {
    QByteArray t(4, '\0');
    qToBigEndian<quint32>(quint32(charge.size()), t.data());
    return t + charge;
}

void ecrire(int fd, const QByteArray& octets) {
    QCOMPARE(::send(fd, octets.constData(), size_t(octets.size()), MSG_NOSIGNAL), ssize_t(octets.size()));
}

// Non-blocking reads until a frame, the end or an error, within a generous deadline.
Canal::Lecture prochaine(Canal& c) {
    QDeadlineTimer echeance(10000);
    for (;;) {
        Canal::Lecture l = c.prendre();
        if (l.etat != Canal::Etat::Vide || echeance.hasExpired()) return l;
        QThread::msleep(1);
    }
}

}  // namespace

class TestBullageProtocole : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        // No test leaves a block of this process behind.
        QCOMPARE(bullage_shm::blocs_de(::getpid()), QStringList());
    }

    void entrees_aller_retour_data() {
        QTest::addColumn<bp::ElementEntree>("element");
        QTest::newRow("chauffe") << bp::ElementEntree(bp::TacheChauffe{});
        QTest::newRow("arret") << bp::ElementEntree(bp::ArretBullage{});
        QTest::newRow("tache page entiere, sans pdf")
            << bp::ElementEntree(bp::TacheBullage{1, "/virelo-bullage-12-1", {0, 0}, "|u1", {}, std::nullopt, 0});
        QTest::newRow("tache en zones, pdf non ASCII")
            << bp::ElementEntree(bp::TacheBullage{9007199254740993LL,
                                                  "/virelo-bullage-12-2",
                                                  {4961, 7016, 3},
                                                  "|u1",
                                                  {{10, 20, 300, 400}, {-5, 0, 1, INT_MAX}},
                                                  QStringLiteral("/plans/pi\u00E8ce \u00D812 \u00B10,1.pdf"),
                                                  7});
        QTest::newRow("tache pdf vide") << bp::ElementEntree(
            bp::TacheBullage{2, "/virelo-bullage-12-3", {10, 20}, "<u2", {}, QString(""), -1});
    }
    void entrees_aller_retour() {
        QFETCH(bp::ElementEntree, element);
        const QByteArray charge = bp::encoder(element);
        QCOMPARE(bp::decoder_entree(charge), element);
        // Every cut of a valid payload, and a byte too many, is refused, never misread.
        for (qsizetype n = 0; n < charge.size(); ++n)
            QVERIFY_THROWS_EXCEPTION(bp::ErreurProtocole, bp::decoder_entree(charge.left(n)));
        if (!std::holds_alternative<bp::TacheChauffe>(element))
            QVERIFY_THROWS_EXCEPTION(bp::ErreurProtocole, bp::decoder_entree(charge + '\0'));
    }

    void messages_aller_retour_data() {
        QTest::addColumn<bp::MessageBullage>("message");
        QTest::newRow("image_recue") << bp::MessageBullage{3, bp::IMAGE_RECUE, std::monostate{}};
        QTest::newRow("fin_tache") << bp::MessageBullage{3, bp::FIN_TACHE, std::monostate{}};
        QTest::newRow("avancement") << bp::MessageBullage{3, bp::AVANCEMENT, bp::EtatAvancement{0.4375, "lecture"}};
        QTest::newRow("provisional_found reel")
            << bp::MessageBullage{4, bp::PROVISIONAL_FOUND, QRectF(10.125, -3.5, 0.25, 1e6)};
        QTest::newRow("detection emprise posee")
            << bp::MessageBullage{4, bp::DETECTION_FOUND, MoteurScripte::detection(0)};
        QTest::newRow("detection sans emprise")
            << bp::MessageBullage{4, bp::DETECTION_FOUND, MoteurScripte::detection(1)};
        core::FoundDetection nue;
        QTest::newRow("detection vide") << bp::MessageBullage{4, bp::DETECTION_FOUND, nue};
        QTest::newRow("correction") << bp::MessageBullage{
            5, bp::PLAUSIBILITY_CORRECTED, core::PlausibilityCorrection{QRectF(1.5, 2, 3, 4), "\u00D812 \u00B10,1"}};
        QTest::newRow("finished vide") << bp::MessageBullage{6, bp::FINISHED, core::DetectionList{}};
        QTest::newRow("finished") << bp::MessageBullage{
            6, bp::FINISHED,
            core::DetectionList{MoteurScripte::item(0), MoteurScripte::item(1), MoteurScripte::item(3),
                                core::DetectionItem{}}};
    }
    void messages_aller_retour() {
        QFETCH(bp::MessageBullage, message);
        const QByteArray charge = bp::encoder(message);
        QCOMPARE(bp::decoder_message(charge), message);
        for (qsizetype n = 0; n < charge.size(); ++n)
            QVERIFY_THROWS_EXCEPTION(bp::ErreurProtocole, bp::decoder_message(charge.left(n)));
        QVERIFY_THROWS_EXCEPTION(bp::ErreurProtocole, bp::decoder_message(charge + '\0'));
    }

    void un_contenu_qui_ne_convient_pas_n_est_pas_encode() {
        QVERIFY_THROWS_EXCEPTION(bp::ErreurProtocole,
                                 bp::encoder(bp::MessageBullage{1, bp::FINISHED, QRectF(0, 0, 1, 1)}));
        QVERIFY_THROWS_EXCEPTION(bp::ErreurProtocole, bp::encoder(bp::MessageBullage{1, "inconnu", std::monostate{}}));
    }

    void charges_invalides_data() {
        QTest::addColumn<QByteArray>("charge");
        QTest::addColumn<bool>("entree");  // an input item that must not decode, else a message
        QTest::newRow("vide") << QByteArray() << true;
        Charge genre;
        genre << QStringLiteral("tache2");
        QTest::newRow("genre inconnu") << genre.octets << true;
        QTest::newRow("texte de longueur impaire") << QByteArray::fromHex("00000003414243") << true;
        QTest::newRow("texte plus long que la charge") << QByteArray::fromHex("7ffffffe0041") << true;
        QTest::newRow("tache valide (temoin)") << tache({2, 2}) << false;
        QTest::newRow("numero nul") << tache({2, 2}, 0) << true;
        QTest::newRow("forme a quatre dimensions") << tache({2, 2, 3, 1}) << true;
        QTest::newRow("compte de zones negatif") << tache({2, 2}, 1, -1) << true;
        QTest::newRow("compte de zones enorme") << tache({2, 2}, 1, INT_MAX) << true;
        QTest::newRow("booleen a deux") << tache({2, 2}, 1, 0, 2) << true;
        Charge inconnu, liste, boites;
        inconnu << qint64(1) << QStringLiteral("finish");
        QTest::newRow("message inconnu") << inconnu.octets << false;
        liste << qint64(1) << bp::FINISHED << qint32(1000000);
        QTest::newRow("liste annoncee sans ses elements") << liste.octets << false;
        boites << qint64(1) << bp::DETECTION_FOUND << 1.0 << 2.0 << 3.0 << 4.0 << QString() << 0.5 << 0.0 << qint32(1)
               << qint32(INT_MAX);
        QTest::newRow("boites annoncees sans leurs points") << boites.octets << false;
    }
    void charges_invalides() {
        QFETCH(QByteArray, charge);
        QFETCH(bool, entree);
        if (QByteArray(QTest::currentDataTag()).contains("temoin")) {
            // The bad tasks below differ from this one in one field only.
            QVERIFY(std::holds_alternative<bp::TacheBullage>(bp::decoder_entree(charge)));
        } else if (entree) {
            QVERIFY_THROWS_EXCEPTION(bp::ErreurProtocole, bp::decoder_entree(charge));
        } else {
            QVERIFY_THROWS_EXCEPTION(bp::ErreurProtocole, bp::decoder_message(charge));
        }
    }

    // ---- the channel -------------------------------------------------------------------------

    void trames_groupees_coupees_puis_fin() {
        Paire p = paire();
        // Three frames in one write, then one frame a byte at a time.
        ecrire(p.a->fd(), trame("un") + trame("deux") + trame("trois"));
        for (const char* attendu : {"un", "deux", "trois"}) {
            const Canal::Lecture l = prochaine(*p.b);
            QCOMPARE(int(l.etat), int(Canal::Etat::Trame));
            QCOMPARE(l.trame, QByteArray(attendu));
        }
        QCOMPARE(int(p.b->prendre().etat), int(Canal::Etat::Vide));
        const QByteArray coupee = trame("quatre");
        for (qsizetype i = 0; i < coupee.size(); ++i) {
            QCOMPARE(int(p.b->prendre().etat), int(Canal::Etat::Vide));
            ecrire(p.a->fd(), coupee.mid(i, 1));
        }
        QCOMPARE(prochaine(*p.b).trame, QByteArray("quatre"));
        // The end comes after the last complete frame, and stays.
        ecrire(p.a->fd(), trame("cinq"));
        p.a.reset();
        QCOMPARE(prochaine(*p.b).trame, QByteArray("cinq"));
        QCOMPARE(int(p.b->prendre().etat), int(Canal::Etat::Fin));
        QCOMPARE(int(p.b->attendre().etat), int(Canal::Etat::Fin));
    }

    void trames_invalides_data() {
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<bool>("fermer");
        QTest::newRow("longueur nulle") << QByteArray::fromHex("00000000") << false;
        QTest::newRow("longueur au-dela du plafond") << QByteArray::fromHex("01000001") << false;
        QTest::newRow("trame tronquee par la fin") << trame("complete") + trame("coupee").left(7) << true;
    }
    void trames_invalides() {
        QFETCH(QByteArray, octets);
        QFETCH(bool, fermer);
        Paire p = paire();
        ecrire(p.a->fd(), octets);
        if (fermer) p.a.reset();
        Canal::Lecture l = prochaine(*p.b);
        if (l.etat == Canal::Etat::Trame) l = prochaine(*p.b);
        QCOMPARE(int(l.etat), int(Canal::Etat::Erreur));
        QVERIFY(!l.erreur.isEmpty());
        // A broken stream stays broken: no later frame can be found in it.
        if (!fermer) ecrire(p.a->fd(), trame("apres"));
        QCOMPARE(int(p.b->prendre().etat), int(Canal::Etat::Erreur));
        QCOMPARE(int(p.b->attendre().etat), int(Canal::Etat::Erreur));
    }

    void envois_refuses() {
        Paire p = paire();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, p.a->envoyer(QByteArray()));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 p.a->envoyer(QByteArray(qsizetype(bullage_canal::TAILLE_TRAME_MAX) + 1, 'x')));
        // A closed peer is an error of the send, not a SIGPIPE that ends this process.
        p.b.reset();
        QVERIFY_THROWS_EXCEPTION(core::FileSystemError, p.a->envoyer("perdu"));
    }

    void envoi_borne_sur_un_canal_plein() {
        Paire p = paire();
        // Nobody reads: a bounded send gives up instead of holding its thread.
        const QByteArray gros(4 * 1024 * 1024, 'g');
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(core::FileSystemError, p.a->envoyer(gros, 50));
        QVERIFY(t.elapsed() < 5000);
    }

    void envois_concurrents_dans_l_ordre_de_chaque_fil() {
        Paire p = paire();
        constexpr int FILS = 4, PAR_FIL = 300;
        std::vector<std::thread> fils;
        for (int f = 0; f < FILS; ++f)
            fils.emplace_back([&p, f] {
                for (int i = 0; i < PAR_FIL; ++i)
                    p.a->envoyer(QByteArray::number(f) + ':' + QByteArray::number(i) + ':' + QByteArray(i % 97, '.'));
            });
        std::vector<int> derniers(FILS, -1);
        for (int n = 0; n < FILS * PAR_FIL; ++n) {
            const Canal::Lecture l = p.b->attendre();
            QCOMPARE(int(l.etat), int(Canal::Etat::Trame));
            const QList<QByteArray> parts = l.trame.split(':');
            const int f = parts[0].toInt();
            const int i = parts[1].toInt();
            QCOMPARE(i, derniers[size_t(f)] + 1);
            derniers[size_t(f)] = i;
        }
        for (std::thread& t : fils) t.join();
        QCOMPARE(derniers, std::vector<int>(FILS, PAR_FIL - 1));
    }

    // ---- image blocks ------------------------------------------------------------------------

    void blocs_aller_retour_data() {
        QTest::addColumn<int>("cas");
        QTest::newRow("gris 8 bits") << 0;
        QTest::newRow("rgb") << 1;
        QTest::newRow("16 bits") << 2;
        QTest::newRow("reels") << 3;
        QTest::newRow("sans element") << 4;
        QTest::newRow("vue non continue") << 5;
        QTest::newRow("bloc plus grand que l'image") << 6;
    }
    void blocs_aller_retour() {
        QFETCH(int, cas);
        cv::RNG rng(cas);
        cv::Mat grand(60, 80, CV_8UC3);
        rng.fill(grand, cv::RNG::UNIFORM, 0, 256);
        cv::Mat image;
        switch (cas) {
            case 0:
                image.create(37, 53, CV_8UC1);
                break;
            case 1:
                image.create(20, 30, CV_8UC3);
                break;
            case 2:
                image.create(9, 11, CV_16UC1);
                break;
            case 3:
                image.create(5, 7, CV_32FC1);
                break;
            case 4:
                image = cv::Mat(0, 5, CV_8UC3);
                break;
            case 5:
                image = grand(cv::Rect(3, 4, 20, 10));
                break;
            default:
                image.create(8, 8, CV_8UC1);
                break;
        }
        if (cas < 4 || cas == 6) rng.fill(image, cv::RNG::UNIFORM, 0, 255);
        QCOMPARE(image.isContinuous(), cas != 5);

        const std::size_t octets = image.total() * image.elemSize();
        auto bloc = bullage_shm::Bloc::creer(octets + (cas == 6 ? 4096 : 0));
        QVERIFY(bloc->nom().startsWith(QStringLiteral("/virelo-bullage-%1-").arg(::getpid())));
        struct stat etat {};
        QCOMPARE(::stat(("/dev/shm" + bloc->nom()).toLocal8Bit().constData(), &etat), 0);
        QCOMPARE(int(etat.st_mode & 0777), 0600);
        QCOMPARE(qint64(etat.st_size), qint64(std::max<std::size_t>(1, octets + (cas == 6 ? 4096 : 0))));
        bloc->ecrire(image);

        const cv::Mat copie = bullage_shm::copier_image(bloc->nom(), bullage_shm::forme(image),
                                                        bullage_shm::code_type(image.depth()), ::getpid());
        QCOMPARE(copie.rows, image.rows);
        QCOMPARE(copie.cols, image.cols);
        QCOMPARE(copie.type(), image.type());
        QVERIFY(copie.isContinuous());
        if (!image.empty()) QCOMPARE(cv::norm(copie, image, cv::NORM_INF), 0.0);

        // The host closes its handle and removes the block: the name is gone.
        bloc->fermer();
        bloc->supprimer();
        QVERIFY(!QFile::exists("/dev/shm" + bloc->nom()));
        QVERIFY_THROWS_EXCEPTION(std::exception, bullage_shm::copier_image(bloc->nom(), bullage_shm::forme(image),
                                                                           bullage_shm::code_type(image.depth())));
    }

    void blocs_refuses_data() {
        QTest::addColumn<QString>("nom");  // "" for the block made here
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVector<qint64>>("forme");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("createur");  // 0: this process
        const QVector<qint64> f{10, 10};
        QTest::newRow("temoin") << "" << 0600 << f << "|u1" << qint64(0);
        QTest::newRow("absent") << QStringLiteral("/virelo-bullage-%1-999999999").arg(::getpid()) << 0600 << f << "|u1"
                                << qint64(0);
        QTest::newRow("plus petit que l'image") << "" << 0600 << QVector<qint64>{10, 11} << "|u1" << qint64(0);
        QTest::newRow("d'un autre processus") << "" << 0600 << f << "|u1" << qint64(::getpid() + 1);
        QTest::newRow("nom etranger") << "/autre-chose" << 0600 << f << "|u1" << qint64(0);
        QTest::newRow("lisible par d'autres") << "" << 0644 << f << "|u1" << qint64(0);
        QTest::newRow("dimension negative") << "" << 0600 << QVector<qint64>{-1, 10} << "|u1" << qint64(0);
        QTest::newRow("sans canal") << "" << 0600 << QVector<qint64>{10, 10, 0} << "|u1" << qint64(0);
        QTest::newRow("taille qui deborde")
            << "" << 0600 << QVector<qint64>{INT_MAX, INT_MAX, 512} << "<f8" << qint64(0);
        QTest::newRow("type inconnu") << "" << 0600 << f << ">u2" << qint64(0);
    }
    void blocs_refuses() {
        QFETCH(QString, nom);
        QFETCH(int, mode);
        QFETCH(QVector<qint64>, forme);
        QFETCH(QString, type);
        QFETCH(qint64, createur);
        auto bloc = bullage_shm::Bloc::creer(100);
        bloc->ecrire(cv::Mat(10, 10, CV_8UC1, cv::Scalar(7)));
        if (mode != 0600) QCOMPARE(::chmod(("/dev/shm" + bloc->nom()).toLocal8Bit().constData(), mode_t(mode)), 0);
        const auto copier = [&] {
            return bullage_shm::copier_image(nom.isEmpty() ? bloc->nom() : nom, forme, type,
                                             createur ? createur : qint64(::getpid()));
        };
        // The rows below differ from this one in one thing only.
        if (QByteArray(QTest::currentDataTag()) == "temoin")
            QCOMPARE(cv::sum(copier())[0], 700.0);
        else
            QVERIFY_THROWS_EXCEPTION(std::exception, copier());
    }
};

QTEST_GUILESS_MAIN(TestBullageProtocole)
#include "test_bullage_protocole.moc"
