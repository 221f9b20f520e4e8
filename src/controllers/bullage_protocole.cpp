#include "controllers/bullage_protocole.h"

#include <QDataStream>
#include <QIODevice>

#include <limits>
#include <type_traits>

namespace controllers::bullage_protocole {
namespace {

// Both ends are built from this source: the stream version is pinned so that a Qt update on
// one side only cannot change the encoding.
constexpr QDataStream::Version VERSION_FLUX = QDataStream::Qt_6_4;

const QString GENRE_CHAUFFE = QStringLiteral("chauffe");
const QString GENRE_TACHE = QStringLiteral("tache");
const QString GENRE_ARRET = QStringLiteral("arret");

// Sizes of the smallest encoding of one element, which bound what a count may announce.
constexpr qint64 OCTETS_POINT = 16;    // two doubles
constexpr qint64 OCTETS_POLYGONE = 4;  // its count
constexpr qint64 OCTETS_ZONE = 16;     // four int32
// rectangle, text length, confidence and angle, box count, footprint flag, two flags
constexpr qint64 OCTETS_DETECTION = 4 * 8 + 4 + 2 * 8 + 4 + 1 + 1 + 1;

class Ecrivain {
public:
    Ecrivain() : flux_(&octets_, QIODevice::WriteOnly) { flux_.setVersion(VERSION_FLUX); }

    void entier64(qint64 v) { flux_ << v; }
    void entier32(qint32 v) { flux_ << v; }
    void reel(double v) { flux_ << v; }
    void booleen(bool v) { flux_ << quint8(v ? 1 : 0); }
    void texte(const QString& v) { flux_ << v; }
    void compte(qsizetype n) {
        if (n < 0 || n > std::numeric_limits<qint32>::max()) throw ErreurProtocole("liste trop longue");
        flux_ << qint32(n);
    }
    void rect(const QRectF& r) {
        reel(r.x());
        reel(r.y());
        reel(r.width());
        reel(r.height());
    }
    void boites(const QVector<QPolygonF>& boites) {
        compte(boites.size());
        for (const QPolygonF& p : boites) {
            compte(p.size());
            for (const QPointF& pt : p) {
                reel(pt.x());
                reel(pt.y());
            }
        }
    }
    void emprise(const std::optional<core::Emprise>& e) {
        booleen(e.has_value());
        if (!e) return;
        reel(e->cx);
        reel(e->cy);
        reel(e->largeur);
        reel(e->hauteur);
        reel(e->angle_deg);
    }
    void detection(const core::DetectionItem& d) {
        rect(d.roi);
        texte(d.texte);
        reel(d.confiance);
        reel(d.angle_deg);
        boites(d.fragment_boxes);
        emprise(d.emprise);
        booleen(d.geometrie_lue);
        booleen(d.encadree);
    }

    QByteArray fin() {
        if (flux_.status() != QDataStream::Ok) throw ErreurProtocole("encodage impossible");
        return octets_;
    }

private:
    QByteArray octets_;
    QDataStream flux_;
};

// Every read checks the stream's state; every count is held to what the remaining bytes can hold.
class Lecteur {
public:
    explicit Lecteur(const QByteArray& octets) : flux_(octets) { flux_.setVersion(VERSION_FLUX); }

    qint64 entier64() { return lire<qint64>(); }
    qint32 entier32() { return lire<qint32>(); }
    double reel() { return lire<double>(); }
    bool booleen() {
        const auto v = lire<quint8>();
        if (v > 1) throw ErreurProtocole("booleen invalide");
        return v == 1;
    }
    QString texte() { return lire<QString>(); }
    qint32 compte(qint64 octets_par_element) {
        const qint32 n = entier32();
        if (n < 0 || qint64(n) * octets_par_element > restant()) throw ErreurProtocole("compte hors limites");
        return n;
    }
    QRectF rect() {
        const double x = reel();
        const double y = reel();
        const double w = reel();
        const double h = reel();
        return QRectF(x, y, w, h);
    }
    QVector<QPolygonF> boites() {
        QVector<QPolygonF> out(compte(OCTETS_POLYGONE));
        for (QPolygonF& p : out) {
            p.resize(compte(OCTETS_POINT));
            for (QPointF& pt : p) {
                const double x = reel();
                pt = QPointF(x, reel());
            }
        }
        return out;
    }
    std::optional<core::Emprise> emprise() {
        if (!booleen()) return std::nullopt;
        core::Emprise e;
        e.cx = reel();
        e.cy = reel();
        e.largeur = reel();
        e.hauteur = reel();
        e.angle_deg = reel();
        return e;
    }
    core::DetectionItem detection() {
        core::DetectionItem d;
        d.roi = rect();
        d.texte = texte();
        d.confiance = reel();
        d.angle_deg = reel();
        d.fragment_boxes = boites();
        d.emprise = emprise();
        d.geometrie_lue = booleen();
        d.encadree = booleen();
        return d;
    }

    void fin() const {
        if (restant() != 0) throw ErreurProtocole("octets en trop apres le contenu");
    }

private:
    template <typename T>
    T lire() {
        T v{};
        flux_ >> v;
        verifier();
        return v;
    }
    qint64 restant() const { return flux_.device()->bytesAvailable(); }
    void verifier() const {
        if (flux_.status() != QDataStream::Ok) throw ErreurProtocole("contenu tronque ou corrompu");
    }

