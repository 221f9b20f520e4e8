// What the driver's commands ask of a drawing before any work starts: its number of pages, and
// that the pages asked for are among them. Apart from commands.cpp, so that the commands that open
// no drawing load no drawing library.
#include "commands.h"
#include "core/drawing/pdf_loader.h"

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

}  // namespace app
