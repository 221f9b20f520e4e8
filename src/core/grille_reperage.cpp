#include "core/grille_reperage.h"

#include <cmath>

namespace core::grille_reperage {

std::optional<QString> repere(const GrilleReperage& grille, double x, double y) {
    if (!grille.utilisable() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const GrilleReperage g = grille.normalisee();
    const double u = (x - g.x) / g.largeur, v = (y - g.y) / g.hauteur;
    if (u < 0 || u > 1 || v < 0 || v > 1) return std::nullopt;
    const int col = std::min(g.colonnes - 1, int(std::floor(u * g.colonnes)));
    const int row = std::min(g.lignes - 1, int(std::floor(v * g.lignes)));
    return GrilleReperage::lettres_colonne(col) + QString::number(row + 1);
}

}  // namespace core::grille_reperage
