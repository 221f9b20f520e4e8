#pragma once
// What `inspection detect` hands to the engine's module (inspection_moteur.so) when a page is
// read by OCR. The command's own module reads a vector PDF page's text alone, so the OCR engines
// the engine's module brings with it are loaded for raster pages only.
#include "commands.h"
#include "core/drawing/pdf_loader.h"
#include "core/reading/detection.h"
#include "models/roi.h"

#include <QString>

#include <opencv2/core.hpp>

#include <vector>

namespace app {

inline constexpr const char* MODULE_DU_MOTEUR = "inspection_moteur.so";
inline constexpr const char* LECTURE_DU_MOTEUR = "inspection_lecture_du_moteur";

struct LectureDuMoteur {
    QString path;
    int page = 0;  // from 0
    bool pdf = false;
    ModeBullage mode = ModeBullage::Auto;
    // In the file's own pixels until `image` is read; in the image's pixels then.
    std::vector<models::RoiPixels> zones;
    // The page rendered, its zones checked against it; empty: the engine's module reads the file.
    cv::Mat image;
    // The page's own text was asked already and leaves the page to the raster reading.
    bool texte_essaye = false;
    Progres* progres = nullptr;

    core::DetectionList finales;  // in the file's own pixels
};

// A PDF page rendered as every mode reads it: in grey (a third of the memory of the RGB render),
// poppler's own complaints kept off the terminal.
inline cv::Mat rendu_de_travail(const QString& path, int page) {
    const StderrMuet muet;
    return core::pdf_loader::rendu_gris(path, page, core::pdf_loader::PDF_RENDER_DPI);
}

// The entry of the engine's module (LECTURE_DU_MOTEUR): reads the page as the engine does,
// raising as the command does for a bad page, zone or mode.
using LireAuMoteur = int (*)(LectureDuMoteur&);

}  // namespace app
