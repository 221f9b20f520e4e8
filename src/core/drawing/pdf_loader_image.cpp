// Image files read without holding more of them than needed: whether a file is whole, found by
// walking its structure rather than decoding its pixels; and an image larger than any work image
// brought to the work resolution row by row as it is decoded, so that no copy at its own size
// is ever held.
#include "core/drawing/pdf_loader.h"

#include "core/drawing/pdf_loader_p.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <opencv2/imgproc.hpp>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace core::pdf_loader {
namespace {

constexpr char SIGNATURE_PNG[] = "\x89PNG\r\n\x1a\n";
// Deflate never packs more than about this many bytes of pixels into one: compressed data
// shorter than the pixels over this is a file cut short, whatever its structure says.
constexpr double DEFLATE_RAPPORT_MAX = 1032.0;
constexpr qint64 BLOC = 1 << 16;

quint32 be32(const uchar* p) {
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The chunks of a PNG from its signature to IEND, each checksum checked; false when it is not.
bool png_entier(QFile& f, const QSize& taille) {
    char sig[8];
    if (f.read(sig, 8) != 8 || std::memcmp(sig, SIGNATURE_PNG, 8) != 0) return false;
    double octets_idat = 0;
    std::vector<char> bloc(static_cast<size_t>(BLOC));
    for (;;) {
        uchar entete[8];
        if (f.read(reinterpret_cast<char*>(entete), 8) != 8) return false;
        const quint32 longueur = be32(entete);
        if (longueur > 0x7FFFFFFFu) return false;
        uLong crc = crc32(0L, entete + 4, 4);
        for (qint64 reste = longueur; reste > 0;) {
            const qint64 n = f.read(bloc.data(), std::min(reste, BLOC));
            if (n <= 0) return false;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(bloc.data()), uInt(n));
            reste -= n;
        }
        uchar attendu[4];
        if (f.read(reinterpret_cast<char*>(attendu), 4) != 4 || be32(attendu) != quint32(crc)) return false;
        if (std::memcmp(entete + 4, "IDAT", 4) == 0) octets_idat += longueur;
        if (std::memcmp(entete + 4, "IEND", 4) == 0) break;
    }
    return octets_idat * DEFLATE_RAPPORT_MAX >= double(taille.width()) * double(taille.height());
}

// The markers of a JPEG from SOI to EOI, through the entropy-coded data of each scan.
bool jpeg_entier(QFile& f) {
    const QByteArray tout = f.readAll();  // compressed: far smaller than its pixels
    const auto* p = reinterpret_cast<const uchar*>(tout.constData());
    const qint64 n = tout.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    qint64 i = 2;
    while (i + 1 < n) {
        if (p[i] != 0xFF) return false;
        const uchar m = p[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0xD9) return true;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= n) return false;
        const qint64 longueur = (qint64(p[i + 2]) << 8) | p[i + 3];
        if (longueur < 2) return false;
        i += 2 + longueur;
        if (m != 0xDA) continue;
        // A scan's data runs to the next marker that is neither a stuffed 0xFF nor a restart.
        while (i + 1 < n && !(p[i] == 0xFF && p[i + 1] != 0x00 && !(p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7))) ++i;
    }
    return false;
}

QByteArray format_de(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.format().toLower();
}

// Rows of an image brought to a smaller size as they come, by the area each output pixel covers
// (OpenCV's INTER_AREA, one row at a time): across by a resize of each row, down by weighing each
// row into the output rows it overlaps.
class Reduction {
public:
    Reduction(cv::Size entree, cv::Size sortie)
        : entree_(entree),
          sortie_(sortie, CV_8UC3),
          pas_(double(entree.height) / sortie.height),
          somme_(1, sortie.width, CV_32FC3, cv::Scalar::all(0)) {}