    QDataStream flux_;
};

void ecrire_tache(Ecrivain& e, const TacheBullage& t) {
    e.entier64(t.numero);
    e.texte(t.nom_shm);
    e.compte(t.forme.size());
    for (qint64 v : t.forme) e.entier64(v);
    e.texte(t.type_);
    e.compte(qsizetype(t.zones.size()));
    for (const models::RoiPixels& z : t.zones) {
        e.entier32(z.x);
        e.entier32(z.y);
        e.entier32(z.w);
        e.entier32(z.h);
    }
    e.booleen(t.pdf_path.has_value());
    if (t.pdf_path) e.texte(*t.pdf_path);
    e.entier32(t.page_index);
}

TacheBullage lire_tache(Lecteur& l) {
    TacheBullage t;
    t.numero = l.entier64();
    if (t.numero < 1) throw ErreurProtocole("numero de tache invalide");
    t.nom_shm = l.texte();
    if (t.nom_shm.isEmpty()) throw ErreurProtocole("tache sans bloc d'image");
    const qint32 dims = l.compte(8);
    if (dims != 2 && dims != 3) throw ErreurProtocole("forme d'image invalide");
    for (qint32 i = 0; i < dims; ++i) t.forme.push_back(l.entier64());
    t.type_ = l.texte();
    t.zones.resize(size_t(l.compte(OCTETS_ZONE)));
    for (models::RoiPixels& z : t.zones) {
        z.x = l.entier32();
        z.y = l.entier32();
        z.w = l.entier32();
        z.h = l.entier32();
    }
    if (l.booleen()) t.pdf_path = l.texte();
    t.page_index = l.entier32();
    return t;
}

}  // namespace

bool valeur_convient(const QString& nom, const Valeur& valeur) {
    if (nom == IMAGE_RECUE || nom == FIN_TACHE) return std::holds_alternative<std::monostate>(valeur);
    if (nom == AVANCEMENT) return std::holds_alternative<EtatAvancement>(valeur);
    if (nom == DETECTION_FOUND) return std::holds_alternative<core::FoundDetection>(valeur);
    if (nom == PROVISIONAL_FOUND) return std::holds_alternative<QRectF>(valeur);
    if (nom == PLAUSIBILITY_CORRECTED) return std::holds_alternative<core::PlausibilityCorrection>(valeur);
    if (nom == FINISHED) return std::holds_alternative<core::DetectionList>(valeur);
    return false;
}

QByteArray encoder(const ElementEntree& element) {
    Ecrivain e;
    if (std::holds_alternative<TacheChauffe>(element)) {
        e.texte(GENRE_CHAUFFE);
    } else if (std::holds_alternative<ArretBullage>(element)) {
        e.texte(GENRE_ARRET);
    } else {
        e.texte(GENRE_TACHE);
        ecrire_tache(e, std::get<TacheBullage>(element));
    }
    return e.fin();
}

ElementEntree decoder_entree(const QByteArray& charge) {
    Lecteur l(charge);
    const QString genre = l.texte();
    // A warm-up is told by its first field alone, whatever follows it.
    if (genre == GENRE_CHAUFFE) return TacheChauffe{};
    if (genre == GENRE_ARRET) {
        l.fin();
        return ArretBullage{};
    }
    if (genre != GENRE_TACHE) throw ErreurProtocole("element d'entree inconnu");
    TacheBullage t = lire_tache(l);
    l.fin();
    return t;
}

QByteArray encoder(const MessageBullage& message) {
    if (!valeur_convient(message.nom, message.valeur))
        throw ErreurProtocole("contenu qui ne convient pas au message " + message.nom.toStdString());
    Ecrivain e;
    e.entier64(message.numero);
    e.texte(message.nom);
    std::visit(
        [&e](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, EtatAvancement>) {
                e.reel(v.fraction);
                e.texte(v.etape);
            } else if constexpr (std::is_same_v<T, core::FoundDetection>) {
                e.rect(v.roi);
                e.texte(v.texte);
                e.reel(v.confiance);
                e.reel(v.angle_deg);
                e.boites(v.fragment_boxes);
                e.emprise(v.emprise);
                e.booleen(v.encadree);
            } else if constexpr (std::is_same_v<T, QRectF>) {
                e.rect(v);
            } else if constexpr (std::is_same_v<T, core::PlausibilityCorrection>) {
                e.rect(v.roi);
                e.texte(v.texte);
            } else if constexpr (std::is_same_v<T, core::DetectionList>) {
                e.compte(v.size());
                for (const core::DetectionItem& d : v) e.detection(d);
            }
        },
        message.valeur);
    return e.fin();
}

MessageBullage decoder_message(const QByteArray& charge) {
    Lecteur l(charge);
    MessageBullage m;
    m.numero = l.entier64();
    m.nom = l.texte();
    if (m.nom == IMAGE_RECUE || m.nom == FIN_TACHE) {
        m.valeur = std::monostate{};
    } else if (m.nom == AVANCEMENT) {
        EtatAvancement a;
        a.fraction = l.reel();
        a.etape = l.texte();
        m.valeur = a;
    } else if (m.nom == DETECTION_FOUND) {
        core::FoundDetection d;
        d.roi = l.rect();
        d.texte = l.texte();
        d.confiance = l.reel();
        d.angle_deg = l.reel();
        d.fragment_boxes = l.boites();
        d.emprise = l.emprise();
        d.encadree = l.booleen();
        m.valeur = d;
    } else if (m.nom == PROVISIONAL_FOUND) {
        m.valeur = l.rect();
    } else if (m.nom == PLAUSIBILITY_CORRECTED) {
        core::PlausibilityCorrection c;
        c.roi = l.rect();
        c.texte = l.texte();
        m.valeur = c;
    } else if (m.nom == FINISHED) {
        core::DetectionList liste(l.compte(OCTETS_DETECTION));
        for (core::DetectionItem& d : liste) d = l.detection();
        m.valeur = liste;
    } else {
        throw ErreurProtocole("message inconnu");
    }
    l.fin();
    return m;
}

}  // namespace controllers::bullage_protocole
