#pragma once
// The project file: the project as JSON, gzip-compressed, with the embedded drawing as base64
// unless it is left out (autosaves). A project file is outside input: loading checks every
// field's type and range and bounds every size before anything is built from it.
#include "models/project.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace core::persistence {

inline constexpr int FORMAT_VERSION = 1;
inline constexpr char FORMAT_NAME[] = "virelo-projet";

// Bounds of what a project file may hold. They sit far above any real project and keep a
// hostile or damaged file from costing gigabytes or feeding absurd sizes to the views.
inline constexpr qint64 TAILLE_MAX_DECOMPRESSEE = qint64(256) * 1024 * 1024;  // the JSON text, plan included
inline constexpr int PAGE_MAX = 99'999;                                       // page indices 0..PAGE_MAX
inline constexpr int PAGES_MAX = 10'000;                                      // entries of a page map
inline constexpr int BULLES_MAX = 200'000;                                    // bubbles of the whole project
inline constexpr int SOUS_LIGNES_MAX = 1'000;                                 // per bubble
inline constexpr int ZONES_MAX = 10'000;                                      // work zones per page
inline constexpr int EMPRISE_VALEURS_MAX = 16;                                // numbers of a stored footprint
inline constexpr int LIGNES_TABLEAU_MAX = 10'000;                             // rows of a tolerance table
inline constexpr int DECIMALES_MAX = 64;                                      // entries and keys of a decimals table
inline constexpr int TOLERANCES_PAR_TYPE_MAX = 256;
inline constexpr int REPETITIONS_MAX = 10'000;       // "4X" style repetition counts
inline constexpr int ID_MAX = models::ID_MAX;        // bubble and sub-line ids 0..ID_MAX
inline constexpr int COORDONNEE_MAX_PX = 1'000'000;  // |x|, |y|, w, h of a rectangle
// Values and member names of the whole document. The JSON parser builds all of them, some
// 16 bytes each, before any can be checked.
inline constexpr qint64 VALEURS_MAX = 16'000'000;

// The four ways a file fails to be a project, kept apart from file-system errors
// (core::FileSystemError): the first three are raised as these types, an invalid value as
// std::invalid_argument.
class PasGzip : public std::runtime_error {  // the data is not a gzip stream
public:
    explicit PasGzip(const QString& message) : std::runtime_error(message.toStdString()) {}
};
class DonneesCorrompues : public std::runtime_error {  // the compressed data is damaged
public:
    explicit DonneesCorrompues(const QString& message) : std::runtime_error(message.toStdString()) {}
};
class FinPrematuree : public std::runtime_error {  // the data ends before the stream does
public:
    explicit FinPrematuree(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Where the bytes of a drawing left out of a file (an autosave) can be found again.
struct EmplacementsPlan {
    std::optional<QString> projet;  // the project file the work belongs to
    std::optional<QString> copie;   // the working copy the work was shown from
};

// What a file saved without its drawing says of that drawing: which one the work was made on
// (its digest) and where its bytes were. Written as the member "plan_reference", which readers
// that do not know it pass over.
struct PlanReference {
    QString nom;
    QString empreinte;  // SHA-256 of the bytes, hex, as the project's embedded drawing states it
    EmplacementsPlan ou;
};

// A file as read: the project, and for a file saved without its drawing the drawing it names.
struct ProjetLu {
    models::InspectionProject projet;
    std::optional<PlanReference> plan_reference;
};

// Writes the project to `path` atomically (a failed write leaves any earlier file intact).
// The autosave leaves the embedded drawing out (`avec_plan` false) and compresses faster; it then
// records the drawing it was made on, with the places `ou` where its bytes can be found.
// Raises std::invalid_argument, before writing anything, when the project holds a value that
// `load` would refuse or its text would exceed TAILLE_MAX_DECOMPRESSEE (so no file is written
// that cannot be read back), and FileSystemError when the file cannot be written.
void save(const models::InspectionProject& project, const QString& path, bool avec_plan = true,
          const EmplacementsPlan& ou = {});

// Reads a project file. Raises FileSystemError when the file is missing, is not a regular file
// or cannot be read; PasGzip, DonneesCorrompues or FinPrematuree for a damaged file; and
// std::invalid_argument, naming the field, for any value of the wrong type or out of range.
models::InspectionProject load(const QString& path);
// The same, with the drawing that a file saved without it names.
ProjetLu lire(const QString& path);

// The JSON document of a project, and the project of a JSON document (validated as `load` does).
QJsonObject to_json(const models::InspectionProject& project, bool avec_plan);
models::InspectionProject from_json(const QJsonObject& document);

// Checks the ranges and cross-field rules of a project (those `load` applies after reading
// the fields); raises std::invalid_argument naming the first value that breaks one.
void valider(const models::InspectionProject& project);

// gzip framing of the file. `niveau` is a zlib level (1 fastest .. 9 smallest).
QByteArray gzip_compress(const QByteArray& data, int niveau = 6);

}  // namespace core::persistence
