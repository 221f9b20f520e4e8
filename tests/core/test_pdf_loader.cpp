// core::pdf_loader: PDF detection, page counts and sizes, work and reading renders, image files,
// and the errors a user meets with a bad drawing file.
#include "core/drawing/pdf_loader.h"
#include "support/fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace pl = core::pdf_loader;
using testsupport::fixture;

namespace {

// A one-page PDF of `size` whose content `dessiner` paints, in device units of 72 per inch.
QString ecrire_pdf(const QString& path, const QPageSize& size, const std::function<void(QPainter&)>& dessiner) {
    QPdfWriter writer(path);
    // Set before the painter opens, because the scale is fixed there: at 72 per inch one painter
    // unit is one PDF point, so a fill 50 units wide covers 50 points.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    dessiner(painter);
    // Ending the painter completes the document on disk, so the caller can open the returned path
    // at once.
    painter.end();
    return path;
}

// QVERIFY and QCOMPARE return only from this helper. A failed write marks the test as failed, but
// the caller carries on with its next statement.
void ecrire(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

QByteArray contenu(const QString& path) {
    QFile f(path);
    // An unreadable file gives the same empty array as an empty one, so a caller that needs real
    // content has to check the size.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The message of the std::runtime_error that `f` raises, or "" when it raises none.
QString message_de(const std::function<void()>& f) {
    // Only std::runtime_error is turned into text. A std::invalid_argument is a logic_error and
    // passes through, which is why the tests for bad arguments use QVERIFY_THROWS_EXCEPTION
    // instead.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

// A small PNG whose header announces `w` x `h` pixels: a reader that trusted it would allocate
// the whole image before finding that the data is missing.
QByteArray png_de_taille(quint32 w, quint32 h) {
    QImage petite(1, 1, QImage::Format_RGB32);
    petite.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    petite.save(&buffer, "PNG");
    // IHDR follows the 8-byte signature: length (4), type (4), width (4), height (4), ..., CRC.
    const auto be32 = [](quint32 v) {
        // PNG integers are big-endian: 20000 is 0x4E20 and becomes the bytes 00 00 4E 20, whatever
        // the byte order of the machine.
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    // The width sits at 8 (signature) + 4 (length) + 4 (type) = 16 and the height at 20. The pixel
    // data keeps describing a 1 x 1 image.
    png.replace(16, 4, be32(w));
    png.replace(20, 4, be32(h));
    quint32 crc = 0xFFFFFFFFu;
    // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, but not the
    // length field. It must be computed after both sizes are replaced.
    for (const char c : png.mid(12, 17)) {
        crc ^= quint8(c);
        // Bitwise CRC-32: the subtraction gives a mask of all ones when the low bit is set and
        // zero otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The CRC field follows the data, at 12 + 17 = 29. With the old value a reader that checks it
    // would reject the header, and the announced size would never be put to the test.
    png.replace(29, 4, be32(~crc));
    return png;
}

// Takes x before y, while cv::Mat::at takes the row first. The matrix must be CV_8UC3, since at()
// reads the element as the type it is given.
cv::Vec3b pixel(const cv::Mat& m, int x, int y) {
    return m.at<cv::Vec3b>(y, x);
}

}  // namespace

// Qt Test runs the private slots on one object and calls a slot once per row of the slot with the
// same name plus _data. Failures expected from the loader are compared as message text through
// message_de.
class TestPdfLoader : public QObject {
    Q_OBJECT

private:
    // Shared by all the tests and removed with the object, so file names must not clash between
    // tests. Nothing may create absent.pdf here, as several cases rely on it being missing.
    QTemporaryDir tmp_;

private Q_SLOTS:
    // When initTestCase fails, Qt Test skips the remaining test functions, so they can assume a
    // usable directory.
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    void is_pdf_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("attendu");
        const QString pdf_sans_suffixe = tmp_.filePath("plan.png");
        // QFile::copy does not overwrite, so the target name has to be one that no earlier step
        // has used.
        QFile::copy(fixture("sample_drawing.pdf"), pdf_sans_suffixe);
        const QString texte_pdf = tmp_.filePath("texte.pdf");
        ecrire(texte_pdf, "not a drawing\n");
        const QString vide = tmp_.filePath("vide.pdf");
        ecrire(vide, {});
        const QString png_pdf = tmp_.filePath("image.pdf");
        QFile::copy(fixture("sample_drawing.png"), png_pdf);
        QTest::newRow("vector PDF") << fixture("sample_drawing.pdf") << true;
        QTest::newRow("raster-only PDF") << fixture("raster_only.pdf") << true;
        QTest::newRow("PDF content under an image name") << pdf_sans_suffixe << true;
        QTest::newRow("PNG image") << fixture("sample_drawing.png") << false;
        QTest::newRow("PNG content under a .pdf name") << png_pdf << false;
        QTest::newRow("text under a .pdf name") << texte_pdf << false;
        QTest::newRow("empty .pdf") << vide << false;
        QTest::newRow("missing file") << tmp_.filePath("absent.pdf") << false;
        QTest::newRow("directory") << tmp_.path() << false;
    }
    // The answer depends on the content and not on the suffix. A missing file or a directory gives
    // false here, whereas the other entry points raise an error for them.
    void is_pdf() {
        QFETCH(QString, path);
        QFETCH(bool, attendu);
        QCOMPARE(pl::is_pdf(path), attendu);
    }

    // Page counts and sizes; the work render has the size page_size_pixels announces, at the
    // work resolution, in RGB.
    void pages_data() {
        // Page indexes count from 0. The sizes are rounded to whole points: A4 is 297 mm long, or
        // 841.89 points, listed as 842.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("nombre");
        QTest::addColumn<int>("page");
        QTest::addColumn<QSizeF>("points");
        QTest::newRow("sample, A4 landscape") << fixture("sample_drawing.pdf") << 1 << 0 << QSizeF(842, 595);
        QTest::newRow("multi-page 1, A4 portrait") << fixture("multi_page.pdf") << 3 << 0 << QSizeF(595, 842);
        QTest::newRow("multi-page 2, A3 landscape") << fixture("multi_page.pdf") << 3 << 1 << QSizeF(1191, 842);
        QTest::newRow("multi-page 3, A5 portrait") << fixture("multi_page.pdf") << 3 << 2 << QSizeF(420, 595);
        QTest::newRow("raster only") << fixture("raster_only.pdf") << 1 << 0 << QSizeF(842, 595);
    }
    void pages() {
        QFETCH(QString, path);
        QFETCH(int, nombre);
        QFETCH(int, page);
        QFETCH(QSizeF, points);
        QCOMPARE(pl::pdf_page_count(path), nombre);
        const QSizeF pt = pl::page_size_points(path, page);
        // One point of tolerance absorbs the rounding of the expected sizes, such as 841.89
        // against 842.
        QVERIFY2(std::abs(pt.width() - points.width()) < 1 && std::abs(pt.height() - points.height()) < 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(pt.width()).arg(pt.height())));
        const cv::Mat image = pl::load_source_array(path, page);
        QCOMPARE(image.type(), CV_8UC3);
        QCOMPARE(QSize(image.cols, image.rows), pl::page_size_pixels(path, page));
        // A point is 1/72 inch, so pixels = points x DPI / 72; at 144 DPI, 842 points would give
        // 1684 pixels. One pixel of slack allows for rounding to a whole size.
        QVERIFY(std::abs(image.cols - pt.width() * pl::PDF_RENDER_DPI / 72) <= 1);
        QVERIFY(std::abs(image.rows - pt.height() * pl::PDF_RENDER_DPI / 72) <= 1);
    }

    // Channels come out in RGB order, rows are copied whole (a width whose rows QImage pads), and
    // edges are antialiased.
    void rendu_rgb() {
        const QString path =
            ecrire_pdf(tmp_.filePath("couleurs.pdf"), QPageSize(QSizeF(101, 73), QPageSize::Point), [](QPainter& p) {
                p.fillRect(QRectF(0, 0, 50, 73), QColor(255, 0, 0));
                p.fillRect(QRectF(50, 0, 51, 73), QColor(0, 0, 255));
                p.setRenderHint(QPainter::Antialiasing);
                p.setBrush(Qt::white);
                p.setPen(Qt::NoPen);
                // The disc spans x from 65 to 85 and y from 26 to 46, so it lies inside the blue
                // half and crosses the middle row that is scanned below.
                p.drawEllipse(QPointF(75, 36), 10, 10);
            });
        const cv::Mat m = pl::load_source_array(path, 0);
        QCOMPARE(QSize(m.cols, m.rows), pl::taille_rendu(QSizeF(101, 73), pl::PDF_RENDER_DPI));
        // A row takes 3 x cols bytes, rounded up to a multiple of 4: 5 pixels make 15 bytes,
        // stored as 16. This checks that the page still exercises the padding; with a width
        // divisible by 4 the test would prove nothing about it.
        QCOMPARE(m.cols % 4 != 0, true);  // rows of an RGB888 QImage of this width are padded
        // If padding were copied as pixels, each row would shift a little further than the one
        // above, so samples near the bottom show it best. Pure red and pure blue also reveal
        // swapped channels.
        QCOMPARE(pixel(m, 10, m.rows - 2), cv::Vec3b(255, 0, 0));
        QCOMPARE(pixel(m, m.cols - 2, m.rows - 2), cv::Vec3b(0, 0, 255));
        QCOMPARE(pixel(m, m.cols - 2, 1), cv::Vec3b(0, 0, 255));
        int intermediaires = 0;
        for (int x = 0; x < m.cols; ++x) {
            // In the red channel, the red half and the white disc are 255 and the blue is 0, so a
            // value well between the two can only come from a pixel blended at an edge.
            const int b = pixel(m, x, m.rows / 2)[0];
            if (b > 20 && b < 235) ++intermediaires;
        }
        QVERIFY2(intermediaires > 0, "the disc's edge is not antialiased");
    }

    // An image file is its own single page, read at its own pixel size, always as RGB.
    void image_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("qformat");
        QTest::newRow("PNG colour") << "png" << int(QImage::Format_RGB32);
        QTest::newRow("PNG grey") << "png" << int(QImage::Format_Grayscale8);
        QTest::newRow("PNG transparent") << "png" << int(QImage::Format_ARGB32);
        QTest::newRow("TIFF") << "tiff" << int(QImage::Format_RGB32);
        QTest::newRow("JPEG") << "jpg" << int(QImage::Format_RGB32);
    }
    void image() {
        QFETCH(QString, format);
        QFETCH(int, qformat);
        QImage source(37, 21, QImage::Format(qformat));
        // The transparent case starts from transparent black, yet the sample at (2, 2) is expected
        // to be white. The loader therefore has to lay the image over white; merely dropping the
        // alpha would give black.
        source.fill(qformat == QImage::Format_ARGB32 ? QColor(Qt::transparent) : QColor(Qt::white));
        // The temporary painter is destroyed at the end of the statement, which ends painting
        // before the image is painted again or saved.
        QPainter(&source).fillRect(QRect(0, 11, 37, 10), Qt::black);
        if (qformat == QImage::Format_RGB32) QPainter(&source).fillRect(QRect(30, 0, 7, 10), QColor(255, 0, 0));
        // The pixel format is part of the name because three rows share the png suffix and would
        // otherwise write the same file.
        const QString path = tmp_.filePath(QStringLiteral("image_%1_%2.%3").arg(format).arg(qformat).arg(format));
        // With no format given, Qt picks the encoder from the suffix. Quality 100 keeps the JPEG
        // colours close to the source.
        QVERIFY(source.save(path, nullptr, 100));
        QVERIFY(!pl::is_pdf(path));
        const cv::Mat m = pl::load_source_array(path, 0);
        QCOMPARE(m.type(), CV_8UC3);
        QCOMPARE(QSize(m.cols, m.rows), QSize(37, 21));
        QCOMPARE(pl::page_size_pixels(path, 0), QSize(37, 21));
        // An image is sized as if it had been scanned at the work resolution: 37 pixels are 37 x
        // 72 / PDF_RENDER_DPI points wide.
        QCOMPARE(pl::page_size_points(path, 0), QSizeF(37 * 72 / pl::PDF_RENDER_DPI, 21 * 72 / pl::PDF_RENDER_DPI));
        // The margin of 40 per channel is for JPEG loss. The channels are promoted to int before
        // the subtraction, so a negative difference does not wrap.
        const auto proche = [](cv::Vec3b v, cv::Vec3b w) {
            return std::abs(v[0] - w[0]) < 40 && std::abs(v[1] - w[1]) < 40 && std::abs(v[2] - w[2]) < 40;
        };
        QVERIFY(proche(pixel(m, 36, 20), cv::Vec3b(0, 0, 0)));
        QVERIFY(proche(pixel(m, 2, 2), cv::Vec3b(255, 255, 255)));
        if (qformat == QImage::Format_RGB32) QVERIFY(proche(pixel(m, 33, 4), cv::Vec3b(255, 0, 0)));
        QCOMPARE(message_de([&] { pl::load_source_array(path, 1); }), QStringLiteral("page hors limites: 1"));
    }

    // Every entry point refuses a file that is not a readable drawing with one clear message.
    void fichiers_invalides_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // The sizes are read from a file's header: an image cut after it still has them.
        QTest::addColumn<bool>("taille_lisible");
        const QByteArray pdf = contenu(fixture("sample_drawing.pdf"));
        // Guards against an unreadable fixture: contenu would return nothing, and half of nothing
        // is an empty file, not a truncated PDF.
        QVERIFY(pdf.size() > 1000);
        const QString tronque = tmp_.filePath("tronque.pdf");
        // Half the file loses its end, where a PDF keeps the trailer that leads to its
        // cross-reference table.
        ecrire(tronque, pdf.left(pdf.size() / 2));
        const QString entete = tmp_.filePath("entete.pdf");
        ecrire(entete, "%PDF-1.4\n%garbage that never becomes a document\n");
        const QString texte = tmp_.filePath("texte.pdf");
        ecrire(texte, "not a drawing\n");
        const QString vide = tmp_.filePath("vide.pdf");
        ecrire(vide, {});
        const QByteArray png = contenu(fixture("sample_drawing.png"));
        const QString png_tronque = tmp_.filePath("tronque.png");
        // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so 200 bytes keep the
        // dimensions while most of the image data is gone.
        ecrire(png_tronque, png.left(200));
        const QString absent = tmp_.filePath("absent.pdf");
        // Two messages are told apart: "introuvable" when the path is not a file, "illisible" when
        // the file exists but cannot be read as a drawing. Both end with the path as it was
        // passed.
        QTest::newRow("missing file") << absent << "plan introuvable: " + absent << false;
        QTest::newRow("directory") << tmp_.path() << "plan introuvable: " + tmp_.path() << false;
        QTest::newRow("truncated PDF") << tronque << "plan illisible: " + tronque << false;
        QTest::newRow("PDF header, no document") << entete << "plan illisible: " + entete << false;
        QTest::newRow("text under a .pdf name") << texte << "plan illisible: " + texte << false;
        QTest::newRow("empty file") << vide << "plan illisible: " + vide << false;
        QTest::newRow("truncated PNG") << png_tronque << "plan illisible: " + png_tronque << true;
    }
    void fichiers_invalides() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(bool, taille_lisible);
        QCOMPARE(message_de([&] { pl::load_source_array(path, 0); }), message);
        QCOMPARE(message_de([&] { pl::pdf_page_count(path); }), message);
        QCOMPARE(message_de([&] { pl::dpi_lecture(path, 0); }), message);
        QCOMPARE(message_de([&] { pl::rendu_lecture(path, 0, 300); }), message);
        // The size functions are held to the error only when the header itself is unusable; the
        // truncated PNG still fails in the four calls above.
        if (!taille_lisible) {
            QCOMPARE(message_de([&] { pl::page_size_points(path, 0); }), message);
            QCOMPARE(message_de([&] { pl::page_size_pixels(path, 0); }), message);
        }
    }

