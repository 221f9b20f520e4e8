// Reading a project file: bounded decompression, then every value of the document checked
// before a project is made of it.
#include "core/project_file/persistence.h"

#include "core/errors.h"

#include <zlib.h>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace core::persistence {

// ---- validation -------------------------------------------------------------------------

namespace {

// Where a value sits in the document ("pages[2].bulles[5].roi"), turned into text only when it
// is reported. Held by value (no allocation): the document is at most a few levels deep.
struct Chemin {
    // One step of a path. The key is kept as a bare pointer, so it must outlive the path; string
    // literals, which last as long as the program, meet that.
    struct Pas {
        const char* cle;  // a member name, or null for an array index
        qsizetype index;
    };
    // The longest paths built here use all eight steps, for example
    // pages[2].bulles[5].sous_lignes[3].manual_pos[0]: four names and four indices. A format
    // nested deeper needs a larger value, or its last steps will be missing from messages.
    static constexpr int PROFONDEUR = 8;
    std::array<Pas, PROFONDEUR> pas{};
    int n = 0;

    // Both operators return an extended copy and leave the original as it was, so a parent path
    // can be kept in a variable and extended again for each child.
    Chemin operator/(const char* c) const { return plus({c, 0}); }
    Chemin operator[](qsizetype i) const { return plus({nullptr, i}); }

    QString texte() const {
        QString out;
        for (int k = 0; k < n; ++k) {
            if (pas[std::size_t(k)].cle) {
                // The dot goes only before a name that is not the first step; an index follows
                // directly. The steps "pages", 2, "bulles" therefore give pages[2].bulles.
                if (k > 0) out += QLatin1Char('.');
                out += QLatin1String(pas[std::size_t(k)].cle);
            } else {
                out += QStringLiteral("[%1]").arg(pas[std::size_t(k)].index);
            }
        }
        return out;
    }

private:
    Chemin plus(Pas p) const {
        Chemin c = *this;
        // A step beyond the capacity is dropped instead of written past the array. The message
        // then points at an enclosing value, and the check itself still works.
        if (c.n < PROFONDEUR) c.pas[std::size_t(c.n++)] = p;
        return c;
    }
};

// The single exit for a refused value. Being noreturn, it lets callers use a value right after the
// test, with no else branch. The root has an empty path, so the parentheses are left out;
// otherwise the text reads like "valeur invalide dans le projet (pages[2].bulles[5].roi): taille
// negative".
[[noreturn]] void invalide(const Chemin& c, const QString& raison) {
    const QString ou = c.texte();
    throw std::invalid_argument((QStringLiteral("valeur invalide dans le projet") +
                                 (ou.isEmpty() ? QString() : QStringLiteral(" (") + ou + QLatin1Char(')')) +
                                 QStringLiteral(": ") + raison)
                                    .toStdString());
}

// Refuses NaN and both infinities. It has to come before any comparison on the same value, because
// every ordered comparison with NaN is false and a test such as v < 0 would let it through.
void fini(double v, const Chemin& c) {
    if (!std::isfinite(v)) invalide(c, QStringLiteral("nombre non fini"));
}
// An empty optional means the value was not given and is accepted; only a present number is
// tested.
void fini(const std::optional<double>& v, const Chemin& c) {
    if (v) fini(*v, c);
}
// Zero is an accepted size; only negative and non-finite ones are refused.
void taille(double v, const Chemin& c) {
    fini(v, c);
    if (v < 0) invalide(c, QStringLiteral("taille negative"));
}
// Both bounds are included. The arguments are 64 bits wide so that int values, and limits one
// above an int constant, can be compared without overflow.
void dans(qint64 v, qint64 min, qint64 max, const Chemin& c) {
    if (v < min || v > max) invalide(c, QStringLiteral("%1 hors de [%2, %3]").arg(v).arg(min).arg(max));
}
void page(int p, const Chemin& c) {
    if (p < 0 || p > PAGE_MAX) invalide(c, QStringLiteral("page %1 hors de [0, %2]").arg(p).arg(PAGE_MAX));
}
void nombre(std::size_t n, std::size_t max, const Chemin& c) {
    if (n > max) invalide(c, QStringLiteral("%1 elements, au plus %2").arg(n).arg(max));
}
// The origin may be negative, within the coordinate limit, while the width and height may not.
// Negative sizes are tested ahead of the range checks so that they get their own message, reported
// on the whole rectangle rather than on "w" or "h". An empty rectangle (0 by 0) is accepted.
void rectangle(const models::RoiPixels& r, const Chemin& c) {
    dans(r.x, -COORDONNEE_MAX_PX, COORDONNEE_MAX_PX, c / "x");
    dans(r.y, -COORDONNEE_MAX_PX, COORDONNEE_MAX_PX, c / "y");
    if (r.w < 0 || r.h < 0) invalide(c, QStringLiteral("taille negative"));
    dans(r.w, 0, COORDONNEE_MAX_PX, c / "w");
    dans(r.h, 0, COORDONNEE_MAX_PX, c / "h");
}
void point(const std::optional<QPointF>& p, const Chemin& c) {
    if (!p) return;
    fini(p->x(), c);
    fini(p->y(), c);
}

// The comparison is exact, so case and spaces count: "iso" is known, "ISO" is not.
bool source_connue(const QString& s) {
    for (const char* n : {"aucune", "iso", "decimales", "perso", "tableau"})
        if (s == QLatin1String(n)) return true;
    return false;
}

// Checks the size first, then every key and value. The path carries the position of the entry and
// not its key: with the keys 2 and 3, a bad value under 3 is reported at [1], which is where it
// sits in the JSON array.
void valider_decimales(const models::OrderedMap<int, double>& m, const Chemin& c) {
    nombre(m.size(), DECIMALES_MAX, c);
    qsizetype i = 0;
    for (const auto& [n, v] : m) {
        dans(n, 0, DECIMALES_MAX, c[i]);
        fini(v, c[i]);
        ++i;
    }
}

// No table at all is valid. The four numbers of a row are reported under the path of the row,
// without saying which of them failed.
void valider_tableau(const std::optional<models::TableauTolerance>& t, const Chemin& c) {
    if (!t) return;
    nombre(t->lignes.size(), LIGNES_TABLEAU_MAX, c / "lignes");
    for (std::size_t i = 0; i < t->lignes.size(); ++i) {
        const auto& l = t->lignes[i];
        const Chemin li = (c / "lignes")[qsizetype(i)];
        fini(l.de, li);
        fini(l.a, li);
        fini(l.inf, li);
        fini(l.sup, li);
    }
}

// All the members are checked whatever the source is, so a bad number is refused even in a part
// that the chosen source does not name.
void valider_choix(const models::ChoixTolerance& ch, const Chemin& c) {
    if (!source_connue(ch.source)) invalide(c / "source", QStringLiteral("source inconnue \"%1\"").arg(ch.source));
    valider_decimales(ch.decimales, c / "decimales");
    fini(ch.perso, c / "perso");
    fini(ch.perso_inf, c / "perso_inf");
    valider_tableau(ch.tableau, c / "tableau");
}

// Checks one bubble on its own. That its id is unique in the project can't be seen from here;
// valider does that with a table covering all the pages.
void valider_bulle(const models::BubbleAnnotation& b, const Chemin& c) {
    dans(b.id, 0, ID_MAX, c / "id");
    rectangle(b.roi, c / "roi");
    // An absent emprise is accepted, and so is a present but empty one. A bad number is reported
    // on the array as a whole, without its index.
    if (b.emprise) {
        nombre(std::size_t(b.emprise->size()), EMPRISE_VALEURS_MAX, c / "emprise");
        for (double v : *b.emprise) fini(v, c / "emprise");
    }
    point(b.manual_pos, c / "manual_pos");
    nombre(b.sous_lignes.size(), SOUS_LIGNES_MAX, c / "sous_lignes");
    for (std::size_t i = 0; i < b.sous_lignes.size(); ++i) {
        const auto& s = b.sous_lignes[i];
        const Chemin si = (c / "sous_lignes")[qsizetype(i)];
        dans(s.id, 0, ID_MAX, si / "id");
        // Each id is compared with those before it, a quadratic search kept small by the count
        // limit just checked. With the ids 1, 2, 1, the third entry meets the first and the error
        // points at sous_lignes[2].id. These ids need to be unique only inside their bubble.
        for (std::size_t j = 0; j < i; ++j)
            if (b.sous_lignes[j].id == s.id) invalide(si / "id", QStringLiteral("id %1 en double").arg(s.id));
        point(s.manual_pos, si / "manual_pos");
        fini(s.valeur_mesuree, si / "valeur_mesuree");
    }
    fini(b.ocr_confiance, c / "ocr_confiance");
    fini(b.nominal, c / "nominal");
    fini(b.tol_sup, c / "tol_sup");
    fini(b.tol_inf, c / "tol_inf");
    // Zero repetitions is accepted, as is no count at all.
    if (b.repetition_count) dans(*b.repetition_count, 0, REPETITIONS_MAX, c / "repetition_count");
    fini(b.valeur_mesuree, c / "valeur_mesuree");
    fini(b.longueur_reference, c / "longueur_reference");
}

}  // namespace

