// The least a vector page's ballooning does, as a process of its own for bench_pilote: the
// libraries the driver's vector reading loads (Qt, poppler, qpdf, OpenCV), the page's visible
// words listed and, with --rendu, the page rendered in grey at the work resolution as the driver
// renders it. No analysis, no output: what `detect` costs beyond this is its own work.
//
//   plancher_vectoriel PDF [--rendu]
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plancher_vectoriel PDF [--rendu]\n");
        return 2;
    }
    const QCoreApplication app(argc, argv);
    const QString pdf = QString::fromLocal8Bit(argv[1]);
    try {
        const auto mots = core::vector_pdf_extractor::mots_page(pdf, 0);
        if (argc > 2 && std::strcmp(argv[2], "--rendu") == 0)
            (void)core::pdf_loader::rendu_gris(pdf, 0, core::pdf_loader::PDF_RENDER_DPI);
        return mots.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plancher_vectoriel: %s\n", e.what());
        return 1;
    }
}
