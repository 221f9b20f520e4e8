#include "controllers/bullage_canal.h"

#include "core/errors.h"

#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace controllers::bullage_canal {
namespace {

constexpr qsizetype OCTETS_LONGUEUR = 4;
// What one non-blocking read takes at most, so that a pass of the host stays short.
constexpr qsizetype LECTURE_MAX = qsizetype(1024) * 1024;

}  // namespace

Paire creer_paire() {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        core::echec_systeme(QStringLiteral("socketpair"), errno);
    return Paire{fds[0], fds[1]};
}

std::unique_ptr<Canal> demarrer_enfant(QProcess& proc, const QString& programme, const QStringList& arguments,
                                       int attente_ms) {
    const QFileInfo info(programme);
    if (!info.isFile() || !info.isExecutable())
        throw core::FileSystemError(QStringLiteral("programme introuvable ou non executable: ") + programme);
    const Paire paire = creer_paire();
    // The child's end is closed here once the child has its copy (or none will come): each side
    // then sees end-of-file when the other is gone.
    struct FinEnfant {
        int fd;
        ~FinEnfant() { ::close(fd); }
    } const enfant{paire.enfant};
    auto hote = std::make_unique<Canal>(paire.hote);
    const int fd = paire.enfant;
    proc.setProgram(programme);
    proc.setArguments(arguments);
    proc.setProcessChannelMode(QProcess::ForwardedChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    // Between fork and exec: only async-signal-safe calls. dup2 leaves the copy open across
    // exec; a descriptor already in place only loses its close-on-exec flag.
    proc.setChildProcessModifier([fd] {
        if (fd == FD_ENFANT)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
        else
            ::dup2(fd, FD_ENFANT);
    });
    proc.start();
    if (!proc.waitForStarted(attente_ms))
        throw std::runtime_error("demarrage impossible: " + proc.errorString().toStdString());
    return hote;
}

Canal::Canal(int fd) : fd_(fd) {}

Canal::~Canal() {
    if (fd_ >= 0) ::close(fd_);
}

void Canal::envoyer(const QByteArray& charge, std::optional<int> delai_ms) {
    if (charge.isEmpty() || quint64(charge.size()) > TAILLE_TRAME_MAX)
        throw std::invalid_argument("trame vide ou trop grande pour le canal de bullage");
    QByteArray trame(OCTETS_LONGUEUR + charge.size(), Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(charge.size()), trame.data());
    std::memcpy(trame.data() + OCTETS_LONGUEUR, charge.constData(), size_t(charge.size()));

    using horloge = std::chrono::steady_clock;
    const auto echeance = horloge::now() + std::chrono::milliseconds(delai_ms.value_or(0));
    std::lock_guard verrou(ecriture_);
    if (erreur_envoi_) throw core::FileSystemError(QStringLiteral("canal de bullage rompu: ") + *erreur_envoi_);
    qsizetype envoye = 0;
    while (envoye < trame.size()) {
        const int drapeaux = MSG_NOSIGNAL | (delai_ms ? MSG_DONTWAIT : 0);
        const ssize_t n = ::send(fd_, trame.constData() + envoye, size_t(trame.size() - envoye), drapeaux);
        if (n > 0) {
            envoye += n;
            continue;
        }
        const int e = errno;
        if (n < 0 && e == EINTR) continue;
        if (n < 0 && (e == EAGAIN || e == EWOULDBLOCK) && delai_ms) {
            const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - horloge::now());
            pollfd p{fd_, POLLOUT, 0};
            if (reste.count() > 0 && (::poll(&p, 1, int(reste.count())) >= 0 || errno == EINTR)) continue;
            // Part of a frame may be out: the peer can no longer find the next one.
            if (envoye > 0) erreur_envoi_ = QStringLiteral("trame interrompue");
            throw core::FileSystemError(QStringLiteral("canal de bullage plein"));
        }
        if (envoye > 0) erreur_envoi_ = QStringLiteral("trame interrompue");
        core::echec_systeme(QStringLiteral("envoi sur le canal de bullage"), n < 0 ? e : EPIPE);
    }
}

std::optional<Canal::Lecture> Canal::extraire() {
    const qsizetype dispo = tampon_.size() - debut_;
    if (dispo < OCTETS_LONGUEUR) return std::nullopt;
    const quint32 longueur = qFromBigEndian<quint32>(tampon_.constData() + debut_);
    if (longueur == 0 || longueur > TAILLE_TRAME_MAX) {
        erreur_ = QStringLiteral("longueur de trame invalide (%1)").arg(longueur);
        return Lecture{Etat::Erreur, {}, *erreur_};
    }
    if (dispo - OCTETS_LONGUEUR < qsizetype(longueur)) return std::nullopt;
    Lecture l{Etat::Trame, tampon_.mid(debut_ + OCTETS_LONGUEUR, qsizetype(longueur)), {}};
    debut_ += OCTETS_LONGUEUR + qsizetype(longueur);
    if (debut_ == tampon_.size()) {
        tampon_.clear();
        debut_ = 0;
    } else if (debut_ > LECTURE_MAX && debut_ > tampon_.size() / 2) {
        tampon_.remove(0, debut_);
        debut_ = 0;
    }
    return l;
}

bool Canal::remplir(bool bloquant) {
    std::array<char, std::size_t(64) * 1024> morceau{};
    qsizetype lu = 0;
    while (lu < LECTURE_MAX) {
        const ssize_t n = ::recv(fd_, morceau.data(), morceau.size(), bloquant ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            tampon_.append(morceau.data(), qsizetype(n));
            lu += n;
            if (bloquant) return true;
            continue;
        }
        if (n == 0) {
            fin_ = true;
            return true;
        }
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) return lu > 0;
        // The peer ended with bytes of ours unread: it is gone, as at end-of-file.
        if (e == ECONNRESET) {
            fin_ = true;
            return true;
        }
        erreur_ = QStringLiteral("lecture du canal de bullage: ") +
                  QString::fromStdString(std::generic_category().message(e));
        return true;
    }
    return true;
}

Canal::Lecture Canal::prendre() {
    if (erreur_) return Lecture{Etat::Erreur, {}, *erreur_};
    if (auto l = extraire()) return *l;
    if (!fin_) remplir(false);
    if (erreur_) return Lecture{Etat::Erreur, {}, *erreur_};
    if (auto l = extraire()) return *l;
    if (!fin_) return Lecture{Etat::Vide, {}, {}};
    if (debut_ < tampon_.size()) {
        erreur_ = QStringLiteral("trame tronquee en fin de canal");
        return Lecture{Etat::Erreur, {}, *erreur_};
    }
    return Lecture{Etat::Fin, {}, {}};
}

Canal::Lecture Canal::attendre() {
    for (;;) {
        if (erreur_) return Lecture{Etat::Erreur, {}, *erreur_};
        if (auto l = extraire()) return *l;
        if (fin_) {
            if (debut_ < tampon_.size()) {
                erreur_ = QStringLiteral("trame tronquee en fin de canal");
                return Lecture{Etat::Erreur, {}, *erreur_};
            }
            return Lecture{Etat::Fin, {}, {}};
        }
        remplir(true);
    }
}

}  // namespace controllers::bullage_canal
