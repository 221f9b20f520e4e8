/*
 * Renders composed sections into a Word package. generer_docx creates a Document and hands it to
 * export_parcours::parcourir, which calls it block by block; the calls append XML to one
 * forward-only stream, so call order is reading order. Three flags (vierge_, plein_, seul_entete_)
 * describe the current page and decide when a plan or the text after it needs a new one. After the
 * walk, terminer closes the XML, and only then are the pictures gathered by plan listed as
 * relationships and media parts. The same relationship ids appear in the body and in the
 * relationships part and must stay equal.
 */
#include "core/documents/export_render_docx.h"

#include "core/documents/export_dessin.h"
#include "core/documents/export_parcours.h"
#include "core/documents/i18n.h"
#include "core/documents/ooxml.h"
#include "core/documents/zip_archive.h"
#include "core/drawing/pdf_loader.h"
#include "core/project_file/ecriture_atomique.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace core::export_render_docx {
namespace {

using namespace export_sections;
using ooxml::texte_xml;

// Word recognises elements by these URIs, not by prefixes, so they must match exactly. PIC is also
// written as a plain value, the uri of graphicData.
const QString W = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString R = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString WP = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
const QString A = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString PIC = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture");

// A twip is a twentieth of a point: 680 / 20 = 34 points, just under 12 mm.
constexpr int MARGE_TWIPS = 680;  // 12 mm
// An inch is 914400 EMU and 1440 twips, hence 635 EMU per twip; the same inch over 25.4 gives the
// 36000 per millimetre below.
constexpr double EMU_PAR_TWIP = 635.0;
constexpr double EMU_PAR_MM = 36000.0;
constexpr int MARGE_CELLULE_TWIPS = 57;  // 1 mm: narrow columns keep room for their header's words
// Left and right margins together, in points: 2 * 57 / 20.0 = 5.7. It is the padding given to
// largeurs_colonnes, so it has to follow the margins debut_tableau writes.
constexpr double MARGE_CELLULE_PT = 2 * MARGE_CELLULE_TWIPS / 20.0;
// Colours in this format are six hexadecimal digits without a leading '#'.
const QString kFondAlerte = QStringLiteral("FAD7D7");
constexpr int TAILLE_ENTETE_DEMI_POINTS = 15;   // column headers at 7.5 pt
constexpr int TAILLE_CELLULE_DEMI_POINTS = 16;  // cells at 8 pt

// The symbols of geometric tolerancing that DejaVu Sans lacks, written in Symbola.
bool symbole_gdt(char32_t c) {
    // The ranges are Unicode's Miscellaneous Technical block and its circled letters, then the
    // perpendicular sign and the double solidus used for parallelism. A character left out of this
    // test is written in the document's default font.
    return (c >= 0x2300 && c <= 0x23FF) || (c >= 0x24B6 && c <= 0x24E9) || c == 0x27C2 || c == 0x2AFD;
}

// The language tag of a document in `lang`.
QString etiquette_langue(const QString& lang) {
    // Whatever is not "en" gets the French tag, an unknown language included.
    return lang == QLatin1String("en") ? QStringLiteral("en-US") : QStringLiteral("fr-FR");
}

// A picture waiting for the package: rid ties the drawing in the body to its relationship, nom is
// its file name under word/media, and png holds the encoded bytes.
struct Image {
    QString rid;
    QString nom;
    QByteArray png;
};

struct Page {
    int largeur = 0, hauteur = 0;  // twips, as oriented
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

// The renderer that parcourir drives. Sizes are in twips and type sizes in half-points, except
// where a name says otherwise.
class Document {
public:
    // Leaves the document and body elements open: later blocks land inside body, and terminer
    // closes both. The prefixes are declared once on the root so that the writer does not invent
    // its own further down.
    Document(const QPageSize& taille, QString lang) : taille_(taille), lang_(std::move(lang)) {
        x_.setAutoFormatting(false);
        x_.writeStartDocument(QStringLiteral("1.0"), true);
        x_.writeStartElement(W, QStringLiteral("document"));
        x_.writeNamespace(W, QStringLiteral("w"));
        x_.writeNamespace(R, QStringLiteral("r"));
        x_.writeNamespace(WP, QStringLiteral("wp"));
        x_.writeNamespace(A, QStringLiteral("a"));
        x_.writeNamespace(PIC, QStringLiteral("pic"));
        x_.writeStartElement(W, QStringLiteral("body"));
    }

    // Call it once, after the last block. The final section's properties are a direct child of
    // body and must be its last element, while those of earlier sections sit in a paragraph
    // written by nouvelle_page.
    QByteArray terminer() {
        ecrire_sectpr(orientation_);
        x_.writeEndElement();  // body
        x_.writeEndElement();  // document
        x_.writeEndDocument();
        if (x_.hasError()) throw std::runtime_error("Erreur d'ecriture XML du document Word.");
        return xml_;
    }

    // Filled by plan, so complete only once the walk is over.
    const std::vector<Image>& images() const { return images_; }

    // Writes nothing: a new document already stands on a blank page, and its orientation is put
    // into the XML when its section ends.
    void commencer(QPageLayout::Orientation o) { orientation_ = o; }
    QPageLayout::Orientation orientation() const { return orientation_; }
    bool page_vierge() const { return vierge_; }

