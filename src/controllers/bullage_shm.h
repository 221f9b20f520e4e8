#pragma once
// The shared-memory blocks that carry each page image from the GUI process to the ballooning
// child. The GUI process creates, fills, closes and removes them; the child only copies one out.
// Names carry the creator's pid, so that blocks left by a process that died can be swept.
//
// Blocks are read and written through their descriptor (pread/pwrite), not mapped: a block that
// shrinks under the reader, or a full /dev/shm under the writer, is then an error and never a
// SIGBUS.
#include <QString>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace controllers::bullage_shm {

// Every block is "/virelo-bullage-<pid>-<counter>".
inline constexpr const char* PREFIXE_NOM = "virelo-bullage-";

// The element type code of a depth, as the task carries it ("|u1", "<u2", "<f4"...); throws
// std::invalid_argument for a depth without one.
QString code_type(int profondeur);
// The depth of a type code; throws std::invalid_argument for a code this build does not know.
int profondeur_du_code(const QString& code);
// Rows, columns and, when there are several, channels; throws std::invalid_argument for an
// array that is not two-dimensional.
QVector<qint64> forme(const cv::Mat& image);

// The GUI process's handle on one block.
class Bloc {
public:
    // A new block of at least `taille` bytes (1 for an empty image), created exclusive with
    // mode 0600. Throws core::FileSystemError.
    static std::unique_ptr<Bloc> creer(std::size_t taille);
    // Closes and removes whatever is still held; never throws.
    ~Bloc();
    Bloc(const Bloc&) = delete;
    Bloc& operator=(const Bloc&) = delete;

    const QString& nom() const { return nom_; }
    // Writes the image's elements from the start of the block, row-major without gaps,
    // whatever the image's own row stride. Throws core::FileSystemError.
    void ecrire(const cv::Mat& image);
    // Two separate steps, so that a failed close never keeps the block from being removed.
    void fermer();
    void supprimer();

private:
    Bloc(QString nom, int fd) : nom_(std::move(nom)), fd_(fd) {}

    QString nom_;
    int fd_ = -1;
    bool present_ = true;
};

// The child's side: opens block `nom` read-only, checks that it is one of ours (its name, and
// `createur`'s pid in it when given; owned by this user, readable by no one else) and at least
// as large as the image that `forme` and `type_` describe, copies the image into a new array
// and closes the block, also when the copy fails. Throws std::invalid_argument for a description
// or a block that does not fit, core::FileSystemError for the system's errors.
cv::Mat copier_image(const QString& nom, const QVector<qint64>& forme, const QString& type_,
                     std::optional<qint64> createur = std::nullopt);

// The names (with their leading '/') of the blocks that process `pid` created and that still exist.
QStringList blocs_de(qint64 pid);
// Removes the blocks of processes that no longer run; returns how many went.
int balayer_orphelins();

}  // namespace controllers::bullage_shm
