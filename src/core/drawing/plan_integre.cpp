#include "core/drawing/plan_integre.h"

#include "core/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace core::plan_integre {
namespace {

// Names read back from a project file are outside input: only a plain file name is used, and
// never a hidden one, which could stand for the working folder's own files.
QString nom_sur(const QString& nom) {
    QString base = QFileInfo(nom).fileName();
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._ -]")), QStringLiteral("_"));
    if (base.startsWith(QLatin1Char('.'))) base[0] = QLatin1Char('_');
    if (base.isEmpty() || base == QLatin1String("_") || base == QLatin1String("_.")) base = QStringLiteral("plan");
    return base;
}

QString ecrire_copie(const QString& dir, const QString& nom, const QByteArray& data) {
    if (dir.isEmpty() || !QDir().mkpath(dir))
        throw FileSystemError(QStringLiteral("dossier de travail impossible a creer: ") + dir);
    QString path = QDir(dir).filePath(nom_sur(nom));
    QFile existing(path);
    const bool deja =
        existing.open(QIODevice::ReadOnly) && existing.size() == data.size() && existing.readAll() == data;
    existing.close();
    if (!deja) {
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
            throw FileSystemError(QStringLiteral("copie de travail impossible a ecrire: ") + path);
    }
    // The folder holds the drawing of its project and nothing else: an earlier drawing of the
    // same project goes (the folder's own hidden files stay).
    for (const QFileInfo& autre : QDir(dir).entryInfoList(QDir::Files | QDir::System))
        if (autre.fileName() != QFileInfo(path).fileName()) QFile::remove(autre.filePath());
    return path;
}

}  // namespace

QString empreinte(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString integrer(models::InspectionProject& project, const QString& path, const QString& dossier) {
    QFile in(path);
    if (!QFileInfo(path).isFile() || !in.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("plan illisible: ") + path);
    const QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError) throw FileSystemError(QStringLiteral("plan illisible: ") + path);
    const QString nom = QFileInfo(path).fileName();
    QString copie = ecrire_copie(dossier, nom, data);
    project.plan_embarque = models::PlanEmbarque{nom, data, empreinte(data)};
    return copie;
}

std::optional<QString> restaurer(models::InspectionProject& project, const QString& dossier) {
    if (!project.plan_embarque || project.plan_embarque->donnees.isEmpty()) return std::nullopt;
    return ecrire_copie(dossier, project.plan_embarque->nom, project.plan_embarque->donnees);
}

std::optional<QString> origine_modifiee(const models::InspectionProject& project) {
    if (!project.plan_embarque || project.source_file.isEmpty()) return std::nullopt;
    QFile in(project.source_file);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in)) return std::nullopt;
    if (QString::fromLatin1(hash.result().toHex()) == project.plan_embarque->empreinte) return std::nullopt;
    return QStringLiteral("Le plan d'origine a ete modifie depuis son integration au projet: ") + project.source_file;
}

}  // namespace core::plan_integre
