#include "core/documents/i18n.h"

#include <array>
#include <stdexcept>

namespace core::i18n {
namespace {

struct Entree {
    const char* cle;
    const char* fr;
    const char* en;
};

// The documents' texts: French with its accents, as a reader expects them. (The system's
// messages, raised or logged, keep their own texts elsewhere.)
constexpr std::array kTextes{
    Entree{"rapport.titre", "Rapport d'inspection", "Inspection report"},
    Entree{"as9102.titre", "Inspection premier article (AS9102)", "First article inspection (AS9102)"},
    Entree{"donnees.titre", "Tableau des caractéristiques", "Characteristics table"},
    Entree{"entete.projet", "Projet", "Project"},
    Entree{"entete.plan", "Plan", "Drawing"},
    Entree{"entete.date", "Date", "Date"},
    Entree{"entete.pages", "Pages", "Pages"},
    Entree{"entete.caracteristiques", "Caractéristiques", "Characteristics"},
    Entree{"entete.unites", "Unités", "Units"},
    Entree{"entete.emetteur", "Émis par", "Issued by"},
    Entree{"entete.verdict", "Verdict", "Verdict"},
    Entree{"unites.longueur_angle", "%1, degrés (°)", "%1, degrees (°)"},
    Entree{"unites.mm", "mm", "mm"},
    Entree{"unites.in", "pouces (in)", "inches (in)"},
    Entree{"pied.page", "Page %1 sur %2", "Page %1 of %2"},
    Entree{"plan.page", "Plan - page %1", "Drawing - page %1"},
    Entree{"plan.cle", "Couleur des bulles :", "Bubble colours:"},
    Entree{"col.numero", "N°", "No."},
    Entree{"col.page", "Page", "Page"},
    Entree{"col.repere", "Repère", "Grid ref."},
    Entree{"col.type", "Type", "Type"},
    Entree{"col.designation", "Désignation", "Designation"},
    Entree{"col.designateur", "Désignateur", "Designator"},
    Entree{"col.libelle", "Libellé lu", "Text as read"},
    Entree{"col.exigence", "Exigence", "Requirement"},
    Entree{"col.source", "Source de la tolérance", "Tolerance source"},
    Entree{"col.nominal", "Nominal", "Nominal"},
    Entree{"col.ecart_sup", "Écart sup", "Upper dev."},
    Entree{"col.ecart_inf", "Écart inf", "Lower dev."},
    Entree{"col.min", "Limite min", "Min limit"},
    Entree{"col.max", "Limite max", "Max limit"},
    Entree{"col.mesure", "Valeur mesurée", "Measured value"},
    Entree{"col.unite", "Unité", "Unit"},
    Entree{"col.statut", "Statut", "Status"},
    Entree{"statut.non_lu", "Non lu", "Not read"},
    Entree{"statut.lu", "Lu", "Read"},
    Entree{"statut.tolere", "À mesurer", "To measure"},
    Entree{"statut.conforme", "Conforme", "Conforming"},
    Entree{"statut.non_conforme", "Non conforme", "Nonconforming"},
    Entree{"verdict.conforme", "Conforme", "Conforming"},
    Entree{"verdict.non_conforme", "Non conforme", "Nonconforming"},
    Entree{"verdict.incomplet", "Inspection incomplète", "Inspection incomplete"},
    Entree{"type.NOTE", "Note", "Note"},
    Entree{"type.UNKNOWN", "Inconnu", "Unknown"},
    Entree{"type.REFERENCE", "Cote de référence", "Reference dimension"},
    Entree{"type.ISO_FIT", "Ajustement ISO", "ISO fit"},
    Entree{"type.LINEAR", "Linéaire", "Linear"},
    Entree{"type.DIAMETER", "Diamètre", "Diameter"},
    Entree{"type.RADIUS", "Rayon", "Radius"},
    Entree{"type.ANGULAR", "Angulaire", "Angular"},
    Entree{"type.CHAMFER", "Chanfrein", "Chamfer"},
    Entree{"type.BASIC", "Cote encadrée", "Basic dimension"},
    Entree{"type.GDT", "Tolérance géométrique", "Geometric tolerance"},
    Entree{"type.ROUGHNESS", "État de surface", "Surface texture"},
    Entree{"type.THREAD", "Filetage", "Thread"},
    Entree{"source.plan", "Plan", "Drawing"},
    Entree{"source.iso286", "ISO 286", "ISO 286"},
    Entree{"source.generale", "Tolérance générale", "General tolerance"},
    Entree{"source.decimales", "Tolérance générale (décimales)", "General tolerance (decimals)"},
    Entree{"source.tableau", "Tableau de tolérances", "Tolerance table"},
    Entree{"section.synthese", "Synthèse", "Summary"},
    Entree{"section.plan", "Plan", "Drawing"},
    Entree{"section.caracteristiques", "Caractéristiques", "Characteristics"},
    Entree{"section.non_conformites", "Non-conformités", "Nonconformities"},
    Entree{"synthese.total", "Caractéristiques", "Characteristics"},
    Entree{"synthese.mesurees", "Mesurées", "Measured"},
    Entree{"aucune_non_conformite", "Aucune non-conformité.", "No nonconformity."},
    Entree{"aucune_caracteristique", "Aucune caractéristique.", "No characteristic."},
    Entree{"fichier.rapport", "rapport", "report"},
    Entree{"fichier.caracteristiques", "caracteristiques", "characteristics"},
    Entree{"fichier.fai", "fai", "fai"},
};

const Entree* trouver(const QString& cle) {
    for (const auto& e : kTextes)
        if (cle == QLatin1String(e.cle)) return &e;
    return nullptr;
}

thread_local std::optional<Textes> t_textes;

}  // namespace

QStringList langues() {
    return {QStringLiteral("fr"), QStringLiteral("en")};
}

void verifier_langue(const QString& lang) {
    if (!langues().contains(lang))
        throw std::invalid_argument(QStringLiteral("Langue d'export inconnue: %1").arg(lang).toStdString());
}

QString langue_effective(const QString& lang) {
    if (lang.isEmpty()) return DEFAULT_EXPORT_LANGUAGE;
    verifier_langue(lang);
    return lang;
}

QString texte(const QString& cle, const QString& lang) {
    if (t_textes) {
        const auto it = t_textes->constFind(cle);
        if (it != t_textes->cend()) return *it;
    }
    const Entree* e = trouver(cle);
    if (!e) return cle;
    return QString::fromUtf8(lang == QLatin1String("en") ? e->en : e->fr);
}

TextesRemplaces::TextesRemplaces(const std::optional<Textes>& textes) : precedents_(t_textes) {
    t_textes = textes;
}
TextesRemplaces::~TextesRemplaces() {
    t_textes = precedents_;
}

std::optional<Textes> textes_en_vigueur() {
    return t_textes;
}

}  // namespace core::i18n
