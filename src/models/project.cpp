#include "models/project.h"

#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace models {

InspectionProject::InspectionProject() : identifiant(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

int InspectionProject::next_id() {
    qint64 candidate = _prochain_id;
    for (const auto& [page, list] : pages)
        for (const auto& b : list)
            if (b && b->id >= candidate) candidate = qint64(b->id) + 1;
    // An id past the bound would make a project that cannot be saved.
    if (candidate > ID_MAX)
        throw std::runtime_error(
            QStringLiteral("plus aucun numero de bulle libre dans ce projet (au plus %1)").arg(ID_MAX).toStdString());
    _prochain_id = int(candidate) + 1;
    return int(candidate);
}

std::vector<int> InspectionProject::ordered_page_indices() const {
    std::vector<int> out;
    for (int p : selected_pages)
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    for (const auto& [p, list] : pages)
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    return out;
}

int InspectionProject::bubble_number_offset(int page_index) const {
    int offset = 0;
    for (int p : ordered_page_indices()) {
        if (p == page_index) return offset;
        if (const auto* list = pages.get(p)) offset += static_cast<int>(list->size());
    }
    return offset;
}

QHash<int, int> InspectionProject::global_bubble_numbers() const {
    QHash<int, int> numbers;
    int n = 0;
    for (int p : ordered_page_indices())
        if (const auto* list = pages.get(p))
            for (const auto& b : *list)
                if (b) numbers.insert(b->id, ++n);
    return numbers;
}

const BubbleList& InspectionProject::active_bubbles() const {
    static const BubbleList empty;
    const BubbleList* list = pages.get(active_page_index);
    return list ? *list : empty;
}

BubblePtr InspectionProject::find_bubble(int bubble_id) const {
    for (const auto& [page, list] : pages)
        for (const auto& b : list)
            if (b && b->id == bubble_id) return b;
    return nullptr;
}

}  // namespace models
