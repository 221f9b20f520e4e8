#pragma once
// Where the system keeps its own files: autosaves beside the project, working copies of drawings
// in a working folder of their own for each open project.
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace core::workspace {

// The autosave file for `base`: beside it, its file name followed by `suffix` (the base's text
// followed by `suffix`). None for a none or empty base, a base that names a folder, or an empty
// suffix: the autosave is never the base itself.
std::optional<QString> autosave_path_for(const std::optional<QString>& base, const QString& suffix);

// The autosave of a copy of the project at `base` that another process (or another open copy)
// holds: beside the holder's autosave, named after the copy's working folder `etiquette`, so that
// neither copy's autosave is ever written over or removed by the other. None as for
// autosave_path_for, and for an `etiquette` that is not a working folder's name.
std::optional<QString> autosave_annexe_for(const std::optional<QString>& base, const QString& etiquette,
                                           const QString& suffix);

// The autosaves of other copies of `base` found beside it: (path, etiquette) pairs.
std::vector<std::pair<QString, QString>> autosaves_annexes(const QString& base, const QString& suffix);

// The base an autosave was written for (its path without the suffix, and without the copy's
// etiquette for the autosave of another copy), or none when `autosave` is not named so.
std::optional<QString> base_de_l_autosave(const QString& autosave, const QString& suffix);

// Whether `a` and `b` name one existing file, through whatever links and spellings.
bool meme_fichier(const QString& a, const QString& b);

// The root folder of the working copies of drawings (the user's application data), not created here.
QString dossier_plans();

// The working folder of one open project, under dossier_plans(): made for it alone, so that two
// open copies of one project never share a working copy. Its process holds it (an flock on a file
// inside, which the kernel drops whenever the process ends) for as long as the object lives; the
// object removes it when it goes, unless an autosave still needs the drawing it holds. Folders
// left by processes that ended are removed when the first working folder of a process is made.
// Not thread-safe: used from the GUI thread.
class DossierTravail {
public:
    // Raises core::FileSystemError when no folder can be made.
    DossierTravail();
    ~DossierTravail();
    DossierTravail(const DossierTravail&) = delete;
    DossierTravail& operator=(const DossierTravail&) = delete;

    QString chemin() const { return chemin_; }
    // The folder's own name, unique among the working folders.
    QString nom() const { return nom_; }
    // The autosave whose recovery reads the drawing of this folder: the folder is kept, after the
    // object or its process has gone, for as long as that file exists; none (empty) once no
    // autosave needs it. Best effort: a marker that cannot be written leaves the folder to the
    // ordinary clean-up.
    void garder_pour(const QString& autosave);

private:
    QString chemin_;
    QString nom_;
    QString garde_;
    int fd_ = -1;
};

// Whether the working folder named `nom` is held by a live process (this one included).
bool dossier_ouvert(const QString& nom);

// Removes the working folders whose process has ended, except those an existing autosave still
// needs. Folders in use, folders of another layout and anything that is not a folder are left.
// Returns the number removed. Never throws.
int balayer_dossiers_abandonnes() noexcept;

}  // namespace core::workspace