// Checks a whole project held in memory, without changing it, and throws std::invalid_argument at
// the first bad value. from_json relies on it for ranges, limits and duplicate ids, which the
// readers of single values leave alone.
void valider(const models::InspectionProject& p) {
    const Chemin racine;
    page(p.active_page_index, racine / "active_page_index");
    nombre(p.selected_pages.size(), PAGES_MAX, racine / "selected_pages");
    for (std::size_t i = 0; i < p.selected_pages.size(); ++i)
        page(p.selected_pages[i], (racine / "selected_pages")[qsizetype(i)]);

    const Chemin pages = racine / "pages";
    nombre(p.pages.size(), PAGES_MAX, pages);
    // Bubble ids are unique across the whole project and not just within a page. Storing the page
    // with the id lets the message say where the first bubble with that id is.
    QHash<int, int> ids;  // id -> page
    std::size_t total = 0;
    qsizetype i = 0;
    for (const auto& [index, liste] : p.pages) {
        const Chemin pi = pages[i++];
        page(index, pi / "page");
        // The limit applies to the sum over all pages, and it is tested before the bubbles of the
        // current page are visited. Null entries count towards it.
        total += liste.size();
        nombre(total, BULLES_MAX, racine / "pages");
        qsizetype j = 0;
        for (const auto& b : liste) {
            // The position advances before the null test, so the reported index is the one in the
            // list in memory, null entries included.
            const Chemin bj = (pi / "bulles")[j++];
            if (!b) continue;  // not written
            valider_bulle(*b, bj);
            const auto deja = ids.constFind(b->id);
            if (deja != ids.constEnd())
                invalide(bj / "id",
                         QStringLiteral("id %1 deja porte par une bulle de la page %2").arg(b->id).arg(*deja));
            ids.insert(b->id, index);
        }
    }
    // The counter is the next id to give out, so it may go one above the largest id allowed: a
    // bubble may already hold ID_MAX. The addition is done in 64 bits so that it can't overflow an
    // int.
    dans(p.id_counter(), 1, qint64(ID_MAX) + 1, racine / "prochain_id");

    // The page shown must be one the project knows, unless it knows none yet (no drawing).
    const bool connue =
        p.pages.contains(p.active_page_index) ||
        std::find(p.selected_pages.begin(), p.selected_pages.end(), p.active_page_index) != p.selected_pages.end();
    // With pages 0 and 1 known, an active page of 4 is refused. With no page known from either
    // list, any page number that passed the range check above is accepted.
    if (!connue && (!p.pages.empty() || !p.selected_pages.empty()))
        invalide(racine / "active_page_index", QStringLiteral("page %1 absente du projet").arg(p.active_page_index));

    const Chemin zones = racine / "zones_travail";
    nombre(p.zones_travail.size(), PAGES_MAX, zones);
    // The position counter is shared by the loops of this function and has to return to zero
    // before each map, or the paths reported would start where the previous map ended.
    i = 0;
    for (const auto& [index, liste] : p.zones_travail) {
        const Chemin zi = zones[i++];
        page(index, zi / "page");
        nombre(liste.size(), ZONES_MAX, zi / "zones");
        for (std::size_t k = 0; k < liste.size(); ++k) rectangle(liste[k], (zi / "zones")[qsizetype(k)]);
    }

    const Chemin grilles = racine / "grilles";
    nombre(p.grilles.size(), PAGES_MAX, grilles);
    i = 0;
    for (const auto& [index, g] : p.grilles) {
        const Chemin gi = grilles[i++];
        page(index, gi / "page");
        // The page number sits beside the grid in the entry, so a bad column count is reported as
        // grilles[0].grille.colonnes while a bad page is reported as grilles[0].page.
        const Chemin gg = gi / "grille";
        fini(g.x, gg / "x");
        fini(g.y, gg / "y");
        taille(g.largeur, gg / "largeur");
        taille(g.hauteur, gg / "hauteur");
        // A grid has at least one column and one row, up to the model's own limit; zero is
        // refused.
        dans(g.colonnes, 1, models::GrilleReperage::MAX_DIVISIONS, gg / "colonnes");
        dans(g.lignes, 1, models::GrilleReperage::MAX_DIVISIONS, gg / "lignes");
    }

    if (p.zone_photo) {
        const Chemin z = racine / "zone_photo";
        page(p.zone_photo->page, z / "page");
        fini(p.zone_photo->x, z / "x");
        fini(p.zone_photo->y, z / "y");
        taille(p.zone_photo->largeur, z / "largeur");
        taille(p.zone_photo->hauteur, z / "hauteur");
    }
    fini(p.echelle_bulle, racine / "echelle_bulle");
    // Zero is refused here, unlike for sizes. The finite check on the line above must stay first,
    // since NaN <= 0 is false.
    if (p.echelle_bulle <= 0) invalide(racine / "echelle_bulle", QStringLiteral("echelle nulle ou negative"));

    const Chemin tol = racine / "tolerance";
    valider_decimales(p.tolerance_par_decimales, tol / "tolerance_par_decimales");
    valider_tableau(p.tableau_tolerance, tol / "tableau_tolerance");
    fini(p.tolerance_generale_perso, tol / "tolerance_generale_perso");
    fini(p.tolerance_generale_perso_inf, tol / "tolerance_generale_perso_inf");
    nombre(p.tolerances_par_type.size(), TOLERANCES_PAR_TYPE_MAX, tol / "tolerances_par_type");
    i = 0;
    // The path gives the position of the entry and not its type, and the content of the key is not
    // checked at this point.
    for (const auto& [cle, ch] : p.tolerances_par_type) valider_choix(ch, (tol / "tolerances_par_type")[i++]);
}

