// inspection detect DRAWING [--page N] [--mode auto|vector|page|zones] [--zone X,Y,W,H]... [--json]:
// the automatic ballooning engine alone on one page, with its progress on the terminal while it
// reads, then every dimension it kept. The engine chooses its mode (auto) from the drawing and
// the zones; the other modes hold it to the page's own text, a raster reading of the whole page,
// or a raster reading of the zones.
#include "commands.h"
#include "controllers/bullage_vectoriel.h"
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "detect_moteur.h"
#include "module.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <future>
#include <optional>
#include <stdexcept>
#include <vector>

namespace app {
namespace {

// The vector reading's questions asked of the page's words, read while the page is rendered;
// in vector mode, held to the page's own text even where the engine would read the drawing as
// a raster.
class PageLue : public controllers::BackendVectoriel {
public:
    PageLue(std::shared_future<core::vector_pdf_extractor::MotsDeLaPage> mots, bool impose)
        : mots_(std::move(mots)), impose_(impose) {}

    bool is_vector_native_page(const QString&, int) override { return mots_.get().vectoriel; }
    core::DetectionList extract_dimension_zones(const QString&, int, const cv::Mat& image) override {
        return core::vector_pdf_extractor::zones_de_la_page(mots_.get(), image);
    }
    bool vectoriel_pour_bullage(const core::DetectionList& cotes, const std::vector<qsizetype>& retenues) override {
        return impose_ || BackendVectoriel::vectoriel_pour_bullage(cotes, retenues);
    }

private:
    std::shared_future<core::vector_pdf_extractor::MotsDeLaPage> mots_;  // raises what reading them raised
    bool impose_;
};

// Vector mode on a page without text of its own (`numero` counted from 1).
[[noreturn]] void sans_texte_vectoriel(int numero) {
    throw std::runtime_error(QStringLiteral("pas de texte vectoriel sur la page %1").arg(numero).toStdString());
}

// The dimensions the engine keeps from a vector PDF page's own text, as its worker keeps them;
// none when the page is left to the raster reading. Raises for a zone off the page, and in
// vector mode for a page without text of its own.
std::optional<core::DetectionList> texte_de_la_page(LectureDuMoteur& l) {
    const std::shared_future<core::vector_pdf_extractor::MotsDeLaPage> mots = std::async(
        std::launch::async, [&l] { return core::vector_pdf_extractor::lire_mots_de_la_page(l.path, l.page); });
    l.image = rendu_de_travail(l.path, l.page);
    verifier_zones(l.zones, l.image.cols, l.image.rows);
    PageLue page(mots, l.mode == ModeBullage::Vector);
    if (l.mode == ModeBullage::Vector && !page.is_vector_native_page(l.path, l.page)) sans_texte_vectoriel(l.page + 1);
    l.texte_essaye = true;
    l.progres->afficher(QStringLiteral("bullage: texte de la page..."));
    return controllers::lecture_vectorielle(page, l.image, l.zones, l.path, l.page);
}

}  // namespace

int cmd_detect(Contexte& ctx) {
    namespace pl = core::pdf_loader;
    std::optional<QString> path;
    int page = 1;
    bool en_json = false;
    ModeBullage mode = ModeBullage::Auto;
    std::vector<models::RoiPixels> zones;
    const QStringList& args = ctx.args;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            en_json = true;
        } else if (a == QLatin1String("--mode")) {
            if (i + 1 >= args.size()) throw UsageError("--mode attend auto, vector, page ou zones");
            mode = mode_de_bullage(args[++i]);
        } else if (a == QLatin1String("--zone")) {
            if (i + 1 >= args.size()) throw UsageError("--zone attend X,Y,W,H");
            zones.push_back(zone_de(args[++i]));
        } else if (a == QLatin1String("--page")) {
            if (i + 1 >= args.size()) throw UsageError("--page demande un numero de page (1 pour la premiere)");
            bool ok = false;
            page = args[++i].toInt(&ok);
            if (!ok || page < 1) throw UsageError(QStringLiteral("numero de page invalide: ") + args[i]);
        } else if (a.startsWith('-') && a.size() > 1) {
            throw UsageError(QStringLiteral("option inconnue: ") + a);
        } else if (path) {
            throw ctx.usage();
        } else {
            path = a;
        }
    }
    if (!path) throw ctx.usage();
    verifier_mode(mode, zones);

    Progres progres(ctx.err, en_json);
    progres.afficher(QStringLiteral("ouverture du plan..."));
    LectureDuMoteur lecture;
    lecture.path = *path;
    lecture.page = page - 1;
    lecture.pdf = pl::is_pdf(*path);
    lecture.mode = mode;
    lecture.zones = zones;
    lecture.progres = &progres;
    // Pages are counted from 1 here, as `inspection info` shows them.
    verifier_pages(*path, {page});
    std::optional<core::DetectionList> lues;
    if (lecture.pdf && (mode == ModeBullage::Auto || mode == ModeBullage::Vector)) {
        lues = texte_de_la_page(lecture);
    } else if (mode == ModeBullage::Vector) {
        const QSize taille = pl::page_size_pixels(*path, page - 1);
        verifier_zones(zones, taille.width(), taille.height());
        sans_texte_vectoriel(page);
    }
    if (!lues) {
        reinterpret_cast<LireAuMoteur>(entree_du_module(MODULE_DU_MOTEUR, LECTURE_DU_MOTEUR))(lecture);
        lues = std::move(lecture.finales);
    }
    progres.effacer();
    const core::DetectionList& finales = *lues;

    for (const core::DetectionItem& d : finales) {
        if (en_json) {
            QJsonObject o;
            o.insert(QStringLiteral("text"), d.texte);
            o.insert(QStringLiteral("x"), d.roi.x());
            o.insert(QStringLiteral("y"), d.roi.y());
            o.insert(QStringLiteral("w"), d.roi.width());
            o.insert(QStringLiteral("h"), d.roi.height());
            o.insert(QStringLiteral("confidence"), d.confiance);
            o.insert(QStringLiteral("angle"), d.angle_deg);
            ctx.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << "\n";
        } else {
            ctx.out << d.texte << "\t" << deux_decimales(d.roi.x()) << "," << deux_decimales(d.roi.y()) << ","
                    << deux_decimales(d.roi.width()) << "," << deux_decimales(d.roi.height()) << "\tconfiance "
                    << deux_decimales(d.confiance) << "\n";
        }
    }
    if (!en_json) ctx.out << "detections: " << finales.size() << "\n";
    return 0;
}

}  // namespace app
