#pragma once
// Drawing pages as images: a PDF page rendered at the work resolution (what the canvas shows
// and what every pixel rectangle refers to), or an image file read at its own size; plus the
// finer render the automatic reading uses on small text.
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace core::pdf_loader {

// The work resolution: a work-image pixel is 72 / PDF_RENDER_DPI points of the PDF page.
inline constexpr double PDF_RENDER_DPI = 200.0;
// The finest resolution a page is read at.
inline constexpr double DPI_LECTURE_MAX = 400.0;
// No render is larger than this (an A0 page at the work resolution is about 62 million pixels);
// a larger request is refused with an error instead of allocating gigabytes.
inline constexpr double MAX_RENDER_PIXELS = 80e6;
// The pixel budget that the reading resolution of a page keeps within.
inline constexpr double LECTURE_MAX_PIXELS = 50e6;

// True when the file's content starts as a PDF ("%PDF-" in its first 1024 bytes, as readers
// accept it), whatever its name; false for a missing file, a directory or an empty file.
bool is_pdf(const QString& path);

// True when the file is a drawing this loader can read by its content: a PDF, or an image
// (PNG, JPEG, TIFF, ...); false for any other file, a missing file or a directory.
bool est_plan(const QString& path);

// The number of pages of a PDF. Raises std::runtime_error "plan introuvable: PATH" when no file is
// there (or a directory), "plan illisible: PATH" for a file that poppler cannot open (damaged,
// truncated, encrypted, not a PDF).
int pdf_page_count(const QString& path);

// The work image of a page, RGB CV_8UC3: a PDF page rendered at PDF_RENDER_DPI, or an image file
// (PNG, JPEG, TIFF, ...) at its own pixel size, whose only page is 0. Raises std::runtime_error:
// "plan introuvable: PATH", "plan illisible: PATH", "page hors limites: N", and
// "rendu trop grand: ..." past MAX_RENDER_PIXELS.
cv::Mat load_source_array(const QString& path, int page_index);

// The page rendered for export: on the pixel grid of its work image (load_source_array), so that
// the bubble positions gathered in work pixels land where they belong. Raises as load_source_array.
cv::Mat load_export_array(const QString& path, int page_index);

// The size in points of the source page whose gathered image has `shape` (rows, columns): a PDF
// page's own size as displayed; for an image file, the image's size at the work resolution. None
// when the path is empty or names no file. Raises as load_source_array for an unreadable drawing.
std::optional<QSizeF> source_page_size_points(const QString& path, int page_index, std::pair<int, int> shape);

// The page size in points. An image file counts as a page rendered at the work resolution, so
// that points and work pixels relate alike for both kinds of drawing. Errors as load_source_array;
// an image's size is read from its header, so an image damaged past it is only refused by
// load_source_array.
QSizeF page_size_points(const QString& path, int page_index);

// The size in points of every page of a PDF, from one opening. Raises as pdf_page_count, and
// "plan illisible: PATH" for a page poppler cannot build.
std::vector<QSizeF> pdf_page_sizes_points(const QString& path);

// The size load_source_array returns for that page, found without rendering it.
QSize page_size_pixels(const QString& path, int page_index);

// The pixel size of a page of `size_pt` points rendered at `dpi` (the rounding poppler applies).
QSize taille_rendu(const QSizeF& size_pt, double dpi);

// The resolution at which a PDF page is read: DPI_LECTURE_MAX, lowered so that the render keeps
// within LECTURE_MAX_PIXELS, and never below PDF_RENDER_DPI (then no finer render is made).
double dpi_lecture(const QString& pdf_path, int page_index);

// A PDF page rendered at `dpi`, RGB CV_8UC3. Raises as load_source_array, and
// std::invalid_argument for a dpi that is not a finite positive number.
cv::Mat rendu_lecture(const QString& pdf_path, int page_index, double dpi);

// The same page in grey levels, CV_8UC1: the grey cv::COLOR_RGB2GRAY gives of its RGB render,
// made without it (a third of the memory: 62 MB for an A0 page at 200 dpi).
cv::Mat rendu_gris(const QString& pdf_path, int page_index, double dpi);

// Page `page_index` of a PDF rendered at `dpi` into an image of `type` (RGB CV_8UC3, or grey
// CV_8UC1) `lignes_par_bande` rows at a time, so that only a band of the renderer's own 32-bit
// image per rendering thread is held beside the result (a whole A0 page at 200 dpi would be
// 250 MB more): the pixels of the whole page's render. The loader renders large pages so. Raises
// as rendu_lecture, and std::invalid_argument for bands of no row or another type.
cv::Mat rendre_par_bandes(const QString& pdf_path, int page_index, double dpi, int lignes_par_bande,
                          int type = CV_8UC3);

// A PDF page opened once to be rendered at `dpi` in parts: the size its whole render has, and any
// window of that render on its own, as the whole render shows it there. Raises as rendu_lecture
// when it is made; a window raises "rendu impossible: ..." when poppler cannot render it.
class RenduParFenetres {
public:
    RenduParFenetres(const QString& pdf_path, int page_index, double dpi);
    ~RenduParFenetres();
    RenduParFenetres(const RenduParFenetres&) = delete;
    RenduParFenetres& operator=(const RenduParFenetres&) = delete;

    QSize taille() const;
    // The part `fenetre` (in the whole render's pixels) clipped to the render, RGB CV_8UC3;
    // empty when none of it lies on the render.
    cv::Mat fenetre(const cv::Rect& fenetre) const;
    // The same part written into `dest`, an RGB CV_8UC3 or grey CV_8UC1 image of its size (a
    // part of a larger image, for instance): no image of its own is made. Raises
    // std::invalid_argument when `dest` does not match it.
    void fenetre_dans(const cv::Rect& fenetre, cv::Mat& dest) const;

private:
    struct Page;
    std::unique_ptr<Page> page_;
};

// Whether an image file is whole, its pixels not decoded: its size from its header, then its
// structure walked to its end (a PNG's chunks with their checksums up to IEND, and compressed
// data enough for its pixels; a JPEG's markers up to EOI); a file of another format is decoded.
// Raises "plan introuvable: PATH", "page hors limites: N" or "plan illisible: PATH".
void verifier_image(const QString& path);

// An image file read for the reading of its dimensions: at its own size, as load_source_array
// gives it, when that keeps within MAX_RENDER_PIXELS; larger, brought to the work resolution
// (PDF_RENDER_DPI when the file states its own resolution, and within MAX_RENDER_PIXELS in any
// case) as it is decoded, row by row for PNG and JPEG, so that no copy at its own size is held.
// `echelle` is the image's pixels per pixel of the file (1.0, or below for a reduced one).
// Raises as verifier_image for a file cut short or damaged.
struct ImageDeTravail {
    cv::Mat image;
    double echelle = 1.0;
};
ImageDeTravail lire_image_de_travail(const QString& path, int page_index);

}  // namespace core::pdf_loader
