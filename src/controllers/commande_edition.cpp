#include "controllers/commande_edition.h"

#include "core/errors.h"

#include <QLoggingCategory>

namespace controllers {
namespace {
Q_LOGGING_CATEGORY(lc, "controllers.commande_edition")
}

models::BubblePtr photographier(const models::BubbleAnnotation& bulle) {
    return models::deep_copy(bulle);
}

bool meme_contenu(const models::BubbleAnnotation& a, const models::BubbleAnnotation& b) {
    return a == b;
}

ModifierBulleCommand::ModifierBulleCommand(ProjetCourant projet_courant, int bulle_id, models::BubblePtr avant,
                                           models::BubblePtr apres, Rafraichir rafraichir)
    : QUndoCommand(QStringLiteral("Modifier une bulle")),
      _projet_courant(std::move(projet_courant)),
      _bulle_id(bulle_id),
      _avant(std::move(avant)),
      _apres(std::move(apres)),
      _rafraichir(std::move(rafraichir)) {}

void ModifierBulleCommand::redo() {
    if (_deja_faite) {
        _deja_faite = false;
        return;
    }
    try {
        _remettre(*_apres);
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("retablissement de la bulle impossible"));
    }
}

void ModifierBulleCommand::undo() {
    try {
        _remettre(*_avant);
    } catch (...) {
        core::log_error_with_stack(lc(), QStringLiteral("annulation de la modification impossible"));
    }
}

void ModifierBulleCommand::_remettre(const models::BubbleAnnotation& etat) {
    models::InspectionProject* projet = _projet_courant ? _projet_courant() : nullptr;
    if (!projet) return;
    for (const auto& [page, list] : projet->pages) {
        for (const auto& b : list) {
            if (b && b->id == _bulle_id) {
                *b = etat;  // every field copied by value into the same live object
                if (_rafraichir) _rafraichir(*b);
                return;
            }
        }
    }
}

}  // namespace controllers
