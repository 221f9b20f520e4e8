#include "core/drawing/pdf_loader.h"

#include "core/drawing/pdf_loader_p.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QVariant>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace core::pdf_loader {
namespace {

Q_LOGGING_CATEGORY(lc, "core.pdf_loader", QtInfoMsg)

// Poppler reports every syntax problem of a damaged file on stderr by default; they belong to
// the debug log, and the caller gets one clear error instead.
void vers_journal(const QString& message, const QVariant&) {
    qCDebug(lc).noquote() << "poppler:" << message;
}

// A blank page of one inch, a whole PDF of its own.
QByteArray page_blanche() {
    const char* const objets[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << >> >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray table = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        table += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objets[i] + "\nendobj\n";
    }
    const qsizetype debut_table = pdf.size();
    return pdf + table + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(debut_table) +
           "\n%%EOF\n";
}

// Before any document is opened: poppler's messages go to the log, and the colour state poppler
// shares between all its renders and text readings, which it builds unguarded on the first one,
// is built here once, on one thread (threads that render or read at once would race for it and
// corrupt the heap), by a render of a blank page.
void preparer_poppler() {
    static const bool fait = [] {
        Poppler::setDebugErrorFunction(vers_journal, QVariant());
        const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(page_blanche());
        const std::unique_ptr<Poppler::Page> page = doc ? doc->page(0) : nullptr;
        if (page) (void)page->renderToImage(1.0, 1.0);
        return true;
    }();
    (void)fait;
}

using detail::illisible;
using detail::introuvable;
using detail::taille_image;

[[noreturn]] void hors_limites(int page_index) {
    throw std::runtime_error((QStringLiteral("page hors limites: ") + QString::number(page_index)).toStdString());
}

void verifier_taille(const QSize& size, const QString& path, int page_index, double dpi) {
    const double pixels = double(size.width()) * double(size.height());
    // taille_rendu gives -1 for a side past any real render.
    if (size.width() < 0 || size.height() < 0 || pixels > MAX_RENDER_PIXELS)
        throw std::runtime_error(QStringLiteral("rendu trop grand: %1 page %2 (%3x%4 pixels a %5 dpi)")
                                     .arg(path)
                                     .arg(page_index)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(dpi)
                                     .toStdString());
    if (size.isEmpty()) illisible(path);
}

// A QImage converted into an RGB Mat in one pass, from the formats renders and decoders give
// (32-bit, grey, 24-bit), with no intermediate copy; another format goes through Qt's
// conversion first. `out` is written in place when it has the image's size and type already (a
// part of a larger image), else made anew. Into a grey `out` of the image's size, the grey
// levels cv::COLOR_RGB2GRAY gives of the RGB image.
void vers_mat_dans(QImage image, cv::Mat& out) {
    if (image.isNull()) throw std::runtime_error("conversion d'image impossible");
    const auto vue = [&](int type) {
        return cv::Mat(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
                       size_t(image.bytesPerLine()));
    };
    if (out.type() == CV_8UC1 && out.cols == image.width() && out.rows == image.height()) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        const QImage::Format f = image.format();
        if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied) {
            cv::cvtColor(vue(CV_8UC4), out, cv::COLOR_BGRA2GRAY);
            return;
        }
#endif
        cv::Mat rgb;
        vers_mat_dans(std::move(image), rgb);
        cv::cvtColor(rgb, out, cv::COLOR_RGB2GRAY);
        return;
    }
    switch (image.format()) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            // 0xAARRGGBB words lie B, G, R, A in memory; renders and composited images are opaque.
            cv::cvtColor(vue(CV_8UC4), out, cv::COLOR_BGRA2RGB);
            return;
#endif
        case QImage::Format_Grayscale8:
            cv::cvtColor(vue(CV_8UC1), out, cv::COLOR_GRAY2RGB);
            return;
        case QImage::Format_RGB888:
            vue(CV_8UC3).copyTo(out);
            return;
        default:
            break;
    }
    image = image.convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) throw std::runtime_error("conversion d'image impossible");
    vue(CV_8UC3).copyTo(out);
}

cv::Mat vers_mat(QImage image) {
    cv::Mat out;
    vers_mat_dans(std::move(image), out);
    return out;
}

