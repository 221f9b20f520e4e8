#pragma once
// Texts that parse as dimensions and are none: what a drawing writes with figures besides its
// dimensions, told from the text alone.
#include <QString>

namespace core::non_cotes {

// A date: "2023-11-14", "2023/11/14", "14.11.2023", "14/11/23", "11/14/2023".
bool est_une_date(const QString& texte);
// An identifier (a part or drawing number): groups of figures joined by dashes, one of them
// starting with a 0 that no value is written with ("4711-0815").
bool est_un_identifiant(const QString& texte);
// Either of them.
bool est_un_texte_non_cote(const QString& texte);

}  // namespace core::non_cotes
