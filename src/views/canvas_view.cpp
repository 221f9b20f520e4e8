#include "views/canvas_view.h"

#include "core/drawing/bubble_placement.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace views {
namespace {

constexpr double ECHELLE_MIN = 0.2;
constexpr double ECHELLE_MAX = 5.0;
constexpr int MAX_SCAN_INDICATORS = 500;  // a long run must not pile up items without bound
constexpr qreal Z_PAGE = 0, Z_GRILLE = 1, Z_EMPRISE = 2, Z_SCAN = 3, Z_PHOTO = 4, Z_BULLE = 10, Z_SOUS_LIGNE = 11;

QImage to_qimage(const cv::Mat& m) {
    if (m.empty()) return {};
    if (m.type() == CV_8UC1) return QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_Grayscale8).copy();
    if (m.type() == CV_8UC3) return QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_RGB888).copy();
    if (m.type() == CV_8UC4) return QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_RGBA8888).copy();
    return {};
}

models::RoiPixels roi_of(const QRectF& r) {
    return {int(std::floor(r.x())), int(std::floor(r.y())), int(std::ceil(r.width())), int(std::ceil(r.height()))};
}

void paint_circle(QPainter* p, double radius, models::Statut statut, const QString& label, bool dashed) {
    p->setRenderHint(QPainter::Antialiasing);
    QPen pen(statut_color(statut), std::max(1.0, radius / 7.0));
    if (dashed) pen.setStyle(Qt::DashLine);
    p->setPen(pen);
    p->setBrush(QColor(255, 255, 255, 230));
    p->drawEllipse(QPointF(0, 0), radius, radius);
    QFont f = p->font();
    f.setPixelSize(std::max(4, int(radius * (label.size() > 2 ? 0.8 : 1.0))));
    f.setBold(true);
    p->setFont(f);
    p->setPen(Qt::black);
    p->drawText(QRectF(-radius, -radius, 2 * radius, 2 * radius), Qt::AlignCenter, label);
}

}  // namespace

QColor statut_color(models::Statut statut) {
    return core::bubble_style::couleur_statut(statut);
}

BubbleItem::BubbleItem(int id, const QRectF& roi, models::Statut s, bool note, double r)
    : bubble_id(id), roi_scene(roi), statut(s), is_note(note), radius(r) {
    setZValue(Z_BULLE);
}

QRectF BubbleItem::boundingRect() const {
    return QRectF(-radius - 2, -radius - 2, 2 * radius + 4, 2 * radius + 4);
}

void BubbleItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    paint_circle(p, radius, statut, QString::number(number), is_note);
}

void BubbleItem::set_radius(double r) {
    prepareGeometryChange();
    radius = r;
}

void SousLigneItem::set_radius(double r) {
    prepareGeometryChange();
    radius = r;
}

SousLigneItem::SousLigneItem(int id, int sl_id, models::Statut s, double r, int rang_)
    : bubble_id(id), sous_ligne_id(sl_id), statut(s), radius(r), rang(rang_) {
    setZValue(Z_SOUS_LIGNE);
}

QRectF SousLigneItem::boundingRect() const {
    return QRectF(-radius - 2, -radius - 2, 2 * radius + 4, 2 * radius + 4);
}

void SousLigneItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    paint_circle(p, radius, statut, label, false);
}

InspectionCanvas::InspectionCanvas(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this)) {
    setScene(scene_);
    setRenderHint(QPainter::Antialiasing);
    setDragMode(QGraphicsView::ScrollHandDrag);
}

InspectionCanvas::~InspectionCanvas() = default;

cv::Mat InspectionCanvas::get_image_array() const {
    return image_;
}

void InspectionCanvas::clear_items() {
    scene_->clear();  // deletes every item
    page_item_ = nullptr;
    grid_item_ = nullptr;
    photo_item_ = nullptr;
    bubbles_.clear();
    emprise_items_.clear();
    sous_lignes_.clear();
    scan_items_.clear();
    order_.clear();
}

void InspectionCanvas::load_image_array(const cv::Mat& image) {
    clear_items();
    image_ = image;
    const QImage qimg = to_qimage(image);
    page_item_ = scene_->addPixmap(QPixmap::fromImage(qimg));
    page_item_->setZValue(Z_PAGE);
    scene_->setSceneRect(QRectF(0, 0, image.cols, image.rows));
}

void InspectionCanvas::definir_source_vectorielle(const QString& path, int page_index) {
    source_path_ = path;
    source_page_ = page_index;
}