    void page_hors_limites_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("page");
        QTest::newRow("sample, page 1") << fixture("sample_drawing.pdf") << 1;
        // The file has three pages, indexes 0 to 2, so 3 is the first index past the end.
        QTest::newRow("multi-page, page 3") << fixture("multi_page.pdf") << 3;
        QTest::newRow("negative index") << fixture("multi_page.pdf") << -1;
    }
    void page_hors_limites() {
        QFETCH(QString, path);
        QFETCH(int, page);
        // The message repeats the index as given, counted from 0 and with its sign, so -1 is
        // reported as -1.
        const QString attendu = QStringLiteral("page hors limites: %1").arg(page);
        QCOMPARE(message_de([&] { pl::load_source_array(path, page); }), attendu);
        QCOMPARE(message_de([&] { pl::page_size_points(path, page); }), attendu);
        QCOMPARE(message_de([&] { pl::page_size_pixels(path, page); }), attendu);
        QCOMPARE(message_de([&] { pl::dpi_lecture(path, page); }), attendu);
        QCOMPARE(message_de([&] { pl::rendu_lecture(path, page, 300); }), attendu);
    }

    // A render past the pixel bound is refused before anything is allocated; the reading
    // resolution keeps large pages within their budget.
    void grandes_pages() {
        const QString a0 = ecrire_pdf(tmp_.filePath("a0.pdf"), QPageSize(QPageSize::A0),
                                      [](QPainter& p) { p.drawLine(0, 0, 100, 100); });
        const QString immense =
            ecrire_pdf(tmp_.filePath("immense.pdf"), QPageSize(QSizeF(14400, 14400), QPageSize::Point),
                       [](QPainter& p) { p.drawLine(0, 0, 100, 100); });
        const QSize work = pl::page_size_pixels(a0, 0);
        // The product is taken in double because two int sides can overflow: 46341 x 46341 already
        // exceeds the largest 32-bit int.
        QVERIFY(double(work.width()) * work.height() <= pl::MAX_RENDER_PIXELS);  // A0 is workable
        // A0 is 841 x 1189 mm, so 600 DPI asks for about 19866 x 28087 pixels, some 558 million.
        QVERIFY(message_de([&] { pl::rendu_lecture(a0, 0, 600); }).startsWith("rendu trop grand: "));
        QVERIFY(message_de([&] { pl::load_source_array(immense, 0); }).startsWith("rendu trop grand: "));
        // At this resolution a side of 842 points is about 1.2e13 pixels, far beyond an int. The
        // ordinary refusal is still expected, not a size that has wrapped to something small.
        QVERIFY(message_de([&] {
                    pl::rendu_lecture(fixture("sample_drawing.pdf"), 0, 1e12);
                }).startsWith("rendu trop grand: "));
        const QString grande_image = tmp_.filePath("grande.png");
        // The header announces 400 million pixels that the file does not hold. Getting "trop
        // grand" and not "illisible" shows that the size is checked before decoding, while
        // page_size_pixels still reports it.
        ecrire(grande_image, png_de_taille(20000, 20000));
        QCOMPARE(pl::page_size_pixels(grande_image, 0), QSize(20000, 20000));
        QVERIFY(message_de([&] { pl::load_source_array(grande_image, 0); }).startsWith("rendu trop grand: "));

        // The three pages cover the choice of resolution: a small page gets the maximum, a huge
        // one falls to PDF_RENDER_DPI and no lower, and A2 lands in between, where the pixel
        // budget decides.
        QCOMPARE(pl::dpi_lecture(fixture("sample_drawing.pdf"), 0), pl::DPI_LECTURE_MAX);
        QCOMPARE(pl::dpi_lecture(immense, 0), pl::PDF_RENDER_DPI);
        const QString a2 = ecrire_pdf(tmp_.filePath("a2.pdf"), QPageSize(QPageSize::A2), [](QPainter&) {});
        const double dpi = pl::dpi_lecture(a2, 0);
        QVERIFY(dpi > pl::PDF_RENDER_DPI && dpi < pl::DPI_LECTURE_MAX);
        // The budget is checked on the whole-pixel size and not on the resolution, so rounding the
        // sides up must not exceed it either.
        const QSize fine = pl::taille_rendu(pl::page_size_points(a2, 0), dpi);
        QVERIFY(double(fine.width()) * fine.height() <= pl::LECTURE_MAX_PIXELS);
    }

    // The reading render is the same page at a finer resolution: same proportions, larger.
    void rendu_d_export_et_taille_source() {
        namespace pl = core::pdf_loader;
        const QString pdf = fixture("multi_page.pdf");
        const cv::Mat travail = pl::load_source_array(pdf, 1);
        const cv::Mat exporte = pl::load_export_array(pdf, 1);
        QCOMPARE(exporte.size(), travail.size());  // the work pixel grid: positions need no scaling
        // The shape is passed as rows then columns, the reverse of QSize's width then height.
        const auto a3 = pl::source_page_size_points(pdf, 1, {exporte.rows, exporte.cols});
        QVERIFY(a3);
        QCOMPARE(qRound(a3->width()), 1191);  // A3 landscape, points
        QCOMPARE(qRound(a3->height()), 842);
        // 1653 rows by 2339 columns: the width in points must come from 2339 and the height from
        // 1653, which would expose a swapped pair.
        const auto png = pl::source_page_size_points(fixture("sample_drawing.png"), 0, {1653, 2339});
        QVERIFY(png);
        QCOMPARE(png->width(), 2339 * 72.0 / pl::PDF_RENDER_DPI);
        QCOMPARE(png->height(), 1653 * 72.0 / pl::PDF_RENDER_DPI);
        // No path or a missing file gives an empty result here, unlike page_size_points, which
        // raises an error for a missing file.
        QVERIFY(!pl::source_page_size_points(QString(), 0, {10, 10}));
        QVERIFY(!pl::source_page_size_points(tmp_.filePath("absent.pdf"), 0, {10, 10}));
    }

    void rendu_lecture() {
        const QString path = fixture("sample_drawing.pdf");
        const double dpi = pl::dpi_lecture(path, 0);
        const cv::Mat fin = pl::rendu_lecture(path, 0, dpi);
        const cv::Mat travail = pl::load_source_array(path, 0);
        QCOMPARE(fin.type(), CV_8UC3);
        QCOMPARE(QSize(fin.cols, fin.rows), pl::taille_rendu(pl::page_size_points(path, 0), dpi));
        // The enlargement must equal the ratio of the two resolutions, so doubling the DPI doubles
        // the width. The height is then held to the same factor within 1 %, which allows for
        // rounding each side to whole pixels.
        const double facteur = double(fin.cols) / travail.cols;
        QVERIFY(std::abs(facteur - dpi / pl::PDF_RENDER_DPI) < 0.01);
        QVERIFY(std::abs(double(fin.rows) / travail.rows - facteur) <= 0.01 * facteur);
        // A valid image file is refused as well: the reading render applies to PDF pages only.
        QVERIFY(message_de([&] {
                    pl::rendu_lecture(fixture("sample_drawing.png"), 0, 300);
                }).startsWith("plan illisible: "));
    }

    void rendu_lecture_dpi_invalide_data() {
        QTest::addColumn<double>("dpi");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -100.0;
        // Every ordered comparison with NaN is false, so a test such as dpi <= 0 would let it
        // through; infinity passes that test too.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }
    void rendu_lecture_dpi_invalide() {
        QFETCH(double, dpi);
        // A resolution that makes no sense is a caller's error, std::invalid_argument, whereas a
        // finite one that is merely too large gives the runtime error "rendu trop grand".
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pl::rendu_lecture(fixture("sample_drawing.pdf"), 0, dpi));
    }

    // A page rendered by bands is the page rendered whole, to the pixel, across bands of any
    // height (the last one shorter); a band of no row is refused.
    void rendu_par_bandes_data() {
        QTest::addColumn<int>("lignes");
        // An odd height leaves a short last band on most pages: 1000 rows would make ten bands of
        // 97 and one of 30.
        QTest::newRow("97 rows") << 97;
        QTest::newRow("one band taller than the page") << 5000;
    }
    void rendu_par_bandes() {
        QFETCH(int, lignes);
        const QString pdf = fixture("sample_drawing.pdf");
        // The whole page in one render (the loader itself renders it by bands).
        const pl::RenduParFenetres rendu(pdf, 0, pl::PDF_RENDER_DPI);
        const cv::Mat entier = rendu.fenetre(cv::Rect(0, 0, rendu.taille().width(), rendu.taille().height()));
        // NORM_INF of two matrices is the largest absolute difference over all pixels and
        // channels, so 0 means identical renders.
        QCOMPARE(cv::norm(pl::load_source_array(pdf, 0), entier, cv::NORM_INF), 0.0);
        const cv::Mat bandes = pl::rendre_par_bandes(pdf, 0, pl::PDF_RENDER_DPI, lignes);
        // Sizes are compared first because cv::norm throws on matrices of different sizes instead
        // of reporting a mismatch.
        QCOMPARE(QSize(bandes.cols, bandes.rows), QSize(entier.cols, entier.rows));
        QCOMPARE(bandes.type(), CV_8UC3);
        QCOMPARE(cv::norm(bandes, entier, cv::NORM_INF), 0.0);
        // In grey: the grey levels of the RGB render, banded or whole.
        cv::Mat gris;
        // The reference grey comes from the RGB render with the RGB weights; the BGR conversion
        // would swap the weights of red and blue.
        cv::cvtColor(entier, gris, cv::COLOR_RGB2GRAY);
        const cv::Mat bandes_grises = pl::rendre_par_bandes(pdf, 0, pl::PDF_RENDER_DPI, lignes, CV_8UC1);
        QCOMPARE(bandes_grises.type(), CV_8UC1);
        QCOMPARE(cv::norm(bandes_grises, gris, cv::NORM_INF), 0.0);
        const cv::Mat grise = pl::rendu_gris(pdf, 0, pl::PDF_RENDER_DPI);
        QCOMPARE(grise.type(), CV_8UC1);
        QCOMPARE(cv::norm(grise, gris, cv::NORM_INF), 0.0);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pl::rendre_par_bandes(pdf, 0, pl::PDF_RENDER_DPI, 0));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 pl::rendre_par_bandes(pdf, 0, pl::PDF_RENDER_DPI, lignes, CV_8UC4));
    }

    // The first renders and text readings of a process may all start at once, on many threads:
    // the state poppler builds on its first use is not raced for (a race corrupts the heap in
    // a few runs in a hundred, so the process is run many times).
    void premiers_rendus_concurrents() {
        // Each process has only one first use, so every attempt needs a new child. If a race
        // struck 5 % of runs, 80 runs would all pass by luck less than 2 % of the time.
        for (int i = 0; i < 80; ++i) {
            QProcess p;
            p.start(QStringLiteral(VIRELO_RENDUS_CONCURRENTS_ENFANT), QStringList());
            // This also fails when the child could not be started, and the one-minute limit turns
            // a deadlock into a failure.
            QVERIFY(p.waitForFinished(60000));
            // The exit code means something only after a normal exit, so a crash is tested for
            // first.
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                     qPrintable(QStringLiteral("run %1: %2").arg(i).arg(QString::fromUtf8(p.readAllStandardError()))));
        }
    }

    // Workers render pages on several threads at once: each call has its own document.
    void rendus_concurrents() {
        const cv::Mat reference = pl::load_source_array(fixture("multi_page.pdf"), 1);
        // The vector has its final size before any thread starts. Each thread assigns only its own
        // element, so no lock is needed.
        std::vector<cv::Mat> rendus(4);
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&rendus, i] {
                // An exception leaving a thread function would terminate the whole test program.
                // Swallowed here, it leaves an empty matrix, which the size comparison below
                // reports as a failure.
                try {
                    rendus[i] = pl::load_source_array(fixture("multi_page.pdf"), 1);
                } catch (const std::exception&) {
                }
            });
        // All threads are joined before the results are read. A thread destroyed while still
        // joinable would also terminate the program.
        for (std::thread& t : threads) t.join();
        for (const cv::Mat& r : rendus) {
            QCOMPARE(QSize(r.cols, r.rows), QSize(reference.cols, reference.rows));
            QCOMPARE(cv::norm(r, reference, cv::NORM_INF), 0.0);
        }
    }
};

// Supplies main() with the Qt application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPdfLoader)
#include "test_pdf_loader.moc"