// ---- reading ----------------------------------------------------------------------------

namespace {

// Typed access to the members of the document; every miss names the value.
struct Objet {
    // The object and its own path travel together, so a missing member can be named in full
    // without the caller passing the path again.
    QJsonObject o;
    Chemin c;

    QJsonValue membre(const char* cle) const {
        QJsonValue v = o.value(QLatin1String(cle));
        // A missing member and a null one differ. Missing is refused even for optional values;
        // null is returned to the caller, where the readers ending in _opt turn it into an empty
        // value. A file must therefore write every member asked for through this method.
        if (v.isUndefined()) invalide(c / cle, QStringLiteral("champ manquant"));
        return v;
    }
};

Objet objet(const QJsonValue& v, const Chemin& c) {
    if (!v.isObject()) invalide(c, QStringLiteral("objet attendu"));
    return Objet{v.toObject(), c};
}
// The size is tested before the caller reserves memory or reads an element, so an oversized array
// costs no further work. The bound is a maximum only; callers that need an exact length test it
// themselves.
QJsonArray tableau_json(const QJsonValue& v, const Chemin& c, qsizetype max) {
    if (!v.isArray()) invalide(c, QStringLiteral("tableau attendu"));
    QJsonArray a = v.toArray();
    nombre(std::size_t(a.size()), std::size_t(max), c);
    return a;
}
bool booleen(const QJsonValue& v, const Chemin& c) {
    if (!v.isBool()) invalide(c, QStringLiteral("booleen attendu"));
    return v.toBool();
}
QString texte(const QJsonValue& v, const Chemin& c) {
    if (!v.isString()) invalide(c, QStringLiteral("texte attendu"));
    return v.toString();
}
double reel(const QJsonValue& v, const Chemin& c) {
    if (!v.isDouble()) invalide(c, QStringLiteral("nombre attendu"));
    const double d = v.toDouble();
    fini(d, c);
    return d;
}
// JSON numbers arrive as doubles, so a whole value must be proved before the conversion: 3.0 gives
// 3 and 3.5 is refused. The range test comes before the cast because converting a double that does
// not fit in an int is undefined behaviour; 3e9 stops there.
int entier(const QJsonValue& v, const Chemin& c) {
    if (!v.isDouble()) invalide(c, QStringLiteral("entier attendu"));
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d) invalide(c, QStringLiteral("entier attendu"));
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        invalide(c, QStringLiteral("entier hors limites"));
    return int(d);
}
// Null is the only way to say "no value". Text or a boolean still fails in reel, rather than being
// taken for absent.
std::optional<double> reel_opt(const QJsonValue& v, const Chemin& c) {
    return v.isNull() ? std::nullopt : std::optional<double>(reel(v, c));
}
std::optional<int> entier_opt(const QJsonValue& v, const Chemin& c) {
    return v.isNull() ? std::nullopt : std::optional<int>(entier(v, c));
}
std::optional<QString> texte_opt(const QJsonValue& v, const Chemin& c) {
    return v.isNull() ? std::nullopt : std::optional<QString>(texte(v, c));
}
std::optional<QPointF> point_opt(const QJsonValue& v, const Chemin& c) {
    if (v.isNull()) return std::nullopt;
    const QJsonArray a = tableau_json(v, c, 2);
    // The call above stops arrays of three or more; this test stops those with none or one, before
    // a[0] and a[1] are read.
    if (a.size() != 2) invalide(c, QStringLiteral("point (x, y) attendu"));
    return QPointF(reel(a[0], c[0]), reel(a[1], c[1]));
}
// Takes four whole numbers in the fixed order x, y, w, h. A negative size passes here and is
// refused later by rectangle, when valider runs.
models::RoiPixels rect(const QJsonValue& v, const Chemin& c) {
    const QJsonArray a = tableau_json(v, c, 4);
    if (a.size() != 4) invalide(c, QStringLiteral("rectangle (x, y, w, h) attendu"));
    return models::RoiPixels{entier(a[0], c[0]), entier(a[1], c[1]), entier(a[2], c[2]), entier(a[3], c[3])};
}