    // The next row, RGB, `entree.width` pixels.
    void ajouter(const uchar* rgb) {
        cv::Mat ligne;
        cv::Mat(1, entree_.width, CV_8UC3, const_cast<uchar*>(rgb)).convertTo(ligne, CV_32FC3);
        cv::Mat travers;
        cv::resize(ligne, travers, cv::Size(sortie_.cols, 1), 0, 0, cv::INTER_AREA);
        double debut = lues_, fin = lues_ + 1.0;
        ++lues_;
        while (debut < fin && faite_ < sortie_.rows) {
            const double borne = (faite_ + 1) * pas_;
            const double part = std::min(fin, borne) - debut;
            cv::scaleAdd(travers, part, somme_, somme_);
            poids_ += part;
            debut += part;
            if (debut >= borne - 1e-9) ecrire();
        }
    }

    cv::Mat fin() {
        while (faite_ < sortie_.rows && poids_ > 0) ecrire();
        // Rows the file lacked stay paper.
        if (faite_ < sortie_.rows) sortie_.rowRange(faite_, sortie_.rows).setTo(cv::Scalar::all(255));
        return sortie_;
    }

private:
    void ecrire() {
        somme_.convertTo(sortie_.row(faite_), CV_8UC3, poids_ > 0 ? 1.0 / poids_ : 0.0);
        somme_.setTo(cv::Scalar::all(0));
        poids_ = 0;
        ++faite_;
    }

    cv::Size entree_;
    cv::Mat sortie_;
    double pas_;
    cv::Mat somme_;
    double poids_ = 0.0;
    long lues_ = 0;
    int faite_ = 0;
};

// Alpha over white paper, in place: RGBA to RGB.
void sur_papier(const uchar* rgba, uchar* rgb, int largeur) {
    for (int x = 0; x < largeur; ++x) {
        const int a = rgba[4 * x + 3];
        for (int c = 0; c < 3; ++c) rgb[3 * x + c] = uchar((rgba[4 * x + c] * a + 255 * (255 - a) + 127) / 255);
    }
}

// What a row-by-row decoder found: false when the file cannot be read this way (then it is read
// whole), or when it is damaged (`abime`).
struct Decodage {
    bool lu = false;
    bool abime = false;
};

// The size of the work image of a file of `propre` pixels stating `dpi` (0: none).
using Cible = std::function<cv::Size(cv::Size propre, double dpi)>;

// Decodes a non-interlaced PNG row by row into `reduction`, made once its size is known. The
// library reports errors by longjmp: every object of this frame is made before the setjmp, and
// nothing with a destructor lives in the frames it jumps across.
Decodage png_en_rangees(FILE* fp, const Cible& cible, std::unique_ptr<Reduction>& reduction) {
    Decodage r;
    std::vector<uchar> rangee, rgb;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return r;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        r.abime = r.lu;
        return r;
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    png_uint_32 rx = 0, ry = 0;
    int unite = 0;
    const bool phys = png_get_pHYs(png, info, &rx, &ry, &unite) && unite == PNG_RESOLUTION_METER && rx == ry;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || png_get_rowbytes(png, info) != size_t(w) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return r;
    }
    const cv::Size propre(static_cast<int>(w), static_cast<int>(h));
    reduction = std::make_unique<Reduction>(propre, cible(propre, phys ? rx * 0.0254 : 0.0));
    r.lu = true;
    rangee.resize(size_t(w) * 4);
    rgb.resize(size_t(w) * 3);
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, rangee.data(), nullptr);
        sur_papier(rangee.data(), rgb.data(), int(w));
        reduction->ajouter(rgb.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return r;
}

struct JpegErreur {
    jpeg_error_mgr mgr;
    std::jmp_buf saut;
};

[[noreturn]] void jpeg_sortir(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErreur*>(cinfo->err)->saut, 1);
}

void jpeg_taire(j_common_ptr, int) {}