    // Ends the current page; a change of orientation ends the Word section too.
    void nouvelle_page(QPageLayout::Orientation o) {
        // Word stores a section's properties in the last paragraph of that section. The old
        // orientation therefore has to be written before orientation_ changes; swapping the two
        // steps would turn the pages already filled. A section starts on a new page by default, so
        // no page break is added here.
        if (o != orientation_) {
            x_.writeStartElement(W, QStringLiteral("p"));
            x_.writeStartElement(W, QStringLiteral("pPr"));
            ecrire_sectpr(orientation_);
            x_.writeEndElement();
            x_.writeEndElement();
            orientation_ = o;
        } else {
            x_.writeStartElement(W, QStringLiteral("p"));
            x_.writeStartElement(W, QStringLiteral("r"));
            x_.writeEmptyElement(W, QStringLiteral("br"));
            x_.writeAttribute(W, QStringLiteral("type"), QStringLiteral("page"));
            x_.writeEndElement();
            x_.writeEndElement();
        }
        // The new page is blank, so the state left by the previous one is dropped: without this,
        // avant_bloc would break again before the next block.
        vierge_ = true;
        plein_ = false;
        seul_entete_ = false;
    }

    // keepNext holds the title on the same page as the paragraph that follows. It comes before the
    // spacing because the schema fixes the order of paragraph properties.
    void titre(const QString& texte, int demi_points) {
        seul_entete_ = false;
        x_.writeStartElement(W, QStringLiteral("p"));
        x_.writeStartElement(W, QStringLiteral("pPr"));
        x_.writeEmptyElement(W, QStringLiteral("keepNext"));
        espacement(120, 120);
        x_.writeEndElement();
        run(texte, true, demi_points);
        x_.writeEndElement();
        vierge_ = false;
    }

    void paragraphe(const Paragraphe& p) {
        seul_entete_ = false;
        x_.writeStartElement(W, QStringLiteral("p"));
        run(p.texte, p.gras, 20);
        x_.writeEndElement();
        vierge_ = false;
    }

    // Lays the fields out row by row in equal columns, the label above its value. The floor of one
    // column also protects the loop, whose step is n: a step of zero would never end. With 5
    // fields in 4 columns, the second row has one field and three blank cells.
    void grille(const GrilleChamps& g) {
        const int n = std::max(1, g.colonnes);
        // On a page 595 points wide: 11900 - 2 * 680 = 10540 twips, so four columns of 2635.
        const int utile = dimensions(orientation_).largeur - 2 * MARGE_TWIPS;
        debut_tableau(std::vector<int>(std::size_t(n), utile / n));
        for (std::size_t i = 0; i < g.champs.size(); i += std::size_t(n)) {
            x_.writeStartElement(W, QStringLiteral("tr"));
            for (int j = 0; j < n; ++j) {
                debut_cellule(largeurs_[std::size_t(j)], QString());
                const std::size_t k = i + std::size_t(j);
                // Both paragraphs are written even past the last field: a Word table cell must
                // contain at least one paragraph, or the file is reported as damaged.
                x_.writeStartElement(W, QStringLiteral("p"));
                if (k < g.champs.size()) run(g.champs[k].libelle, true, 14, QStringLiteral("464646"));
                x_.writeEndElement();
                x_.writeStartElement(W, QStringLiteral("p"));
                if (k < g.champs.size()) run(g.champs[k].valeur, false, 20);
                x_.writeEndElement();
                x_.writeEndElement();  // tc
            }
            x_.writeEndElement();  // tr
        }
        x_.writeEndElement();  // tbl
        paragraphe_vide();
    }

    // Writes nothing for a table without headers, since the headers set the number of columns.
    void tableau(const Tableau& t) {
        const int n = int(t.entetes.size());
        if (n == 0) return;
        // The font must be the one styles() sets as default, and bold like the header row, or the
        // measured widths would not fit the text Word lays out.
        QFont f_ent(QStringLiteral("DejaVu Sans"));
        f_ent.setBold(true);
        f_ent.setPointSizeF(TAILLE_ENTETE_DEMI_POINTS / 2.0);
        // The cells measured in their own size, in bold (a non-conforming row's): a narrow column
        // holds its "12.2" or "2768-m" whole in every row.
        QFont f_cel = f_ent;
        f_cel.setPointSizeF(TAILLE_CELLULE_DEMI_POINTS / 2.0);
        const Page page = dimensions(orientation_);
        const int utile = page.largeur - 2 * MARGE_TWIPS;
        std::vector<int> largeurs;
        // Points become twips again, truncated: 31.57 points gives 631. The floor of 200 twips (10
        // points) can push the total past the usable width; debut_tableau adds up the final
        // widths, so the declared table width still agrees with its columns.
        for (double l : export_parcours::largeurs_colonnes(t, utile / 20.0, f_ent, MARGE_CELLULE_PT, f_cel))
            largeurs.push_back(std::max(200, int(l * 20)));
        // Sets largeurs_, which ligne and champs_en_tete read to place their cells, so it has to
        // come before both.
        debut_tableau(largeurs);
        // Word repeats the header rows at the top of every page the table runs over: the
        // repeated fields, then the column headers.
        if (t.entete_repete) champs_en_tete(*t.entete_repete);
        ligne(t.entetes, true, false);
        // alertes may be shorter than lignes: a row without an entry is an ordinary one.
        for (std::size_t k = 0; k < t.lignes.size(); ++k)
            ligne(t.lignes[k], false, k < t.alertes.size() && t.alertes[k]);
        x_.writeEndElement();  // tbl
        paragraphe_vide();
    }

    // The project header counts as nothing for a plan: the first plan shares its page.
    void marquer_entete() { seul_entete_ = true; }
    // Word breaks pages itself; a page this document filled is closed before the next block.
    void avant_bloc(QPageLayout::Orientation o) {
        // Only plan sets plein_, so this breaks the page just after a plan. In other cases the
        // block continues on the current page and `o` is not used.
        if (plein_) nouvelle_page(o);
    }

