#pragma once
// What passes between the GUI process and the ballooning child: the items the host sends
// (warm-up, task, stop), the messages the child sends back, and their encoding as frame
// payloads. One header for both sides, so that the two cannot drift apart.
#include "core/reading/detection.h"
#include "models/roi.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QVector>

#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace controllers::bullage_protocole {

// A payload that does not decode: wrong length, unknown kind, a count or a value out of range.
class ErreurProtocole : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The warm-up item, first after every start of the child; never answered.
struct TacheChauffe {
    bool operator==(const TacheChauffe&) const = default;
};

// The stop item: the child's loop ends when it reads it.
struct ArretBullage {
    bool operator==(const ArretBullage&) const = default;
};

// One ballooning task. The page image is not here: it waits in the shared-memory block
// `nom_shm`, laid out row-major without gaps as `forme` and `type_` describe.
struct TacheBullage {
    qint64 numero = 0;                     // 1 or more, never given twice by one host
    QString nom_shm;                       // the block's name
    QVector<qint64> forme;                 // rows, columns and, for a colour image, channels
    QString type_;                         // element type code: byte order, kind, size ("|u1" for 8-bit pages)
    std::vector<models::RoiPixels> zones;  // empty: the whole page
    std::optional<QString> pdf_path;
    int page_index = 0;

    bool operator==(const TacheBullage&) const = default;
};

using ElementEntree = std::variant<TacheChauffe, TacheBullage, ArretBullage>;

// A sample of the child's progress reporter.
struct EtatAvancement {
    double fraction = 0.0;
    QString etape;

    bool operator==(const EtatAvancement&) const = default;
};

// The message kinds, as the child names them.
inline const QString IMAGE_RECUE = QStringLiteral("image_recue");
inline const QString AVANCEMENT = QStringLiteral("avancement");
inline const QString PROVISIONAL_FOUND = QStringLiteral("provisional_found");
inline const QString DETECTION_FOUND = QStringLiteral("detection_found");
inline const QString PLAUSIBILITY_CORRECTED = QStringLiteral("plausibility_corrected");
inline const QString FINISHED = QStringLiteral("finished");
inline const QString FIN_TACHE = QStringLiteral("fin_tache");

// A message's payload: none (image_recue, fin_tache), a progress sample, or exactly what the
// engine emitted on the signal of that name.
using Valeur = std::variant<std::monostate, EtatAvancement, core::FoundDetection, QRectF, core::PlausibilityCorrection,
                            core::DetectionList>;

struct MessageBullage {
    qint64 numero = 0;
    QString nom;
    Valeur valeur;

    bool operator==(const MessageBullage&) const = default;
};

// Whether `valeur` is the payload kind that `nom` carries (an unknown name fits nothing).
bool valeur_convient(const QString& nom, const Valeur& valeur);

// Frame payloads. Encoding refuses a message whose payload does not fit its kind; decoding
// checks every length, count and tag against the bytes at hand and refuses trailing bytes.
QByteArray encoder(const ElementEntree& element);
QByteArray encoder(const MessageBullage& message);
ElementEntree decoder_entree(const QByteArray& charge);
MessageBullage decoder_message(const QByteArray& charge);

}  // namespace controllers::bullage_protocole
