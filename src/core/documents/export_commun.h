#pragma once
// What the PDF and Word writers share: the report and forms composed from their arguments, and
// the issuer they are written for.
#include "core/documents/entreprise.h"
#include "core/documents/export_sections.h"
#include "core/documents/export_types.h"
#include "models/project.h"

#include <QStringList>

#include <optional>

namespace core::export_commun {

// The sections of a document and its header.
struct Composition {
    export_sections::Rendues rendues;
    export_sections::EnteteProjet entete;
};

// The report: the ballooned pages (from `pages` and the gathered maps), then the characteristics
// table of those pages; its header states the overall verdict and the counts by characteristic.
// Raises "Aucune page selectionnee a exporter." without pages.
Composition rapport(const models::InspectionProject& project, const PageImages& pages, const ReportOptions& options,
                    const QString& lang);

// The AS9102 forms in the order given.
Composition formulaires(const models::InspectionProject& project, const PageSelection& pages, const QStringList& forms,
                        const QString& lang);

// The characteristics table alone.
Composition donnees(const models::InspectionProject& project, const PageSelection& pages, const QString& lang);

// The issuer of a document: the one given, the stored company profile when none is given; none
// when it is empty. Raises as entreprise::charger().
std::optional<entreprise::Entreprise> emetteur(const Emetteur& demande);

}  // namespace core::export_commun