    // Writes the caption, the colour key and the picture with its marks painted in, scaled to fill
    // what is left of the page. The picture is fully encoded before its XML begins, because the
    // numbering and the size it needs come from that work.
    void plan(const PlanAnnote& plan, QPageLayout::Orientation o) {
        // Must be read before nouvelle_page and titre, which both clear seul_entete_; it decides
        // further down whether the project header's height is taken off the room for the picture.
        const bool sous_entete = seul_entete_ && o == orientation_;
        // The current page is kept if it is blank or holds the project header alone, and only if
        // the orientation already suits the plan.
        if ((!vierge_ && !seul_entete_) || o != orientation_) nouvelle_page(o);
        seul_entete_ = false;
        titre(plan.legende, 18);
        if (!plan.cle.empty()) cle(plan.cle);
        QImage image = export_dessin::vers_qimage(plan.image);
        // Caps the longest side in pixels and never enlarges: an image twice the cap is halved
        // both ways. The floor of one pixel below keeps a very thin image from losing a side
        // altogether.
        const double e = std::min(1.0, double(COTE_MAX_IMAGE_PX) / std::max(image.width(), image.height()));
        if (e < 1.0)
            image = image.scaled(std::max(1, int(std::lround(image.width() * e))),
                                 std::max(1, int(std::lround(image.height() * e))), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);

        // Fit the picture in the page below its caption.
        const Page page = dimensions(o);
        // Room in twips, like the page; the ratio `f` below is thus in twips per pixel.
        const double dispo_l = page.largeur - 2 * MARGE_TWIPS;
        // Below the caption and its key, the running header and footer, and the project header when shared.
        const double dispo_h = page.hauteur - 2 * MARGE_TWIPS - 1400 - (plan.cle.empty() ? 0 : 300) -
                               (sous_entete ? hauteur_entete_twips_ : 0);
        // The smaller ratio fits both ways and keeps the proportions; it may also enlarge a small
        // image. For 2480 x 3508 pixels on a portrait page of 595 x 842 points, without key or
        // header: 10540 / 2480 = 4.25 and 14080 / 3508 = 4.01, so the height decides.
        const double f = std::min(dispo_l / image.width(), dispo_h / image.height());
        // Continuing that example, cy = 14080 * 635 = 8940800 EMU, about 248 mm, and cx comes to
        // about 176 mm.
        const qint64 cx = qint64(image.width() * f * EMU_PAR_TWIP), cy = qint64(image.height() * f * EMU_PAR_TWIP);
        {
            // The inner scope ends the painter before the image is encoded; an image should not be
            // read while a painter is still active on it.
            QPainter p(&image);
            // Maps the source image's pixels onto the possibly reduced copy, so the annotations
            // keep their source coordinates. The scale passed to peindre is in source pixels too:
            // 2480 pixels over 176 mm is about 14 per millimetre. Painting after the reduction
            // keeps the marks from being blurred by it.
            p.scale(double(image.width()) / plan.image.cols, double(image.height()) / plan.image.rows);
            // Image pixels per millimetre of the printed picture: the marks stay readable.
            export_dessin::peindre(p, plan.annotations, plan.image.cols / (double(cx) / EMU_PAR_MM));
        }
        // The resolution it was rendered at, so that a reader restoring its size gets the page's.
        const double dpi = (plan.dpi > 0 ? plan.dpi : pdf_loader::PDF_RENDER_DPI) * image.width() / plan.image.cols;
        // PNG stores dots per metre. A 300 dpi page reduced to half its pixels is a 150 dpi image,
        // so 150 / 0.0254 = 5906.
        image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        QByteArray png;
        QBuffer tampon(&png);
        tampon.open(QIODevice::WriteOnly);
        QImageWriter ecrivain(&tampon, "png");
        // Failing here stops the export before the drawing's XML is started, instead of leaving a
        // picture without data.
        if (!ecrivain.write(image))
            throw std::runtime_error(
                QStringLiteral("Erreur d'encodage de l'image du plan: %1").arg(ecrivain.errorString()).toStdString());
        // Numbers start at 1 and follow images_, which grows at the end of this method. The same
        // number serves the relationship id, the file name and the drawing's id, so these stay
        // unique as long as one picture is added per call.
        const int numero = int(images_.size()) + 1;
        Image img{QStringLiteral("rIdImg%1").arg(numero), QStringLiteral("image%1.png").arg(numero), png};

        x_.writeStartElement(W, QStringLiteral("p"));
        x_.writeStartElement(W, QStringLiteral("pPr"));
        x_.writeEmptyElement(W, QStringLiteral("jc"));
        x_.writeAttribute(W, QStringLiteral("val"), QStringLiteral("center"));
        x_.writeEndElement();
        x_.writeStartElement(W, QStringLiteral("r"));
        x_.writeStartElement(W, QStringLiteral("drawing"));
        // An inline picture is set like a character of its paragraph, so centring the paragraph
        // centres it.
        x_.writeStartElement(WP, QStringLiteral("inline"));
        for (const char* d : {"distT", "distB", "distL", "distR"})
            x_.writeAttribute(QString::fromLatin1(d), QStringLiteral("0"));
        // The displayed size, whatever the number of pixels. The picture's own transform further
        // down repeats it, and the two must agree.
        x_.writeEmptyElement(WP, QStringLiteral("extent"));
        x_.writeAttribute(QStringLiteral("cx"), QString::number(cx));
        x_.writeAttribute(QStringLiteral("cy"), QString::number(cy));
        x_.writeEmptyElement(WP, QStringLiteral("docPr"));
        // Drawing ids have to be unique within the document.
        x_.writeAttribute(QStringLiteral("id"), QString::number(numero));
        x_.writeAttribute(QStringLiteral("name"), texte_xml(plan.legende));
        // Keeps the proportions when the reader resizes the picture in Word.
        x_.writeStartElement(WP, QStringLiteral("cNvGraphicFramePr"));
        x_.writeEmptyElement(A, QStringLiteral("graphicFrameLocks"));
        x_.writeAttribute(QStringLiteral("noChangeAspect"), QStringLiteral("1"));
        x_.writeEndElement();
        x_.writeStartElement(A, QStringLiteral("graphic"));
        x_.writeStartElement(A, QStringLiteral("graphicData"));
        x_.writeAttribute(QStringLiteral("uri"), PIC);
        x_.writeStartElement(PIC, QStringLiteral("pic"));
        x_.writeStartElement(PIC, QStringLiteral("nvPicPr"));
        x_.writeEmptyElement(PIC, QStringLiteral("cNvPr"));
        x_.writeAttribute(QStringLiteral("id"), QString::number(numero));
        x_.writeAttribute(QStringLiteral("name"), img.nom);
        x_.writeEmptyElement(PIC, QStringLiteral("cNvPicPr"));
        x_.writeEndElement();  // nvPicPr
        x_.writeStartElement(PIC, QStringLiteral("blipFill"));
        x_.writeEmptyElement(A, QStringLiteral("blip"));
        // Points to the relationship of the same id that generer_docx writes from images().
        x_.writeAttribute(R, QStringLiteral("embed"), img.rid);
        x_.writeStartElement(A, QStringLiteral("stretch"));
        x_.writeEmptyElement(A, QStringLiteral("fillRect"));
        x_.writeEndElement();
        x_.writeEndElement();  // blipFill
        x_.writeStartElement(PIC, QStringLiteral("spPr"));
        x_.writeStartElement(A, QStringLiteral("xfrm"));
        x_.writeEmptyElement(A, QStringLiteral("off"));
        x_.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
        x_.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
        x_.writeEmptyElement(A, QStringLiteral("ext"));
        x_.writeAttribute(QStringLiteral("cx"), QString::number(cx));
        x_.writeAttribute(QStringLiteral("cy"), QString::number(cy));
        x_.writeEndElement();  // xfrm
        x_.writeStartElement(A, QStringLiteral("prstGeom"));
        x_.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
        x_.writeEmptyElement(A, QStringLiteral("avLst"));
        x_.writeEndElement();
        x_.writeEndElement();  // spPr
        x_.writeEndElement();  // pic
        x_.writeEndElement();  // graphicData
        x_.writeEndElement();  // graphic
        x_.writeEndElement();  // inline
        x_.writeEndElement();  // drawing
        x_.writeEndElement();  // r
        x_.writeEndElement();  // p
        // Moved only now: the XML above still reads its id and name.
        images_.push_back(std::move(img));
        // Marks the page as filled, which makes avant_bloc open another one for text that follows;
        // a plan that follows sees vierge_ false and does the same itself.
        plein_ = true;
        vierge_ = false;
    }

