#include "core/project_file/persistence.h"

#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace core::persistence {

// ---- writing ----------------------------------------------------------------------------

namespace {

// The JSON text is written directly: building a QJsonObject tree first costs ten times as much,
// and saving runs on the GUI thread. Members keep the order of the model.
class Ecrivain {
public:
    explicit Ecrivain(std::size_t reserve) { out_.reserve(reserve); }

    std::string& texte() { return out_; }
    // Values and member names written: never fewer than the reader counts (see VALEURS_MAX).
    qint64 valeurs() const { return valeurs_; }

    void objet() { ouvrir('{'); }
    void fin_objet() { fermer('}'); }
    void tableau() { ouvrir('['); }
    void fin_tableau() { fermer(']'); }

    // The member name of the next value (plain ASCII names only).
    template <std::size_t N>
    Ecrivain& cle(const char (&nom)[N]) {
        separer();
        out_ += '"';
        out_.append(nom, N - 1);
        out_.append("\":", 2);
        apres_cle_ = true;
        return *this;
    }

    void nul() { brut("null", 4); }
    void booleen(bool b) { b ? brut("true", 4) : brut("false", 5); }
    void entier(qint64 v) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        brut(buf, std::size_t(r.ptr - buf));
    }
    // Shortest text that reads back as the same double; the project was validated, so `v` is finite.
    void reel(double v) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        brut(buf, std::size_t(r.ptr - buf));
    }
    void texte(const QString& s) {
        separer();
        out_ += '"';
        const std::size_t debut = out_.size();
        // UTF-16 to UTF-8 in place; most texts are ASCII.
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (c < 0x80) {
                if (c >= 0x20 && c != '"' && c != '\\') {
                    out_ += char(c);
                    continue;
                }
                echapper(char(c));
            } else {
                out_.resize(debut);
                utf8(s);
                break;
            }
        }
        out_ += '"';
    }
    // An empty text whose content is written elsewhere; returns the position between its quotes.
    std::size_t texte_reserve() {
        brut("\"\"", 2);
        return out_.size() - 1;
    }

    void opt(const std::optional<double>& v) { v ? reel(*v) : nul(); }
    void opt(const std::optional<int>& v) { v ? entier(*v) : nul(); }
    void opt(const std::optional<QString>& v) { v ? texte(*v) : nul(); }
    void point(const std::optional<QPointF>& p) {
        if (!p) return nul();
        tableau();
        reel(p->x());
        reel(p->y());
        fin_tableau();
    }
    void rect(const models::RoiPixels& r) {
        tableau();
        entier(r.x);
        entier(r.y);
        entier(r.w);
        entier(r.h);
        fin_tableau();
    }

private:
    void separer() {
        ++valeurs_;
        if (apres_cle_) {
            apres_cle_ = false;
            return;
        }
        if (!premier_.empty()) {
            if (!premier_.back()) out_ += ',';
            premier_.back() = false;
        }
    }
    void brut(const char* v, std::size_t n) {
        separer();
        out_.append(v, n);
    }
    void ouvrir(char c) {
        separer();
        out_ += c;
        premier_.push_back(true);
    }
    void fermer(char c) {
        out_ += c;
        premier_.pop_back();
    }
    void echapper(char c) {
        switch (c) {
            case '"':
                out_.append("\\\"", 2);
                break;
            case '\\':
                out_.append("\\\\", 2);
                break;
            case '\n':
                out_.append("\\n", 2);
                break;
            case '\r':
                out_.append("\\r", 2);
                break;
            case '\t':
                out_.append("\\t", 2);
                break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char esc[] = {'\\', 'u', '0', '0', hex[(c >> 4) & 15], hex[c & 15]};
                out_.append(esc, 6);
            }
        }
    }
    void utf8(const QString& s) {
        const QByteArray u = s.toUtf8();
        for (const char c : u) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || c == '"' || c == '\\')
                echapper(c);
            else
                out_ += c;
        }
    }

    std::string out_;
    std::vector<bool> premier_;  // per open container: nothing written in it yet
    bool apres_cle_ = false;
    qint64 valeurs_ = 0;
};

