#pragma once
// The lock of an open project: a file "<project>.lock" beside the project file, naming the
// process that holds it (pid, host, user). Held while the project is open at that path, moved
// when the project follows another path, released on destruction. A lock left behind by a
// process that died is taken over. Being locked out is an outcome for the views to show, not an
// error: nothing here throws for it, nor for a folder where no lock can be made.
#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

namespace core::verrou_projet {

inline constexpr char SUFFIXE_VERROU[] = ".lock";

// Who holds a lock, as its lock file says.
struct Detenteur {
    qint64 pid = 0;
    QString hote;
    QString utilisateur;
    QDateTime depuis;  // UTC; invalid when the file does not say

    bool operator==(const Detenteur&) const = default;
    // This very process (another lock object of it may be the holder).
    bool ce_processus() const;
};

enum class Etat {
    Aucun,         // no project path followed
    Tenu,          // this object holds the lock of its path
    TenuAilleurs,  // another process, or another lock object of this process, holds it (see detenteur())
    Impossible,    // no lock could be made or examined there (read-only or missing folder...): see erreur()
};

// The lock file of a project file.
QString chemin_verrou(const QString& chemin_projet);

// A save refused because another process, or another open copy in this one, holds the lock of
// the project file: writing it would destroy that copy's work. The views can offer "save as".
class ProjetVerrouille : public std::runtime_error {
public:
    ProjetVerrouille(const QString& path, const std::optional<Detenteur>& detenteur);
    QString path;
    std::optional<Detenteur> detenteur;
};

// Not thread-safe: used from the GUI thread.
class VerrouProjet {
public:
    VerrouProjet() = default;
    ~VerrouProjet();
    VerrouProjet(const VerrouProjet&) = delete;
    VerrouProjet& operator=(const VerrouProjet&) = delete;

    // Follows the project path: releases the lock held for the previous path, then tries to take
    // the lock of `chemin` (none or empty: holds nothing). Following the path already followed
    // keeps a lock held, and tries again when it is not held.
    Etat suivre(const std::optional<QString>& chemin);

    Etat etat() const { return etat_; }
    bool tenu() const { return etat_ == Etat::Tenu; }
    // The project path followed, or none.
    std::optional<QString> chemin() const { return chemin_; }
    // The holder: this process when held, the other holder when held elsewhere (none when its
    // lock file cannot be read), none otherwise.
    std::optional<Detenteur> detenteur() const { return detenteur_; }
    // Why the lock is Impossible (empty otherwise).
    QString erreur() const { return erreur_; }

private:
    void liberer();
    Etat prendre();

    std::optional<QString> chemin_;
    QString chemin_verrou_;
    int fd_ = -1;
    Etat etat_ = Etat::Aucun;
    std::optional<Detenteur> detenteur_;
    QString erreur_;
};

}  // namespace core::verrou_projet
