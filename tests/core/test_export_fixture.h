#pragma once
// A small inspection project for the export tests, built as the controller builds one: two pages
// of a drawing rendered as images, bubbles read from their texts, sub-lines, a location grid; and
// the tools a user has to open the documents again.
#include "core/dimensions/cote_bulle.h"
#include "core/dimensions/parser.h"
#include "core/documents/export_types.h"
#include "core/drawing/bubble_placement.h"
#include "core/drawing/bubble_style.h"
#include "core/drawing/grille_reperage.h"
#include "models/project.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <opencv2/core.hpp>

#include <algorithm>
#include <optional>
#include <vector>

namespace fixture {

inline cv::Mat page_image(int cols, int rows, const QString& texte) {
    QImage img(cols, rows, QImage::Format_RGB888);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setPen(QPen(Qt::black, 3));
        p.drawRect(20, 20, cols - 40, rows - 40);
        p.drawLine(100, rows / 2, cols - 100, rows / 2);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(28);
        p.setFont(f);
        p.drawText(120, 120, texte);
    }
    cv::Mat m(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y) memcpy(m.ptr(y), img.constScanLine(y), std::size_t(cols) * 3);
    return m;
}

// Bubbles and sub-lines are built as the controller builds them, so that the documents are
// judged on what users export.

// As the controller's _create_bubble: a bubble of the rectangle at the end of the page's list,
// with the project's next id, unread (or a note holding its text).
inline models::BubblePtr creer_bulle(models::InspectionProject& p, int page, models::RoiPixels roi,
                                     models::CoteType type = models::CoteType::UNKNOWN,
                                     const QString& libelle = QStringLiteral("?")) {
    auto b = std::make_shared<models::BubbleAnnotation>(p.next_id(), roi, libelle, type);
    p.pages[page].push_back(b);
    return b;
}

// As add_sous_lignes and _sync_sous_lignes: a new sub-line's id follows the largest one, and
// its `repere` holds its rank ("1", "2"...), not a grid reference.
inline int prochain_id_sous_ligne(const models::BubbleAnnotation& b) {
    int n = 0;
    for (const auto& sl : b.sous_lignes) n = std::max(n, sl.id);
    return n + 1;
}
inline void synchroniser_sous_lignes(models::BubbleAnnotation& b) {
    const int cible = b.repetition_count.value_or(0);
    if (cible < 2) return;
    while (int(b.sous_lignes.size()) < cible)
        b.sous_lignes.emplace_back(prochain_id_sous_ligne(b), QString::number(b.sous_lignes.size() + 1));
}
inline void ajouter_sous_lignes(models::BubbleAnnotation& b, int n) {
    for (int i = 0; i < n; ++i)
        b.sous_lignes.emplace_back(prochain_id_sous_ligne(b), QString::number(b.sous_lignes.size() + 1));
    if (n > 0) {
        b.valeur_mesuree.reset();
        b.calculer_statut();
    }
}

// As _apply_ocr_result: the text read onto the bubble, the project's general tolerance, the
// sub-lines of its repetition, its status.
inline void lire(const models::InspectionProject& p, models::BubbleAnnotation& b, const QString& texte) {
    const core::parser::CoteParsee cote = core::parser::parse_cote(texte, true);
    core::cote_bulle::appliquer_lecture(b, cote, texte, 0.95);
    core::cote_bulle::appliquer_tolerance_generale(p, b);
    synchroniser_sous_lignes(b);
    b.calculer_statut();
}

inline models::BubblePtr lue(models::InspectionProject& p, int page, models::RoiPixels roi, const QString& texte) {
    auto b = creer_bulle(p, page, roi);
    lire(p, *b, texte);
    return b;
}

// A measured value entered for the bubble, or for its sub-line of index `k`.
inline void mesurer(models::BubbleAnnotation& b, double v) {
    b.valeur_mesuree = v;
    b.calculer_statut();
}
inline void mesurer(models::BubbleAnnotation& b, std::size_t k, double v) {
    b.sous_lignes.at(k).valeur_mesuree = v;
    b.calculer_statut();
}

// As recalculer_reperes: each bubble's grid reference, that of its anchor on the page image.
inline void reperer(models::InspectionProject& p, int page, const cv::Mat& image) {
    const models::GrilleReperage* grille = p.grilles.get(page);
    for (const auto& b : p.pages[page]) {
        if (b->reference_plan_manuelle) continue;
        const QPointF pos = b->manual_pos
                                ? *b->manual_pos
                                : core::bubble_placement::resolve_anchor_position(image, b->roi, true, p.echelle_bulle,
                                                                                  core::bubble_style::RAYON_UNIFORME);
        b->reference_plan = (grille && grille->utilisable())
                                ? core::grille_reperage::repere(*grille, pos.x(), pos.y()).value_or(QString())
                                : QString();
    }
}