// The status is stored by name. An unknown name is refused rather than replaced by a default,
// which would silently alter the project.
models::Statut statut(const QJsonValue& v, const Chemin& c) {
    const QString n = texte(v, c);
    const auto s = models::statut_from_name(n);
    if (!s) invalide(c, QStringLiteral("statut inconnu \"%1\"").arg(n));
    return *s;
}

models::SousLigne lire_sous_ligne(const QJsonValue& v, const Chemin& c) {
    const Objet o = objet(v, c);
    models::SousLigne s;
    s.id = entier(o.membre("id"), c / "id");
    s.repere = texte(o.membre("repere"), c / "repere");
    s.manual_pos = point_opt(o.membre("manual_pos"), c / "manual_pos");
    s.valeur_mesuree = reel_opt(o.membre("valeur_mesuree"), c / "valeur_mesuree");
    s.statut = statut(o.membre("statut"), c / "statut");
    return s;
}

// Checks that members are present, of the right type and made of known names. Limits such as the
// id range, and duplicates, are left to valider, which from_json runs once everything is read; a
// bubble returned from here is not fully checked yet.
models::BubblePtr lire_bulle(const QJsonValue& v, const Chemin& c) {
    const Objet o = objet(v, c);
    auto b = std::make_shared<models::BubbleAnnotation>();
    b->id = entier(o.membre("id"), c / "id");
    b->roi = rect(o.membre("roi"), c / "roi");
    b->libelle = texte(o.membre("libelle"), c / "libelle");
    const QString type = texte(o.membre("type_cote"), c / "type_cote");
    const auto t = models::cote_type_from_name(type);
    if (!t) invalide(c / "type_cote", QStringLiteral("type de cote inconnu \"%1\"").arg(type));
    b->type_cote = *t;
    b->statut = statut(o.membre("statut"), c / "statut");
    const QJsonValue e = o.membre("emprise");
    // Null leaves the member empty, while an empty array gives a present list with no values, so
    // the two stay distinct after loading.
    if (!e.isNull()) {
        const QJsonArray a = tableau_json(e, c / "emprise", EMPRISE_VALEURS_MAX);
        QVector<double> valeurs;
        valeurs.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i) valeurs.append(reel(a[i], (c / "emprise")[i]));
        b->emprise = std::move(valeurs);
    }
    b->manual_pos = point_opt(o.membre("manual_pos"), c / "manual_pos");
    const QJsonArray sl = tableau_json(o.membre("sous_lignes"), c / "sous_lignes", SOUS_LIGNES_MAX);
    b->sous_lignes.reserve(std::size_t(sl.size()));
    for (qsizetype i = 0; i < sl.size(); ++i) b->sous_lignes.push_back(lire_sous_ligne(sl[i], (c / "sous_lignes")[i]));
    b->reference_plan = texte(o.membre("reference_plan"), c / "reference_plan");
    b->reference_plan_manuelle = booleen(o.membre("reference_plan_manuelle"), c / "reference_plan_manuelle");
    // Read as a plain number, so null is refused here, unlike for the optional measures below.
    b->ocr_confiance = reel(o.membre("ocr_confiance"), c / "ocr_confiance");
    b->ocr_raw = texte(o.membre("ocr_raw"), c / "ocr_raw");
    b->nominal = reel_opt(o.membre("nominal"), c / "nominal");
    b->tol_sup = reel_opt(o.membre("tol_sup"), c / "tol_sup");
    b->tol_inf = reel_opt(o.membre("tol_inf"), c / "tol_inf");
    b->tolerance_generale = booleen(o.membre("tolerance_generale"), c / "tolerance_generale");
    b->nominale_generale = booleen(o.membre("nominale_generale"), c / "nominale_generale");
    b->gdt_symbole = texte_opt(o.membre("gdt_symbole"), c / "gdt_symbole");
    b->gdt_datums = texte_opt(o.membre("gdt_datums"), c / "gdt_datums");
    b->gdt_modificateur = texte_opt(o.membre("gdt_modificateur"), c / "gdt_modificateur");
    b->repetition_count = entier_opt(o.membre("repetition_count"), c / "repetition_count");
    b->designation_caracteristique =
        texte_opt(o.membre("designation_caracteristique"), c / "designation_caracteristique");
    b->valeur_mesuree = reel_opt(o.membre("valeur_mesuree"), c / "valeur_mesuree");
    b->longueur_reference = reel_opt(o.membre("longueur_reference"), c / "longueur_reference");
    return b;
}