void ecrire_sous_ligne(Ecrivain& w, const models::SousLigne& s) {
    w.objet();
    w.cle("id").entier(s.id);
    w.cle("repere").texte(s.repere);
    w.cle("manual_pos").point(s.manual_pos);
    w.cle("valeur_mesuree").opt(s.valeur_mesuree);
    w.cle("statut").texte(models::statut_name(s.statut));
    w.fin_objet();
}

void ecrire_bulle(Ecrivain& w, const models::BubbleAnnotation& b) {
    w.objet();
    w.cle("id").entier(b.id);
    w.cle("roi").rect(b.roi);
    w.cle("libelle").texte(b.libelle);
    w.cle("type_cote").texte(models::cote_type_name(b.type_cote));
    w.cle("statut").texte(models::statut_name(b.statut));
    w.cle("emprise");
    if (b.emprise) {
        w.tableau();
        for (double v : *b.emprise) w.reel(v);
        w.fin_tableau();
    } else {
        w.nul();
    }
    w.cle("manual_pos").point(b.manual_pos);
    w.cle("sous_lignes").tableau();
    for (const auto& s : b.sous_lignes) ecrire_sous_ligne(w, s);
    w.fin_tableau();
    w.cle("reference_plan").texte(b.reference_plan);
    w.cle("reference_plan_manuelle").booleen(b.reference_plan_manuelle);
    w.cle("ocr_confiance").reel(b.ocr_confiance);
    w.cle("ocr_raw").texte(b.ocr_raw);
    w.cle("nominal").opt(b.nominal);
    w.cle("tol_sup").opt(b.tol_sup);
    w.cle("tol_inf").opt(b.tol_inf);
    w.cle("tolerance_generale").booleen(b.tolerance_generale);
    w.cle("nominale_generale").booleen(b.nominale_generale);
    w.cle("gdt_symbole").opt(b.gdt_symbole);
    w.cle("gdt_datums").opt(b.gdt_datums);
    w.cle("gdt_modificateur").opt(b.gdt_modificateur);
    w.cle("repetition_count").opt(b.repetition_count);
    w.cle("designation_caracteristique").opt(b.designation_caracteristique);
    w.cle("valeur_mesuree").opt(b.valeur_mesuree);
    w.cle("longueur_reference").opt(b.longueur_reference);
    w.fin_objet();
}

void ecrire_decimales(Ecrivain& w, const models::OrderedMap<int, double>& m) {
    w.tableau();
    for (const auto& [n, v] : m) {
        w.tableau();
        w.entier(n);
        w.reel(v);
        w.fin_tableau();
    }
    w.fin_tableau();
}

void ecrire_tableau(Ecrivain& w, const std::optional<models::TableauTolerance>& t) {
    if (!t) return w.nul();
    w.objet();
    w.cle("id").texte(t->id);
    w.cle("nom").texte(t->nom);
    w.cle("lignes").tableau();
    for (const auto& l : t->lignes) {
        w.tableau();
        w.reel(l.de);
        w.reel(l.a);
        w.reel(l.inf);
        w.reel(l.sup);
        w.fin_tableau();
    }
    w.fin_tableau();
    w.fin_objet();
}

void ecrire_choix(Ecrivain& w, const models::ChoixTolerance& c) {
    w.objet();
    w.cle("source").texte(c.source);
    w.cle("iso_classe").opt(c.iso_classe);
    w.cle("decimales");
    ecrire_decimales(w, c.decimales);
    w.cle("perso").opt(c.perso);
    w.cle("perso_inf").opt(c.perso_inf);
    w.cle("tableau");
    ecrire_tableau(w, c.tableau);
    w.fin_objet();
}

