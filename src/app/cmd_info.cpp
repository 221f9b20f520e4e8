// inspection info DRAWING: the pages of a drawing, their sizes in points and in work pixels, and
// whether each carries its own (vector) text.
#include "commands.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"

#include <vector>

namespace app {
int cmd_info(Contexte& ctx) {
    namespace pl = core::pdf_loader;
    const QString path = positionnels(ctx, 1).at(0);
    const bool pdf = pl::is_pdf(path);
    Progres progres(ctx.err, false);
    // The drawing is opened once for the sizes of all its pages, and once for their text.
    std::vector<QSizeF> points;
    std::vector<bool> vectorielles;
    if (pdf) {
        progres.afficher(QStringLiteral("lecture des pages..."));
        points = pl::pdf_page_sizes_points(path);
        vectorielles = core::vector_pdf_extractor::pages_vectorielles(path);
    } else {
        // An image's size comes from its header; a file cut short or damaged is reported all the
        // same, its structure walked to its end without decoding its pixels.
        progres.afficher(QStringLiteral("lecture de l'image..."));
        const StderrMuet muet;
        pl::verifier_image(path);
        points = {pl::page_size_points(path, 0)};
        vectorielles = {false};
    }
    const int pages = int(points.size());
    // Everything is read before anything is printed, so that a failure prints no half report.
    QStringList lignes;
    for (int i = 0; i < pages; ++i) {
        progres.afficher(QStringLiteral("lecture de la page %1/%2...").arg(i + 1).arg(pages));
        const QSizeF& pt = points[size_t(i)];
        const QSize px = pdf ? pl::taille_rendu(pt, pl::PDF_RENDER_DPI) : pl::page_size_pixels(path, 0);
        lignes << QStringLiteral("page %1: %2 x %3 pt, %4 x %5 px, texte vectoriel: %6")
                      .arg(i + 1)
                      .arg(deux_decimales(pt.width()), deux_decimales(pt.height()))
                      .arg(px.width())
                      .arg(px.height())
                      .arg(vectorielles[size_t(i)] ? "oui" : "non");
    }
    progres.effacer();
    ctx.out << "plan: " << path << "\n";
    ctx.out << "format: " << (pdf ? "PDF" : "image") << "\n";
    ctx.out << "pages: " << pages << "\n";
    ctx.out << "resolution de travail: " << deux_decimales(pl::PDF_RENDER_DPI) << " dpi\n";
    for (const QString& l : lignes) ctx.out << l << "\n";
    return 0;
}

}  // namespace app