// Strict base64 (padded, no line breaks), straight from the UTF-16 text: Qt's decoder is lenient
// and several times slower on a drawing of several megabytes.
std::optional<QByteArray> base64(const QString& s) {
    // Valid entries run from 0 to 63, so this mark can't be confused with a decoded value.
    static constexpr unsigned char HORS_ALPHABET = 0xff;
    // Built at compile time and indexed by character code. '=' is not in the alphabet and keeps
    // the mark, which is how padding in the wrong place gets refused.
    static constexpr auto table = [] {
        std::array<unsigned char, 128> t{};
        t.fill(HORS_ALPHABET);
        const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = static_cast<unsigned char>(i);
        return t;
    }();
    const qsizetype n = s.size();
    // Padded base64 comes in groups of four characters. Empty text passes and gives an empty
    // array.
    if (n % 4 != 0) return std::nullopt;
    // Counts zero, one or two final '=' characters. "TWFu" has none and gives 4 / 4 * 3 = 3 bytes;
    // "TQ==" has two and gives 3 - 2 = 1. A '=' followed by another character is not counted and
    // fails in the table lookup.
    const qsizetype pad = n == 0 ? 0 : (s[n - 1] == u'=') + (n >= 2 && s[n - 1] == u'=' && s[n - 2] == u'=');
    // Left uninitialised because the loop fills exactly this many bytes whenever it runs to its
    // end; on bad input the array is dropped without being returned.
    QByteArray out(n / 4 * 3 - pad, Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(s.utf16());
    char* o = out.data();
    qsizetype k = 0;
    for (qsizetype i = 0; i < n; i += 4) {
        quint32 v = 0;
        // Only the last group may hold padding, so all the earlier ones must have four alphabet
        // characters.
        const int utiles = (i + 4 == n) ? 4 - int(pad) : 4;
        for (int j = 0; j < 4; ++j) {
            const char16_t c = in[i + j];
            unsigned d = 0;
            if (j < utiles) {
                // The bound comes first: the table has 128 entries and a UTF-16 unit can be far
                // larger.
                if (c >= 128 || (d = table[c]) == HORS_ALPHABET) return std::nullopt;
            } else if (c != u'=') {
                return std::nullopt;
            }
            // Each character adds six bits. A padding character adds six zero bits, which keeps
            // the real ones in the place the shifts below expect. "TWFu" gives 19, 22, 5, 46, that
            // is 0x4d616e, the bytes of "Man".
            v = (v << 6) | d;
        }
        // Four useful characters give three bytes, three give two and two give one; the bytes are
        // taken from the top of the 24 bits, with shifts of 16, 8 and 0.
        const int octets = utiles - 1;
        for (int j = 0; j < octets; ++j) o[k++] = char((v >> (16 - 8 * j)) & 0xff);
    }
    return out;
}

// A map written as an array: every key once, or the model would silently keep only the last.
template <typename K, typename V>
void inserer(models::OrderedMap<K, V>& m, const K& cle, V valeur, const Chemin& c) {
    // The test must come before the insertion, which would overwrite the earlier value without a
    // word.
    if (m.contains(cle)) invalide(c, QStringLiteral("cle en double"));
    m.insert_or_assign(cle, std::move(valeur));
}

// The map is stored as pairs: [[1, 0.2], [2, 0.05]] gives 0.2 for one decimal and 0.05 for two.
// The range of the keys is checked later, by valider_decimales.
models::OrderedMap<int, double> lire_decimales(const QJsonValue& v, const Chemin& c) {
    const QJsonArray a = tableau_json(v, c, DECIMALES_MAX);
    models::OrderedMap<int, double> m;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QJsonArray paire = tableau_json(a[i], c[i], 2);
        if (paire.size() != 2) invalide(c[i], QStringLiteral("paire (decimales, tolerance) attendue"));
        inserer(m, entier(paire[0], c[i][0]), reel(paire[1], c[i][1]), c[i]);
    }
    return m;
}

std::optional<models::TableauTolerance> lire_tableau(const QJsonValue& v, const Chemin& c) {
    if (v.isNull()) return std::nullopt;
    const Objet o = objet(v, c);
    models::TableauTolerance t;
    t.id = texte(o.membre("id"), c / "id");
    t.nom = texte(o.membre("nom"), c / "nom");
    const Chemin cl = c / "lignes";
    const QJsonArray lignes = tableau_json(o.membre("lignes"), cl, LIGNES_TABLEAU_MAX);
    t.lignes.reserve(std::size_t(lignes.size()));
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        const QJsonArray l = tableau_json(lignes[i], cl[i], 4);
        if (l.size() != 4) invalide(cl[i], QStringLiteral("ligne (de, a, inf, sup) attendue"));
        // The values are placed by position, so the order in the file must match that of the
        // fields in the model: [6, 30, -0.2, 0.2] reads as de 6, a 30, inf -0.2, sup 0.2.
        t.lignes.push_back({reel(l[0], cl[i][0]), reel(l[1], cl[i][1]), reel(l[2], cl[i][2]), reel(l[3], cl[i][3])});
    }
    return t;
}

models::ChoixTolerance lire_choix(const QJsonValue& v, const Chemin& c) {
    const Objet o = objet(v, c);
    models::ChoixTolerance ch;
    // Taken as any text here; valider_choix later refuses a source outside its list.
    ch.source = texte(o.membre("source"), c / "source");
    ch.iso_classe = texte_opt(o.membre("iso_classe"), c / "iso_classe");
    ch.decimales = lire_decimales(o.membre("decimales"), c / "decimales");
    ch.perso = reel_opt(o.membre("perso"), c / "perso");
    ch.perso_inf = reel_opt(o.membre("perso_inf"), c / "perso_inf");
    ch.tableau = lire_tableau(o.membre("tableau"), c / "tableau");
    return ch;
}

models::GrilleReperage lire_grille(const QJsonValue& v, const Chemin& c) {
    const Objet o = objet(v, c);
    models::GrilleReperage g;
    g.active = booleen(o.membre("active"), c / "active");
    g.x = reel(o.membre("x"), c / "x");
    g.y = reel(o.membre("y"), c / "y");
    g.largeur = reel(o.membre("largeur"), c / "largeur");
    g.hauteur = reel(o.membre("hauteur"), c / "hauteur");
    g.colonnes = entier(o.membre("colonnes"), c / "colonnes");
    g.lignes = entier(o.membre("lignes"), c / "lignes");
    return g;
}

