// What the driver's commands check of a drawing and of a project path before any work starts: the
// drawing's number of pages, that the pages asked for are among them, and that a project written
// would destroy neither the drawing nor a project already there. Apart from commands.cpp, so that
// the commands that open no drawing load no drawing library.
#include "commands.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/workspace.h"

#include <QFileInfo>

#include <stdexcept>

namespace app {

int nombre_de_pages(const QString& path) {
    namespace pl = core::pdf_loader;
    if (pl::is_pdf(path)) return pl::pdf_page_count(path);
    // An image cut inside its header makes libpng speak while its size is read.
    const StderrMuet muet;
    pl::page_size_pixels(path, 0);
    return 1;
}

void verifier_pages(const QString& path, const std::vector<int>& numeros) {
    const int pages = nombre_de_pages(path);
    for (int n : numeros)
        if (n < 1 || n > pages)
            throw std::runtime_error(
                QStringLiteral("page hors limites: %1 (le plan en a %2)").arg(n).arg(pages).toStdString());
}

void verifier_pages_choisies(const QString& path, const std::vector<int>& pages) {
    std::vector<int> numeros;
    numeros.reserve(pages.size());
    for (int p : pages) numeros.push_back(p + 1);
    verifier_pages(path, numeros);
}

void verifier_projet_a_ecrire(const QString& plan, const QString& projet, bool remplacer) {
    if (core::workspace::meme_fichier(plan, projet))
        throw UsageError(QStringLiteral("le projet remplacerait le plan: ") + projet);
    const QFileInfo existant(projet);
    if (!remplacer && existant.exists() && !existant.isDir())
        throw std::runtime_error(
            QStringLiteral("le projet existe deja: %1 (--force pour le remplacer)").arg(projet).toStdString());
}

}  // namespace app
