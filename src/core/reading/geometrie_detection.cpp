#include "core/reading/geometrie_detection.h"

#include "core/numeric.h"
#include "core/reading/ocr_cotes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace core::geometrie_detection {
namespace {

// Rounded half to even; a value that cannot be rounded is the caller's error, as a real would be.
double arrondi(double v) {
    if (!std::isfinite(v)) throw std::invalid_argument("coordonnee non finie");
    return round_half_even(v);
}

int tronque(double v) {
    const auto t = checked_trunc(v);
    if (!t) throw std::invalid_argument("coordonnee non finie ou hors limites");
    return *t;
}

}  // namespace

// ---- back-mapping --------------------------------------------------------------------------

QRectF _offset_roi(const QRectF& roi, int dx, int dy) {
    return QRectF(roi.x() + dx, roi.y() + dy, roi.width(), roi.height());
}

QRectF _ramener_roi(const QRectF& roi, int dx, int dy, double facteur) {
    if (facteur == 1.0) return _offset_roi(roi, dx, dy);
    return QRectF(arrondi((roi.x() + dx) / facteur), arrondi((roi.y() + dy) / facteur),
                  std::max(1.0, arrondi(roi.width() / facteur)), std::max(1.0, arrondi(roi.height() / facteur)));
}

DetectionItem _offset_detection(const DetectionItem& item, int dx, int dy) {
    QVector<QPolygonF> boxes;
    boxes.reserve(item.fragment_boxes.size());
    for (const QPolygonF& b : item.fragment_boxes) boxes.push_back(b.translated(dx, dy));
    DetectionItem r = ocr_cotes::contexte::garder_attributs(item, _offset_roi(item.roi, dx, dy), item.texte,
                                                            item.confiance, item.angle_deg, boxes);
    // A footprint the reader measured on the crop belongs where the reading now is.
    if (r.emprise) {
        r.emprise->cx += dx;
        r.emprise->cy += dy;
    }
    return r;
}

DetectionItem _ramener_detection(const DetectionItem& item, int dx, int dy, double facteur) {
    if (facteur == 1.0) return _offset_detection(item, dx, dy);
    const QRectF roi = _ramener_roi(item.roi, dx, dy, facteur);
    QVector<QPolygonF> boxes;
    boxes.reserve(item.fragment_boxes.size());
    for (const QPolygonF& b : item.fragment_boxes) {
        QPolygonF p;
        p.reserve(b.size());
        for (const QPointF& pt : b) p.push_back(QPointF((pt.x() + dx) / facteur, (pt.y() + dy) / facteur));
        boxes.push_back(p);
    }
    DetectionItem r =
        ocr_cotes::contexte::garder_attributs(item, roi, item.texte, item.confiance, item.angle_deg, boxes);
    if (r.emprise) {
        r.emprise->cx = (r.emprise->cx + dx) / facteur;
        r.emprise->cy = (r.emprise->cy + dy) / facteur;
        r.emprise->largeur /= facteur;
        r.emprise->hauteur /= facteur;
    }
    return r;
}

bool _detection_center_in_rect(const QRectF& roi, const QRectF& rect) {
    const double cx = roi.x() + roi.width() / 2.0;
    const double cy = roi.y() + roi.height() / 2.0;
    return rect.x() <= cx && cx <= rect.x() + rect.width() && rect.y() <= cy && cy <= rect.y() + rect.height();
}

bool _detection_center_in_zones(const QRectF& roi, const std::vector<models::RoiPixels>& zones) {
    return std::any_of(zones.begin(), zones.end(),
                       [&](const models::RoiPixels& z) { return _detection_center_in_rect(roi, z.to_rectf()); });
}

zone_auto::RectPage _rect_page(const QRectF& roi, int dx, int dy) {
    // Summed as reals, then truncated with its range checked: no int overflow on a wild reading.
    return {tronque(std::trunc(roi.x()) + dx), tronque(std::trunc(roi.y()) + dy), tronque(roi.width()),
            tronque(roi.height())};
}

// ---- zone grouping -------------------------------------------------------------------------

bool _padded_boxes_intersect(const models::RoiPixels& a, const models::RoiPixels& b, int padding) {
    // In 64 bits: a zone given on the command line may reach the ends of int.
    const std::int64_t p = padding;
    const std::int64_t ax = a.x, ay = a.y, aw = a.w, ah = a.h, bx = b.x, by = b.y, bw = b.w, bh = b.h;
    return ax - p < bx + bw + p && ax + aw + p > bx - p && ay - p < by + bh + p && ay + ah + p > by - p;
}