// Each page entry of a per-page array: {"page": n, <membre>: ...}.
template <typename F>
void pour_chaque_page(const QJsonValue& v, const Chemin& c, const char* membre, F&& f) {
    // Walks the array and hands each entry to the callback with its page number, the member asked
    // for, the path of the entry and the path of that member. The entry path is there so that the
    // callback can report a repeated page on "page" and not on the content.
    const QJsonArray a = tableau_json(v, c, PAGES_MAX);
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Objet o = objet(a[i], c[i]);
        const int index = entier(o.membre("page"), c[i] / "page");
        // Checked before the callback runs, so no content is read for a page number out of range.
        page(index, c[i] / "page");
        f(index, o.membre(membre), c[i], c[i] / membre);
    }
}

}  // namespace

// Reads the whole document into a new project, then has it validated, then corrects the id
// counter. Any failure throws before a project is returned, so the caller never gets a partial
// one. Members that are not asked for are ignored.
models::InspectionProject from_json(const QJsonObject& document) {
    const Chemin racine;
    const Objet doc{document, racine};
    // The format name is tested before anything else, so a JSON object that has one but belongs to
    // another program is reported as not being a project, instead of by a field it lacks.
    if (texte(doc.membre("format"), racine / "format") != QLatin1String(FORMAT_NAME))
        invalide(racine / "format", QStringLiteral("ce n'est pas un fichier de projet"));
    const int version = entier(doc.membre("version"), racine / "version");
    // Versions from 1 to the current one go through the same reading code. A newer version is
    // refused before its content is touched.
    if (version < 1 || version > FORMAT_VERSION)
        invalide(racine / "version", QStringLiteral("version de format %1 non prise en charge").arg(version));

    models::InspectionProject p;
    p.identifiant = texte(doc.membre("identifiant"), racine / "identifiant");
    p.source_file = texte(doc.membre("source_file"), racine / "source_file");
    p.active_page_index = entier(doc.membre("active_page_index"), racine / "active_page_index");
    const QJsonArray selected = tableau_json(doc.membre("selected_pages"), racine / "selected_pages", PAGES_MAX);
    p.selected_pages.reserve(std::size_t(selected.size()));
    for (qsizetype i = 0; i < selected.size(); ++i)
        p.selected_pages.push_back(entier(selected[i], (racine / "selected_pages")[i]));

    // Shared by the calls for all the pages: the bubble limit is for the project. The sum is
    // tested before the bubbles of a page are built, so the page that crosses the limit allocates
    // none.
    std::size_t total = 0;
    pour_chaque_page(doc.membre("pages"), racine / "pages", "bulles",
                     [&](int index, const QJsonValue& v, const Chemin& entree, const Chemin& c) {
                         const QJsonArray a = tableau_json(v, c, BULLES_MAX);
                         total += std::size_t(a.size());
                         nombre(total, BULLES_MAX, racine / "pages");
                         models::BubbleList liste;
                         liste.reserve(std::size_t(a.size()));
                         for (qsizetype i = 0; i < a.size(); ++i) liste.push_back(lire_bulle(a[i], c[i]));
                         // The list is moved into the project under its page. A second entry for
                         // the same page is refused, where overwriting would lose the bubbles of
                         // the first.
                         inserer(p.pages, index, std::move(liste), entree / "page");
                     });
    pour_chaque_page(doc.membre("zones_travail"), racine / "zones_travail", "zones",
                     [&](int index, const QJsonValue& v, const Chemin& entree, const Chemin& c) {
                         const QJsonArray a = tableau_json(v, c, ZONES_MAX);
                         std::vector<models::RoiPixels> zones;
                         zones.reserve(std::size_t(a.size()));
                         for (qsizetype i = 0; i < a.size(); ++i) zones.push_back(rect(a[i], c[i]));
                         inserer(p.zones_travail, index, std::move(zones), entree / "page");
                     });
    pour_chaque_page(doc.membre("grilles"), racine / "grilles", "grille",
                     [&](int index, const QJsonValue& v, const Chemin& entree, const Chemin& c) {
                         inserer(p.grilles, index, lire_grille(v, c), entree / "page");
                     });

    const QJsonValue photo = doc.membre("zone_photo");
    // Null means that the project has no photo zone; the member itself must still be present.
    if (!photo.isNull()) {
        const Chemin c = racine / "zone_photo";
        const Objet o = objet(photo, c);
        p.zone_photo = models::ZonePhoto{entier(o.membre("page"), c / "page"), reel(o.membre("x"), c / "x"),
                                         reel(o.membre("y"), c / "y"), reel(o.membre("largeur"), c / "largeur"),
                                         reel(o.membre("hauteur"), c / "hauteur")};
    }
    p.zone_photo_visible = booleen(doc.membre("zone_photo_visible"), racine / "zone_photo_visible");
    p.echelle_bulle = reel(doc.membre("echelle_bulle"), racine / "echelle_bulle");
    // A provisional value: its range is checked by valider, and it may be raised at the end once
    // the ids in use are known.
    p.set_id_counter(entier(doc.membre("prochain_id"), racine / "prochain_id"));

    const Chemin ct = racine / "tolerance";
    // These settings sit in an object of their own in the file but directly on the project in
    // memory, hence the separate path for messages.
    const Objet tol = objet(doc.membre("tolerance"), ct);
    p.iso_classe_generale = texte_opt(tol.membre("iso_classe_generale"), ct / "iso_classe_generale");
    p.tolerance_par_decimales = lire_decimales(tol.membre("tolerance_par_decimales"), ct / "tolerance_par_decimales");
    p.tableau_tolerance = lire_tableau(tol.membre("tableau_tolerance"), ct / "tableau_tolerance");
    p.origine_tolerance_generale =
        texte_opt(tol.membre("origine_tolerance_generale"), ct / "origine_tolerance_generale");
    p.mode_tolerance_avance = booleen(tol.membre("mode_tolerance_avance"), ct / "mode_tolerance_avance");
    p.tolerance_generale_perso = reel_opt(tol.membre("tolerance_generale_perso"), ct / "tolerance_generale_perso");
    p.tolerance_generale_perso_inf =
        reel_opt(tol.membre("tolerance_generale_perso_inf"), ct / "tolerance_generale_perso_inf");
    const Chemin cpt = ct / "tolerances_par_type";
    const QJsonArray par_type = tableau_json(tol.membre("tolerances_par_type"), cpt, TOLERANCES_PAR_TYPE_MAX);
    for (qsizetype i = 0; i < par_type.size(); ++i) {
        const QJsonArray paire = tableau_json(par_type[i], cpt[i], 2);
        if (paire.size() != 2) invalide(cpt[i], QStringLiteral("paire (type, choix) attendue"));
        // The pair is [type, choice]; errors inside the choice are reported under index 1 of the
        // pair, and a repeated type on the pair itself.
        inserer(p.tolerances_par_type, texte(paire[0], cpt[i][0]), lire_choix(paire[1], cpt[i][1]), cpt[i]);
    }
    p.systeme_unites = texte(tol.membre("systeme_unites"), ct / "systeme_unites");

    const QJsonValue plan = doc.membre("plan");
    // Null means that the file does not carry its drawing; lire then looks for a reference to one.
    if (!plan.isNull()) {
        const Chemin c = racine / "plan";
        const Objet o = objet(plan, c);
        models::PlanEmbarque pe;
        pe.nom = texte(o.membre("nom"), c / "nom");
        pe.empreinte = texte(o.membre("empreinte"), c / "empreinte");
        const auto decode = base64(texte(o.membre("donnees"), c / "donnees"));
        if (!decode) invalide(c / "donnees", QStringLiteral("base64 invalide"));
        pe.donnees = *decode;
        p.plan_embarque = std::move(pe);
    }

    // Runs before the counter is corrected. A counter outside the accepted range, such as 0, is
    // therefore refused rather than repaired; only one that is valid but too low is raised.
    valider(p);
    // A counter written below an id in use (an edited or older file) would give that id again
    // once its bubble is deleted, and an undo history would then meet two bubbles of one id.
    int plus_grand = 0;
    for (const auto& [page, liste] : p.pages)
        for (const auto& b : liste)
            if (b) plus_grand = std::max(plus_grand, b->id);
    // With the ids 3 and 7 and a counter of 5, the counter becomes 8. A counter already at 8 or
    // above is kept, and with no bubble the largest id stays at 0, so a valid counter is
    // unchanged.
    if (p.id_counter() <= plus_grand) p.set_id_counter(plus_grand + 1);
    return p;
}