    // What the bubbles' colours mean: a dot of each colour and its status.
    void cle(const std::vector<CleCouleur>& entrees) {
        // A single paragraph, kept with the next one like the caption before it, so that caption,
        // key and picture stay on one page.
        x_.writeStartElement(W, QStringLiteral("p"));
        x_.writeStartElement(W, QStringLiteral("pPr"));
        x_.writeEmptyElement(W, QStringLiteral("keepNext"));
        x_.writeEndElement();
        run(i18n::texte(QStringLiteral("plan.cle"), lang_) + u' ', false, 14, QStringLiteral("3C3C3C"));
        for (const auto& c : entrees) {
            // QColor::name() gives "#rrggbb"; Word wants the digits alone, so "#00a000" is written
            // "00A000".
            run(QStringLiteral("\u25CF "), true, 16, c.couleur.name().mid(1).toUpper());
            run(c.texte + QStringLiteral("   "), false, 14, QStringLiteral("3C3C3C"));
        }
        x_.writeEndElement();
    }

    // The height the project header takes above a plan that shares its page.
    void hauteur_entete(int twips) { hauteur_entete_twips_ = twips; }

    // Gives the page as oriented: the sides are swapped when the paper's own shape disagrees with
    // `o`. Paper of 595 x 842 points gives 11900 x 16840 twips in portrait and 16840 x 11900 in
    // landscape.
    Page dimensions(QPageLayout::Orientation o) const {
        const QSizeF pt = taille_.size(QPageSize::Point);
        int l = int(std::lround(pt.width() * 20)), h = int(std::lround(pt.height() * 20));
        if ((o == QPageLayout::Landscape) != (l > h)) std::swap(l, h);
        return {l, h, o};
    }

private:
    // Call it between the start and end of a paragraph's properties. Values are in twips: 120 is 6
    // points, and they replace the default spacing of styles().
    void espacement(int avant, int apres) {
        x_.writeEmptyElement(W, QStringLiteral("spacing"));
        x_.writeAttribute(W, QStringLiteral("before"), QString::number(avant));
        x_.writeAttribute(W, QStringLiteral("after"), QString::number(apres));
    }

    void run(const QString& texte, bool gras, int demi_points, const QString& couleur = QString()) {
        // One run per stretch of text and of GD&T symbols, the symbols in a font that has them.
        const QString propre = texte_xml(texte);
        QString morceau;
        bool symboles = false;
        // Writes the pending stretch with the font it was gathered under, so it must run before
        // `symboles` changes.
        const auto vider = [&] {
            if (!morceau.isEmpty()) run_simple_police(morceau, gras, demi_points, couleur, symboles);
            morceau.clear();
        };
        for (qsizetype i = 0; i < propre.size(); ++i) {
            char32_t c = propre[i].unicode();
            qsizetype n = 1;
            // A character beyond the basic plane takes two code units. They are tested as one code
            // point and copied together, since splitting them between runs would leave two invalid
            // halves.
            if (propre[i].isHighSurrogate() && i + 1 < propre.size()) {
                c = QChar::surrogateToUcs4(propre[i], propre[i + 1]);
                n = 2;
            }
            const bool s = symbole_gdt(c);
            if (s != symboles) {
                vider();
                symboles = s;
            }
            morceau += propre.mid(i, n);
            i += n - 1;
        }
        // The last stretch has no change of font after it to trigger its writing.
        vider();
    }

