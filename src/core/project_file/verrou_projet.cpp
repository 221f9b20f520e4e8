#include "core/project_file/verrou_projet.h"

#include "core/fichier_ouvert.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// How the lock works. The lock file is created exclusively (O_EXCL) and its holder keeps an
// flock() on it for as long as it holds the lock; the kernel drops that flock when the holder
// dies, however it dies. So a lock file whose flock can be taken is stale, and whoever takes
// the flock may remove it. Every step that removes or adopts a file first checks, under the
// flock, that the path still names that very file: a lock replaced in the meantime is never
// removed or mistaken for one's own. The file's text (pid, host, user) is only what the views
// show. Where flock() does not work at all, a lock of this host is stale when its process is gone.

namespace core::verrou_projet {
namespace {

constexpr qint64 TAILLE_MAX_CONTENU = 4096;  // a lock file is outside input
constexpr int LONGUEUR_MAX_CHAMP = 256;
constexpr int ESSAIS = 5;

QString hote_local() {
    return QSysInfo::machineHostName();
}

QString utilisateur_local() {
    char buf[4096];
    passwd pw{};
    passwd* res = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name)
        return QString::fromLocal8Bit(res->pw_name);
    return qEnvironmentVariable("USER");
}

QString message_errno(const QString& quoi, const QString& chemin, int err) {
    return quoi + QStringLiteral(": ") + chemin + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(err)) +
           QLatin1Char(')');
}

