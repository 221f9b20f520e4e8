#include "core/project_file/recuperation.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace core::recuperation {
namespace {

bool meme_empreinte(const QByteArray& octets, const QString& empreinte) {
    return !empreinte.isEmpty() &&
           QString::fromLatin1(QCryptographicHash::hash(octets, QCryptographicHash::Sha256).toHex())
                   .compare(empreinte, Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<QByteArray> retrouver_plan(const persistence::PlanReference& reference,
                                         const std::vector<QString>& candidats) {
    // The places come from the autosave, outside input: only regular files of a size a project
    // could embed are read, and only bytes of the recorded digest are taken.
    constexpr qint64 TAILLE_MAX = persistence::TAILLE_MAX_DECOMPRESSEE / 4 * 3;
    for (const QString& candidat : candidats) {
        const QFileInfo info(candidat);
        if (candidat.isEmpty() || !info.isFile() || info.size() > TAILLE_MAX) continue;
        QFile f(candidat);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray octets = f.readAll();
        if (f.error() != QFileDevice::NoError) continue;
        if (meme_empreinte(octets, reference.empreinte)) return octets;
        if (!octets.startsWith("\x1f\x8b")) continue;  // not a project file
        try {
            const models::InspectionProject projet = persistence::load(candidat);
            if (projet.plan_embarque && meme_empreinte(projet.plan_embarque->donnees, reference.empreinte))
                return projet.plan_embarque->donnees;
        } catch (...) {
            // An unreadable project holds nothing to recover: the next place is tried.
        }
    }
    return std::nullopt;
}

}  // namespace core::recuperation