// As _gather_sous_bulles: each placed sub-line of the page as a sub-bubble "N.k" of the size the
// controller gives it.
inline core::SousBulles sous_bulles(const models::InspectionProject& p, int page,
                                    double rayon_parent = core::bubble_style::RAYON_UNIFORME) {
    core::SousBulles out;
    const QHash<int, int> numeros = p.global_bubble_numbers();
    const models::BubbleList* liste = p.pages.get(page);
    if (!liste) return out;
    for (const auto& b : *liste) {
        int k = 0;
        for (const auto& sl : b->sous_lignes) {
            ++k;
            if (!sl.manual_pos) continue;
            out.push_back({sl.manual_pos->x(), sl.manual_pos->y(), core::bubble_style::rayon_sous_bulle(rayon_parent),
                           QStringLiteral("%1.%2").arg(numeros.value(b->id)).arg(k)});
        }
    }
    return out;
}

inline cv::Mat image_page_0() {
    return page_image(1200, 850, QStringLiteral("PAGE-ZERO"));
}
inline cv::Mat image_page_1() {
    return page_image(850, 1200, QStringLiteral("PAGE-ONE"));
}

// A drawing in millimetres under ISO 2768-m, a location grid over page 0. Page 0: bubble 1
// (Ø10 +0.1/-0.05, designator KC1) repeated by hand into two sub-lines, 1.1 measured 10.02
// (conforming) and 1.2 placed at (700, 200) and measured 10.2 (not conforming), so that
// bubble 1 is not conforming; bubble 2 ("25": ±0.2 from the general tolerance) measured 25.5,
// not conforming; bubble 3, a note holding a formula, quotes and the CSV separator. Page 1:
// bubble 4, unread. Ids 11 to 14, numbers 1 to 4.
inline models::InspectionProject projet() {
    models::InspectionProject p;
    p.source_file = QStringLiteral("/plans/PIECE-42.pdf");
    p.selected_pages = {0, 1};
    p.iso_classe_generale = QStringLiteral("m");
    p.grilles.insert_or_assign(0, models::GrilleReperage{true, 0, 0, 1200, 850, 8, 6});
    p.set_id_counter(11);
    auto b1 = lue(p, 0, {200, 300, 80, 30}, QStringLiteral("Ø10 +0.1/-0.05 KC1"));
    ajouter_sous_lignes(*b1, 2);
    mesurer(*b1, 0, 10.02);
    b1->sous_lignes[1].manual_pos = QPointF(700, 200);
    mesurer(*b1, 1, 10.2);
    auto b2 = lue(p, 0, {500, 500, 90, 30}, QStringLiteral("25"));
    mesurer(*b2, 25.5);
    creer_bulle(p, 0, {800, 600, 120, 40}, models::CoteType::NOTE, QStringLiteral("=1+2 \"max\"; x"));
    creer_bulle(p, 1, {300, 300, 60, 30});
    reperer(p, 0, image_page_0());
    return p;
}

inline core::PageImages pages() {
    return {{0, image_page_0()}, {1, image_page_1()}};
}

struct Sortie {
    int code = -1;
    QString texte;
};

