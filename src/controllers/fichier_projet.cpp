#include "controllers/fichier_projet.h"

#include "core/errors.h"

#include <exception>
#include <stdexcept>

namespace controllers::fichier_projet {

core::persistence::ProjetLu lire(const QString& path) {
    try {
        return core::persistence::lire(path);
    } catch (const core::persistence::PasGzip&) {
        std::throw_with_nested(core::ProjetIllisible(path));
    } catch (const core::persistence::DonneesCorrompues&) {
        std::throw_with_nested(core::ProjetIllisible(path));
    } catch (const core::persistence::FinPrematuree&) {
        std::throw_with_nested(core::ProjetIllisible(path));
    } catch (const std::invalid_argument&) {
        std::throw_with_nested(core::ProjetIllisible(path));
    }
}

}  // namespace controllers::fichier_projet