    // Line feeds become Word line breaks, because a raw one inside a text element would show as a
    // mere space. The order of properties (font, bold, colour, size) is the schema's.
    void run_simple_police(const QString& texte, bool gras, int demi_points, const QString& couleur, bool symboles) {
        const QStringList lignes = texte.split(u'\n');
        x_.writeStartElement(W, QStringLiteral("r"));
        x_.writeStartElement(W, QStringLiteral("rPr"));
        if (symboles) {
            x_.writeEmptyElement(W, QStringLiteral("rFonts"));
            // Word chooses among these four slots by character class; a slot left out would fall
            // back to the default font for the symbols it covers.
            for (const char* a : {"ascii", "hAnsi", "cs", "eastAsia"})
                x_.writeAttribute(W, QString::fromLatin1(a), QStringLiteral("Symbola"));
        }
        if (gras) x_.writeEmptyElement(W, QStringLiteral("b"));
        if (!couleur.isEmpty()) {
            x_.writeEmptyElement(W, QStringLiteral("color"));
            x_.writeAttribute(W, QStringLiteral("val"), couleur);
        }
        x_.writeEmptyElement(W, QStringLiteral("sz"));
        x_.writeAttribute(W, QStringLiteral("val"), QString::number(demi_points));
        x_.writeEndElement();  // rPr
        for (int i = 0; i < lignes.size(); ++i) {
            if (i > 0) x_.writeEmptyElement(W, QStringLiteral("br"));
            x_.writeStartElement(W, QStringLiteral("t"));
            // Without it Word drops leading and trailing spaces, such as those separating the
            // entries of the colour key.
            x_.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            x_.writeCharacters(lignes[i]);
            x_.writeEndElement();
        }
        x_.writeEndElement();  // r
    }

    // Follows a table: Word joins two tables that touch into one, and this paragraph keeps them
    // apart.
    void paragraphe_vide() {
        x_.writeStartElement(W, QStringLiteral("p"));
        x_.writeEndElement();
        vierge_ = false;
    }

    // Leaves the table open: the caller writes the rows and then closes it. It also ends the state
    // in which the page holds only the project header, so marquer_entete has to be called after
    // the header's grid, as parcourir does.
    void debut_tableau(const std::vector<int>& largeurs) {
        seul_entete_ = false;
        largeurs_ = largeurs;
        const int utile = std::accumulate(largeurs_.begin(), largeurs_.end(), 0);
        x_.writeStartElement(W, QStringLiteral("tbl"));
        x_.writeStartElement(W, QStringLiteral("tblPr"));
        x_.writeEmptyElement(W, QStringLiteral("tblW"));
        x_.writeAttribute(W, QStringLiteral("w"), QString::number(utile));
        x_.writeAttribute(W, QStringLiteral("type"), QStringLiteral("dxa"));
        x_.writeStartElement(W, QStringLiteral("tblBorders"));
        for (const char* bord : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
            x_.writeEmptyElement(W, QString::fromLatin1(bord));
            x_.writeAttribute(W, QStringLiteral("val"), QStringLiteral("single"));
            // Border widths are in eighths of a point: 4 is half a point.
            x_.writeAttribute(W, QStringLiteral("sz"), QStringLiteral("4"));
            x_.writeAttribute(W, QStringLiteral("space"), QStringLiteral("0"));
            x_.writeAttribute(W, QStringLiteral("color"), QStringLiteral("3C3C3C"));
        }
        x_.writeEndElement();  // tblBorders
        // A fixed layout makes Word respect the measured widths; the automatic one would resize
        // the columns to their content.
        x_.writeEmptyElement(W, QStringLiteral("tblLayout"));
        x_.writeAttribute(W, QStringLiteral("type"), QStringLiteral("fixed"));
        x_.writeStartElement(W, QStringLiteral("tblCellMar"));
        for (const char* cote : {"left", "right"}) {
            x_.writeEmptyElement(W, QString::fromLatin1(cote));
            x_.writeAttribute(W, QStringLiteral("w"), QString::number(MARGE_CELLULE_TWIPS));
            x_.writeAttribute(W, QStringLiteral("type"), QStringLiteral("dxa"));
        }
        x_.writeEndElement();  // tblCellMar
        x_.writeEndElement();  // tblPr
        x_.writeStartElement(W, QStringLiteral("tblGrid"));
        for (int l : largeurs_) {
            x_.writeEmptyElement(W, QStringLiteral("gridCol"));
            x_.writeAttribute(W, QStringLiteral("w"), QString::number(l));
        }
        x_.writeEndElement();
        vierge_ = false;
    }

    // Leaves the cell open for the caller, who must write at least one paragraph before closing
    // it. An empty `fond` means no shading, and a span is stated only when it covers more than one
    // column.
    void debut_cellule(int largeur, const QString& fond, int colonnes = 1) {
        x_.writeStartElement(W, QStringLiteral("tc"));
        x_.writeStartElement(W, QStringLiteral("tcPr"));
        x_.writeEmptyElement(W, QStringLiteral("tcW"));
        x_.writeAttribute(W, QStringLiteral("w"), QString::number(largeur));
        x_.writeAttribute(W, QStringLiteral("type"), QStringLiteral("dxa"));
        if (colonnes > 1) {
            x_.writeEmptyElement(W, QStringLiteral("gridSpan"));
            x_.writeAttribute(W, QStringLiteral("val"), QString::number(colonnes));
        }
        if (!fond.isEmpty()) {
            x_.writeEmptyElement(W, QStringLiteral("shd"));
            x_.writeAttribute(W, QStringLiteral("val"), QStringLiteral("clear"));
            x_.writeAttribute(W, QStringLiteral("color"), QStringLiteral("auto"));
            x_.writeAttribute(W, QStringLiteral("fill"), fond);
        }
        x_.writeEndElement();  // tcPr
    }

