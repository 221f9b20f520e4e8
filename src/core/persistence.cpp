#include "core/persistence.h"

#include "core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <zlib.h>

#include <stdexcept>

namespace core::persistence {
namespace {

QJsonValue opt(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
QJsonValue opt(const std::optional<int>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
QJsonValue opt(const std::optional<QString>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
QJsonValue point(const std::optional<QPointF>& p) {
    return p ? QJsonValue(QJsonArray{p->x(), p->y()}) : QJsonValue(QJsonValue::Null);
}
QJsonArray roi(const models::RoiPixels& r) {
    return QJsonArray{r.x, r.y, r.w, r.h};
}

QJsonObject sous_ligne(const models::SousLigne& s) {
    return QJsonObject{{QStringLiteral("id"), s.id},
                       {QStringLiteral("repere"), s.repere},
                       {QStringLiteral("manual_pos"), point(s.manual_pos)},
                       {QStringLiteral("valeur_mesuree"), opt(s.valeur_mesuree)},
                       {QStringLiteral("statut"), models::statut_name(s.statut)}};
}

QJsonObject bulle(const models::BubbleAnnotation& b) {
    QJsonArray sl;
    for (const auto& s : b.sous_lignes) sl.append(sous_ligne(s));
    QJsonValue emprise(QJsonValue::Null);
    if (b.emprise) {
        QJsonArray e;
        for (double v : *b.emprise) e.append(v);
        emprise = e;
    }
    return QJsonObject{
        {QStringLiteral("id"), b.id},
        {QStringLiteral("roi"), roi(b.roi)},
        {QStringLiteral("libelle"), b.libelle},
        {QStringLiteral("type_cote"), models::cote_type_name(b.type_cote)},
        {QStringLiteral("statut"), models::statut_name(b.statut)},
        {QStringLiteral("emprise"), emprise},
        {QStringLiteral("manual_pos"), point(b.manual_pos)},
        {QStringLiteral("sous_lignes"), sl},
        {QStringLiteral("reference_plan"), b.reference_plan},
        {QStringLiteral("reference_plan_manuelle"), b.reference_plan_manuelle},
        {QStringLiteral("ocr_confiance"), b.ocr_confiance},
        {QStringLiteral("ocr_raw"), b.ocr_raw},
        {QStringLiteral("nominal"), opt(b.nominal)},
        {QStringLiteral("tol_sup"), opt(b.tol_sup)},
        {QStringLiteral("tol_inf"), opt(b.tol_inf)},
        {QStringLiteral("tolerance_generale"), b.tolerance_generale},
        {QStringLiteral("nominale_generale"), b.nominale_generale},
        {QStringLiteral("gdt_symbole"), opt(b.gdt_symbole)},
        {QStringLiteral("gdt_datums"), opt(b.gdt_datums)},
        {QStringLiteral("gdt_modificateur"), opt(b.gdt_modificateur)},
        {QStringLiteral("repetition_count"), opt(b.repetition_count)},
        {QStringLiteral("designation_caracteristique"), opt(b.designation_caracteristique)},
        {QStringLiteral("valeur_mesuree"), opt(b.valeur_mesuree)},
        {QStringLiteral("longueur_reference"), opt(b.longueur_reference)},
    };
}

QJsonArray decimales(const models::OrderedMap<int, double>& m) {
    QJsonArray out;
    for (const auto& [n, v] : m) out.append(QJsonArray{n, v});
    return out;
}

QJsonValue tableau(const std::optional<models::TableauTolerance>& t) {
    if (!t) return QJsonValue(QJsonValue::Null);
    QJsonArray lignes;
    for (const auto& l : t->lignes) lignes.append(QJsonArray{l.de, l.a, l.inf, l.sup});
    return QJsonObject{
        {QStringLiteral("id"), t->id}, {QStringLiteral("nom"), t->nom}, {QStringLiteral("lignes"), lignes}};
}

QJsonObject choix(const models::ChoixTolerance& c) {
    return QJsonObject{{QStringLiteral("source"), c.source},
                       {QStringLiteral("iso_classe"), opt(c.iso_classe)},
                       {QStringLiteral("decimales"), decimales(c.decimales)},
                       {QStringLiteral("perso"), opt(c.perso)},
                       {QStringLiteral("perso_inf"), opt(c.perso_inf)},
                       {QStringLiteral("tableau"), tableau(c.tableau)}};
}

QJsonObject grille(const models::GrilleReperage& g) {
    return QJsonObject{{QStringLiteral("active"), g.active},
                       {QStringLiteral("x"), g.x},
                       {QStringLiteral("y"), g.y},
                       {QStringLiteral("largeur"), g.largeur},
                       {QStringLiteral("hauteur"), g.hauteur},
                       {QStringLiteral("colonnes"), g.colonnes},
                       {QStringLiteral("lignes"), g.lignes}};
}

}  // namespace

QJsonObject to_json(const models::InspectionProject& p, bool avec_plan) {
    QJsonArray selected;
    for (int i : p.selected_pages) selected.append(i);
    QJsonArray pages;
    for (const auto& [index, list] : p.pages) {
        QJsonArray bulles;
        for (const auto& b : list)
            if (b) bulles.append(bulle(*b));
        pages.append(QJsonObject{{QStringLiteral("page"), index}, {QStringLiteral("bulles"), bulles}});
    }
    QJsonArray zones;
    for (const auto& [index, list] : p.zones_travail) {
        QJsonArray z;
        for (const auto& r : list) z.append(roi(r));
        zones.append(QJsonObject{{QStringLiteral("page"), index}, {QStringLiteral("zones"), z}});
    }
    QJsonArray grilles;
    for (const auto& [index, g] : p.grilles)
        grilles.append(QJsonObject{{QStringLiteral("page"), index}, {QStringLiteral("grille"), grille(g)}});
    QJsonValue photo(QJsonValue::Null);
    if (p.zone_photo)
        photo = QJsonObject{{QStringLiteral("page"), p.zone_photo->page},
                            {QStringLiteral("x"), p.zone_photo->x},
                            {QStringLiteral("y"), p.zone_photo->y},
                            {QStringLiteral("largeur"), p.zone_photo->largeur},
                            {QStringLiteral("hauteur"), p.zone_photo->hauteur}};
    QJsonArray par_type;
    for (const auto& [cle, c] : p.tolerances_par_type) par_type.append(QJsonArray{cle, choix(c)});
    QJsonObject tolerance{
        {QStringLiteral("iso_classe_generale"), opt(p.iso_classe_generale)},
        {QStringLiteral("tolerance_par_decimales"), decimales(p.tolerance_par_decimales)},
        {QStringLiteral("tableau_tolerance"), tableau(p.tableau_tolerance)},
        {QStringLiteral("origine_tolerance_generale"), opt(p.origine_tolerance_generale)},
        {QStringLiteral("mode_tolerance_avance"), p.mode_tolerance_avance},
        {QStringLiteral("tolerance_generale_perso"), opt(p.tolerance_generale_perso)},
        {QStringLiteral("tolerance_generale_perso_inf"), opt(p.tolerance_generale_perso_inf)},
        {QStringLiteral("tolerances_par_type"), par_type},
        {QStringLiteral("systeme_unites"), p.systeme_unites},
    };
    QJsonValue plan(QJsonValue::Null);
    if (avec_plan && p.plan_embarque)
        plan = QJsonObject{{QStringLiteral("nom"), p.plan_embarque->nom},
                           {QStringLiteral("empreinte"), p.plan_embarque->empreinte},
                           {QStringLiteral("donnees"), QString::fromLatin1(p.plan_embarque->donnees.toBase64())}};
    return QJsonObject{
        {QStringLiteral("format"), QStringLiteral("virelo-projet")},
        {QStringLiteral("version"), FORMAT_VERSION},
        {QStringLiteral("identifiant"), p.identifiant},
        {QStringLiteral("source_file"), p.source_file},
        {QStringLiteral("active_page_index"), p.active_page_index},
        {QStringLiteral("selected_pages"), selected},
        {QStringLiteral("pages"), pages},
        {QStringLiteral("zones_travail"), zones},
        {QStringLiteral("grilles"), grilles},
        {QStringLiteral("zone_photo"), photo},
        {QStringLiteral("zone_photo_visible"), p.zone_photo_visible},
        {QStringLiteral("echelle_bulle"), p.echelle_bulle},
        {QStringLiteral("prochain_id"), p.id_counter()},
        {QStringLiteral("tolerance"), tolerance},
        {QStringLiteral("plan"), plan},
    };
}

QByteArray gzip_compress(const QByteArray& data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("compression impossible");
    QByteArray out;
    out.resize(int(deflateBound(&zs, uLong(data.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto written = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("compression impossible");
    out.resize(int(written));
    return out;
}

void save(const models::InspectionProject& project, const QString& path, bool avec_plan) {
    const QByteArray data = gzip_compress(QJsonDocument(to_json(project, avec_plan)).toJson(QJsonDocument::Compact));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(QStringLiteral("enregistrement impossible: ") + path + QStringLiteral(" (") +
                              file.errorString() + QStringLiteral(")"));
    if (file.write(data) != data.size() || !file.commit())
        throw FileSystemError(QStringLiteral("enregistrement impossible: ") + path + QStringLiteral(" (") +
                              file.errorString() + QStringLiteral(")"));
}

}  // namespace core::persistence
