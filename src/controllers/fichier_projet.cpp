#include "controllers/fichier_projet.h"

#include "core/errors.h"
#include "core/project_file/persistence.h"

#include <exception>
#include <stdexcept>

namespace controllers::fichier_projet {

models::InspectionProject lire(const QString& path) {
    try {
        return core::persistence::load(path);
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