    // Must come directly after the row is opened, before its first cell. Word repeats such rows
    // only when they form an unbroken run from the top of the table.
    void marquer_entete_tableau() {
        x_.writeStartElement(W, QStringLiteral("trPr"));
        x_.writeEmptyElement(W, QStringLiteral("tblHeader"));
        x_.writeEndElement();
    }

    // The number of cells follows largeurs_, not the list: value() returns an empty string past
    // the end, so a short row is completed with blank cells, and surplus cells are not written.
    void ligne(const QStringList& cellules, bool entete, bool alerte) {
        x_.writeStartElement(W, QStringLiteral("tr"));
        if (entete) marquer_entete_tableau();
        const QString fond = entete ? QStringLiteral("E1E1E1") : alerte ? kFondAlerte : QString();
        for (std::size_t i = 0; i < largeurs_.size(); ++i) {
            debut_cellule(largeurs_[i], fond);
            x_.writeStartElement(W, QStringLiteral("p"));
            run(cellules.value(qsizetype(i)), entete || alerte,
                entete ? TAILLE_ENTETE_DEMI_POINTS : TAILLE_CELLULE_DEMI_POINTS);
            x_.writeEndElement();  // p
            x_.writeEndElement();  // tc
        }
        x_.writeEndElement();  // tr
    }

    // A form's fields as the first header row of its table, each over a share of its columns.
    void champs_en_tete(const GrilleChamps& g) {
        // At most one field per column: those beyond the number of columns are not written. The
        // early return also avoids dividing by zero below.
        const std::size_t n = largeurs_.size(), k = std::min(g.champs.size(), n);
        if (k == 0) return;
        x_.writeStartElement(W, QStringLiteral("tr"));
        marquer_entete_tableau();
        std::size_t colonne = 0;
        for (std::size_t j = 0; j < k; ++j) {
            // Shares the columns out evenly, the first fields taking the remainder: 13 columns for
            // 4 fields give 4, 3, 3 and 3. The spans have to add up to the column count, or the
            // row would not line up with those below.
            const std::size_t portee = n / k + (j < n % k ? 1 : 0);
            int largeur = 0;
            for (std::size_t c = colonne; c < colonne + portee; ++c) largeur += largeurs_[c];
            colonne += portee;
            debut_cellule(largeur, QString(), int(portee));
            x_.writeStartElement(W, QStringLiteral("p"));
            run(g.champs[j].libelle, true, 14, QStringLiteral("464646"));
            x_.writeEndElement();
            x_.writeStartElement(W, QStringLiteral("p"));
            run(g.champs[j].valeur, false, 18);
            x_.writeEndElement();
            x_.writeEndElement();  // tc
        }
        x_.writeEndElement();  // tr
    }

    // The caller chooses the place, a paragraph's properties or the end of body. Sections share
    // one header and one footer, whose ids must match the document's relationships.
    void ecrire_sectpr(QPageLayout::Orientation o) {
        const Page page = dimensions(o);
        x_.writeStartElement(W, QStringLiteral("sectPr"));
        x_.writeEmptyElement(W, QStringLiteral("headerReference"));
        x_.writeAttribute(W, QStringLiteral("type"), QStringLiteral("default"));
        x_.writeAttribute(R, QStringLiteral("id"), QStringLiteral("rIdHeader"));
        x_.writeEmptyElement(W, QStringLiteral("footerReference"));
        x_.writeAttribute(W, QStringLiteral("type"), QStringLiteral("default"));
        x_.writeAttribute(R, QStringLiteral("id"), QStringLiteral("rIdFooter"));
        x_.writeEmptyElement(W, QStringLiteral("pgSz"));
        x_.writeAttribute(W, QStringLiteral("w"), QString::number(page.largeur));
        x_.writeAttribute(W, QStringLiteral("h"), QString::number(page.hauteur));
        // The sides are already swapped by dimensions(); the attribute is still needed for Word to
        // treat and print the page as landscape.
        if (o == QPageLayout::Landscape) x_.writeAttribute(W, QStringLiteral("orient"), QStringLiteral("landscape"));
        x_.writeEmptyElement(W, QStringLiteral("pgMar"));
        for (const char* m : {"top", "right", "bottom", "left"})
            x_.writeAttribute(W, QString::fromLatin1(m), QString::number(MARGE_TWIPS));
        // Distance of the running header and footer from the paper's edge: 340 twips is 17 points,
        // half the page margin.
        x_.writeAttribute(W, QStringLiteral("header"), QStringLiteral("340"));
        x_.writeAttribute(W, QStringLiteral("footer"), QStringLiteral("340"));
        x_.writeAttribute(W, QStringLiteral("gutter"), QStringLiteral("0"));
        x_.writeEndElement();
    }