namespace {

std::optional<PlanReference> lire_reference(const QJsonObject& document) {
    const QJsonValue v = document.value(QLatin1String("plan_reference"));
    // Read directly and not through membre, because this member is allowed to be missing. Once it
    // is there, all of its own members are required, though the two locations may be null.
    if (v.isUndefined() || v.isNull()) return std::nullopt;  // files saved with their drawing, older files
    const Chemin c = Chemin{} / "plan_reference";
    const Objet o = objet(v, c);
    PlanReference r;
    r.nom = texte(o.membre("nom"), c / "nom");
    r.empreinte = texte(o.membre("empreinte"), c / "empreinte");
    r.ou.projet = texte_opt(o.membre("projet"), c / "projet");
    r.ou.copie = texte_opt(o.membre("copie"), c / "copie");
    return r;
}

// The values and member names of a JSON text, counted by the commas, colons and openings outside
// its strings (at most one more than there are), stopping past `max`.
qint64 valeurs_json(const QByteArray& texte, qint64 max) {
    const char* const d = texte.constData();
    const qsizetype taille = texte.size();
    qint64 n = 0;
    // Counting stops as soon as the maximum is passed: a result of max + 1 is enough for the
    // caller's comparison. The text {"a":[1,2]} gives 4, for the brace, the colon, the bracket and
    // the comma.
    for (qsizetype i = 0; i < taille && n <= max; ++i) {
        const char c = d[i];
        if (c == ',' || c == ':' || c == '[' || c == '{') {
            ++n;
        } else if (c == '"') {
            // To the closing quote: the first one not escaped by an odd run of backslashes.
            for (;;) {
                // Strings are skipped with memchr because an embedded drawing is one very long
                // string, and because commas and brackets inside text must not be counted.
                const void* q = std::memchr(d + i + 1, '"', std::size_t(taille - i - 1));
                // An unfinished string ends the count without an error; the JSON parser run
                // afterwards reports it with its position.
                if (!q) return n;
                // The index moves onto the quote found, so the outer loop goes on just after it,
                // and a further search starts past an escaped one.
                i = static_cast<const char*>(q) - d;
                // In "a\"b" the inner quote follows one backslash and is part of the text; in
                // "a\\" the last quote follows two, which form one escaped backslash, and it
                // closes the string. The backward count stops at the opening quote at the latest.
                qsizetype barres = 0;
                while (d[i - 1 - barres] == '\\') ++barres;
                if (barres % 2 == 0) break;
            }
        }
    }
    return n;
}

// Inflates an open file chunk by chunk, with limits on both output and input. The exception tells
// the cause: PasGzip for another kind of file, FinPrematuree for an empty or cut one,
// DonneesCorrompues for damage, std::invalid_argument for one that is too big.
QByteArray gzip_decompress(QFile& file, const QString& path, qint64 max) {
    constexpr qint64 MORCEAU = qint64(256) * 1024;
    QByteArray entree(MORCEAU, Qt::Uninitialized);
    // Refills the same buffer each time, so it may be called only when zlib has used up the
    // previous chunk. Returns 0 at the end of the file and throws on a read error.
    auto lire = [&]() -> qint64 {
        const qint64 n = file.read(entree.data(), MORCEAU);
        if (n < 0)
            throw FileSystemError(QStringLiteral("lecture impossible: ") + path + QStringLiteral(" (") +
                                  file.errorString() + QLatin1Char(')'));
        return n;
    };

    qint64 n = lire();
    if (n == 0) throw FinPrematuree(QStringLiteral("fichier vide: ") + path);
    const auto* octets = reinterpret_cast<const unsigned char*>(entree.constData());
    // A wrong first byte is enough to say that this is not gzip. If the file is the single byte
    // 0x1f, the second can't be tested and the case falls to the next line, as a cut file.
    if (octets[0] != 0x1f || (n >= 2 && octets[1] != 0x8b))
        throw PasGzip(QStringLiteral("ce n'est pas un flux gzip: ") + path);
    if (n < 2) throw FinPrematuree(QStringLiteral("donnees tronquees: ") + path);

    // Zeroing the structure leaves the allocator pointers null, which tells zlib to use its own.
    z_stream zs{};
    // 15 is the largest window size, as a power of two, and adding 16 tells zlib to expect a gzip
    // header and trailer instead of its own format.
    if (inflateInit2(&zs, 15 + 16) != Z_OK) throw std::bad_alloc();
    // Frees the zlib state on every way out, including the throws below. It is created only after
    // the initialisation succeeded.
    struct Fin {
        z_stream* zs;
        ~Fin() { inflateEnd(zs); }
    } fin{&zs};

    QByteArray sortie;
    // Starts at 1 MiB, or less if the limit is lower. The extra byte over max separates output of
    // exactly max bytes, which is accepted, from longer output, which fills that byte.
    sortie.resize(qsizetype(std::min<qint64>(4 * MORCEAU, max + 1)));
    qint64 lus = n;
    zs.next_in = reinterpret_cast<Bytef*>(entree.data());
    zs.avail_in = uInt(n);
    for (;;) {
        // The buffer is full but the stream has not ended. If it already holds max + 1 bytes the
        // content is too long; otherwise it doubles, capped at that size. With a limit of 5 MiB
        // the sizes are 1, 2, 4, then 5 MiB plus one byte.
        if (zs.total_out == uLong(sortie.size())) {
            if (qint64(sortie.size()) > max)
                throw std::invalid_argument(
                    QStringLiteral("valeur invalide dans le projet: plus de %1 octets une fois decompresse")
                        .arg(max)
                        .toStdString());
            sortie.resize(qsizetype(std::min<qint64>(qint64(sortie.size()) * 2, max + 1)));
        }
        // Set again on every turn, because resizing may move the storage and leave the old pointer
        // dangling. The total written so far is the offset at which output goes on.
        zs.next_out = reinterpret_cast<Bytef*>(sortie.data()) + zs.total_out;
        zs.avail_out = uInt(sortie.size() - qsizetype(zs.total_out));
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // The only normal way out of the loop: zlib returns it once the gzip trailer, with its
        // checksum and length, has been read and matches.
        if (rc == Z_STREAM_END) break;
        // A request for a preset dictionary counts as damage too, since gzip has none. The message
        // from zlib can be null, hence the "?".
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT)
            throw DonneesCorrompues(QStringLiteral("donnees compressees endommagees: ") + path + QStringLiteral(" (") +
                                    QString::fromLatin1(zs.msg ? zs.msg : "?") + QLatin1Char(')'));
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        // Other return codes, including Z_BUF_ERROR, mean that zlib needs more input or more room.
        // Input is refilled here, and room is made at the top of the next turn.
        if (zs.avail_in == 0) {
            // A gzip header may carry long names or comments that inflate to nothing: the
            // input is bounded too.
            if (lus > max + MORCEAU)
                throw std::invalid_argument(
                    QStringLiteral("valeur invalide dans le projet: fichier de plus de %1 octets")
                        .arg(max)
                        .toStdString());
            const qint64 k = lire();
            // The file ended before zlib saw the end of the stream, so the data is cut short even
            // if everything up to here was valid.
            if (k == 0) throw FinPrematuree(QStringLiteral("donnees tronquees: ") + path);
            lus += k;
            zs.next_in = reinterpret_cast<Bytef*>(entree.data());
            zs.avail_in = uInt(k);
        }
    }
    // One stream per file: anything after its end is damage, not a second member.
    if (zs.avail_in != 0 || lire() != 0)
        throw DonneesCorrompues(QStringLiteral("donnees apres la fin du flux gzip: ") + path);
    // Drops the unused end of the buffer, which the JSON parser would otherwise read as part of
    // the text.
    sortie.resize(qsizetype(zs.total_out));
    return sortie;
}

}  // namespace

