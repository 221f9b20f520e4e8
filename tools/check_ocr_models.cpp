// check_ocr_models FILE...: loads each rewritten PP-OCRv4 ONNX file with OpenCV's dnn and runs it
// once on a blank input of the shape its name gives (det_HxW, cls_HxW, rec_HxW), checking the
// shape of its output. scripts/setup-models runs it in a process of its own, since a network that
// OpenCV 4.6 cannot run may bring the process down rather than raise.
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdio>
#include <exception>
#include <regex>
#include <string>
#include <vector>

namespace {

bool verifier(const std::string& chemin) {
    static const std::regex nom(R"((det|cls|rec)_(\d+)x(\d+)\.onnx$)");
    std::smatch m;
    if (!std::regex_search(chemin, m, nom)) {
        std::fprintf(stderr, "%s: nom inattendu\n", chemin.c_str());
        return false;
    }
    const std::string type = m[1];
    const int h = std::stoi(m[2]), w = std::stoi(m[3]);
    cv::dnn::Net net = cv::dnn::readNetFromONNX(chemin);
    const std::vector<int> forme{1, 3, h, w};
    cv::Mat entree(forme, CV_32F, cv::Scalar(1.0));  // white paper once normalised, about
    net.setInput(entree);
    const cv::Mat out = net.forward();
    bool ok = false;
    if (type == "det") ok = out.dims == 4 && out.size[1] == 1 && out.size[2] == h && out.size[3] == w;
    if (type == "cls") ok = out.total() == 2;
    if (type == "rec") ok = out.dims == 3 && out.size[0] == 1 && out.size[1] == w / 8 && out.size[2] > 2;
    std::fprintf(ok ? stdout : stderr, "%s: %s\n", chemin.c_str(), ok ? "ok" : "sortie inattendue");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: check_ocr_models FILE...\n");
        return 2;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        try {
            ok = verifier(argv[i]) && ok;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
