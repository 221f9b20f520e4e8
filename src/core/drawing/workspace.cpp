#include "core/drawing/workspace.h"

#include "core/errors.h"
#include "core/fichier_ouvert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// How a working folder is known to be in use. Its process holds an flock() on the file
// FICHIER_OUVERT inside it for as long as the folder is open; the kernel drops that flock when
// the process ends, however it ends, so a folder whose flock can be taken belongs to nobody.
// Whoever takes that flock may remove the folder; its maker checks, once it holds the flock,
// that the file it locked is still the one at that path, and starts again elsewhere otherwise.
// A process's life is never judged by its pid: pids are reused and a zombie still answers.

namespace core::workspace {
namespace {

constexpr char FICHIER_OUVERT[] = ".ouvert";
constexpr char FICHIER_AUTOSAVE[] = ".autosave";
constexpr qint64 TAILLE_MAX_MARQUE = 4096;
constexpr int ESSAIS = 5;

// A working folder's name: 32 lower-case hex digits. Folders named otherwise (those of earlier
// versions, named after the project) are never touched.
bool nom_de_dossier(const QString& nom) {
    static const QRegularExpression forme(QStringLiteral("^[0-9a-f]{32}$"));
    return forme.match(nom).hasMatch();
}

// The autosave a folder is kept for, when that file still exists.
bool garde_par_une_autosave(const QString& dossier) {
    QFile marque(QDir(dossier).filePath(QLatin1String(FICHIER_AUTOSAVE)));
    if (!marque.open(QIODevice::ReadOnly)) return false;
    const QString autosave = QString::fromUtf8(marque.read(TAILLE_MAX_MARQUE)).trimmed();
    return !autosave.isEmpty() && QFileInfo(autosave).isFile();
}

// Opens the folder's lock file and takes its flock when nobody holds it; -1 otherwise (held,
// absent, not a regular file, or locking unsupported there: then the folder counts as in use).
int prendre_si_libre(const QString& dossier) {
    const QByteArray chemin = QFile::encodeName(QDir(dossier).filePath(QLatin1String(FICHIER_OUVERT)));
    const int fd = ::open(chemin.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        !meme_fichier_ouvert(fd, chemin)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<QString> autosave_path_for(const std::optional<QString>& base, const QString& suffix) {
    if (!base || base->isEmpty() || suffix.isEmpty()) return std::nullopt;
    // A folder path ("dir/", ".", "a/..") names no file to put an autosave beside.
    const QString nom = QFileInfo(*base).fileName();
    if (nom.isEmpty() || nom == QLatin1String(".") || nom == QLatin1String("..")) return std::nullopt;
    // Spelt as the base is (relative stays relative), so the same base always gives the same text.
    return *base + suffix;
}

std::optional<QString> autosave_annexe_for(const std::optional<QString>& base, const QString& etiquette,
                                           const QString& suffix) {
    if (!nom_de_dossier(etiquette)) return std::nullopt;
    const auto principal = autosave_path_for(base, suffix);
    if (!principal) return std::nullopt;
    return *base + QLatin1Char('.') + etiquette + suffix;
}

std::vector<std::pair<QString, QString>> autosaves_annexes(const QString& base, const QString& suffix) {
    std::vector<std::pair<QString, QString>> out;
    if (!autosave_path_for(base, suffix)) return out;
    const QFileInfo info(base);
    const QString prefixe = info.fileName() + QLatin1Char('.');
    const QStringList noms = info.dir().entryList({prefixe + QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden);
    for (const QString& nom : noms) {
        const QString etiquette = nom.mid(prefixe.size(), nom.size() - prefixe.size() - suffix.size());
        if (nom_de_dossier(etiquette)) out.emplace_back(*autosave_annexe_for(base, etiquette, suffix), etiquette);
    }
    return out;
}

std::optional<QString> base_de_l_autosave(const QString& autosave, const QString& suffix) {
    if (suffix.isEmpty() || !autosave.endsWith(suffix) || autosave.size() == suffix.size()) return std::nullopt;
    QString base = autosave.chopped(suffix.size());
    const qsizetype point = base.lastIndexOf(QLatin1Char('.'));
    if (point > 0 && nom_de_dossier(base.mid(point + 1))) base.truncate(point);
    if (!autosave_path_for(base, suffix)) return std::nullopt;
    return base;
}

bool meme_fichier(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    return !a.isEmpty() && !b.isEmpty() && fa.exists() && fb.exists() &&
           fa.canonicalFilePath() == fb.canonicalFilePath();
}

QString dossier_plans() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("plans"));
}

DossierTravail::DossierTravail() {
    const QString racine = dossier_plans();
    if (!QDir().mkpath(racine))
        throw FileSystemError(QStringLiteral("dossier de travail impossible a creer: ") + racine);
    // What earlier runs left behind goes before this run adds its own.
    static std::once_flag balayage;
    std::call_once(balayage, [] { balayer_dossiers_abandonnes(); });

    QString erreur;
    for (int essai = 0; essai < ESSAIS; ++essai) {
        const QString nom = QUuid::createUuid().toString(QUuid::Id128);
        const QString chemin = QDir(racine).filePath(nom);
        const QByteArray dossier = QFile::encodeName(chemin);
        if (::mkdir(dossier.constData(), 0700) != 0) {
            erreur = QString::fromLocal8Bit(std::strerror(errno));
            if (errno == EEXIST) continue;
            break;
        }
        const QByteArray verrou = QFile::encodeName(QDir(chemin).filePath(QLatin1String(FICHIER_OUVERT)));
        const int fd = ::open(verrou.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            erreur = QString::fromLocal8Bit(std::strerror(errno));
            QDir(chemin).removeRecursively();
            continue;
        }
        const bool verrouille = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // EWOULDBLOCK: a clean-up of another process took the folder for an abandoned one and
        // removes it. Where flock() is not supported, the folder is used unprotected.
        if ((!verrouille && errno == EWOULDBLOCK) || !meme_fichier_ouvert(fd, verrou)) {
            ::close(fd);
            erreur = QStringLiteral("dossier repris par un nettoyage");
            continue;
        }
        chemin_ = chemin;
        nom_ = nom;
        fd_ = fd;
        return;
    }
    throw FileSystemError(QStringLiteral("dossier de travail impossible a creer dans %1 (%2)").arg(racine, erreur));
}

DossierTravail::~DossierTravail() {
    // Removed under its own flock: nobody else removes or reuses it meanwhile.
    if (!garde_par_une_autosave(chemin_)) QDir(chemin_).removeRecursively();
    if (fd_ >= 0) ::close(fd_);
}

void DossierTravail::garder_pour(const QString& autosave) {
    const QString absolu = autosave.isEmpty() ? QString() : QFileInfo(autosave).absoluteFilePath();
    if (absolu == garde_) return;
    const QString chemin = QDir(chemin_).filePath(QLatin1String(FICHIER_AUTOSAVE));
    if (absolu.isEmpty()) {
        if (QFile::remove(chemin) || !QFileInfo::exists(chemin)) garde_.clear();
        return;
    }
    QSaveFile marque(chemin);
    const QByteArray texte = absolu.toUtf8();
    if (marque.open(QIODevice::WriteOnly) && marque.write(texte) == texte.size() && marque.commit()) garde_ = absolu;
}

bool dossier_ouvert(const QString& nom) {
    if (!nom_de_dossier(nom)) return false;
    const QString dossier = QDir(dossier_plans()).filePath(nom);
    const QByteArray chemin = QFile::encodeName(QDir(dossier).filePath(QLatin1String(FICHIER_OUVERT)));
    const int fd = ::open(chemin.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool tenu = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return tenu;
}

int balayer_dossiers_abandonnes() noexcept {
    int retires = 0;
    try {
        const QDir racine(dossier_plans());
        const QStringList noms = racine.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
        for (const QString& nom : noms) {
            if (!nom_de_dossier(nom)) continue;
            const QString dossier = racine.filePath(nom);
            const int fd = prendre_si_libre(dossier);
            if (fd < 0) continue;
            if (!garde_par_une_autosave(dossier) && QDir(dossier).removeRecursively()) ++retires;
            ::close(fd);
        }
    } catch (...) {
        // A clean-up that cannot run leaves the folders for the next start.
    }
    return retires;
}

}  // namespace core::workspace
