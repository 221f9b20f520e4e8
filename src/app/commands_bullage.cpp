// The readers the ballooning commands put in place of the engine's own: apart from commands.cpp,
// since they bring the whole engine with them.
#include "commands.h"
#include "controllers/auto_balloon_worker.h"

namespace app {
namespace {

class LectureRaster : public controllers::AutoBalloonBackend {
public:
    bool is_vector_native_page(const QString&, int) override { return false; }
};

// Held to the page's own text even where the engine would read the drawing as a raster.
class LectureVectorielle : public controllers::AutoBalloonBackend {
public:
    bool vectoriel_pour_bullage(const core::DetectionList&, const std::vector<qsizetype>&) override { return true; }
};

}  // namespace

std::shared_ptr<controllers::AutoBalloonBackend> lecture_raster() {
    return std::make_shared<LectureRaster>();
}

std::shared_ptr<controllers::AutoBalloonBackend> lecteurs_du_mode(ModeBullage mode) {
    if (mode == ModeBullage::Page || mode == ModeBullage::Zones) return lecture_raster();
    if (mode == ModeBullage::Vector) return std::make_shared<LectureVectorielle>();
    return nullptr;
}

}  // namespace app
