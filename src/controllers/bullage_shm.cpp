#include "controllers/bullage_shm.h"

#include "core/errors.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace controllers::bullage_shm {
namespace {

static_assert(std::endian::native == std::endian::little, "the type codes below are little-endian");

const QString DOSSIER_SHM = QStringLiteral("/dev/shm");
// Tries before giving up on a name: a name is only taken by a block that a former process
// with the same pid left behind.
constexpr int ESSAIS_NOM = 64;

std::atomic<quint64> g_compteur{0};

const QRegularExpression& motif_nom() {
    static const QRegularExpression motif(QStringLiteral("^/?%1(\\d{1,10})-(\\d{1,20})$").arg(PREFIXE_NOM));
    return motif;
}

// Whether process `pid` is gone for good; a process we may not signal still runs.
bool processus_mort(qint64 pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

struct Descripteur {
    int fd = -1;
    ~Descripteur() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

QString code_type(int profondeur) {
    switch (profondeur) {
        case CV_8U:
            return QStringLiteral("|u1");
        case CV_8S:
            return QStringLiteral("|i1");
        case CV_16U:
            return QStringLiteral("<u2");
        case CV_16S:
            return QStringLiteral("<i2");
        case CV_32S:
            return QStringLiteral("<i4");
        case CV_32F:
            return QStringLiteral("<f4");
        case CV_64F:
            return QStringLiteral("<f8");
        default:
            throw std::invalid_argument("type d'element sans code");
    }
}

int profondeur_du_code(const QString& code) {
    for (int p : {CV_8U, CV_8S, CV_16U, CV_16S, CV_32S, CV_32F, CV_64F})
        if (code_type(p) == code) return p;
    throw std::invalid_argument("type d'element inconnu: " + code.toStdString());
}

QVector<qint64> forme(const cv::Mat& image) {
    if (image.dims > 2) throw std::invalid_argument("image a plus de deux dimensions");
    QVector<qint64> f{image.rows, image.cols};
    if (image.channels() > 1) f.push_back(image.channels());
    return f;
}

std::unique_ptr<Bloc> Bloc::creer(std::size_t taille) {
    const off_t longueur = off_t(std::max<std::size_t>(taille, 1));
    if (longueur <= 0 || std::size_t(longueur) != std::max<std::size_t>(taille, 1))
        throw core::FileSystemError(QStringLiteral("bloc de memoire partagee trop grand"));
    for (int essai = 0; essai < ESSAIS_NOM; ++essai) {
        const QString nom =
            QStringLiteral("/%1%2-%3").arg(PREFIXE_NOM).arg(qint64(::getpid())).arg(g_compteur.fetch_add(1) + 1);
        const QByteArray chemin = nom.toLocal8Bit();
        const int fd = ::shm_open(chemin.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            core::echec_systeme(QStringLiteral("creation du bloc ") + nom, errno);
        }
        std::unique_ptr<Bloc> bloc(new Bloc(nom, fd));
        if (::ftruncate(fd, longueur) != 0) core::echec_systeme(QStringLiteral("taille du bloc ") + nom, errno);
        return bloc;
    }
    throw core::FileSystemError(QStringLiteral("aucun nom libre pour un bloc de memoire partagee"));
}

Bloc::~Bloc() {
    if (fd_ >= 0) ::close(fd_);
    if (present_) ::shm_unlink(nom_.toLocal8Bit().constData());
}

void Bloc::ecrire(const cv::Mat& image) {
    if (fd_ < 0) throw core::FileSystemError(QStringLiteral("bloc deja ferme: ") + nom_);
    if (image.empty()) return;
    const std::size_t ligne = std::size_t(image.cols) * image.elemSize();
    const auto ecrire_a = [this](const uchar* donnees, std::size_t n, off_t position) {
        while (n > 0) {
            const ssize_t e = ::pwrite(fd_, donnees, n, position);
            if (e < 0 && errno == EINTR) continue;
            if (e <= 0) core::echec_systeme(QStringLiteral("ecriture du bloc ") + nom_, e < 0 ? errno : ENOSPC);
            donnees += e;
            n -= std::size_t(e);
            position += e;
        }
    };
    if (image.isContinuous()) {
        ecrire_a(image.data, ligne * std::size_t(image.rows), 0);
        return;
    }
    for (int r = 0; r < image.rows; ++r) ecrire_a(image.ptr(r), ligne, off_t(ligne) * r);
}

void Bloc::fermer() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) core::echec_systeme(QStringLiteral("fermeture du bloc ") + nom_, errno);
}

void Bloc::supprimer() {
    if (!present_) return;
    present_ = false;
    if (::shm_unlink(nom_.toLocal8Bit().constData()) != 0)
        core::echec_systeme(QStringLiteral("suppression du bloc ") + nom_, errno);
}

cv::Mat copier_image(const QString& nom, const QVector<qint64>& forme, const QString& type_,
                     std::optional<qint64> createur) {
    const QRegularExpressionMatch m = motif_nom().match(nom);
    if (!m.hasMatch() || !nom.startsWith('/'))
        throw std::invalid_argument("nom de bloc etranger: " + nom.toStdString());
    if (createur && m.captured(1).toLongLong() != *createur)
        throw std::invalid_argument("bloc d'un autre processus: " + nom.toStdString());

    if (forme.size() != 2 && forme.size() != 3) throw std::invalid_argument("forme d'image invalide");
    const qint64 lignes = forme[0];
    const qint64 colonnes = forme[1];
    const qint64 canaux = forme.size() == 3 ? forme[2] : 1;
    if (lignes < 0 || colonnes < 0 || lignes > INT_MAX || colonnes > INT_MAX || canaux < 1 || canaux > CV_CN_MAX)
        throw std::invalid_argument("dimensions d'image invalides");
    const int type = CV_MAKETYPE(profondeur_du_code(type_), int(canaux));
    std::size_t octets = 0;
    if (__builtin_mul_overflow(std::size_t(lignes), std::size_t(colonnes), &octets) ||
        __builtin_mul_overflow(octets, std::size_t(CV_ELEM_SIZE(type)), &octets) || octets > std::size_t(LLONG_MAX))
        throw std::invalid_argument("image trop grande");

    Descripteur d;
    d.fd = ::shm_open(nom.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC, 0);
    if (d.fd < 0) core::echec_systeme(QStringLiteral("ouverture du bloc ") + nom, errno);
    struct stat etat {};
    if (::fstat(d.fd, &etat) != 0) core::echec_systeme(QStringLiteral("etat du bloc ") + nom, errno);
    if (!S_ISREG(etat.st_mode) || etat.st_uid != ::geteuid() || (etat.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::invalid_argument("bloc etranger: " + nom.toStdString());
    // The block may be larger than asked; never smaller than what is read from it.
    if (etat.st_size < 0 || std::size_t(etat.st_size) < octets)
        throw std::invalid_argument("bloc plus petit que l'image decrite: " + nom.toStdString());

    cv::Mat image(int(lignes), int(colonnes), type);
    uchar* donnees = image.data;
    std::size_t reste = octets;
    off_t position = 0;
    while (reste > 0) {
        const ssize_t n = ::pread(d.fd, donnees, reste, position);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) core::echec_systeme(QStringLiteral("lecture du bloc ") + nom, errno);
        if (n == 0) throw std::invalid_argument("bloc raccourci pendant la lecture: " + nom.toStdString());
        donnees += n;
        reste -= std::size_t(n);
        position += n;
    }
    return image;
}

QStringList blocs_de(qint64 pid) {
    QStringList noms;
    const QStringList entrees =
        QDir(DOSSIER_SHM)
            .entryList({QStringLiteral("%1%2-*").arg(PREFIXE_NOM).arg(pid)}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& e : entrees) {
        const QRegularExpressionMatch m = motif_nom().match(e);
        if (m.hasMatch() && m.captured(1).toLongLong() == pid) noms.push_back('/' + e);
    }
    return noms;
}

int balayer_orphelins() {
    int retires = 0;
    const QStringList entrees =
        QDir(DOSSIER_SHM)
            .entryList({QStringLiteral("%1*").arg(PREFIXE_NOM)}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& e : entrees) {
        const QRegularExpressionMatch m = motif_nom().match(e);
        if (!m.hasMatch()) continue;
        const qint64 pid = m.captured(1).toLongLong();
        if (pid == ::getpid() || !processus_mort(pid)) continue;
        if (::shm_unlink(('/' + e).toLocal8Bit().constData()) == 0) ++retires;
    }
    return retires;
}

}  // namespace controllers::bullage_shm
