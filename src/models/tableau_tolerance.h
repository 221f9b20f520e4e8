#pragma once
// Tolerance tables (a company or customer table of deviations by size range) and the
// per-dimension-type choices of the advanced tolerance mode.
#include "models/ordered_map.h"

#include <QString>

#include <optional>
#include <vector>

namespace models {

// One size range of a table: nominal sizes in (de, a] get the deviations (inf, sup).
struct LigneTolerance {
    double de = 0.0;
    double a = 0.0;
    double inf = 0.0;
    double sup = 0.0;
    bool operator==(const LigneTolerance&) const = default;
};

struct TableauTolerance {
    QString id;
    QString nom;
    std::vector<LigneTolerance> lignes;

    bool operator==(const TableauTolerance&) const = default;

    // What two versions of a table are compared on: everything but the identity.
    struct Contenu {
        QString nom;
        std::vector<LigneTolerance> lignes;
        bool operator==(const Contenu&) const = default;
    };
    Contenu contenu() const { return {nom, lignes}; }
    // Value semantics: a copy shares nothing with its original.
    TableauTolerance model_copy() const { return *this; }
};

struct ChoixTolerance {
    // "aucune", "iso", "decimales", "perso" or "tableau"
    QString source = QStringLiteral("aucune");
    std::optional<QString> iso_classe;
    OrderedMap<int, double> decimales;
    std::optional<double> perso;
    std::optional<double> perso_inf;
    std::optional<TableauTolerance> tableau;

    bool operator==(const ChoixTolerance&) const = default;
    ChoixTolerance model_copy() const { return *this; }
};

}  // namespace models
