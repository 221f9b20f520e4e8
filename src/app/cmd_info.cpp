// inspection info DRAWING: the pages of a drawing, their sizes in points and in work pixels, and
// whether each carries its own (vector) text.
#include "commands.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"

namespace app {
namespace {

QString nombre(double v) {
    QString s = QString::number(v, 'f', 2);
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s;
}

}  // namespace

int cmd_info(Contexte& ctx) {
    namespace pl = core::pdf_loader;
    const QString path = positionnels(ctx, 1).at(0);
    const bool pdf = pl::is_pdf(path);
    const int pages = pdf ? pl::pdf_page_count(path) : 1;
    Progres progres(ctx.err, false);
    // An image's size comes from its header; a file cut short or damaged is reported all the
    // same, its structure walked to its end without decoding its pixels.
    if (!pdf) {
        progres.afficher(QStringLiteral("lecture de l'image..."));
        const StderrMuet muet;
        pl::verifier_image(path);
    }
    // Everything is read before anything is printed, so that a failure prints no half report.
    QStringList lignes;
    for (int i = 0; i < pages; ++i) {
        progres.afficher(QStringLiteral("lecture de la page %1/%2...").arg(i + 1).arg(pages));
        const QSizeF pt = pl::page_size_points(path, i);
        const QSize px = pl::page_size_pixels(path, i);
        const bool vectoriel = pdf && core::vector_pdf_extractor::is_vector_native_page(path, i);
        lignes << QStringLiteral("page %1: %2 x %3 pt, %4 x %5 px, texte vectoriel: %6")
                      .arg(i + 1)
                      .arg(nombre(pt.width()), nombre(pt.height()))
                      .arg(px.width())
                      .arg(px.height())
                      .arg(vectoriel ? "oui" : "non");
    }
    progres.effacer();
    ctx.out << "plan: " << path << "\n";
    ctx.out << "format: " << (pdf ? "PDF" : "image") << "\n";
    ctx.out << "pages: " << pages << "\n";
    ctx.out << "resolution de travail: " << nombre(pl::PDF_RENDER_DPI) << " dpi\n";
    for (const QString& l : lignes) ctx.out << l << "\n";
    return 0;
}

}  // namespace app