    QPageSize taille_;
    QString lang_;
    // Must stay declared before x_, which is built with its address.
    QByteArray xml_;
    QXmlStreamWriter x_{&xml_};
    std::vector<Image> images_;
    // Column widths of the table being written, in twips; replaced by the next debut_tableau.
    std::vector<int> largeurs_;
    QPageLayout::Orientation orientation_ = QPageLayout::Portrait;
    // Nothing has been written on the current page yet; parcourir reads it to avoid opening a
    // second blank page.
    bool vierge_ = true;
    // A plan fills the current page.
    bool plein_ = false;
    // The page holds the project header and nothing else; other content clears it.
    bool seul_entete_ = false;
    // Read only for a plan that shares the header's page; generer_docx replaces the default when
    // there is a header.
    int hauteur_entete_twips_ = 2600;
};

// Builds a whole XML part around `contenu`, which writes the children of the root. The header,
// footer and styles go through here, and a writing error throws instead of yielding a truncated
// part.
QByteArray partie_simple(const QString& racine, const std::function<void(QXmlStreamWriter&)>& contenu) {
    QByteArray xml;
    QXmlStreamWriter x(&xml);
    x.writeStartDocument(QStringLiteral("1.0"), true);
    x.writeStartElement(W, racine);
    x.writeNamespace(W, QStringLiteral("w"));
    x.writeNamespace(R, QStringLiteral("r"));
    contenu(x);
    x.writeEndElement();
    x.writeEndDocument();
    if (x.hasError()) throw std::runtime_error("Erreur d'ecriture XML du document Word.");
    return xml;
}

// A run in the default font for the page header and footer. Unlike Document::run, it neither
// changes font for symbols nor turns line feeds into breaks.
void run_simple(QXmlStreamWriter& x, const QString& texte, int demi_points) {
    x.writeStartElement(W, QStringLiteral("r"));
    x.writeStartElement(W, QStringLiteral("rPr"));
    x.writeEmptyElement(W, QStringLiteral("sz"));
    x.writeAttribute(W, QStringLiteral("val"), QString::number(demi_points));
    x.writeEndElement();
    x.writeStartElement(W, QStringLiteral("t"));
    x.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    x.writeCharacters(texte_xml(texte));
    x.writeEndElement();
    x.writeEndElement();
}

// The right-aligned tab stop sits at the usable width, so the text after the tab character ends at
// the right margin. An empty `droite` writes no tab.
QByteArray entete_page(const QString& gauche, const QString& droite, int largeur_utile) {
    return partie_simple(QStringLiteral("hdr"), [&](QXmlStreamWriter& x) {
        x.writeStartElement(W, QStringLiteral("p"));
        x.writeStartElement(W, QStringLiteral("pPr"));
        x.writeStartElement(W, QStringLiteral("tabs"));
        x.writeEmptyElement(W, QStringLiteral("tab"));
        x.writeAttribute(W, QStringLiteral("val"), QStringLiteral("right"));
        x.writeAttribute(W, QStringLiteral("pos"), QString::number(largeur_utile));
        x.writeEndElement();
        x.writeEndElement();
        run_simple(x, gauche, 14);
        if (!droite.isEmpty()) {
            x.writeStartElement(W, QStringLiteral("r"));
            x.writeEmptyElement(W, QStringLiteral("tab"));
            x.writeEndElement();
            run_simple(x, droite, 14);
        }
        x.writeEndElement();
    });
}

QByteArray pied_page(const QString& modele) {
    // "Page %1 of %2": the numbers are Word's PAGE and NUMPAGES fields.
    return partie_simple(QStringLiteral("ftr"), [&](QXmlStreamWriter& x) {
        x.writeStartElement(W, QStringLiteral("p"));
        x.writeStartElement(W, QStringLiteral("pPr"));
        x.writeEmptyElement(W, QStringLiteral("jc"));
        x.writeAttribute(W, QStringLiteral("val"), QStringLiteral("right"));
        x.writeEndElement();
        static const QRegularExpression champ(QStringLiteral("%([12])"));
        qsizetype debut = 0;
        bool numero = false;
        // Copies the text between markers and replaces the markers by fields: "Page %1 / %2" gives
        // "Page ", PAGE, " / ", NUMPAGES. The text after the last marker is written once the loop
        // ends.
        for (auto it = champ.globalMatch(modele); it.hasNext();) {
            const auto m = it.next();
            if (m.capturedStart() > debut) run_simple(x, modele.mid(debut, m.capturedStart() - debut), 14);
            x.writeStartElement(W, QStringLiteral("fldSimple"));
            x.writeAttribute(
                W, QStringLiteral("instr"),
                m.captured(1) == QLatin1String("1") ? QStringLiteral(" PAGE ") : QStringLiteral(" NUMPAGES "));
            // The field's stored result, shown until Word computes the real number.
            run_simple(x, QStringLiteral("1"), 14);
            x.writeEndElement();
            numero = numero || m.captured(1) == QLatin1String("1");
            debut = m.capturedEnd();
        }
        if (debut < modele.size()) run_simple(x, modele.mid(debut), 14);
        if (!numero) {  // a replaced text without the number still numbers the page
            run_simple(x, QStringLiteral(" "), 14);
            x.writeStartElement(W, QStringLiteral("fldSimple"));
            x.writeAttribute(W, QStringLiteral("instr"), QStringLiteral(" PAGE "));
            run_simple(x, QStringLiteral("1"), 14);
            x.writeEndElement();
        }
        x.writeEndElement();
    });
}

// Defaults inherited by text that sets nothing itself: DejaVu Sans, 10 points (20 half-points) and
// 2 points after a paragraph (40 twips). The package contains no font, so a reader lacking this
// one substitutes its own and widths may differ from those measured.
QByteArray styles(const QString& lang) {
    return partie_simple(QStringLiteral("styles"), [&](QXmlStreamWriter& x) {
        x.writeStartElement(W, QStringLiteral("docDefaults"));
        x.writeStartElement(W, QStringLiteral("rPrDefault"));
        x.writeStartElement(W, QStringLiteral("rPr"));
        x.writeEmptyElement(W, QStringLiteral("rFonts"));
        for (const char* a : {"ascii", "hAnsi", "cs", "eastAsia"})
            x.writeAttribute(W, QString::fromLatin1(a), QStringLiteral("DejaVu Sans"));
        x.writeEmptyElement(W, QStringLiteral("sz"));
        x.writeAttribute(W, QStringLiteral("val"), QStringLiteral("20"));
        // The proofing language, so that Word checks spelling in the document's language.
        x.writeEmptyElement(W, QStringLiteral("lang"));
        x.writeAttribute(W, QStringLiteral("val"), etiquette_langue(lang));
        x.writeAttribute(W, QStringLiteral("eastAsia"), etiquette_langue(lang));
        x.writeAttribute(W, QStringLiteral("bidi"), etiquette_langue(lang));
        x.writeEndElement();
        x.writeEndElement();
        x.writeStartElement(W, QStringLiteral("pPrDefault"));
        x.writeStartElement(W, QStringLiteral("pPr"));
        x.writeEmptyElement(W, QStringLiteral("spacing"));
        x.writeAttribute(W, QStringLiteral("after"), QStringLiteral("40"));
        x.writeEndElement();
        x.writeEndElement();
        x.writeEndElement();  // docDefaults
        x.writeStartElement(W, QStringLiteral("style"));
        x.writeAttribute(W, QStringLiteral("type"), QStringLiteral("paragraph"));
        x.writeAttribute(W, QStringLiteral("default"), QStringLiteral("1"));
        x.writeAttribute(W, QStringLiteral("styleId"), QStringLiteral("Normal"));
        x.writeEmptyElement(W, QStringLiteral("name"));
        x.writeAttribute(W, QStringLiteral("val"), QStringLiteral("Normal"));
        x.writeEndElement();
    });
}

}  // namespace

// Builds the parts in memory and writes the archive last. Exceptions from rendering or writing
// reach the caller.
void generer_docx(const Rendues& rendues, const QString& path, const ParametresRendu& params) {
    const QString lang = i18n::langue_effective(params.lang);
    const QPageSize taille = export_dessin::taille_papier(params.papier);
    const auto imposee = export_dessin::orientation(params.orientation);

    Document doc(taille, lang);
    if (params.entete) {
        // The header's title and its rows of fields, four a row, the issuer among them.
        const std::size_t champs = params.entete->champs.size() + (params.entreprise ? 1 : 0);
        // To be set before the walk, during which plan reads it. The division rounds up to whole
        // rows: 8 fields and the issuer make (9 + 3) / 4 = 3 rows, so 900 + 3 * 640 = 2820 twips.
        doc.hauteur_entete(900 + int((champs + 3) / 4) * 640);
    }
    // Title sizes are in half-points here: 16 points for the document, 13 for a section.
    export_parcours::parcourir(doc, rendues, params, lang, imposee, {32, 26});
    const QByteArray document = doc.terminer();

    const QString titre = params.entete ? params.entete->titre : QString();
    std::vector<zip_archive::Entree> parties;
    {
        // The defaults cover parts by extension, pictures included. An XML part with a role of its
        // own needs an override as well, or it would count as plain application/xml.
        QString ct = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Default Extension=\"png\" ContentType=\"image/png\"/>"
            "<Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
            "<Override PartName=\"/word/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
            "<Override PartName=\"/word/header1.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>"
            "<Override PartName=\"/word/footer1.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"
            "<Override PartName=\"/docProps/core.xml\" "
            "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
            "</Types>");
        parties.push_back({QStringLiteral("[Content_Types].xml"), ct.toUtf8()});
    }
    // The package's entry point: a reader finds the main document and the properties through these
    // relationships, not by file name.
    parties.push_back(
        {QStringLiteral("_rels/.rels"),
         QByteArrayLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
             "Target=\"word/document.xml\"/>"
             "<Relationship Id=\"rId2\" "
             "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
             "Target=\"docProps/core.xml\"/>"
             "</Relationships>")});
    parties.push_back({QStringLiteral("docProps/core.xml"),
                       ooxml::proprietes_coeur(export_parcours::titre_document(params),
                                               export_parcours::auteur_document(params), etiquette_langue(lang))});
    parties.push_back({QStringLiteral("word/document.xml"), document});
    parties.push_back({QStringLiteral("word/styles.xml"), styles(lang)});
    const QString droite = params.entreprise ? params.entreprise->nom : QString();
    // The issuer at the right margin of a portrait page (landscape pages keep it there too).
    const int utile = doc.dimensions(QPageLayout::Portrait).largeur - 2 * MARGE_TWIPS;
    parties.push_back({QStringLiteral("word/header1.xml"), entete_page(titre, droite, utile)});
    parties.push_back({QStringLiteral("word/footer1.xml"), pied_page(i18n::texte(QStringLiteral("pied.page"), lang))});
    {
        // Ids must equal those written in the body: rIdHeader and rIdFooter by ecrire_sectpr, the
        // pictures' by plan. Targets are relative to the word folder, where document.xml is.
        QByteArray rels;
        QXmlStreamWriter x(&rels);
        const QString NS = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
        const QString T = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
        x.writeStartDocument(QStringLiteral("1.0"), true);
        x.writeStartElement(QStringLiteral("Relationships"));
        // Puts the elements, written without a namespace of their own, into the package
        // relationships namespace.
        x.writeDefaultNamespace(NS);
        auto rel = [&](const QString& id, const QString& type, const QString& cible) {
            x.writeEmptyElement(QStringLiteral("Relationship"));
            x.writeAttribute(QStringLiteral("Id"), id);
            x.writeAttribute(QStringLiteral("Type"), T + type);
            x.writeAttribute(QStringLiteral("Target"), cible);
        };
        rel(QStringLiteral("rIdStyles"), QStringLiteral("styles"), QStringLiteral("styles.xml"));
        rel(QStringLiteral("rIdHeader"), QStringLiteral("header"), QStringLiteral("header1.xml"));
        rel(QStringLiteral("rIdFooter"), QStringLiteral("footer"), QStringLiteral("footer1.xml"));
        for (const auto& img : doc.images()) rel(img.rid, QStringLiteral("image"), QStringLiteral("media/") + img.nom);
        x.writeEndElement();
        x.writeEndDocument();
        parties.push_back({QStringLiteral("word/_rels/document.xml.rels"), rels});
    }
    // Same folder and names as the targets declared just above; a mismatch would leave the picture
    // missing in Word.
    for (const auto& img : doc.images()) parties.push_back({QStringLiteral("word/media/") + img.nom, img.png, false});

    // The first step that touches the disk: a failure while rendering leaves `path` as it was. The
    // archive is written to the path the helper supplies, not to `path` directly.
    ecriture_atomique::ecrire_par_chemin(path,
                                         [&](const QString& temporaire) { zip_archive::ecrire(temporaire, parties); });
}

}  // namespace core::export_render_docx
