#include "feuille.h"

#include "core/drawing/pdf_loader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainterPath>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace dessin {

QJsonArray boite_json(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

Feuille::Feuille(QPdfWriter& writer) : writer_(writer), painter_(&writer) {
    painter_.setRenderHint(QPainter::Antialiasing);
}

void Feuille::trait(Ligne type) {
    QPen pen(Qt::black);
    pen.setWidthF((type == Ligne::Forte ? TRAIT_FORT : TRAIT_FIN) * k_mm());
    pen.setCapStyle(Qt::FlatCap);
    if (type == Ligne::Cachee) pen.setDashPattern({12, 6});
    if (type == Ligne::Axe) pen.setDashPattern({40, 8, 4, 8});
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
}

void Feuille::ligne(double x1, double y1, double x2, double y2, Ligne type) {
    trait(type);
    painter_.drawLine(dev(x1, y1), dev(x2, y2));
}

void Feuille::polyligne(const QList<QPointF>& points_mm, bool fermee, Ligne type) {
    trait(type);
    QPainterPath path;
    path.moveTo(dev(points_mm.front().x(), points_mm.front().y()));
    for (qsizetype i = 1; i < points_mm.size(); ++i) path.lineTo(dev(points_mm[i].x(), points_mm[i].y()));
    if (fermee) path.closeSubpath();
    painter_.drawPath(path);
}

void Feuille::cadre(double x, double y, double w, double h, Ligne type) {
    trait(type);
    painter_.drawRect(QRectF(dev(x, y), dev(x + w, y + h)));
}

void Feuille::cercle(double cx, double cy, double r, Ligne type) {
    trait(type);
    painter_.drawEllipse(dev(cx, cy), r * k_mm(), r * k_mm());
}

void Feuille::arc(double cx, double cy, double r, double debut_deg, double etendue_deg, Ligne type) {
    trait(type);
    const QRectF rect(dev(cx - r, cy - r), dev(cx + r, cy + r));
    painter_.drawArc(rect, int(std::lround(debut_deg * 16)), int(std::lround(etendue_deg * 16)));
}

void Feuille::fleche(double x, double y, double dx, double dy) {
    const double n = std::hypot(dx, dy);
    const double ux = dx / n, uy = dy / n;
    const double longueur = 2.5, demi = 0.6;
    const QPointF base(x - ux * longueur, y - uy * longueur);
    QPolygonF tete;
    tete << dev(x, y) << dev(base.x() - uy * demi, base.y() + ux * demi)
         << dev(base.x() + uy * demi, base.y() - ux * demi);
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(Qt::black);
    painter_.drawPolygon(tete);
}

void Feuille::ligne_cote(double x1, double y1, double x2, double y2) {
    ligne(x1, y1, x2, y2, Ligne::Fine);
    fleche(x1, y1, x1 - x2, y1 - y2);
    fleche(x2, y2, x2 - x1, y2 - y1);
}

void Feuille::ligne_repere(double x, double y, double coude_x, double coude_y, double fin_x) {
    ligne(x, y, coude_x, coude_y, Ligne::Fine);
    ligne(coude_x, coude_y, fin_x, coude_y, Ligne::Fine);
    fleche(x, y, x - coude_x, y - coude_y);
}

void Feuille::hachures(const QList<QPointF>& contour_mm, double pas, double angle_deg,
                       const QList<QRectF>& reserves_mm) {
    QPainterPath zone;
    zone.moveTo(dev(contour_mm.front().x(), contour_mm.front().y()));
    for (qsizetype i = 1; i < contour_mm.size(); ++i) zone.lineTo(dev(contour_mm[i].x(), contour_mm[i].y()));
    zone.closeSubpath();
    for (const QRectF& r : reserves_mm) {
        QPainterPath trou;
        trou.addRect(QRectF(dev(r.left(), r.top()), dev(r.right(), r.bottom())));
        zone = zone.subtracted(trou);
    }
    // Lines across the outline's bounding square, rising at the angle, kept to the zone.
    const QRectF b = zone.boundingRect();
    const double a = angle_deg * std::numbers::pi / 180;
    const QPointF d(std::cos(a), -std::sin(a)), n(std::sin(a), std::cos(a));
    const double demi = std::hypot(b.width(), b.height()) / 2, p = pas * k_mm();
    painter_.save();
    painter_.setClipPath(zone);
    trait(Ligne::Fine);
    for (double t = -demi; t <= demi; t += p) {
        const QPointF m = b.center() + n * t;
        painter_.drawLine(m - d * demi, m + d * demi);
    }
    painter_.restore();
}

QRectF Feuille::texte(const QString& texte, double x, double y, double taille_pt, Ancre ancre, double rotation,
                      bool contour) {
    QFont font(famille_);
    font.setPointSizeF(taille_pt);
    font.setKerning(false);
    const QFontMetricsF fm(font, &writer_);
    const double largeur = fm.horizontalAdvance(texte);
    const double x0 = ancre == Ancre::Gauche ? 0.0 : ancre == Ancre::Centre ? -largeur / 2 : -largeur;
    painter_.save();
    painter_.translate(dev(x, y));
    painter_.rotate(-rotation);
    if (contour) {
        // Outlines as CAD programs export lettering they do not map to a PDF font: no text at all.
        // A path takes the font at the screen's resolution: its size is given in the writer's units.
        QFont en_unites(font);
        en_unites.setPixelSize(int(std::lround(taille_pt * RESOLUTION / 72.0)));
        QPainterPath path;
        path.addText(QPointF(x0, 0), en_unites, texte);
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(Qt::black);
        painter_.drawPath(path);
    } else {
        painter_.setFont(font);
        painter_.setPen(Qt::black);
        painter_.drawText(QPointF(x0, 0), texte);
    }
    const QRectF local(x0, -fm.ascent(), largeur, fm.ascent() + fm.descent());
    const QRectF dans_page = painter_.transform().mapRect(local);
    painter_.restore();
    const double k_pt = RESOLUTION / 72.0;
    return {dans_page.x() / k_pt, dans_page.y() / k_pt, dans_page.width() / k_pt, dans_page.height() / k_pt};
}

double Feuille::largeur_mm(const QString& texte, double taille_pt) const {
    QFont font(famille_);
    font.setPointSizeF(taille_pt);
    font.setKerning(false);
    return QFontMetricsF(font, &writer_).horizontalAdvance(texte) / k_mm();
}

void Releve::texte(const QString& genre, const QString& texte, double x, double y, double taille_pt, Ancre ancre,
                   double rotation, bool contour) {
    const QRectF box = feuille_.texte(texte, x, y, taille_pt, ancre, rotation, contour);
    QJsonObject o{{"text", texte},
                  {"kind", genre},
                  {"rotation", rotation},
                  {"font_pt", taille_pt},
                  {"box_pt", boite_json(box)},
                  {"box_px", boite_json(en_pixels(box))}};
    if (contour) o["outlined"] = true;
    if (feuille_.police() != FAMILLE) o["font"] = feuille_.police();
    textes_.push_back(o);
}

QRectF Releve::derniere_boite_mm() const {
    const QJsonArray b = textes_.back()["box_pt"].toArray();
    return {b[0].toDouble() / PT_PAR_MM, b[1].toDouble() / PT_PAR_MM, b[2].toDouble() / PT_PAR_MM,
            b[3].toDouble() / PT_PAR_MM};
}

void Releve::traverse_par(const QStringList& lignes) {
    textes_.back()["crossed_by"] = QJsonArray::fromStringList(lignes);
}

void Releve::grouper(qsizetype depuis, const QString& groupe, const QStringList& parties) {
    for (qsizetype i = depuis; i < qsizetype(textes_.size()); ++i) {
        textes_[i]["group"] = groupe;
        textes_[i]["part"] = parties.at(i - depuis);
    }
}

void Releve::cadre_gdt(const QString& groupe, const QRectF& box_mm) {
    const QRectF pt(box_mm.x() * PT_PAR_MM, box_mm.y() * PT_PAR_MM, box_mm.width() * PT_PAR_MM,
                    box_mm.height() * PT_PAR_MM);
    cadres_.append(QJsonObject{{"group", groupe}, {"box_pt", boite_json(pt)}, {"box_px", boite_json(en_pixels(pt))}});
}

QJsonArray Releve::textes() const {
    QJsonArray a;
    for (const QJsonObject& o : textes_) a.append(o);
    return a;
}

QRectF Releve::en_pixels(const QRectF& pt) {
    const double k = core::pdf_loader::PDF_RENDER_DPI / 72.0;
    return {pt.x() * k, pt.y() * k, pt.width() * k, pt.height() * k};
}

void mise_en_page(QPdfWriter& writer, QPageSize::PageSizeId taille, QPageLayout::Orientation orientation) {
    writer.setResolution(RESOLUTION);
    if (!writer.setPageLayout(QPageLayout(QPageSize(taille), orientation, QMarginsF(0, 0, 0, 0))))
        throw std::runtime_error("mise en page refusee");
}

void fin_pdf(QPainter& painter, const QString& path) {
    if (!painter.end() || !QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        throw std::runtime_error(("ecriture impossible: " + path).toStdString());
}

void ecrire(const QString& path, const QByteArray& data) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        throw std::runtime_error(("ecriture impossible: " + path).toStdString());
}

QByteArray pdf_d_une_page(const QByteArray& page, const QByteArray& contenu, const QList<QByteArray>& objets) {
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> positions;
    const auto objet = [&](const QByteArray& corps) {
        positions << pdf.size();
        pdf += QByteArray::number(positions.size()) + " 0 obj\n" + corps + "\nendobj\n";
    };
    objet("<< /Type /Catalog /Pages 2 0 R >>");
    objet("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objet("<< /Type /Page /Parent 2 0 R " + page + " /Contents 4 0 R >>");
    objet("<< /Length " + QByteArray::number(contenu.size()) + " >>\nstream\n" + contenu + "\nendstream");
    for (const QByteArray& o : objets) objet(o);
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(positions.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype p : positions) pdf += QByteArray::number(p).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(positions.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

int lancer(int argc, char** argv, const char* nom, int (*generer)(const QString& dossier)) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: " << nom << " OUTDIR\n";
        return 2;
    }
    try {
        return generer(args.at(1));
    } catch (const std::exception& e) {
        QTextStream(stderr) << nom << ": " << e.what() << "\n";
        return 1;
    }
}

void pdf_d_image(const QString& path, const QImage& image, QPageSize::PageSizeId taille,
                 QPageLayout::Orientation orientation) {
    QPdfWriter writer(path);
    mise_en_page(writer, taille, orientation);
    QPainter painter(&writer);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())), image);
    fin_pdf(painter, path);
}

QImage ecrire_rendu_png(const QString& pdf, const QString& png_path) {
    const cv::Mat rendu = core::pdf_loader::load_source_array(pdf, 0);
    QImage png(rendu.data, rendu.cols, rendu.rows, int(rendu.step), QImage::Format_RGB888);
    png = png.copy();
    const int dpm = int(std::lround(core::pdf_loader::PDF_RENDER_DPI / 0.0254));
    png.setDotsPerMeterX(dpm);
    png.setDotsPerMeterY(dpm);
    if (!png.save(png_path, "PNG")) throw std::runtime_error(("ecriture impossible: " + png_path).toStdString());
    return png;
}

}  // namespace dessin
