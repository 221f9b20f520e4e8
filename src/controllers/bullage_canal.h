#pragma once
// The channel between the GUI process and the ballooning child: length-prefixed frames over one
// end of a private socketpair. Nothing else can reach it (no name, no server), and each side
// sees end-of-file when the other is gone.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class QProcess;

namespace controllers::bullage_canal {

// The child's end of the channel.
inline constexpr int FD_ENFANT = 3;
// No item nor message comes near this: a larger announced length is a broken stream.
inline constexpr quint32 TAILLE_TRAME_MAX = 16U * 1024U * 1024U;

// The two ends of a new socketpair, both close-on-exec (the child's end is moved onto
// FD_ENFANT in the child only). Throws core::FileSystemError.
struct Paire {
    int hote = -1;
    int enfant = -1;
};
Paire creer_paire();

class Canal {
public:
    // Takes ownership of `fd`.
    explicit Canal(int fd);
    ~Canal();
    Canal(const Canal&) = delete;
    Canal& operator=(const Canal&) = delete;

    int fd() const { return fd_; }

    // Sends one frame whole; several threads may send at once, each thread's frames keep their
    // order. `delai_ms`: how long a full socket may hold the sender (none: as long as it takes).
    // Never raises SIGPIPE: a closed peer is an error. Throws core::FileSystemError.
    void envoyer(const QByteArray& charge, std::optional<int> delai_ms = std::nullopt);

    enum class Etat {
        Trame,   // `trame` holds one complete payload
        Vide,    // nothing complete yet (non-blocking read only)
        Fin,     // the peer closed, after every complete frame was taken
        Erreur,  // the stream is broken (`erreur` says why); it stays broken
    };
    struct Lecture {
        Etat etat = Etat::Vide;
        QByteArray trame;
        QString erreur;
    };
    // The next frame, without waiting. One reader only.
    Lecture prendre();
    // The next frame, waiting for it. One reader only.
    Lecture attendre();

private:
    std::optional<Lecture> extraire();
    // Reads what the socket holds; false when it would have to wait.
    bool remplir(bool bloquant);

    int fd_;
    std::mutex ecriture_;
    QByteArray tampon_;
    qsizetype debut_ = 0;
    bool fin_ = false;
    std::optional<QString> erreur_;        // the reader's side, touched by the reader only
    std::optional<QString> erreur_envoi_;  // under ecriture_
};

// Starts `proc` on `programme` with the child's end of a new socketpair on FD_ENFANT, no input
// and the parent's output and error streams, waiting at most `attente_ms` for it to be running;
// returns the host's end. Throws core::FileSystemError or std::runtime_error (`proc` may then
// hold a started process).
std::unique_ptr<Canal> demarrer_enfant(QProcess& proc, const QString& programme, const QStringList& arguments,
                                       int attente_ms);

}  // namespace controllers::bullage_canal