// Pages are rendered by bands of at most about this many pixels, on a few threads (each holding
// a band of the renderer's own image and a document of its own); a page below the last size is
// rendered whole. Each band walks the page's whole content again: at A0, bands of 2 Mpx on four
// threads render in about half the time of 4 Mpx on two, for the same peak memory.
constexpr double BANDE_PIXELS = 2e6;
constexpr int FILS_DE_RENDU = 4;
constexpr double RENDU_ENTIER_MAX_PIXELS = 1e6;

cv::Mat rendre(const QString& path, int page_index, double dpi, int type = CV_8UC3);

cv::Mat lire_image(const QString& path, int page_index) {
    const QSize size = taille_image(path, page_index);
    verifier_taille(size, path, page_index, PDF_RENDER_DPI);
    QImageReader reader(path);
    // Qt's default limit (256 MB) would refuse images that the render bound accepts.
    reader.setAllocationLimit(int(MAX_RENDER_PIXELS * 4 / (1024 * 1024)) + 1);
    QImage image = reader.read();
    if (image.isNull()) illisible(path);
    if (image.hasAlphaChannel()) {
        // A transparent background is paper: shown over white, not over black.
        QImage fond(image.size(), QImage::Format_RGB32);
        fond.fill(Qt::white);
        QPainter(&fond).drawImage(0, 0, image);
        image = std::move(fond);
    }
    return vers_mat(std::move(image));
}

}  // namespace

namespace detail {

void introuvable(const QString& path) {
    throw std::runtime_error((QStringLiteral("plan introuvable: ") + path).toStdString());
}

void illisible(const QString& path) {
    throw std::runtime_error((QStringLiteral("plan illisible: ") + path).toStdString());
}

QSize taille_image(const QString& path, int page_index) {
    if (!QFileInfo(path).isFile()) introuvable(path);
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid()) illisible(path);
    if (page_index != 0) hors_limites(page_index);
    return size;
}

std::unique_ptr<Poppler::Document> ouvrir_document(const QString& path) {
    preparer_poppler();
    if (!QFileInfo(path).isFile()) introuvable(path);
    if (!is_pdf(path)) illisible(path);
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked() || doc->numPages() <= 0) illisible(path);
    return doc;
}

std::unique_ptr<Poppler::Page> ouvrir_page(const Poppler::Document& doc, int page_index, const QString& path) {
    if (page_index < 0 || page_index >= doc.numPages()) hors_limites(page_index);
    std::unique_ptr<Poppler::Page> page = doc.page(page_index);
    if (!page) illisible(path);
    const QSizeF size = page->pageSizeF();
    if (!(size.width() > 0) || !(size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        illisible(path);
    return page;
}

}  // namespace detail

cv::Mat load_export_array(const QString& path, int page_index) {
    return load_source_array(path, page_index);
}

std::optional<QSizeF> source_page_size_points(const QString& path, int page_index, std::pair<int, int> shape) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return std::nullopt;
    if (is_pdf(path)) return page_size_points(path, page_index);
    if (page_index != 0) hors_limites(page_index);
    const auto [rows, columns] = shape;
    if (rows <= 0 || columns <= 0) return page_size_points(path, page_index);
    return QSizeF(columns * 72.0 / PDF_RENDER_DPI, rows * 72.0 / PDF_RENDER_DPI);
}

