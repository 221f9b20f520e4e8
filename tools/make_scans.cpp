// make_scans DIR: scanned versions of the generated drawings in DIR (sample_drawing and the cases
// of drawings.json whose PDF is drawn, not itself a scan), written to DIR/scans: each page
// rendered at 150, 200 or 300 dpi, turned by up to 2 degrees, blurred, noisy and passed through
// JPEG, as scan_NAME_DPI.png with scan_NAME_DPI.json (the drawing's record with its boxes in the
// scan's pixels, and "dpi", "skew_deg", "source"), and scans.json, the list of them: "name",
// "png", "json", "dpi", "skew_deg", "source".
#include "core/drawing/pdf_loader.h"
#include "feuille.h"
#include "scan.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <stdexcept>

namespace {

struct Variante {
    const char* source;  // a generated drawing's name
    double dpi;
    dessin::Numerisation n;
};

// From a clean office scan to a poor one; every drawn case at least once, the sample at each end.
const std::vector<Variante>& variantes() {
    static const std::vector<Variante> v{
        {"sample_drawing", 150, {1.2, 0.8, 8.0, 101, 70}},
        {"sample_drawing", 300, {-2.0, 1.0, 10.0, 102, 60}},
        {"drawing_outlined", 200, {0.5, 0.7, 6.0, 103, 85}},
        {"drawing_stacked", 300, {-1.0, 0.9, 9.0, 104, 75}},
        {"drawing_oblique", 200, {1.8, 0.8, 7.0, 105, 70}},
        {"drawing_double_border", 150, {-0.6, 0.7, 6.0, 106, 80}},
        {"drawing_frameless", 300, {2.0, 1.0, 12.0, 107, 65}},
        {"drawing_not_dimensions", 200, {-1.5, 0.8, 8.0, 108, 75}},
        // ISO lettering scanned as drawing_outlined is (the same plate in DejaVu Sans outlines),
        // the section in both letterings alike, then each on a poorer scan.
        {"drawing_iso_lettering", 200, {0.5, 0.7, 6.0, 109, 85}},
        {"drawing_section", 200, {-0.8, 0.8, 7.0, 110, 75}},
        {"drawing_section_iso", 200, {-0.8, 0.8, 7.0, 111, 75}},
        {"drawing_section_iso", 300, {1.5, 1.0, 10.0, 112, 65}},
        {"drawing_section", 150, {1.2, 0.9, 9.0, 113, 70}},
    };
    return v;
}

QJsonObject lire_json(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(("lecture impossible: " + path).toStdString());
    return QJsonDocument::fromJson(f.readAll()).object();
}

int generer(const QString& dossier) {
    const QDir dir(dossier);
    const QString sortie = dir.filePath(QStringLiteral("scans"));
    if (!QDir().mkpath(sortie)) throw std::runtime_error(("dossier impossible a creer: " + sortie).toStdString());
    const QDir out(sortie);
    QJsonArray liste;
    for (const Variante& v : variantes()) {
        const QString source = QString::fromLatin1(v.source);
        const QJsonObject releve = lire_json(dir.filePath(source + QStringLiteral(".json")));
        const cv::Mat rendu = core::pdf_loader::rendu_lecture(dir.filePath(source + QStringLiteral(".pdf")), 0, v.dpi);
        const QImage image(rendu.data, rendu.cols, rendu.rows, int(rendu.step), QImage::Format_RGB888);
        cv::Mat rotation;
        QImage scan = dessin::scanner(image, v.n, rotation);
        const int dpm = int(std::lround(v.dpi / 0.0254));
        scan.setDotsPerMeterX(dpm);
        scan.setDotsPerMeterY(dpm);
        const QString nom = QStringLiteral("scan_%1_%2").arg(source).arg(int(v.dpi));
        const QString png = out.filePath(nom + QStringLiteral(".png"));
        if (!scan.save(png, "PNG")) throw std::runtime_error(("ecriture impossible: " + png).toStdString());
        // The record's boxes are in pixels of the drawing's work render.
        const double echelle = v.dpi / core::pdf_loader::PDF_RENDER_DPI;
        QJsonObject r = releve;
        r["texts"] = dessin::tourner_boites(releve["texts"].toArray(), rotation, echelle, v.dpi);
        r["gdt_frames"] = dessin::tourner_boites(releve["gdt_frames"].toArray(), rotation, echelle, v.dpi);
        r["png"] = nom + QStringLiteral(".png");
        r["dpi"] = v.dpi;
        r["skew_deg"] = v.n.angle_deg;
        r["source"] = source;
        r["page_size_px"] = QJsonArray{scan.width(), scan.height()};
        r.remove(QStringLiteral("pdf"));
        dessin::ecrire(out.filePath(nom + QStringLiteral(".json")), QJsonDocument(r).toJson(QJsonDocument::Indented));
        liste.append(QJsonObject{{"name", nom},
                                 {"png", nom + QStringLiteral(".png")},
                                 {"json", nom + QStringLiteral(".json")},
                                 {"dpi", v.dpi},
                                 {"skew_deg", v.n.angle_deg},
                                 {"source", source}});
    }
    dessin::ecrire(out.filePath(QStringLiteral("scans.json")),
                   QJsonDocument(QJsonObject{{"scans", liste}}).toJson(QJsonDocument::Indented));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return dessin::lancer(argc, argv, "make_scans", generer);
}
