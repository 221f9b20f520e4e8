#include "core/documents/xlsx_classeur.h"

#include "core/documents/ooxml.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace core::xlsx_classeur {

Classeur::Classeur(const QString& chemin) : chemin_(chemin) {
    const QByteArray local = QFile::encodeName(chemin);
    wb_ = workbook_new(local.constData());
    if (!wb_) throw std::runtime_error(QStringLiteral("Erreur d'ecriture XLSX: %1").arg(chemin).toStdString());
    gras_ = workbook_add_format(wb_);
    titre_ = workbook_add_format(wb_);
    if (!gras_ || !titre_) {
        workbook_close(wb_);
        wb_ = nullptr;
        throw std::runtime_error("Erreur d'ecriture XLSX: format");
    }
    format_set_bold(gras_);
    format_set_text_wrap(gras_);
    format_set_bold(titre_);
    format_set_font_size(titre_, 13);
}

lxw_format* Classeur::nouveau_format() {
    lxw_format* f = workbook_add_format(wb_);
    if (!f) throw std::runtime_error("Erreur d'ecriture XLSX: format");
    return f;
}

namespace {
constexpr lxw_color_t FOND_ALERTE = 0xFAD7D7;
}  // namespace

lxw_format* Classeur::decimales(int n, bool alerte) {
    n = std::clamp(n, 0, 9);
    const int cle = n * 2 + (alerte ? 1 : 0);
    if (lxw_format* f = decimales_.value(cle, nullptr)) return f;
    lxw_format* f = nouveau_format();
    const QByteArray motif = n == 0 ? QByteArray("0") : QByteArray("0.") + QByteArray(n, '0');
    format_set_num_format(f, motif.constData());  // the library copies the pattern
    if (alerte) {
        format_set_bg_color(f, FOND_ALERTE);
        format_set_bold(f);
    }
    decimales_.insert(cle, f);
    return f;
}

lxw_format* Classeur::alerte() {
    if (!alerte_) {
        alerte_ = nouveau_format();
        format_set_bg_color(alerte_, FOND_ALERTE);
        format_set_bold(alerte_);
        format_set_text_wrap(alerte_);
        format_set_align(alerte_, LXW_ALIGN_VERTICAL_TOP);
    }
    return alerte_;
}

lxw_format* Classeur::libelle() {
    if (!libelle_) {
        libelle_ = nouveau_format();
        format_set_bold(libelle_);
        format_set_text_wrap(libelle_);
        format_set_align(libelle_, LXW_ALIGN_VERTICAL_TOP);
    }
    return libelle_;
}

lxw_format* Classeur::valeur() {
    if (!valeur_) {
        valeur_ = nouveau_format();
        format_set_text_wrap(valeur_);
        format_set_align(valeur_, LXW_ALIGN_VERTICAL_TOP);
    }
    return valeur_;
}

void Classeur::proprietes(const QString& titre, const QString& auteur) {
    titre_doc_ = ooxml::texte_xml(titre).toUtf8();
    auteur_doc_ = ooxml::texte_xml(auteur).toUtf8();
    lxw_doc_properties p{};
    p.title = titre_doc_.isEmpty() ? nullptr : titre_doc_.data();
    p.author = auteur_doc_.isEmpty() ? nullptr : auteur_doc_.data();
    verifier(workbook_set_properties(wb_, &p), "proprietes");
}

void Classeur::mise_en_page(lxw_worksheet* f, int premiere_titre, int derniere_titre) {
    constexpr uint8_t A4 = 9;
    worksheet_set_paper(f, A4);
    worksheet_set_landscape(f);
    worksheet_fit_to_pages(f, 1, 0);  // one page wide, as many long as it takes
    worksheet_set_margins(f, 0.4, 0.4, 0.5, 0.5);
    if (premiere_titre >= 0 && derniere_titre >= premiere_titre)
        verifier(worksheet_repeat_rows(f, lxw_row_t(premiere_titre), lxw_row_t(derniere_titre)), "titres");
}

void Classeur::hauteur(lxw_worksheet* f, int ligne, int lignes) {
    constexpr double POINTS_PAR_LIGNE = 13.5;  // the default 11 pt font with its leading
    verifier(worksheet_set_row(f, lxw_row_t(ligne), std::max(1, lignes) * POINTS_PAR_LIGNE + 2.0, nullptr), "hauteur");
}

Classeur::~Classeur() {
    if (wb_) workbook_close(wb_);
}

void Classeur::verifier(lxw_error e, const char* etape) {
    if (e == LXW_NO_ERROR) return;
    throw std::runtime_error(QStringLiteral("Erreur d'ecriture XLSX: %1 (%2)")
                                 .arg(QString::fromUtf8(lxw_strerror(e)), QLatin1String(etape))
                                 .toStdString());
}

lxw_worksheet* Classeur::feuille(const QString& demande) {
    constexpr int LONGUEUR_MAX = 31;
    QString base;
    for (const QChar ch : demande.trimmed()) base += QStringLiteral("[]:*?/\\").contains(ch) ? QChar(u'-') : ch;
    if (base.startsWith(u'\'') || base.endsWith(u'\'')) base.replace(u'\'', u' ');
    base = base.trimmed().left(LONGUEUR_MAX);
    if (base.isEmpty()) base = QStringLiteral("Feuille");
    QString nom = base;
    for (int n = 2; noms_.contains(nom, Qt::CaseInsensitive); ++n) {
        const QString suffixe = QStringLiteral(" (%1)").arg(n);
        nom = base.left(LONGUEUR_MAX - int(suffixe.size())) + suffixe;
    }
    noms_ << nom;
    const QByteArray n = nom.toUtf8();
    lxw_worksheet* f = workbook_add_worksheet(wb_, n.constData());
    if (!f) throw std::runtime_error(QStringLiteral("Erreur d'ecriture XLSX: feuille %1").arg(nom).toStdString());
    return f;
}

void Classeur::texte(lxw_worksheet* f, int ligne, int colonne, const QString& t, lxw_format* format) {
    const QString propre = ooxml::texte_xml(t);
    if (propre.isEmpty() && !format) return;
    const QByteArray u = propre.toUtf8();
    verifier(worksheet_write_string(f, lxw_row_t(ligne), lxw_col_t(colonne), u.constData(), format), "texte");
}

void Classeur::nombre(lxw_worksheet* f, int ligne, int colonne, double v, lxw_format* format) {
    if (!std::isfinite(v)) return;
    verifier(worksheet_write_number(f, lxw_row_t(ligne), lxw_col_t(colonne), v, format), "nombre");
}

void Classeur::largeur(lxw_worksheet* f, int colonne, double l) {
    verifier(worksheet_set_column(f, lxw_col_t(colonne), lxw_col_t(colonne), l, nullptr), "colonne");
}

void Classeur::figer_entete(lxw_worksheet* f, int lignes) {
    worksheet_freeze_panes(f, lxw_row_t(lignes), 0);
}

void Classeur::fermer() {
    lxw_workbook* wb = wb_;
    wb_ = nullptr;
    verifier(workbook_close(wb), "fermeture");
}

}  // namespace core::xlsx_classeur
