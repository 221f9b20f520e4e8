#pragma once
// Whether a path still names a file held open, for the locks kept with flock: a lock file
// removed or replaced after it was opened no longer guards anything.
#include <QByteArray>

#include <sys/stat.h>

namespace core {

// The path names the file open as `fd` (a link at the path is not followed).
inline bool meme_fichier_ouvert(int fd, const QByteArray& chemin) {
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::lstat(chemin.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace core