// Decodes a JPEG row by row into `reduction`, the decoder scaling by eighths first, down to the
// work size at most. Errors come by longjmp, as for PNG.
Decodage jpeg_en_rangees(FILE* fp, const Cible& cible, std::unique_ptr<Reduction>& reduction) {
    Decodage r;
    std::vector<uchar> rangee;
    jpeg_decompress_struct cinfo;
    JpegErreur erreur;
    cinfo.err = jpeg_std_error(&erreur.mgr);
    erreur.mgr.error_exit = jpeg_sortir;
    erreur.mgr.emit_message = jpeg_taire;
    if (setjmp(erreur.saut)) {
        jpeg_destroy_decompress(&cinfo);
        r.abime = r.lu;
        return r;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, fp);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return r;
    }
    double dpi = 0;
    if (cinfo.X_density == cinfo.Y_density && cinfo.X_density > 0) {
        if (cinfo.density_unit == 1) dpi = cinfo.X_density;
        if (cinfo.density_unit == 2) dpi = cinfo.X_density * 2.54;
    }
    const cv::Size propre(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    const cv::Size sortie = cible(propre, dpi);
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = std::clamp(unsigned(std::ceil(8.0 * sortie.width / propre.width)), 1u, 8u);
    cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&cinfo);
    reduction = std::make_unique<Reduction>(cv::Size(int(cinfo.output_width), int(cinfo.output_height)), sortie);
    jpeg_start_decompress(&cinfo);
    r.lu = true;
    rangee.resize(size_t(cinfo.output_width) * 3);
    JSAMPROW ligne = rangee.data();
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, &ligne, 1);
        reduction->ajouter(rangee.data());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return r;
}

// The work size of an image of `propre` pixels: at the work resolution when the file states its
// own, within the render bound in any case.
cv::Size taille_de_travail(cv::Size propre, double dpi) {
    double echelle = std::sqrt(MAX_RENDER_PIXELS / (double(propre.width) * double(propre.height)));
    if (dpi > PDF_RENDER_DPI) echelle = std::min(echelle, PDF_RENDER_DPI / dpi);
    echelle = std::min(echelle, 1.0);
    return {std::max(1, int(std::floor(propre.width * echelle))),
            std::max(1, int(std::floor(propre.height * echelle)))};
}

}  // namespace

void verifier_image(const QString& path) {
    const QSize taille = detail::taille_image(path, 0);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) detail::illisible(path);
    const QByteArray format = format_de(path);
    bool entier = false;
    if (format == "png") {
        entier = png_entier(f, taille);
    } else if (format == "jpeg" || format == "jpg") {
        entier = jpeg_entier(f);
    } else {
        // No structure to walk: the pixels are decoded, as a reading would.
        QImageReader reader(path);
        reader.setAllocationLimit(0);
        entier = !reader.read().isNull();
    }
    if (!entier) detail::illisible(path);
}

ImageDeTravail lire_image_de_travail(const QString& path, int page_index) {
    const QSize taille = detail::taille_image(path, page_index);
    if (double(taille.width()) * double(taille.height()) <= MAX_RENDER_PIXELS)
        return {load_source_array(path, page_index), 1.0};
    // A file cut short is found before the work image is made.
    verifier_image(path);
    const QByteArray format = format_de(path);
    std::unique_ptr<Reduction> reduction;
    Decodage d;
    if (format == "png" || format == "jpeg" || format == "jpg") {
        FILE* fp = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (!fp) detail::illisible(path);
        d = format == "png" ? png_en_rangees(fp, &taille_de_travail, reduction)
                            : jpeg_en_rangees(fp, &taille_de_travail, reduction);
        std::fclose(fp);
    }
    if (d.abime) detail::illisible(path);
    cv::Mat image;
    if (d.lu) {
        image = reduction->fin();
    } else {
        // Other formats (interlaced PNG, TIFF...): decoded whole by Qt, then reduced.
        QImageReader reader(path);
        reader.setAllocationLimit(0);
        QImage propre = reader.read();
        if (propre.isNull()) detail::illisible(path);
        propre = propre.convertToFormat(QImage::Format_RGB888);
        const cv::Mat vue(propre.height(), propre.width(), CV_8UC3, propre.bits(), size_t(propre.bytesPerLine()));
        cv::resize(vue, image, taille_de_travail(vue.size(), 0.0), 0, 0, cv::INTER_AREA);
    }
    // The scale as the sizes came out, the same on both axes to a pixel.
    return {image, double(image.cols) / taille.width()};
}

}  // namespace core::pdf_loader