void InspectionCanvas::afficher_grille(const std::optional<models::GrilleReperage>& grille) {
    if (grid_item_) {
        scene_->removeItem(grid_item_);
        delete grid_item_;
        grid_item_ = nullptr;
    }
    if (!grille || !grille->utilisable()) return;
    const models::GrilleReperage g = grille->normalisee();
    auto* group = new QGraphicsItemGroup;
    QPen pen(QColor(0, 120, 200, 160), 1.0, Qt::DashLine);
    const double cw = g.largeur / g.colonnes, rh = g.hauteur / g.lignes;
    group->addToGroup(new QGraphicsRectItem(g.x, g.y, g.largeur, g.hauteur));
    for (int c = 0; c < g.colonnes; ++c) {
        if (c > 0) {
            auto* line = new QGraphicsLineItem(g.x + c * cw, g.y, g.x + c * cw, g.y + g.hauteur);
            line->setPen(pen);
            group->addToGroup(line);
        }
        auto* t = new QGraphicsSimpleTextItem(models::GrilleReperage::lettres_colonne(c));
        t->setPos(g.x + c * cw + cw / 2.0, g.y + 2);
        group->addToGroup(t);
    }
    for (int r = 0; r < g.lignes; ++r) {
        if (r > 0) {
            auto* line = new QGraphicsLineItem(g.x, g.y + r * rh, g.x + g.largeur, g.y + r * rh);
            line->setPen(pen);
            group->addToGroup(line);
        }
        auto* t = new QGraphicsSimpleTextItem(QString::number(r + 1));
        t->setPos(g.x + 2, g.y + r * rh + rh / 2.0);
        group->addToGroup(t);
    }
    group->setZValue(Z_GRILLE);
    scene_->addItem(group);
    grid_item_ = group;
}

void InspectionCanvas::afficher_zone_photo(const std::optional<QRectF>& zone) {
    if (photo_item_) {
        scene_->removeItem(photo_item_);
        delete photo_item_;
        photo_item_ = nullptr;
    }
    if (!zone) return;
    auto* item = scene_->addRect(zone->normalized(), QPen(QColor(120, 0, 160), 2.0, Qt::DashDotLine));
    item->setZValue(Z_PHOTO);
    photo_item_ = item;
}

void InspectionCanvas::set_bubble_size_scale(double scale) {
    scale_ = std::clamp(std::isfinite(scale) ? scale : 1.0, ECHELLE_MIN, ECHELLE_MAX);
    for (auto* b : std::as_const(bubbles_)) {
        b->set_radius(bubble_radius());
    }
    for (const auto& sl : std::as_const(sous_lignes_))
        for (auto* s : sl) {
            s->set_radius(core::bubble_style::rayon_sous_bulle(bubble_radius()));
        }
}

void InspectionCanvas::set_bubble_number_offset(int offset) {
    number_offset_ = offset;
    renumber();
}

void InspectionCanvas::renumber() {
    // Only the items whose number changed are repainted: an automatic run adds bubbles one by
    // one, and repainting the whole page at each addition made a run quadratic.
    int n = number_offset_;
    for (int id : order_) {
        BubbleItem* b = bubbles_.value(id, nullptr);
        if (!b) continue;
        const int numero = ++n;
        if (b->number != numero) {
            b->number = numero;
            b->update();
        }
        const auto sl = sous_lignes_.constFind(id);
        if (sl == sous_lignes_.cend()) continue;
        for (auto* s : *sl) {
            QString label = QStringLiteral("%1.%2").arg(numero).arg(s->rang);
            if (s->label == label) continue;
            s->label = std::move(label);
            s->update();  // a sub-line sits anywhere on the page: its old number would stay on screen
        }
    }
}

void InspectionCanvas::add_bubble_item(int bubble_id, const QRectF& roi_scene, models::Statut statut, bool is_note,
                                       const std::optional<core::Emprise>& emprise) {
    InspectionCanvas::remove_bubble_item(bubble_id);
    // A rectangle drawn from bottom right to top left covers the same dimension; one drawn past the
    // edge of the page is placed from its part on the page, as the bubble's own rectangle is.
    QRectF roi = roi_scene.normalized();
    if (!image_.empty()) {
        const QRectF on_page = roi.intersected(QRectF(0, 0, image_.cols, image_.rows));
        if (!on_page.isEmpty()) roi = on_page;
    }
    auto* item = new BubbleItem(bubble_id, roi, statut, is_note, bubble_radius());
    item->setPos(
        core::bubble_placement::resolve_anchor_position(image_, roi_of(roi), true, scale_, UNIFORM_BUBBLE_RADIUS));
    scene_->addItem(item);
    bubbles_.insert(bubble_id, item);
    order_.push_back(bubble_id);
    if (emprise) InspectionCanvas::definir_emprise(bubble_id, *emprise);
    renumber();
}

void InspectionCanvas::remove_bubble_item(int bubble_id) {
    if (BubbleItem* b = bubbles_.take(bubble_id)) {
        scene_->removeItem(b);
        delete b;
    }
    if (QGraphicsItem* e = emprise_items_.take(bubble_id)) {
        scene_->removeItem(e);
        delete e;
    }
    InspectionCanvas::remove_sous_ligne_items(bubble_id);
    const auto it = std::find(order_.begin(), order_.end(), bubble_id);
    if (it != order_.end()) {
        order_.erase(it);
        renumber();
    }
}

void InspectionCanvas::reposition_bubble(int bubble_id, const QPointF& pos) {
    if (BubbleItem* b = bubbles_.value(bubble_id, nullptr)) {
        b->setPos(pos);
        b->placed_by_hand = true;
    }
}

