// Image files as the loader reads them without holding them whole: whether a file is whole,
// found from its structure, and an image larger than any work image brought to the work
// resolution as it is decoded.
#include "core/drawing/pdf_loader.h"
#include "support/texte_rendu.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

namespace pl = core::pdf_loader;

namespace {

// A grey page of `w` x `h` with a few texts and lines, as a scanned sheet.
cv::Mat feuille(int w, int h) {
    cv::Mat page(h, w, CV_8UC1, cv::Scalar(255));
    for (int k = 0; k < 6; ++k) {
        testsupport::coller(page, testsupport::rendre_texte(QStringLiteral("Ø%1 H7").arg(10 + k), 60), 300 + k * 1500,
                            400 + k * 600);
        cv::line(page, cv::Point(100, 300 + k * 700), cv::Point(w - 100, 300 + k * 700), cv::Scalar(0), 3);
    }
    return page;
}

// `page` encoded as `format` ("PNG", "JPG"), stating `dpi` (0: no resolution).
QByteArray encoder(const cv::Mat& page, const char* format, int dpi) {
    QImage q(page.data, page.cols, page.rows, int(page.step), QImage::Format_Grayscale8);
    if (dpi > 0) {
        q.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        q.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    }
    QByteArray octets;
    QBuffer tampon(&octets);
    tampon.open(QIODevice::WriteOnly);
    if (!q.save(&tampon, format, 90)) throw std::runtime_error("encodage impossible");
    return octets;
}

QString ecrire(const QTemporaryDir& dir, const QString& nom, const QByteArray& octets) {
    const QString path = dir.filePath(nom);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(octets) != octets.size()) throw std::runtime_error("ecriture");
    return path;
}

QString message_de(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace

class TestImageDeTravail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whole files pass; a file cut short, or whose bytes changed, is unreadable, its pixels never
    // decoded.
    void fichier_entier_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("abime");  // "", "coupe" (cut in half), "octet" (a byte changed)
        QTest::newRow("PNG") << "PNG"
                             << "";
        QTest::newRow("PNG cut short") << "PNG"
                                       << "coupe";
        QTest::newRow("PNG with a changed byte") << "PNG"
                                                 << "octet";
        QTest::newRow("JPEG") << "JPG"
                              << "";
        QTest::newRow("JPEG cut short") << "JPG"
                                        << "coupe";
    }
    void fichier_entier() {
        QFETCH(QString, format);
        QFETCH(QString, abime);
        QTemporaryDir dir;
        QByteArray octets = encoder(feuille(2000, 1500), qPrintable(format), 0);
        if (abime == "coupe") octets.truncate(octets.size() / 2);
        if (abime == "octet") octets[octets.size() / 2] = char(octets[octets.size() / 2] ^ 0x5A);
        const QString path = ecrire(dir, QStringLiteral("f.") + format.toLower(), octets);
        QCOMPARE(message_de([&] { pl::verifier_image(path); }),
                 abime.isEmpty() ? QString() : QStringLiteral("plan illisible: ") + path);
    }

    // Larger than a work image, a sheet is read at the work resolution when it states its own,
    // within the render bound otherwise, as INTER_AREA would reduce it whole; within the bound,
    // at its own size.
    void image_reduite_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("largeur");
        QTest::addColumn<int>("hauteur");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("echelle");
        QTest::newRow("PNG at 300 dpi") << "PNG" << 10400 << 7800 << 300 << 2.0 / 3.0;
        QTest::newRow("PNG without a resolution")
            << "PNG" << 10400 << 7800 << 0 << std::sqrt(pl::MAX_RENDER_PIXELS / (10400.0 * 7800.0));
        QTest::newRow("JPEG at 300 dpi") << "JPG" << 10400 << 7800 << 300 << 2.0 / 3.0;
        QTest::newRow("within the bound") << "PNG" << 3000 << 2000 << 300 << 1.0;
    }
    void image_reduite() {
        QFETCH(QString, format);
        QFETCH(int, largeur);
        QFETCH(int, hauteur);
        QFETCH(int, dpi);
        QFETCH(double, echelle);
        QTemporaryDir dir;
        const cv::Mat page = feuille(largeur, hauteur);
        const QString path =
            ecrire(dir, QStringLiteral("f.") + format.toLower(), encoder(page, qPrintable(format), dpi));
        const pl::ImageDeTravail lue = pl::lire_image_de_travail(path, 0);
        const cv::Size attendue(int(std::floor(largeur * echelle)), int(std::floor(hauteur * echelle)));
        QCOMPARE(lue.image.size(), attendue);
        QCOMPARE(lue.image.type(), CV_8UC3);
        QVERIFY(std::abs(lue.echelle - echelle) < 1e-3);
        // The file's pixels, decoded whole here, reduced in one go.
        QImageReader lecteur(path);
        lecteur.setAllocationLimit(0);
        const QImage q = lecteur.read().convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat propre(q.height(), q.width(), CV_8UC1, const_cast<uchar*>(q.constBits()), q.bytesPerLine());
        cv::Mat gris;
        cv::cvtColor(lue.image, gris, cv::COLOR_RGB2GRAY);
        if (echelle == 1.0) {
            QCOMPARE(cv::norm(gris, propre, cv::NORM_INF), 0.0);
            return;
        }
        cv::Mat reduite;
        cv::resize(propre, reduite, attendue, 0, 0, cv::INTER_AREA);
        cv::Mat ecart;
        cv::absdiff(reduite, gris, ecart);
        // Rounding apart, the same pixels; the decoder's own scaling of a JPEG differs a little.
        QVERIFY2(cv::mean(ecart)[0] < (format == "PNG" ? 0.5 : 2.0), qPrintable(QString::number(cv::mean(ecart)[0])));
        QCOMPARE(pl::page_size_pixels(path, 0), QSize(largeur, hauteur));
    }

    // A sheet past the bound whose data is cut short is refused before its work image is made.
    void grande_image_coupee() {
        QTemporaryDir dir;
        QByteArray octets = encoder(feuille(10400, 7800), "PNG", 300);
        octets.truncate(octets.size() * 2 / 3);
        const QString path = ecrire(dir, QStringLiteral("coupee.png"), octets);
        QCOMPARE(message_de([&] { pl::lire_image_de_travail(path, 0); }), QStringLiteral("plan illisible: ") + path);
        QCOMPARE(message_de([&] { pl::lire_image_de_travail(path, 1); }), QStringLiteral("page hors limites: 1"));
    }
};

QTEST_MAIN(TestImageDeTravail)
#include "test_image_de_travail.moc"
