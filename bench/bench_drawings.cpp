// bench_drawings [RUNS] [--detail]: the automatic ballooning engine on the drawings that tools/
// make_case_drawings generates (one per case drawings carry: invisible OCR text over a scan,
// outlined dimensions, stacked deviations, oblique text, a double border, a skewed scan, a
// frameless page, numbers that are no dimension) and on the sample drawing, in each mode:
//   auto       the PDF as the engine gets it (its mode chosen from the drawing: its own text, or a
//              raster reading when the text holds no dimension of the drawing)
//   un clic    the work render read as a raster by the one-click reader
//   historique the work render read by the historic whole-page reader
// For each: recall (dimensions found, half of the smaller box shared), precision (findings that
// are dimensions), the share of those read to the right typed value (type, nominal, deviations),
// the findings over texts that are no dimension (dates, markers, balloons...), and the time per
// page, best of RUNS (1 by default), beside one plain tesseract pass over the same page (the
// anchor) and their ratio. The machine may be shared: times are indicative. --detail lists, under
// each row, the dimensions missed, the findings read to another value and those that are none.
#include "controllers/auto_balloon_worker.h"
#include "core/drawing/pdf_loader.h"
#include "core/reading/ocr_cotes.h"
#include "core/reading/ocr_engine.h"
#include "support/cotes_attendues.h"
#include "support/cotes_exemple.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/imgproc.hpp>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

const QString DOSSIER = QStringLiteral(VIRELO_FIXTURES_DIR);

double ms_de(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

struct Mesure {
    core::DetectionList lues;
    double ms = 1e300;
};

// One run of the engine as its host runs it, best time of `runs`.
Mesure balloner(const cv::Mat& image, const std::optional<QString>& pdf, bool un_clic, int runs) {
    core::ocr_cotes::CHAINE_RAPIDE_ACTIVE = un_clic;
    Mesure m;
    for (int i = 0; i < runs; ++i) {
        controllers::AutoBalloonWorker worker(image, {}, pdf, 0);
        core::DetectionList lues;
        QObject::connect(worker.signals.get(), &controllers::AutoBalloonWorkerSignals::finished,
                         [&](const core::DetectionList& l) { lues = l; });
        QElapsedTimer t;
        t.start();
        worker.run();
        const double ms = ms_de(t);
        if (ms < m.ms) {
            m.ms = ms;
            m.lues = lues;
        }
    }
    core::ocr_cotes::CHAINE_RAPIDE_ACTIVE = true;
    return m;
}

// One plain tesseract pass over the whole page, its engine ready beforehand.
double tesseract_simple(tesseract::TessBaseAPI& api, const cv::Mat& image, int runs) {
    cv::Mat gris;
    if (image.channels() == 1)
        gris = image;
    else
        cv::cvtColor(image, gris, cv::COLOR_RGB2GRAY);
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        api.SetImage(gris.data, gris.cols, gris.rows, 1, int(gris.step));
        QElapsedTimer t;
        t.start();
        std::unique_ptr<char[]> texte(api.GetUTF8Text());
        best = std::min(best, ms_de(t));
    }
    return best;
}

struct Cas {
    QString nom;
    QString pdf, png, json;
};

QList<Cas> les_cas() {
    QList<Cas> cas{{"sample_drawing", "sample_drawing.pdf", "sample_drawing.png", "sample_drawing.json"}};
    QFile f(DOSSIER + "/drawings.json");
    if (!f.open(QIODevice::ReadOnly)) return cas;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object()["cases"].toArray())
        cas.push_back({v["name"].toString(), v["pdf"].toString(), v["png"].toString(), v["json"].toString()});
    return cas;
}

using testsupport::recouvrement;

void decrire_ecarts(const core::DetectionList& lues, const QVector<testsupport::CoteAttendue>& attendues) {
    for (const auto& c : attendues)
        if (std::none_of(lues.begin(), lues.end(), [&](const auto& d) { return recouvrement(d.roi, c.boite) >= 0.5; }))
            std::printf("    manquee: %s\n", qPrintable(c.texte));
    for (const auto& d : lues) {
        const auto c = std::find_if(attendues.begin(), attendues.end(),
                                    [&](const auto& a) { return recouvrement(d.roi, a.boite) >= 0.5; });
        if (c == attendues.end())
            std::printf("    en trop: \"%s\" a %.0f,%.0f\n", qPrintable(d.texte), d.roi.x(), d.roi.y());
        else if (!testsupport::meme_valeur(d.texte, c->texte))
            std::printf("    mal lue: \"%s\" pour \"%s\"\n", qPrintable(d.texte), qPrintable(c->texte));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 1;
    bool detail = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--detail") == 0)
            detail = true;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    tesseract::TessBaseAPI api;
    if (api.Init(core::ocr_engine::tessdata_dir().toLocal8Bit().constData(), "eng") != 0) {
        std::fprintf(stderr, "tesseract: langue eng introuvable\n");
        return 1;
    }
    const QList<Cas> cas = les_cas();
    if (cas.size() < 2) {
        std::fprintf(stderr, "drawings.json introuvable dans %s (cible fixtures)\n", qPrintable(DOSSIER));
        return 1;
    }
    // The readers' engines start on first use: one run before any timing.
    balloner(core::pdf_loader::load_source_array(DOSSIER + "/" + cas[0].png, 0), std::nullopt, true, 1);

    std::printf("%d run(s) each, best kept; tesseract: one plain pass over the page (the anchor)\n", runs);
    std::printf("%-24s %-10s %14s %9s %7s %9s %9s %11s %7s\n", "cas", "mode", "rappel", "precision", "typees",
                "non-cotes", "ms/page", "tesseract", "ratio");
    for (const Cas& c : cas) {
        const QString json = DOSSIER + "/" + c.json;
        const auto attendues = testsupport::cotes_attendues(json);
        const auto autres = testsupport::textes_non_cotes(json);
        const QString pdf = DOSSIER + "/" + c.pdf;
        const cv::Mat rendu = core::pdf_loader::load_source_array(pdf, 0);
        const cv::Mat png = core::pdf_loader::load_source_array(DOSSIER + "/" + c.png, 0);
        const double ancre = tesseract_simple(api, png, runs);
        struct Mode {
            const char* nom;
            const cv::Mat* image;
            std::optional<QString> pdf;
            bool un_clic;
        };
        const Mode modes[] = {{"auto", &rendu, pdf, true},
                              {"un clic", &png, std::nullopt, true},
                              {"historique", &png, std::nullopt, false}};
        for (const Mode& m : modes) {
            const Mesure r = balloner(*m.image, m.pdf, m.un_clic, runs);
            const testsupport::Score s = testsupport::noter(r.lues, attendues, autres);
            const QString rappel =
                QStringLiteral("%1 (%2/%3)").arg(s.rappel(), 0, 'f', 2).arg(s.trouvees).arg(s.attendues);
            std::printf("%-24s %-10s %14s %9.2f %7.2f %9d %9.0f %11.0f %7.2f\n", qPrintable(c.nom), m.nom,
                        qPrintable(rappel), s.precision(), s.part_typee(), s.fausses, r.ms, ancre, r.ms / ancre);
            if (detail) decrire_ecarts(r.lues, attendues);
        }
    }
    api.End();
    return 0;
}
