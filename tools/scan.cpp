/*
 * Turns a rendered page into a synthetic scan and moves its text boxes to match. The image goes
 * through grey conversion, rotation, blur, noise and a JPEG round trip in memory. The rotation
 * matrix links the two halves: scanner fills it, and tourner_boites needs that same matrix to
 * place the boxes.
 */
#include "scan.h"

#include "feuille.h"

#include <QBuffer>
#include <QJsonObject>
#include <QJsonValue>
#include <QPolygonF>

#include <opencv2/imgproc.hpp>

#include <random>
#include <stdexcept>

namespace dessin {

QByteArray en_jpeg(const QImage& image, int qualite) {
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", qualite))
        throw std::runtime_error("encodage JPEG impossible");
    return data;
}

QImage scanner(const QImage& image, const Numerisation& n, cv::Mat& rotation) {
    const QImage gris_qt = image.convertToFormat(QImage::Format_Grayscale8);
    // Shares gris_qt's pixels without copying, so gris_qt must outlive it; warpAffine only reads
    // them.
    const cv::Mat gris(gris_qt.height(), gris_qt.width(), CV_8UC1, const_cast<uchar*>(gris_qt.constBits()),
                       size_t(gris_qt.bytesPerLine()));
    rotation = cv::getRotationMatrix2D(cv::Point2f(float(gris.cols) / 2, float(gris.rows) / 2), n.angle_deg, 1.0);
    cv::Mat tourne;
    // The size stays the same, so corners turned past the edge are cut off and the uncovered ones
    // become white.
    cv::warpAffine(gris, tourne, rotation, gris.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    if (n.flou > 0) cv::GaussianBlur(tourne, tourne, cv::Size(3, 3), n.flou);
    // Seeded on each call, so the noise does not depend on earlier scans.
    std::mt19937 alea(n.graine);
    std::normal_distribution<double> bruit(0.0, n.bruit);
    for (int y = 0; y < tourne.rows; ++y) {
        uchar* p = tourne.ptr<uchar>(y);
        // Added after the blur, which would otherwise smooth the grain; sums clamp to 0..255, so
        // 250 + 9 gives 255.
        for (int x = 0; x < tourne.cols; ++x) p[x] = cv::saturate_cast<uchar>(p[x] + bruit(alea));
    }
    const QImage brut(tourne.data, tourne.cols, tourne.rows, int(tourne.step), QImage::Format_Grayscale8);
    QImage out;
    if (!out.loadFromData(en_jpeg(brut, n.qualite_jpeg), "JPG")) throw std::runtime_error("decodage JPEG impossible");
    return out.convertToFormat(QImage::Format_Grayscale8);
}

QJsonArray tourner_boites(const QJsonArray& textes, const cv::Mat& rotation, double echelle, double dpi) {
    const double k = dpi / 72.0;
    const auto image_de = [&](double x, double y) {
        // Scaling comes first because the matrix's translation is in scan pixels.
        x *= echelle, y *= echelle;
        return QPointF(rotation.at<double>(0, 0) * x + rotation.at<double>(0, 1) * y + rotation.at<double>(0, 2),
                       rotation.at<double>(1, 0) * x + rotation.at<double>(1, 1) * y + rotation.at<double>(1, 2));
    };
    QJsonArray out;
    for (const QJsonValue v : textes) {
        QJsonObject t = v.toObject();
        const QJsonArray b = t["box_px"].toArray();
        const double x = b[0].toDouble(), y = b[1].toDouble(), w = b[2].toDouble(), h = b[3].toDouble();
        QPolygonF coins;
        coins << image_de(x, y) << image_de(x + w, y) << image_de(x + w, y + h) << image_de(x, y + h);
        // Upright box around the tilted corners, so it grows: 100 x 20 turned by 2 degrees becomes
        // about 100.6 x 23.5.
        const QRectF px = coins.boundingRect();
        t["box_px"] = boite_json(px);
        t["box_pt"] = boite_json(QRectF(px.x() / k, px.y() / k, px.width() / k, px.height() / k));
        out.append(t);
    }
    return out;
}

}  // namespace dessin