std::vector<std::vector<models::RoiPixels>> group_touching_zones(const std::vector<models::RoiPixels>& zones,
                                                                 int padding) {
    const size_t n = zones.size();
    std::vector<size_t> parent(n);
    for (size_t k = 0; k < n; ++k) parent[k] = k;
    // Path halving is the only balancing: a page holds a few zones.
    const auto find = [&parent](size_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (!_padded_boxes_intersect(zones[i], zones[j], padding)) continue;
            const size_t ri = find(i), rj = find(j);
            if (ri != rj) parent[ri] = rj;
        }
    // Groups in the order of their first zone, whichever zone ends up as the root.
    std::vector<std::vector<models::RoiPixels>> groups;
    std::map<size_t, size_t> rang;  // root -> position in groups
    for (size_t i = 0; i < n; ++i) {
        const auto [it, nouveau] = rang.try_emplace(find(i), groups.size());
        if (nouveau) groups.emplace_back();
        groups[it->second].push_back(zones[i]);
    }
    return groups;
}

std::optional<FenetreGroupe> _fenetre_du_groupe(const std::vector<models::RoiPixels>& groupe, int padding,
                                                cv::Size image, cv::Size page, double facteur) {
    if (groupe.empty()) return std::nullopt;
    // In 64 bits, as the zones themselves may reach the ends of int.
    const std::int64_t p = padding;
    std::int64_t gx0 = groupe[0].x, gy0 = groupe[0].y;
    std::int64_t gx1 = std::int64_t(groupe[0].x) + groupe[0].w, gy1 = std::int64_t(groupe[0].y) + groupe[0].h;
    for (const auto& z : groupe) {
        gx0 = std::min<std::int64_t>(gx0, z.x);
        gy0 = std::min<std::int64_t>(gy0, z.y);
        gx1 = std::max(gx1, std::int64_t(z.x) + z.w);
        gy1 = std::max(gy1, std::int64_t(z.y) + z.h);
    }
    const int x0 = int(std::max<std::int64_t>(0, gx0 - p)), y0 = int(std::max<std::int64_t>(0, gy0 - p));
    const int x1 = int(std::min<std::int64_t>(image.width, gx1 + p));
    const int y1 = int(std::min<std::int64_t>(image.height, gy1 + p));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;

    const auto pixels = [](double v) { return tronque(arrondi(v)); };
    FenetreGroupe f;
    f.travail = {x0, y0, x1, y1};
    f.page = {pixels(x0 * facteur), pixels(y0 * facteur), std::min(page.width, pixels(x1 * facteur)),
              std::min(page.height, pixels(y1 * facteur))};
    return f;
}

cv::Mat _garde_du_groupe(const std::vector<models::RoiPixels>& groupe, int padding, const FenetreGroupe& fenetre,
                         double facteur) {
    const int rows = fenetre.page[3] - fenetre.page[1], cols = fenetre.page[2] - fenetre.page[0];
    if (rows <= 0 || cols <= 0) return {};
    const int x0 = fenetre.travail[0], y0 = fenetre.travail[1];
    cv::Mat garde = cv::Mat::zeros(rows, cols, CV_8UC1);
    // Window ends past the crop's edge stop at the edge (a huge zone stays in range).
    const auto borne = [facteur](double v, int n) { return int(std::clamp(arrondi(v * facteur), 0.0, double(n))); };
    for (const auto& z : groupe) {
        const int r0 = borne(double(z.y) - padding - y0, rows);
        const int r1 = borne(double(z.y) + z.h + padding - y0, rows);
        const int c0 = borne(double(z.x) - padding - x0, cols);
        const int c1 = borne(double(z.x) + z.w + padding - x0, cols);
        if (r0 < r1 && c0 < c1) garde(cv::Range(r0, r1), cv::Range(c0, c1)).setTo(255);
    }
    return garde;
}

}  // namespace core::geometrie_detection

// Here rather than with the readers: the geometry is linked without the OCR engines.
namespace core::ocr_cotes {

DetectionItem contexte::garder_attributs(const DetectionItem& item, const QRectF& roi, const QString& texte,
                                         double confiance, double angle_deg, const QVector<QPolygonF>& fragment_boxes) {
    DetectionItem r;
    r.roi = roi;
    r.texte = texte;
    r.confiance = confiance;
    r.angle_deg = angle_deg;
    r.fragment_boxes = fragment_boxes;
    r.emprise = item.emprise;
    r.geometrie_lue = item.geometrie_lue;
    r.encadree = item.encadree;
    return r;
}

}  // namespace core::ocr_cotes
