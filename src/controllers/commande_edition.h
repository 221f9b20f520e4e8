#pragma once
// Undo support for an edit of one bubble made in the views: the edit is applied first, then
// recorded with snapshots of the bubble before and after it.
#include "models/bubble.h"
#include "models/project.h"
#include "models/test_access.h"

#include <QUndoCommand>

#include <functional>

namespace controllers {

// A deep copy of the bubble: later changes to either side leave the other unchanged.
models::BubblePtr photographier(const models::BubbleAnnotation& bulle);
// Whether two bubbles hold the same field values, identity ignored.
bool meme_contenu(const models::BubbleAnnotation& a, const models::BubbleAnnotation& b);

class ModifierBulleCommand : public QUndoCommand {
public:
    using ProjetCourant = std::function<models::InspectionProject*()>;
    using Rafraichir = std::function<void(models::BubbleAnnotation&)>;

    ModifierBulleCommand(ProjetCourant projet_courant, int bulle_id, models::BubblePtr avant, models::BubblePtr apres,
                         Rafraichir rafraichir);

    // The first call finds the edit already done (push runs redo at once) and changes nothing.
    void redo() override;
    void undo() override;

private:
    template <typename>
    friend struct ::TestAccess;
    void _remettre(const models::BubbleAnnotation& etat);

    ProjetCourant _projet_courant;
    int _bulle_id;
    models::BubblePtr _avant;
    models::BubblePtr _apres;
    Rafraichir _rafraichir;
    bool _deja_faite = true;
};

}  // namespace controllers