bool processus_vivant(qint64 pid) {
    if (pid <= 0) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QByteArray contenu(const Detenteur& d) {
    return QJsonDocument(QJsonObject{{QStringLiteral("pid"), d.pid},
                                     {QStringLiteral("hote"), d.hote},
                                     {QStringLiteral("utilisateur"), d.utilisateur},
                                     {QStringLiteral("depuis"), d.depuis.toString(Qt::ISODate)}})
        .toJson(QJsonDocument::Compact);
}

std::optional<Detenteur> lire_detenteur(int fd) {
    QByteArray data(TAILLE_MAX_CONTENU, Qt::Uninitialized);
    qint64 total = 0;
    while (total < TAILLE_MAX_CONTENU) {
        const ssize_t n = ::pread(fd, data.data() + total, size_t(TAILLE_MAX_CONTENU - total), off_t(total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += n;
    }
    data.truncate(total);
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const double pid = o.value(QLatin1String("pid")).toDouble(-1);
    if (!(pid >= 1 && pid <= double(std::numeric_limits<pid_t>::max())) || pid != std::trunc(pid)) return std::nullopt;
    Detenteur d;
    d.pid = qint64(pid);
    d.hote = o.value(QLatin1String("hote")).toString().left(LONGUEUR_MAX_CHAMP);
    d.utilisateur = o.value(QLatin1String("utilisateur")).toString().left(LONGUEUR_MAX_CHAMP);
    d.depuis = QDateTime::fromString(o.value(QLatin1String("depuis")).toString().left(64), Qt::ISODate);
    return d;
}

bool ecrire_tout(int fd, const QByteArray& data) {
    if (::ftruncate(fd, 0) != 0) return false;
    qint64 fait = 0;
    while (fait < data.size()) {
        const ssize_t n = ::pwrite(fd, data.constData() + fait, size_t(data.size() - fait), off_t(fait));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        fait += n;
    }
    return true;
}

}  // namespace

bool Detenteur::ce_processus() const {
    return pid == QCoreApplication::applicationPid() && hote == hote_local();
}

namespace {

QString message_verrouille(const QString& path, const std::optional<Detenteur>& d) {
    QString qui = QStringLiteral("un autre processus");
    if (d) {
        qui = d->ce_processus() ? QStringLiteral("une autre fenetre de ce processus")
                                : QStringLiteral("%1 sur %2 (processus %3)")
                                      .arg(d->utilisateur.isEmpty() ? QStringLiteral("?") : d->utilisateur,
                                           d->hote.isEmpty() ? QStringLiteral("?") : d->hote)
                                      .arg(d->pid);
    }
    return QStringLiteral("projet ouvert par %1, enregistrement refuse: %2 (l'enregistrer sous un autre nom)")
        .arg(qui, path);
}

}  // namespace

ProjetVerrouille::ProjetVerrouille(const QString& path_, const std::optional<Detenteur>& detenteur_)
    : std::runtime_error(message_verrouille(path_, detenteur_).toStdString()), path(path_), detenteur(detenteur_) {}

QString chemin_verrou(const QString& chemin_projet) {
    return QFileInfo(chemin_projet).absoluteFilePath() + QLatin1String(SUFFIXE_VERROU);
}

VerrouProjet::~VerrouProjet() {
    liberer();
}

Etat VerrouProjet::suivre(const std::optional<QString>& chemin) {
    const std::optional<QString> nouveau =
        (chemin && !chemin->isEmpty()) ? std::optional<QString>(*chemin) : std::nullopt;
    if (nouveau && chemin_ && chemin_verrou(*nouveau) == chemin_verrou_ && etat_ == Etat::Tenu) {
        chemin_ = nouveau;
        return etat_;
    }
    // Released first: the new path may name the same file under another spelling.
    liberer();
    chemin_ = nouveau;
    detenteur_.reset();
    erreur_.clear();
    if (!nouveau) {
        chemin_verrou_.clear();
        return etat_ = Etat::Aucun;
    }
    chemin_verrou_ = chemin_verrou(*nouveau);
    return etat_ = prendre();
}

Etat VerrouProjet::prendre() {
    const QByteArray chemin = QFile::encodeName(chemin_verrou_);
    for (int essai = 0; essai < ESSAIS; ++essai) {
        const int fd = ::open(chemin.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            // Another process may be removing this new file as stale, before our flock.
            const bool verrouille = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if ((!verrouille && errno == EWOULDBLOCK) || !meme_fichier_ouvert(fd, chemin)) {
                ::close(fd);
                continue;
            }
            // Whole seconds: what the file says and what this object reports are the same.
            const Detenteur moi{QCoreApplication::applicationPid(), hote_local(), utilisateur_local(),
                                QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC)};
            if (!ecrire_tout(fd, contenu(moi))) {
                const int err = errno;
                ::unlink(chemin.constData());
                ::close(fd);
                erreur_ = message_errno(QStringLiteral("verrou impossible a ecrire"), chemin_verrou_, err);
                return Etat::Impossible;
            }
            fd_ = fd;
            detenteur_ = moi;
            return Etat::Tenu;
        }
        if (errno != EEXIST) {
            erreur_ = message_errno(QStringLiteral("verrou impossible a creer"), chemin_verrou_, errno);
            return Etat::Impossible;
        }

        // A lock file is there: held, or left behind by a holder that died. Opened without
        // blocking: a FIFO put there would otherwise hold the open until someone writes to it.
        const int autre = ::open(chemin.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (autre < 0) {
            if (errno == ENOENT) continue;  // released meanwhile
            erreur_ = message_errno(QStringLiteral("verrou illisible"), chemin_verrou_, errno);
            return Etat::Impossible;
        }
        struct stat st {};
        if (::fstat(autre, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(autre);
            erreur_ = QStringLiteral("verrou illisible: ce n'est pas un fichier ordinaire: ") + chemin_verrou_;
            return Etat::Impossible;
        }
        const std::optional<Detenteur> info = lire_detenteur(autre);
        bool perime = false;
        if (::flock(autre, LOCK_EX | LOCK_NB) == 0) {
            // Nobody of this host holds it. A holder on another host may not reach our flock
            // (some network file systems): its lock is left alone.
            perime = !info || info->hote.isEmpty() || info->hote == hote_local();
        } else if (errno != EWOULDBLOCK) {
            perime = info && info->hote == hote_local() && !processus_vivant(info->pid);
        }
        if (!perime) {
            ::close(autre);
            detenteur_ = info;
            return Etat::TenuAilleurs;
        }
        if (meme_fichier_ouvert(autre, chemin)) ::unlink(chemin.constData());
        ::close(autre);
    }
    erreur_ = QStringLiteral("verrou dispute, abandonne: ") + chemin_verrou_;
    return Etat::Impossible;
}

void VerrouProjet::liberer() {
    if (fd_ >= 0) {
        // Under our flock nobody else removes or replaces the file; the check guards against a
        // file removed by hand and made again by someone else.
        const QByteArray chemin = QFile::encodeName(chemin_verrou_);
        if (meme_fichier_ouvert(fd_, chemin)) ::unlink(chemin.constData());
        ::close(fd_);
        fd_ = -1;
    }
    etat_ = Etat::Aucun;
    detenteur_.reset();
}

}  // namespace core::verrou_projet