inline Sortie lancer(const QString& programme, const QStringList& args, int delai_ms = 60000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programme, args);
    if (!p.waitForFinished(delai_ms)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

inline QString pdftotext(const QString& pdf) {
    return lancer(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).texte;
}

// RFC 4180 records of `texte` with `sep` between fields (CRLF line ends).
inline std::vector<QStringList> lire_csv(const QString& texte, QChar sep) {
    std::vector<QStringList> lignes;
    QStringList ligne;
    QString champ;
    bool cite = false;
    for (qsizetype i = 0; i < texte.size(); ++i) {
        const QChar c = texte[i];
        if (cite) {
            if (c == u'"' && i + 1 < texte.size() && texte[i + 1] == u'"') {
                champ += u'"';
                ++i;
            } else if (c == u'"') {
                cite = false;
            } else {
                champ += c;
            }
        } else if (c == u'"') {
            cite = true;
        } else if (c == sep) {
            ligne << champ;
            champ.clear();
        } else if (c == u'\r' && i + 1 < texte.size() && texte[i + 1] == u'\n') {
            ligne << champ;
            champ.clear();
            lignes.push_back(ligne);
            ligne.clear();
            ++i;
        } else {
            champ += c;
        }
    }
    return lignes;
}

// "Pages:" and each page's "Page N size: W x H pts" as pdfinfo prints them.
inline QString pdfinfo(const QString& pdf) {
    return lancer(QStringLiteral("pdfinfo"),
                  {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("999"), pdf})
        .texte;
}

inline int nombre_pages(const QString& info) {
    for (const auto& l : info.split(u'\n'))
        if (l.startsWith(QLatin1String("Pages:"))) return l.mid(6).trimmed().toInt();
    return -1;
}

// Width and height in points of page `n` (from 1).
inline QSizeF taille_page(const QString& info, int n) {
    const QString cle = QStringLiteral("Page %1 size:").arg(n, 4);
    for (const auto& l : info.split(u'\n')) {
        if (!l.startsWith(cle)) continue;
        const QStringList mots = l.mid(cle.size()).simplified().split(u' ');
        if (mots.size() >= 3) return QSizeF(mots[0].toDouble(), mots[2].toDouble());
    }
    return {};
}

inline bool unzip_ok(const QString& archive) {
    return lancer(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}).code == 0;
}

inline QByteArray partie_zip(const QString& archive, const QString& nom) {
    QString motif = nom;  // unzip reads names as patterns
    motif.replace(QStringLiteral("["), QStringLiteral("\\[")).replace(QStringLiteral("]"), QStringLiteral("\\]"));
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, motif});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

inline QStringList parties_zip(const QString& archive) {
    const auto s = lancer(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    return s.texte.split(u'\n', Qt::SkipEmptyParts);
}

// Every .xml and .rels part parses; returns the first failure.
inline QString xml_invalide(const QString& archive) {
    for (const auto& nom : parties_zip(archive)) {
        if (!nom.endsWith(QLatin1String(".xml")) && !nom.endsWith(QLatin1String(".rels"))) continue;
        QXmlStreamReader r(partie_zip(archive, nom));
        while (!r.atEnd()) r.readNext();
        if (r.hasError()) return nom + QStringLiteral(": ") + r.errorString();
    }
    return {};
}

// The text of every <w:t> (Word) or <t> (shared strings) element.
inline QString textes_xml(const QByteArray& xml) {
    QString out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("t"))
            out += r.readElementText() + u'\n';
    }
    return out;
}

// Cell references of a sheet's XML whose value is a shared string, a number, or a formula.
struct Cellules {
    QStringList textes, nombres;
    QHash<QString, QString> valeurs;
    int formules = 0;
};

inline Cellules cellules(const QByteArray& feuille) {
    Cellules out;
    QXmlStreamReader r(feuille);
    QString ref, type;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        if (r.name() == QLatin1String("c")) {
            ref = r.attributes().value(QLatin1String("r")).toString();
            type = r.attributes().value(QLatin1String("t")).toString();
        } else if (r.name() == QLatin1String("f")) {
            ++out.formules;
        } else if (r.name() == QLatin1String("v")) {
            const QString v = r.readElementText();
            out.valeurs.insert(ref, v);
            (type == QLatin1String("s") ? out.textes : out.nombres) << ref;
        }
    }
    return out;
}

// Shared strings in order (index to text).
inline QStringList chaines(const QString& xlsx) {
    QStringList out;
    QXmlStreamReader r(partie_zip(xlsx, QStringLiteral("xl/sharedStrings.xml")));
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("t"))
            out << r.readElementText();
    return out;
}

// The content of cell `ref`: its shared string, or its number as written; empty when none.
inline QString valeur(const Cellules& c, const QStringList& chaines, const QString& ref) {
    if (c.textes.contains(ref)) return chaines.value(c.valeurs.value(ref).toInt());
    return c.valeurs.value(ref);
}

inline QString soffice() {
    for (const char* n : {"soffice", "libreoffice"}) {
        const QString p = QStandardPaths::findExecutable(QString::fromLatin1(n));
        if (!p.isEmpty()) return p;
    }
    return {};
}

// A folder path the writers cannot create a file in, even as root: its parent is a file.
inline QString dossier_impossible(const QDir& tmp) {
    QFile f(tmp.filePath(QStringLiteral("fichier")));
    f.open(QIODevice::WriteOnly);
    f.write("x");
    f.close();
    return tmp.filePath(QStringLiteral("fichier/sous-dossier"));
}

}  // namespace fixture
