#include "core/reading/detection_conflict.h"

namespace core::detection_conflict {
namespace {

// The label as its characters, blanks dropped and case folded: OCR and vector text space a
// dimension differently ("25±0.1", "25 ±0.1").
QString forme(const QString& texte) {
    QString out;
    out.reserve(texte.size());
    for (const QChar c : texte)
        if (!c.isSpace()) out.append(c.toCaseFolded());
    return out;
}

}  // namespace

bool substring_upgrade(const QString& existing_libelle, const QString& new_texte) {
    const QString avant = forme(existing_libelle);
    const QString apres = forme(new_texte);
    if (avant.isEmpty() || avant == QLatin1String("?")) return false;
    return apres.size() > avant.size() && apres.contains(avant);
}

Decision resolve_detection_conflict(models::CoteType existing_type, models::CoteType new_type, double ratio,
                                    bool upgrade, const Contexte& contexte) {
    using models::CoteType;
    // Written so that a ratio that is not a number keeps both.
    if (!(ratio > OVERLAP_DUPLICATE_RATIO)) return Decision::KEEP;
    if (existing_type == CoteType::NOTE) return Decision::KEEP;
    const bool garde_le_type = new_type != CoteType::UNKNOWN || existing_type == CoteType::UNKNOWN;
    const bool type_gagne = existing_type == CoteType::UNKNOWN && new_type != CoteType::UNKNOWN;
    const bool texte_du_plan = contexte.source_vectoriel && contexte.existing_confiance < 1.0;
    const bool plus_sure = contexte.new_confiance > contexte.existing_confiance + CONFIANCE_MARGE;
    const bool meilleure = garde_le_type && (upgrade || type_gagne || texte_du_plan || plus_sure);
    if (!meilleure) return Decision::SKIP;
    return contexte.has_replacement_target ? Decision::MERGE : Decision::REPLACE;
}

}  // namespace core::detection_conflict
