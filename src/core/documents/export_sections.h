#pragma once
// The composed export: sections chosen by the user, composed from the project into a neutral
// document (titles, paragraphs, field grids, tables, annotated plan pages) that the PDF and
// Word renderers write; the project header; and the documents that a folder export holds.
#include "core/documents/entreprise.h"
#include "core/documents/export_dessin.h"
#include "core/documents/export_lignes.h"
#include "core/documents/export_types.h"
#include "models/project.h"

#include <QColor>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <optional>
#include <variant>
#include <vector>

namespace core::export_sections {

// Section identifiers.
inline const QString SYNTHESE = QStringLiteral("synthese");                  // counts by status
inline const QString PLAN = QStringLiteral("plan");                          // the ballooned pages
inline const QString CARACTERISTIQUES = QStringLiteral("caracteristiques");  // the characteristics table
inline const QString NON_CONFORMITES = QStringLiteral("non_conformites");    // the nonconforming rows
inline const QString FORM1 = QStringLiteral("as9102_form1");
inline const QString FORM2 = QStringLiteral("as9102_form2");
inline const QString FORM3 = QStringLiteral("as9102_form3");
QStringList sections_connues();

// Blocks of the neutral document.
struct Titre {
    QString texte;
};
struct Paragraphe {
    QString texte;
    bool gras = false;
};
struct Champ {
    QString libelle;
    QString valeur;
    // A field of the issuer: filled from the renderer's issuer when it is left empty here, as
    // the composed export only learns its issuer once the sections are composed.
    enum class Emetteur { AUCUN, NOM, CODE_FOURNISSEUR } emetteur = Emetteur::AUCUN;
};
// Labelled boxes laid out `colonnes` per row, as on a paper form.
struct GrilleChamps {
    int colonnes = 3;
    std::vector<Champ> champs;
};
struct Tableau {
    QStringList entetes;
    std::vector<QStringList> lignes;
    std::vector<double> poids;  // relative column widths; empty: equal
    std::vector<bool> alertes;  // rows marked for the reader (non-conforming); empty: none
    // Fields shown above the header row on every page the table runs over (a form's identification).
    std::optional<GrilleChamps> entete_repete;
};
// What the colours of the bubbles mean, shown under a plan's caption.
struct CleCouleur {
    QString texte;
    QColor couleur;
};

// One page image with its bubbles, on a page of its own.
struct PlanAnnote {
    int page_index = 0;
    cv::Mat image;
    export_dessin::Annotations annotations;
    QString legende;
    std::vector<CleCouleur> cle;  // empty when every bubble has one colour
    double dpi = 0;               // the resolution the image was rendered at (pixels per inch of the page)
};
using Bloc = std::variant<Titre, Paragraphe, GrilleChamps, Tableau, PlanAnnote>;

struct SectionRendue {
    QString id;
    std::vector<Bloc> blocs;
    std::optional<QPageLayout::Orientation> orientation;  // the section's own preference
};
using Rendues = std::vector<SectionRendue>;

// Shown at the head of a composed document and in the running header of its pages.
struct EnteteProjet {
    QString titre;
    std::vector<Champ> champs;
    QString numero_plan;  // the drawing's number, part of the document's title
};

struct ContexteExport {
    const models::InspectionProject* project = nullptr;
    std::vector<int> page_indices;
    ApercusPages images;  // page material of the pages the sections draw
    QString lang;         // empty: the default export language
    std::optional<OptionsPlan> options_plan;
    std::optional<OptionsForm3> options_form3;
    std::optional<ProfilExport> profil;
};

// How a renderer writes the composed sections (the renderers' keyword arguments).
struct ParametresRendu {
    QString papier = QStringLiteral("A4");
    QString lang;  // empty: the default export language
    std::optional<EnteteProjet> entete;
    std::optional<entreprise::Entreprise> entreprise;  // the issuer, shown in the header
    // Imposed on every page; none: a plan page follows its image, a section its own preference.
    std::optional<QString> orientation;
};

// One document of a folder export.
struct DocumentDossier {
    QString fichier;
    QStringList sections;
    QString forme;  // a format name of the composed export: "pdf", "docx", "csv", "xlsx", "xlsx_fai"
};

// True when one of the sections needs page material (page images and bubble geometry).
bool depend_des_pages(const QStringList& sections);

// Composes the sections in the given order. Raises std::invalid_argument "Section inconnue: <id>",
// "Aucun projet a exporter." for a context without project, and the errors of the drawing
// (an invalid colour, an unsupported page image).
Rendues composer(const ContexteExport& contexte, const QStringList& sections);

// The document title (the AS9102 title when every section is a form) and the project's
// identification: drawing, date, pages, number of characteristics (a repeated one counts once),
// units.
// With `pages`, the pages and the count of characteristics are those of that selection.
EnteteProjet entete_projet(const models::InspectionProject& project, const QString& lang, const QStringList& sections,
                           const PageSelection& pages = std::nullopt);

// The overall verdict and the counts by characteristic and status, as fields.
std::vector<Champ> champs_bilan(const export_lignes::Bilan& bilan, const QString& lang);
// What each status colour of the bubbles means.
std::vector<CleCouleur> cle_des_statuts(const QString& lang);

// The documents of a folder export at `dossier`, in the order to write them: the report in PDF
// with every composable section, then the characteristics as CSV and XLSX when that section
// is chosen, then the FAI workbook when a form is. Names follow the language.
std::vector<DocumentDossier> fichiers_du_dossier(const QString& dossier, const QStringList& sections,
                                                 const QString& lang);

}  // namespace core::export_sections