// For callers that want just the project: a reference to an outside drawing, if the file has one,
// is dropped.
models::InspectionProject load(const QString& path) {
    return lire(path).projet;
}

// Takes a path to a checked project in a fixed order: file tests, decompression, value count, JSON
// parsing, from_json, then the drawing reference. Each step relies on the limits set by the one
// before. File access problems throw FileSystemError, and refused content std::invalid_argument.
ProjetLu lire(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) throw FileSystemError(QStringLiteral("fichier introuvable: ") + path);
    if (!info.isFile()) throw FileSystemError(QStringLiteral("ce n'est pas un fichier ordinaire: ") + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("lecture impossible: ") + path + QStringLiteral(" (") +
                              file.errorString() + QLatin1Char(')'));
    const QByteArray json = gzip_decompress(file, path, TAILLE_MAX_DECOMPRESSEE);
    file.close();
    // Counted on the raw text before parsing, because the parser builds the whole document in
    // memory and a small text can hold a great many values.
    if (valeurs_json(json, VALEURS_MAX) > VALEURS_MAX)
        throw std::invalid_argument(
            QStringLiteral("valeur invalide dans le projet: plus de %1 valeurs").arg(VALEURS_MAX).toStdString());

    QJsonParseError erreur{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &erreur);
    if (erreur.error != QJsonParseError::NoError)
        throw std::invalid_argument((QStringLiteral("valeur invalide dans le projet: JSON illisible a l'octet %1 (%2)")
                                         .arg(erreur.offset)
                                         .arg(erreur.errorString()))
                                        .toStdString());
    // An array at the root is valid JSON and passes the parser, but it has no members to read.
    if (!doc.isObject())
        throw std::invalid_argument("valeur invalide dans le projet: le document n'est pas un objet JSON");
    const QJsonObject document = doc.object();
    ProjetLu lu{from_json(document), std::nullopt};
    // A file carrying its drawing needs no reference to it.
    if (!lu.projet.plan_embarque) lu.plan_reference = lire_reference(document);
    return lu;
}

}  // namespace core::persistence