void ecrire_grille(Ecrivain& w, const models::GrilleReperage& g) {
    w.objet();
    w.cle("active").booleen(g.active);
    w.cle("x").reel(g.x);
    w.cle("y").reel(g.y);
    w.cle("largeur").reel(g.largeur);
    w.cle("hauteur").reel(g.hauteur);
    w.cle("colonnes").entier(g.colonnes);
    w.cle("lignes").entier(g.lignes);
    w.fin_objet();
}

// The JSON text of a validated project. With the drawing, the text is cut where the drawing's
// base64 goes (`avant`, base64 of `plan`, `apres`): the drawing is compressed on its own terms.
struct TexteProjet {
    std::string avant;
    std::string apres;
    const QByteArray* plan = nullptr;
    qint64 valeurs = 0;

    QByteArray entier() const {
        QByteArray out = QByteArray::fromStdString(avant);
        if (plan) out += plan->toBase64() + QByteArray::fromStdString(apres);
        return out;
    }
};

TexteProjet ecrire_projet(const models::InspectionProject& p, bool avec_plan, const EmplacementsPlan& ou) {
    std::size_t estimation = 4096;
    for (const auto& [index, liste] : p.pages) estimation += liste.size() * 700;
    const bool plan = avec_plan && p.plan_embarque;
    Ecrivain w(estimation);
    TexteProjet t;
    std::optional<std::size_t> coupure;

    w.objet();
    w.cle("format").texte(QString::fromLatin1(FORMAT_NAME));
    w.cle("version").entier(FORMAT_VERSION);
    w.cle("identifiant").texte(p.identifiant);
    w.cle("source_file").texte(p.source_file);
    w.cle("active_page_index").entier(p.active_page_index);
    w.cle("selected_pages").tableau();
    for (int i : p.selected_pages) w.entier(i);
    w.fin_tableau();
    w.cle("pages").tableau();
    for (const auto& [index, liste] : p.pages) {
        w.objet();
        w.cle("page").entier(index);
        w.cle("bulles").tableau();
        for (const auto& b : liste)
            if (b) ecrire_bulle(w, *b);
        w.fin_tableau();
        w.fin_objet();
    }
    w.fin_tableau();
    w.cle("zones_travail").tableau();
    for (const auto& [index, liste] : p.zones_travail) {
        w.objet();
        w.cle("page").entier(index);
        w.cle("zones").tableau();
        for (const auto& r : liste) w.rect(r);
        w.fin_tableau();
        w.fin_objet();
    }
    w.fin_tableau();
    w.cle("grilles").tableau();
    for (const auto& [index, g] : p.grilles) {
        w.objet();
        w.cle("page").entier(index);
        w.cle("grille");
        ecrire_grille(w, g);
        w.fin_objet();
    }
    w.fin_tableau();
    w.cle("zone_photo");
    if (p.zone_photo) {
        w.objet();
        w.cle("page").entier(p.zone_photo->page);
        w.cle("x").reel(p.zone_photo->x);
        w.cle("y").reel(p.zone_photo->y);
        w.cle("largeur").reel(p.zone_photo->largeur);
        w.cle("hauteur").reel(p.zone_photo->hauteur);
        w.fin_objet();
    } else {
        w.nul();
    }
    w.cle("zone_photo_visible").booleen(p.zone_photo_visible);
    w.cle("echelle_bulle").reel(p.echelle_bulle);
    w.cle("prochain_id").entier(p.id_counter());
    w.cle("tolerance").objet();
    w.cle("iso_classe_generale").opt(p.iso_classe_generale);
    w.cle("tolerance_par_decimales");
    ecrire_decimales(w, p.tolerance_par_decimales);
    w.cle("tableau_tolerance");
    ecrire_tableau(w, p.tableau_tolerance);
    w.cle("origine_tolerance_generale").opt(p.origine_tolerance_generale);
    w.cle("mode_tolerance_avance").booleen(p.mode_tolerance_avance);
    w.cle("tolerance_generale_perso").opt(p.tolerance_generale_perso);
    w.cle("tolerance_generale_perso_inf").opt(p.tolerance_generale_perso_inf);
    w.cle("tolerances_par_type").tableau();
    for (const auto& [cle, c] : p.tolerances_par_type) {
        w.tableau();
        w.texte(cle);
        ecrire_choix(w, c);
        w.fin_tableau();
    }
    w.fin_tableau();
    w.cle("systeme_unites").texte(p.systeme_unites);
    w.fin_objet();
    // Left out, the drawing is still named: its recovery must find that very drawing again.
    if (!avec_plan && p.plan_embarque) {
        w.cle("plan_reference").objet();
        w.cle("nom").texte(p.plan_embarque->nom);
        w.cle("empreinte").texte(p.plan_embarque->empreinte);
        w.cle("projet").opt(ou.projet);
        w.cle("copie").opt(ou.copie);
        w.fin_objet();
    }
    // Last, so that the bulk of the file is one stretch at its end.
    w.cle("plan");
    if (plan) {
        w.objet();
        w.cle("nom").texte(p.plan_embarque->nom);
        w.cle("empreinte").texte(p.plan_embarque->empreinte);
        w.cle("donnees");
        coupure = w.texte_reserve();
        t.plan = &p.plan_embarque->donnees;
        w.fin_objet();
    } else {
        w.nul();
    }
    w.fin_objet();
    t.valeurs = w.valeurs();
    std::string& json = w.texte();
    if (coupure) {
        t.apres = json.substr(*coupure);
        json.resize(*coupure);
    }
    t.avant = std::move(json);
    return t;
}

}  // namespace

