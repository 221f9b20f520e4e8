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

}  // namespace

std::shared_ptr<controllers::AutoBalloonBackend> lecture_raster() {
    return std::make_shared<LectureRaster>();
}

}  // namespace app
