#pragma once
// Recovering the work of an autosave: the drawing it was made on, found again by its digest in
// the places it names, never taken on trust from whatever file now sits at a path.
#include "core/project_file/persistence.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace core::recuperation {

// The bytes of the drawing `reference` names, from the first of `candidats` that holds them: a
// drawing file with exactly those bytes, or a project file that embeds them. None when none does
// (missing, unreadable or other files are passed over).
std::optional<QByteArray> retrouver_plan(const persistence::PlanReference& reference,
                                         const std::vector<QString>& candidats);

}  // namespace core::recuperation
