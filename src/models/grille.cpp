#include "models/grille.h"

#include <algorithm>
#include <cmath>

namespace models {

GrilleReperage GrilleReperage::normalisee() const {
    GrilleReperage g = *this;
    if (g.largeur < 0) {
        g.x += g.largeur;
        g.largeur = -g.largeur;
    }
    if (g.hauteur < 0) {
        g.y += g.hauteur;
        g.hauteur = -g.hauteur;
    }
    g.colonnes = std::clamp(g.colonnes, 1, MAX_DIVISIONS);
    g.lignes = std::clamp(g.lignes, 1, MAX_DIVISIONS);
    return g;
}

bool GrilleReperage::utilisable() const {
    return active && std::isfinite(x) && std::isfinite(y) && std::isfinite(largeur) && std::isfinite(hauteur) &&
           largeur > 0 && hauteur > 0 && colonnes >= 1 && lignes >= 1;
}

QString GrilleReperage::lettres_colonne(int index) {
    if (index < 0) return {};
    QString out;
    if (index >= 26) out += QChar(u'A' + (index / 26 - 1) % 26);
    out += QChar(u'A' + index % 26);
    return out;
}

}  // namespace models
