#pragma once
// A workbook written with libxlsxwriter whose every call is checked: text cells are always
// written as strings (a text starting with "=" or "@" never becomes a formula), numbers as numbers.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <xlsxwriter.h>

namespace core::xlsx_classeur {

class Classeur {
public:
    // The workbook is written to `chemin` when closed. Raises std::runtime_error.
    explicit Classeur(const QString& chemin);
    ~Classeur();  // a workbook not closed is closed and its errors ignored: the caller is failing
    Classeur(const Classeur&) = delete;
    Classeur& operator=(const Classeur&) = delete;

    // A sheet named `nom` as far as a spreadsheet allows: characters it refuses replaced, at most
    // 31 characters, made unique in the workbook (names can come from an export profile's texts).
    lxw_worksheet* feuille(const QString& nom);
    lxw_format* gras() const { return gras_; }
    lxw_format* titre() const { return titre_; }
    // Numbers shown with `n` decimals ("0.00"); `alerte`: on the fill of a non-conforming row.
    lxw_format* decimales(int n, bool alerte = false);
    // Text on the fill of a non-conforming row, in bold.
    lxw_format* alerte();
    // A field's label: bold, wrapped in its cell, at the top.
    lxw_format* libelle();
    // A field's value: wrapped in its cell, at the top.
    lxw_format* valeur();

    // The workbook's title and author (none written when empty).
    void proprietes(const QString& titre, const QString& auteur);
    // Printed as a form: A4 landscape, all columns on the width of a page, `lignes_titre` rows
    // from the first (none when negative) repeated at the top of every printed page.
    void mise_en_page(lxw_worksheet* f, int premiere_titre = -1, int derniere_titre = -1);
    // Row `ligne` tall enough for `lignes` lines of text.
    void hauteur(lxw_worksheet* f, int ligne, int lignes);

    void texte(lxw_worksheet* f, int ligne, int colonne, const QString& texte, lxw_format* format = nullptr);
    // A non-finite value leaves the cell empty.
    void nombre(lxw_worksheet* f, int ligne, int colonne, double valeur, lxw_format* format = nullptr);
    void largeur(lxw_worksheet* f, int colonne, double largeur);
    void figer_entete(lxw_worksheet* f, int lignes);

    // Writes the file; raises std::runtime_error "Erreur d'ecriture XLSX: <cause>".
    void fermer();

private:
    void verifier(lxw_error e, const char* etape);

    lxw_format* nouveau_format();

    lxw_workbook* wb_ = nullptr;
    QStringList noms_;
    lxw_format* gras_ = nullptr;
    lxw_format* titre_ = nullptr;
    lxw_format* alerte_ = nullptr;
    lxw_format* libelle_ = nullptr;
    lxw_format* valeur_ = nullptr;
    QHash<int, lxw_format*> decimales_;
    QByteArray titre_doc_, auteur_doc_;  // kept alive until the workbook is closed
    QString chemin_;
};

}  // namespace core::xlsx_classeur
