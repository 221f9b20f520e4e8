// What the driver's commands share: their usage errors, the silencing of what libraries print,
// the progress line, the ballooning commands' modes and zones, a project's general tolerance in
// words. What opens the drawing or reads with the engine is in commands_plan.cpp and
// commands_bullage.cpp, so that a command that does neither loads none of their libraries.
#include "commands.h"

#include "core/errors.h"
#include "models/project.h"

#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace app {
namespace {

Q_LOGGING_CATEGORY(lc_progres, "app.progres")

constexpr int PROGRES_MS = 200;

int profondeur_muette = 0;  // nested StderrMuet scopes: only the outermost one restores stderr

}  // namespace

QString nombre(const std::optional<double>& v) {
    return v ? QString::number(*v, 'g', QLocale::FloatingPointShortest) : QStringLiteral("-");
}

QJsonValue json(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue json(const std::optional<QString>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QString deux_decimales(double v) {
    QString s = QString::number(v, 'f', 2);
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

UsageError Contexte::usage() const {
    return UsageError(QStringLiteral("usage: inspection %1 %2")
                          .arg(QString::fromUtf8(commande->nom), QString::fromUtf8(commande->usage)));
}

int stderr_du_pilote() {
    // Kept open for the whole run, so that no message written by another thread can meet a
    // descriptor closed or reused under it.
    static const int fd = [] {
        const int copie = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        return copie >= 0 ? copie : STDERR_FILENO;
    }();
    return fd;
}

// Without a copy of stderr to restore it from, nothing is silenced.
StderrMuet::StderrMuet() {
    if (profondeur_muette++ > 0 || stderr_du_pilote() == STDERR_FILENO) return;
    std::fflush(stderr);
    const int nul = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nul >= 0) {
        ::dup2(nul, STDERR_FILENO);
        ::close(nul);
    }
}

StderrMuet::~StderrMuet() {
    if (--profondeur_muette > 0 || stderr_du_pilote() == STDERR_FILENO) return;
    std::fflush(stderr);
    ::dup2(stderr_du_pilote(), STDERR_FILENO);
}

Progres::Progres(QTextStream& err, bool en_json) : err_(err), actif_(!en_json && ::isatty(stderr_du_pilote())) {
    minuterie_.setInterval(PROGRES_MS);
}

Progres::~Progres() {
    effacer();
}

void Progres::afficher(const QString& ligne) {
    if (!actif_) return;
    err_ << "\r" << ligne.leftJustified(largeur_);
    err_.flush();
    largeur_ = int(ligne.size());
}

void Progres::attendre(const QString& etape) {
    depuis_.start();
    suivre([this, etape] {
        const qint64 secondes = depuis_.elapsed() / 1000;
        return secondes > 0 ? QStringLiteral("%1 %2 s").arg(etape).arg(secondes) : etape;
    });
}

void Progres::suivre(std::function<QString()> source) {
    if (!actif_) return;
    afficher(source());
    minuterie_.disconnect();
    QObject::connect(&minuterie_, &QTimer::timeout, &minuterie_, [this, source = std::move(source)] {
        try {
            afficher(source());
        } catch (...) {
            // The work goes on without its progress line.
            minuterie_.stop();
            core::log_error(lc_progres(), QStringLiteral("progression indisponible"));
        }
    });
    minuterie_.start();
}

void Progres::effacer() {
    minuterie_.stop();
    if (largeur_ == 0) return;
    err_ << "\r" << QString(largeur_, ' ') << "\r";
    err_.flush();
    largeur_ = 0;
}

QString tolerance_generale(const models::InspectionProject& p) {
    const auto nombre = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    if (p.mode_tolerance_avance) return QStringLiteral("par type de cote");
    if (p.iso_classe_generale) return QStringLiteral("ISO 2768-") + *p.iso_classe_generale;
    if (p.tableau_tolerance) return QStringLiteral("tableau ") + p.tableau_tolerance->id;
    if (p.tolerance_generale_perso) return QStringLiteral("+/-") + nombre(*p.tolerance_generale_perso);
    if (!p.tolerance_par_decimales.empty()) {
        QStringList parts;
        for (const auto& [n, v] : p.tolerance_par_decimales)
            parts << QStringLiteral("%1 decimale(s): +/-%2").arg(n).arg(nombre(v));
        return parts.join(QStringLiteral(", "));
    }
    return QStringLiteral("aucune");
}

QStringList positionnels(const Contexte& ctx, qsizetype attendus) {
    for (const QString& a : ctx.args)
        if (a.startsWith('-') && a.size() > 1) throw UsageError(QStringLiteral("option inconnue: ") + a);
    if (ctx.args.size() != attendus) throw ctx.usage();
    return ctx.args;
}

std::vector<int> pages_choisies(const QString& texte) {
    std::vector<int> pages;
    for (const QString& part : texte.split(',')) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 1) throw UsageError(QStringLiteral("--pages attend des numeros de page (1, 2, ...): ") + texte);
        if (std::find(pages.begin(), pages.end(), n - 1) != pages.end())
            throw UsageError(QStringLiteral("--pages: page en double: %1").arg(n));
        pages.push_back(n - 1);  // numbered from 1 for the user
    }
    return pages;
}

ModeBullage mode_de_bullage(const QString& m) {
    if (m == QLatin1String("auto")) return ModeBullage::Auto;
    if (m == QLatin1String("vector")) return ModeBullage::Vector;
    if (m == QLatin1String("page")) return ModeBullage::Page;
    if (m == QLatin1String("zones")) return ModeBullage::Zones;
    throw UsageError(QStringLiteral("--mode attend auto, vector, page ou zones: ") + m);
}

void verifier_mode(ModeBullage mode, const std::vector<models::RoiPixels>& zones) {
    if (mode == ModeBullage::Zones && zones.empty()) throw UsageError("--mode zones demande au moins une --zone");
    if (mode == ModeBullage::Page && !zones.empty()) throw UsageError("--mode page ne prend pas de --zone");
}

models::RoiPixels zone_de(const QString& texte) {
    const QStringList parts = texte.split(',');
    if (parts.size() != 4) throw UsageError(QStringLiteral("--zone attend X,Y,W,H: ") + texte);
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) throw UsageError(QStringLiteral("--zone attend des pixels entiers: ") + texte);
    }
    if (v[2] <= 0 || v[3] <= 0)
        throw UsageError(QStringLiteral("--zone attend une largeur et une hauteur positives: ") + texte);
    return {v[0], v[1], v[2], v[3]};
}

void verifier_zones(const std::vector<models::RoiPixels>& zones, int largeur, int hauteur) {
    for (const models::RoiPixels& z : zones) {
        const bool dehors = z.x >= largeur || z.y >= hauteur || qint64(z.x) + z.w <= 0 || qint64(z.y) + z.h <= 0;
        if (dehors)
            throw std::runtime_error(QStringLiteral("la zone ne couvre aucun pixel de la page: %1,%2,%3,%4")
                                         .arg(z.x)
                                         .arg(z.y)
                                         .arg(z.w)
                                         .arg(z.h)
                                         .toStdString());
    }
}

}  // namespace app
