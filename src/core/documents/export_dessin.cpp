#include "core/documents/export_dessin.h"

#include "core/documents/export_lignes.h"
#include "core/drawing/bubble_placement.h"
#include "core/drawing/bubble_style.h"
#include "core/drawing/pdf_loader.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace core::export_dessin {
namespace {

QColor couleur_de(const QString& texte) {
    const QColor c = QColor::fromString(texte.trimmed());
    if (!c.isValid()) throw std::invalid_argument(QStringLiteral("Couleur invalide: %1").arg(texte).toStdString());
    return c;
}

// Sub-line status of a label "N.k", or none when the label names no sub-line of the project's pages.
std::optional<models::Statut> statut_sous_ligne(const QString& label, const QHash<int, models::BubblePtr>& par_numero) {
    const qsizetype point = label.indexOf(u'.');
    if (point <= 0) return std::nullopt;
    bool ok_n = false, ok_k = false;
    const int n = label.left(point).toInt(&ok_n);
    const int k = label.mid(point + 1).toInt(&ok_k);
    if (!ok_n || !ok_k || k < 1) return std::nullopt;
    const auto b = par_numero.value(n);
    if (!b || k > int(b->sous_lignes.size())) return std::nullopt;
    return b->sous_lignes[std::size_t(k - 1)].statut;
}

// Metrics of the marks' font in em (a font of pixel size 1): digit height and a label's width.
struct Metriques {
    double chiffre = 0.73;
    double largeur = 0;
};
Metriques metriques(const QString& label) {
    constexpr int REFERENCE_PX = 1000;  // measured large, so that hinting does not round them
    QFont f = police_marques();
    f.setPixelSize(REFERENCE_PX);
    const QFontMetricsF fm(f);
    return {fm.capHeight() / REFERENCE_PX, fm.horizontalAdvance(label) / REFERENCE_PX};
}

void peindre_bulle(QPainter& p, const BulleDessin& b, bool halo, std::optional<double> px_par_mm) {
    double r = b.rayon;
    if (!(r > 0) || !std::isfinite(r) || !std::isfinite(b.centre.x()) || !std::isfinite(b.centre.y())) return;
    double police = r * (b.label.size() > 2 ? 0.75 : 1.0);
    if (px_par_mm) {  // a sub-bubble: its label never below the readable size on paper
        const TailleMarque t = taille_sous_bulle(r, b.label, *px_par_mm);
        r = t.rayon;
        police = t.police_px;
    }
    const double trait = std::max(1.0, r / 6.0);
    if (halo) {
        p.setPen(QPen(Qt::white, trait * 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(b.centre, r, r);
    }
    QPen pen(b.couleur, trait);
    if (b.note) pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(b.centre, r - trait / 2, r - trait / 2);

    QFont f = police_marques();
    f.setPixelSize(std::max(1, int(std::ceil(police))));
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRectF(b.centre.x() - r, b.centre.y() - r, 2 * r, 2 * r), Qt::AlignCenter, b.label);
}

void peindre_grille(QPainter& p, const models::GrilleReperage& brute) {
    if (!brute.utilisable()) return;
    const models::GrilleReperage g = brute.normalisee();
    const QRectF cadre(g.x, g.y, g.largeur, g.hauteur);
    const double pas_x = g.largeur / g.colonnes, pas_y = g.hauteur / g.lignes;
    const double trait = std::max(1.0, std::min(pas_x, pas_y) / 200.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 120, 200, 90), trait));
    for (int i = 1; i < g.colonnes; ++i)
        p.drawLine(QPointF(g.x + i * pas_x, g.y), QPointF(g.x + i * pas_x, g.y + g.hauteur));
    for (int j = 1; j < g.lignes; ++j)
        p.drawLine(QPointF(g.x, g.y + j * pas_y), QPointF(g.x + g.largeur, g.y + j * pas_y));
    p.setPen(QPen(QColor(0, 120, 200, 160), trait * 1.5));
    p.drawRect(cadre);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(1, int(std::lround(std::min(pas_x, pas_y) * 0.12))));
    p.setFont(f);
    for (int i = 0; i < g.colonnes; ++i)
        p.drawText(QRectF(g.x + i * pas_x, g.y, pas_x, pas_y * 0.2), Qt::AlignCenter,
                   models::GrilleReperage::lettres_colonne(i));
    for (int j = 0; j < g.lignes; ++j)
        p.drawText(QRectF(g.x, g.y + j * pas_y, pas_x * 0.2, pas_y), Qt::AlignCenter, QString::number(j + 1));
}

}  // namespace