bool est_plan(const QString& path) {
    if (!QFileInfo(path).isFile()) return false;
    if (is_pdf(path)) return true;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

bool is_pdf(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    return file.read(1024).contains("%PDF-");
}

int pdf_page_count(const QString& path) {
    return detail::ouvrir_document(path)->numPages();
}

QSize taille_rendu(const QSizeF& size_pt, double dpi) {
    // Poppler's page bitmap is the page size at that resolution rounded to the nearest pixel.
    const auto cote = [dpi](double pt) {
        const double px = std::floor(pt * dpi / 72.0 + 0.5);
        return px >= 0 && px < 1e9 ? int(px) : -1;
    };
    return {cote(size_pt.width()), cote(size_pt.height())};
}

cv::Mat load_source_array(const QString& path, int page_index) {
    if (is_pdf(path)) return rendre(path, page_index, PDF_RENDER_DPI);
    return lire_image(path, page_index);
}

QSizeF page_size_points(const QString& path, int page_index) {
    if (is_pdf(path)) {
        const auto doc = detail::ouvrir_document(path);
        return detail::ouvrir_page(*doc, page_index, path)->pageSizeF();
    }
    const QSize px = taille_image(path, page_index);
    return {px.width() * 72.0 / PDF_RENDER_DPI, px.height() * 72.0 / PDF_RENDER_DPI};
}

std::vector<QSizeF> pdf_page_sizes_points(const QString& path) {
    const auto doc = detail::ouvrir_document(path);
    std::vector<QSizeF> tailles;
    tailles.reserve(size_t(doc->numPages()));
    for (int i = 0; i < doc->numPages(); ++i) tailles.push_back(detail::ouvrir_page(*doc, i, path)->pageSizeF());
    return tailles;
}

QSize page_size_pixels(const QString& path, int page_index) {
    if (is_pdf(path)) return taille_rendu(page_size_points(path, page_index), PDF_RENDER_DPI);
    return taille_image(path, page_index);
}

double dpi_lecture(const QString& pdf_path, int page_index) {
    const auto doc = detail::ouvrir_document(pdf_path);
    const QSizeF pt = detail::ouvrir_page(*doc, page_index, pdf_path)->pageSizeF();
    const double pouces2 = (pt.width() / 72.0) * (pt.height() / 72.0);
    double dpi = std::min(DPI_LECTURE_MAX, std::floor(std::sqrt(LECTURE_MAX_PIXELS / pouces2)));
    // The render's sides are rounded up to whole pixels: step down until it keeps within budget.
    const auto surface = [&](double d) {
        const QSize s = taille_rendu(pt, d);
        return double(s.width()) * double(s.height());
    };
    while (dpi > PDF_RENDER_DPI && surface(dpi) > LECTURE_MAX_PIXELS) dpi -= 1;
    return std::max(PDF_RENDER_DPI, dpi);
}

struct RenduParFenetres::Page {
    QString path;
    int index = 0;
    double dpi = 0;
    std::unique_ptr<Poppler::Document> doc;
    std::unique_ptr<Poppler::Page> page;
    QSize taille;

    QImage rendre(const cv::Rect& r) const {
        QImage image = page->renderToImage(dpi, dpi, r.x, r.y, r.width, r.height);
        if (image.isNull() || image.width() != r.width || image.height() != r.height)
            throw std::runtime_error(
                QStringLiteral("rendu impossible: %1 page %2 a %3 dpi").arg(path).arg(index).arg(dpi).toStdString());
        return image;
    }
};

RenduParFenetres::RenduParFenetres(const QString& pdf_path, int page_index, double dpi)
    : page_(std::make_unique<Page>()) {
    if (!std::isfinite(dpi) || dpi <= 0)
        throw std::invalid_argument((QStringLiteral("resolution invalide: ") + QString::number(dpi)).toStdString());
    page_->path = pdf_path;
    page_->index = page_index;
    page_->dpi = dpi;
    page_->doc = detail::ouvrir_document(pdf_path);
    page_->page = detail::ouvrir_page(*page_->doc, page_index, pdf_path);
    page_->taille = taille_rendu(page_->page->pageSizeF(), dpi);
    verifier_taille(page_->taille, pdf_path, page_index, dpi);
    page_->doc->setRenderHint(Poppler::Document::Antialiasing, true);
    page_->doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
}

RenduParFenetres::~RenduParFenetres() = default;

QSize RenduParFenetres::taille() const {
    return page_->taille;
}

cv::Mat RenduParFenetres::fenetre(const cv::Rect& fenetre) const {
    const cv::Rect r = fenetre & cv::Rect(0, 0, page_->taille.width(), page_->taille.height());
    if (r.empty()) return {};
    cv::Mat out;
    vers_mat_dans(page_->rendre(r), out);
    return out;
}

void RenduParFenetres::fenetre_dans(const cv::Rect& fenetre, cv::Mat& dest) const {
    const cv::Rect r = fenetre & cv::Rect(0, 0, page_->taille.width(), page_->taille.height());
    if ((dest.type() != CV_8UC3 && dest.type() != CV_8UC1) || dest.cols != r.width || dest.rows != r.height)
        throw std::invalid_argument("fenetre de rendu et image de destination de tailles differentes");
    if (r.empty()) return;
    cv::Mat vue = dest;  // a header on the caller's pixels, written in place
    vers_mat_dans(page_->rendre(r), vue);
}

namespace {

// The page of `rendu` by bands of `lignes_par_bande` rows (one at least) into an image of `type`
// (CV_8UC3 or CV_8UC1), the other threads rendering on documents of their own.
cv::Mat par_bandes(const RenduParFenetres& rendu, const QString& path, int page_index, double dpi, int lignes_par_bande,
                   int type) {
    const QSize taille = rendu.taille();
    cv::Mat out(taille.height(), taille.width(), type);
    const int bandes = (taille.height() + lignes_par_bande - 1) / lignes_par_bande;
    // The bands are rendered on a few threads, each with its own document (poppler's are not
    // shared between threads); a few, since each holds one band of the renderer's image.
    const int fils = std::clamp(int(std::thread::hardware_concurrency()), 1, std::min(bandes, FILS_DE_RENDU));
    std::atomic<int> suivante{0};
    std::exception_ptr erreur;
    std::mutex mutex_erreur;
    // With the document opened here, or (none given) one of the thread's own.
    const auto rendre_des_bandes = [&](const RenduParFenetres* rendu_ouvert) {
        try {
            std::optional<RenduParFenetres> propre;
            const RenduParFenetres& r = rendu_ouvert ? *rendu_ouvert : propre.emplace(path, page_index, dpi);
            for (int b = suivante++; b < bandes; b = suivante++) {
                const int y = b * lignes_par_bande;
                cv::Mat bande = out.rowRange(y, std::min(taille.height(), y + lignes_par_bande));
                r.fenetre_dans(cv::Rect(0, y, taille.width(), bande.rows), bande);
            }
        } catch (...) {
            const std::lock_guard verrou(mutex_erreur);
            if (!erreur) erreur = std::current_exception();
            suivante = bandes;  // the others stop after their band
        }
    };
    {
        std::vector<std::jthread> autres;
        for (int i = 1; i < fils; ++i) autres.emplace_back(rendre_des_bandes, nullptr);
        rendre_des_bandes(&rendu);
    }
    if (erreur) std::rethrow_exception(erreur);
    return out;
}

// The whole page, the document opened once for its size and its render: in one piece when it
// is small, else by bands.
cv::Mat rendre(const QString& path, int page_index, double dpi, int type) {
    const RenduParFenetres rendu(path, page_index, dpi);
    const QSize t = rendu.taille();
    if (double(t.width()) * t.height() > RENDU_ENTIER_MAX_PIXELS) {
        const int lignes =
            std::min(int(BANDE_PIXELS / std::max(1, t.width())), (t.height() + FILS_DE_RENDU - 1) / FILS_DE_RENDU);
        return par_bandes(rendu, path, page_index, dpi, std::max(1, lignes), type);
    }
    cv::Mat out(t.height(), t.width(), type);
    rendu.fenetre_dans(cv::Rect(0, 0, t.width(), t.height()), out);
    return out;
}

}  // namespace

cv::Mat rendre_par_bandes(const QString& path, int page_index, double dpi, int lignes_par_bande, int type) {
    if (lignes_par_bande < 1) throw std::invalid_argument("bande de rendu vide");
    if (type != CV_8UC3 && type != CV_8UC1) throw std::invalid_argument("type de rendu inconnu");
    return par_bandes(RenduParFenetres(path, page_index, dpi), path, page_index, dpi, lignes_par_bande, type);
}

// RenduParFenetres refuses a resolution that is not a finite positive number before it opens
// the document.
cv::Mat rendu_lecture(const QString& pdf_path, int page_index, double dpi) {
    return rendre(pdf_path, page_index, dpi);
}

cv::Mat rendu_gris(const QString& pdf_path, int page_index, double dpi) {
    return rendre(pdf_path, page_index, dpi, CV_8UC1);
}

}  // namespace core::pdf_loader