QJsonObject to_json(const models::InspectionProject& project, bool avec_plan) {
    valider(project);
    return QJsonDocument::fromJson(ecrire_projet(project, avec_plan, {}).entier()).object();
}

// ---- gzip -------------------------------------------------------------------------------

QByteArray gzip_compress(const QByteArray& data, int niveau) {
    if (data.size() > qsizetype(std::numeric_limits<uInt>::max()) / 2)
        throw std::invalid_argument("compression impossible: donnees trop volumineuses");
    z_stream zs{};
    if (deflateInit2(&zs, niveau, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("compression impossible");
    QByteArray out;
    out.resize(qsizetype(deflateBound(&zs, uLong(data.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto written = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("compression impossible");
    out.resize(qsizetype(written));
    return out;
}

namespace {

// zlib levels: the autosave is written every few seconds of editing and must cost next to
// nothing; a saved project is written on request and may spend a little more for its size.
constexpr int NIVEAU_AUTOSAVE = 1;
constexpr int NIVEAU_PROJET = 3;

// Raw deflate of `data` (no framing), ended on a byte boundary without a final block when
// `fin` is false, so that such pieces and a last one (`fin` true) concatenate into one stream.
QByteArray deflate_brut(const char* data, qsizetype n, int niveau, int strategie, bool fin) {
    z_stream zs{};
    if (deflateInit2(&zs, niveau, Z_DEFLATED, -15, 8, strategie) != Z_OK) throw std::bad_alloc();
    struct Fin {
        z_stream* zs;
        ~Fin() { deflateEnd(zs); }
    } garde{&zs};
    QByteArray out;
    out.resize(qsizetype(deflateBound(&zs, uLong(n))) + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = uInt(n);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, fin ? Z_FINISH : Z_SYNC_FLUSH);
    if (rc != (fin ? Z_STREAM_END : Z_OK) || zs.avail_in != 0) throw std::runtime_error("compression impossible");
    out.resize(qsizetype(zs.total_out));
    return out;
}

// The drawing's base64 as a deflate piece, kept from one save to the next: the drawing rarely
// changes while the rest of the project does. The bytes are Huffman-coded only: they are an
// already compressed PDF or image, which deflate's matching cannot shrink but spends most of
// its time on. Holding a reference to the bytes keeps the key sound: while the cache shares
// the buffer, any change to the project's copy detaches it to another address.
struct PlanCompresse {
    QByteArray source;
    QByteArray piece;
    uLong crc = 0;
    qint64 taille = 0;  // of the base64 text
};

PlanCompresse plan_compresse(const QByteArray& donnees) {
    static std::mutex verrou;
    static std::optional<PlanCompresse> dernier;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        if (dernier && dernier->source.constData() == donnees.constData() && dernier->source.size() == donnees.size())
            return *dernier;
    }
    const QByteArray b64 = donnees.toBase64();
    PlanCompresse c{donnees, deflate_brut(b64.constData(), b64.size(), 1, Z_HUFFMAN_ONLY, false),
                    crc32(0, reinterpret_cast<const Bytef*>(b64.constData()), uInt(b64.size())), b64.size()};
    const std::lock_guard<std::mutex> garde(verrou);
    dernier = c;
    return c;
}

// The file's bytes: one gzip member holding the project's text.
QByteArray compresser(const TexteProjet& t, int niveau) {
    if (!t.plan) return gzip_compress(QByteArray::fromRawData(t.avant.data(), qsizetype(t.avant.size())), niveau);
    const PlanCompresse plan = plan_compresse(*t.plan);
    const QByteArray avant = deflate_brut(t.avant.data(), qsizetype(t.avant.size()), niveau, Z_DEFAULT_STRATEGY, false);
    const QByteArray apres = deflate_brut(t.apres.data(), qsizetype(t.apres.size()), niveau, Z_DEFAULT_STRATEGY, true);
    auto crc_de = [](const std::string& a) {
        return crc32(0, reinterpret_cast<const Bytef*>(a.data()), uInt(a.size()));
    };
    uLong crc = crc32_combine(crc_de(t.avant), plan.crc, z_off_t(plan.taille));
    crc = crc32_combine(crc, crc_de(t.apres), z_off_t(t.apres.size()));
    const auto taille = quint32(quint64(t.avant.size()) + quint64(plan.taille) + quint64(t.apres.size()));

    static constexpr char entete[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};  // deflate, no name, no time, Unix
    QByteArray out;
    out.reserve(10 + avant.size() + plan.piece.size() + apres.size() + 8);
    out.append(entete, 10);
    out += avant;
    out += plan.piece;
    out += apres;
    for (quint32 v : {quint32(crc), taille})
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
    return out;
}

// Inflates the gzip stream of `file`, reading it piecewise, into at most `max` bytes.
}  // namespace

void save(const models::InspectionProject& project, const QString& path, bool avec_plan, const EmplacementsPlan& ou) {
    valider(project);
    const TexteProjet texte = ecrire_projet(project, avec_plan, ou);
    // A file that load would refuse as too large is not written either.
    const qint64 taille = qint64(texte.avant.size()) + qint64(texte.apres.size()) +
                          (texte.plan ? (qint64(texte.plan->size()) + 2) / 3 * 4 : 0);
    if (taille > TAILLE_MAX_DECOMPRESSEE)
        throw std::invalid_argument(
            QStringLiteral(
                "projet trop volumineux pour etre enregistre: %1 octets, au plus %2 (le plan integre compris)")
                .arg(taille)
                .arg(TAILLE_MAX_DECOMPRESSEE)
                .toStdString());
    if (texte.valeurs > VALEURS_MAX)
        throw std::invalid_argument(
            QStringLiteral("projet trop volumineux pour etre enregistre: %1 valeurs, au plus %2")
                .arg(texte.valeurs)
                .arg(VALEURS_MAX)
                .toStdString());
    const QByteArray data = compresser(texte, avec_plan ? NIVEAU_PROJET : NIVEAU_AUTOSAVE);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(QStringLiteral("enregistrement impossible: ") + path + QStringLiteral(" (") +
                              file.errorString() + QStringLiteral(")"));
    if (file.write(data) != data.size() || !file.commit())
        throw FileSystemError(QStringLiteral("enregistrement impossible: ") + path + QStringLiteral(" (") +
                              file.errorString() + QStringLiteral(")"));
}

}  // namespace core::persistence