Annotations annotations_page(const models::BubbleList& bulles, const QHash<int, int>& numeros, const cv::Mat& image,
                             const BubblePositions* positions, const BubbleRadii* radii, const SousBulles* sous_bulles,
                             double echelle, const Style& style) {
    const std::optional<QColor> unique =
        style.couleur_unique ? std::optional<QColor>(couleur_de(*style.couleur_unique)) : std::nullopt;
    Annotations a;
    a.halo = style.halo;
    a.grille = style.grille;
    QHash<int, models::BubblePtr> par_numero;
    for (const auto& b : bulles) {
        if (!b) continue;
        const int numero = numeros.value(b->id, 0);
        par_numero.insert(numero, b);
        BulleDessin d;
        if (positions && positions->contains(b->id))
            d.centre = positions->value(b->id);
        else
            d.centre =
                bubble_placement::resolve_anchor_position(image, b->roi, true, echelle, bubble_style::RAYON_UNIFORME);
        d.rayon = (radii && radii->contains(b->id))
                      ? radii->value(b->id)
                      : bubble_placement::resolve_radius(b->roi, true, echelle, bubble_style::RAYON_UNIFORME);
        d.label = QString::number(numero);
        d.couleur = unique.value_or(bubble_style::couleur_statut(export_lignes::statut_caracteristique(*b)));
        d.note = b->type_cote == models::CoteType::NOTE;
        if (style.cadres && b->roi.w > 0 && b->roi.h > 0) d.cadre = b->roi.to_rectf();
        a.bulles.push_back(std::move(d));
    }
    if (sous_bulles) {
        for (const auto& s : *sous_bulles) {
            BulleDessin d;
            d.centre = QPointF(s.x, s.y);
            d.rayon = s.rayon;
            d.label = s.label;
            const auto statut = statut_sous_ligne(s.label, par_numero);
            d.couleur = unique.value_or(bubble_style::couleur_statut(statut.value_or(models::Statut::NON_LU)));
            a.sous_bulles.push_back(std::move(d));
        }
    }
    return a;
}

double px_par_mm_travail() {
    return pdf_loader::PDF_RENDER_DPI / 25.4;
}

QFont police_marques() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Symbola")});
    f.setBold(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

TailleMarque taille_sous_bulle(double rayon, const QString& label, double px_par_mm) {
    const Metriques m = metriques(label);
    double police = rayon * (label.size() > 2 ? 0.75 : 1.0);
    if (std::isfinite(px_par_mm) && px_par_mm > 0)
        police = std::max(police, bubble_style::HAUTEUR_CHIFFRE_MIN_MM * px_par_mm / m.chiffre);
    // The label's box, its corners inside the ring: half its diagonal, the ring and a margin.
    const double demi_diagonale = std::hypot(m.largeur * police / 2, m.chiffre * police / 2);
    // The ring (a sixth of the radius, at least a pixel) is drawn inside the radius.
    const double besoin = demi_diagonale + 0.1 * police;
    const double r = std::max(rayon, std::max(besoin * 6.0 / 5.0, besoin + 1.0));
    return {r, police};
}

void peindre(QPainter& p, const Annotations& a, double px_par_mm) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (a.grille) peindre_grille(p, *a.grille);
    for (const auto& b : a.bulles) {
        if (!b.cadre) continue;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(b.couleur, std::max(1.0, b.rayon / 10.0)));
        p.drawRect(*b.cadre);
    }
    for (const auto& b : a.bulles) peindre_bulle(p, b, a.halo, std::nullopt);
    for (const auto& b : a.sous_bulles) peindre_bulle(p, b, a.halo, px_par_mm);
    p.restore();
}

double dpi_image(const cv::Mat& image, const std::optional<QSizeF>& taille) {
    if (taille && std::isfinite(taille->width()) && taille->width() > 0 && image.cols > 0)
        return image.cols / (taille->width() / 72.0);
    return pdf_loader::PDF_RENDER_DPI;
}

QImage vers_qimage(const cv::Mat& m) {
    if (m.empty()) throw std::invalid_argument("Image de page vide.");
    QImage vue;
    if (m.type() == CV_8UC1)
        vue = QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_Grayscale8);
    else if (m.type() == CV_8UC3)
        vue = QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_RGB888);
    else if (m.type() == CV_8UC4)
        vue = QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_RGBA8888);
    else
        throw std::invalid_argument("Image de page non prise en charge.");
    QImage out = vue.convertToFormat(QImage::Format_RGB32);  // a deep copy: the Mat is never written
    if (out.isNull()) throw std::runtime_error("Memoire insuffisante pour l'image de page.");
    return out;
}

QPageSize taille_papier(const QString& nom) {
    static const std::pair<const char*, QPageSize::PageSizeId> kTailles[] = {
        {"A3", QPageSize::A3},         {"A4", QPageSize::A4},       {"A5", QPageSize::A5},
        {"LETTER", QPageSize::Letter}, {"LEGAL", QPageSize::Legal}, {"TABLOID", QPageSize::Tabloid},
        {"A2", QPageSize::A2},         {"A1", QPageSize::A1},       {"A0", QPageSize::A0},
    };
    const QString n = nom.trimmed().toUpper();
    for (const auto& [texte, id] : kTailles)
        if (n == QLatin1String(texte)) return QPageSize(id);
    throw std::invalid_argument(QStringLiteral("Format de papier inconnu: %1").arg(nom).toStdString());
}

std::optional<QPageLayout::Orientation> orientation(const std::optional<QString>& texte) {
    if (!texte || texte->isEmpty()) return std::nullopt;
    const QString t = texte->trimmed().toLower();
    if (t == QLatin1String("portrait")) return QPageLayout::Portrait;
    if (t == QLatin1String("landscape")) return QPageLayout::Landscape;
    throw std::invalid_argument(QStringLiteral("Orientation inconnue: %1").arg(*texte).toStdString());
}

}  // namespace core::export_dessin
