#include "support/texte_rendu.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <opencv2/imgproc.hpp>

namespace testsupport {

cv::Mat rendre_texte(const QString& texte, int pixel_size, int angle_deg, int marge, bool rgb) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixel_size);
    const QFontMetrics fm(font);
    const QSize size(fm.horizontalAdvance(texte) + 2 * marge, fm.height() + 2 * marge);
    // Ink on a transparent sheet, turned, then laid on white paper: no dark surround after a turn.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPoint(marge, marge + fm.ascent()), texte);
    }
    if (angle_deg != 0) img = img.transformed(QTransform().rotate(-angle_deg), Qt::SmoothTransformation);
    QImage flat(img.size(), QImage::Format_Grayscale8);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, img);
    }
    cv::Mat grey(flat.height(), flat.width(), CV_8UC1, const_cast<uchar*>(flat.constBits()), flat.bytesPerLine());
    cv::Mat out = grey.clone();
    if (!rgb) return out;
    cv::Mat colour;
    cv::cvtColor(out, colour, cv::COLOR_GRAY2RGB);
    return colour;
}

void coller(cv::Mat& page, const cv::Mat& src, int x, int y) {
    const cv::Rect dst = cv::Rect(x, y, src.cols, src.rows) & cv::Rect(0, 0, page.cols, page.rows);
    if (dst.empty()) return;
    src(cv::Rect(dst.x - x, dst.y - y, dst.width, dst.height)).copyTo(page(dst));
}

cv::Mat page_avec_texte(int largeur, int hauteur, const QString& texte, int x, int y, int pixel_size, int angle_deg) {
    cv::Mat page(hauteur, largeur, CV_8UC1, cv::Scalar(255));
    coller(page, rendre_texte(texte, pixel_size, angle_deg, 0), x, y);
    return page;
}

cv::Mat ecarts_empiles() {
    cv::Mat crop(90, 220, CV_8UC1, cv::Scalar(255));
    coller(crop, rendre_texte(QStringLiteral("40"), 40, 0, 0), 10, 20);
    coller(crop, rendre_texte(QStringLiteral("+0.2"), 20, 0, 0), 75, 12);
    coller(crop, rendre_texte(QStringLiteral("-0.1"), 20, 0, 0), 75, 50);
    return crop;
}

}  // namespace testsupport