void InspectionCanvas::add_sous_ligne_item(int bubble_id, int sous_ligne_id, const QPointF& pos, models::Statut statut,
                                           int rang) {
    auto& items = sous_lignes_[bubble_id];
    if (SousLigneItem* old = items.take(sous_ligne_id)) {
        scene_->removeItem(old);
        delete old;
    }
    auto* item = new SousLigneItem(bubble_id, sous_ligne_id, statut,
                                   core::bubble_style::rayon_sous_bulle(bubble_radius()), rang);
    item->setPos(pos);
    const BubbleItem* b = bubbles_.value(bubble_id, nullptr);
    item->label = QStringLiteral("%1.%2").arg(b ? b->number : 0).arg(rang);
    scene_->addItem(item);
    items.insert(sous_ligne_id, item);
}

SousLigneItem* InspectionCanvas::get_sous_ligne_item(int bubble_id, int sous_ligne_id) const {
    return sous_lignes_.value(bubble_id).value(sous_ligne_id, nullptr);
}

void InspectionCanvas::remove_sous_ligne_items(int bubble_id) {
    for (SousLigneItem* s : sous_lignes_.take(bubble_id)) {
        scene_->removeItem(s);
        delete s;
    }
}

void InspectionCanvas::reorder_bubbles(const std::vector<int>& ids) {
    std::vector<int> order;
    order.reserve(order_.size());
    QSet<int> places;
    places.reserve(qsizetype(order_.size()));
    for (int id : ids)
        if (bubbles_.contains(id) && !places.contains(id)) {
            places.insert(id);
            order.push_back(id);
        }
    for (int id : order_)  // items the caller did not list keep their place after the listed ones
        if (!places.contains(id)) order.push_back(id);
    order_ = std::move(order);
    renumber();
}

void InspectionCanvas::replacer_bulles(const std::vector<int>& ids) {
    for (int id : ids) {
        BubbleItem* b = bubbles_.value(id, nullptr);
        if (!b) continue;
        b->placed_by_hand = false;
        b->setPos(core::bubble_placement::resolve_anchor_position(image_, roi_of(b->roi_scene), true, scale_,
                                                                  UNIFORM_BUBBLE_RADIUS));
    }
}

void InspectionCanvas::refine_bubble_placement(int bubble_id, const QVector<QPolygonF>& fragment_boxes,
                                               double angle_deg, bool remesurer) {
    BubbleItem* b = bubbles_.value(bubble_id, nullptr);
    if (!b) return;
    QRectF text;
    for (const auto& f : fragment_boxes)
        if (!f.isEmpty()) text = text.isNull() ? f.boundingRect() : text.united(f.boundingRect());
    if (!text.isNull() && !b->placed_by_hand)
        b->setPos(
            core::bubble_placement::resolve_anchor_position(image_, roi_of(text), true, scale_, UNIFORM_BUBBLE_RADIUS));
    if (remesurer)
        InspectionCanvas::remesurer_emprise(bubble_id, roi_of(text.isNull() ? b->roi_scene : text), angle_deg);
}

void InspectionCanvas::definir_emprise(int bubble_id, const core::Emprise& emprise) {
    if (QGraphicsItem* old = emprise_items_.take(bubble_id)) {
        scene_->removeItem(old);
        delete old;
    }
    auto* item = scene_->addPolygon(emprise.coins(), QPen(QColor(0, 160, 160, 200), 1.0));
    item->setZValue(Z_EMPRISE);
    emprise_items_.insert(bubble_id, item);
}

void InspectionCanvas::definir_emprises(const QHash<int, core::Emprise>& emprises) {
    for (auto it = emprises.cbegin(); it != emprises.cend(); ++it)
        InspectionCanvas::definir_emprise(it.key(), it.value());
}

void InspectionCanvas::remesurer_emprise(int bubble_id, const models::RoiPixels& roi, double angle_deg) {
    const auto e = core::calculer_emprise(image_, roi, angle_deg);
    if (!e) return;
    InspectionCanvas::definir_emprise(bubble_id, *e);
    Q_EMIT emprise_mesuree(bubble_id, e->en_tuple());
}

void InspectionCanvas::show_scan_indicator(const models::RoiPixels& roi) {
    if (int(scan_items_.size()) >= MAX_SCAN_INDICATORS) {
        scene_->removeItem(scan_items_.front());
        delete scan_items_.front();
        scan_items_.erase(scan_items_.begin());
    }
    auto* item = scene_->addRect(roi.to_rectf(), QPen(QColor(255, 160, 0), 1.0), QColor(255, 200, 0, 60));
    item->setZValue(Z_SCAN);
    scan_items_.push_back(item);
}

double InspectionCanvas::adjust_bubble_size(double factor) {
    if (std::isfinite(factor) && factor > 0) InspectionCanvas::set_bubble_size_scale(scale_ * factor);
    return scale_;
}

BubbleItem* InspectionCanvas::get_bubble_item(int bubble_id) const {
    return bubbles_.value(bubble_id, nullptr);
}

}  // namespace views
