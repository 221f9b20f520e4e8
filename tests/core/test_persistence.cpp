// The project file: what is saved is read back field for field, and a damaged or hostile file
// is refused with the kind of failure it is, never read half-way.
#include "core/errors.h"
#include "core/project_file/persistence.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <limits>

using namespace core::persistence;

namespace {

enum Genre { Aucun, FichierSysteme, NonGzip, Corrompu, Tronque, Invalide };

models::BubblePtr bulle_complete(int id, int decalage) {
    auto b = std::make_shared<models::BubbleAnnotation>(id, models::RoiPixels{-3 + decalage, 40, 120, 35},
                                                        QStringLiteral("Ø12,5 \"H7\" \\ \n\t\x01 ☃ 😀"),
                                                        models::CoteType::ISO_FIT);
    b->statut = models::Statut::NON_CONFORME;
    b->emprise = QVector<double>{60.25, 57.5, 118.0, 33.0, -12.5};
    b->manual_pos = QPointF(190.125, -4.75);
    b->sous_lignes = {models::SousLigne(1, QStringLiteral("1")), models::SousLigne(7, QStringLiteral("2"))};
    b->sous_lignes[0].manual_pos = QPointF(200.5, 60);
    b->sous_lignes[0].valeur_mesuree = 12.51;
    b->sous_lignes[0].statut = models::Statut::CONFORME;
    b->reference_plan = QStringLiteral("C4");
    b->reference_plan_manuelle = true;
    b->ocr_confiance = 0.1 + 0.2;  // not a short decimal
    b->ocr_raw = QStringLiteral("Ø12.5H7");
    b->nominal = 12.5;
    b->tol_sup = 0.018;
    b->tol_inf = -0.007;
    b->tolerance_generale = true;
    b->nominale_generale = true;
    b->gdt_symbole = QStringLiteral("⌖");
    b->gdt_datums = QString();  // an empty text is not none
    b->gdt_modificateur = QStringLiteral("M");
    b->repetition_count = 4;
    b->designation_caracteristique = QStringLiteral("Alésage");
    b->valeur_mesuree = 1e-300;
    b->longueur_reference = 1.7976931348623157e308;
    return b;
}

models::TableauTolerance tableau() {
    return models::TableauTolerance{
        QStringLiteral("T-1"), QStringLiteral("Table client"), {{0, 6, -0.1, 0.1}, {6, 30, -0.2, 0.15}}};
}

// A project with every field away from its default.
models::InspectionProject projet_complet(bool avec_plan) {
    models::InspectionProject p;
    p.identifiant = QStringLiteral("4f1c-projet");
    p.source_file = QStringLiteral("/plans/pièce A.pdf");
    p.selected_pages = {2, 0, 5};
    p.pages[2] = {bulle_complete(3, 0),
                  std::make_shared<models::BubbleAnnotation>(4, models::RoiPixels{1, 2, 300, 120},
                                                             QStringLiteral("note"), models::CoteType::NOTE)};
    p.pages[0] = {bulle_complete(9, 7)};
    p.pages[5] = {};
    p.active_page_index = 0;
    p.set_id_counter(12);
    p.zones_travail[5] = {models::RoiPixels{0, 0, 10, 10}, models::RoiPixels{20, 30, 0, 5}};
    p.zones_travail[2] = {};
    models::GrilleReperage g;
    g.x = 10.5;
    g.y = -2;
    g.largeur = 4000;
    g.hauteur = 2800.25;
    g.colonnes = 12;
    g.lignes = 8;
    p.grilles[2] = g;
    g.active = false;
    g.colonnes = models::GrilleReperage::MAX_DIVISIONS;
    p.grilles[0] = g;
    p.zone_photo = models::ZonePhoto{2, 15.5, 20.25, 300, 0};
    p.zone_photo_visible = true;
    p.echelle_bulle = 1.35;
    p.iso_classe_generale = QStringLiteral("m");
    p.tolerance_par_decimales = {{0, 0.5}, {2, 0.05}, {1, 0.1}};
    p.tableau_tolerance = tableau();
    p.origine_tolerance_generale = QStringLiteral("plan");
    p.mode_tolerance_avance = true;
    p.tolerance_generale_perso = 0.2;
    p.tolerance_generale_perso_inf = -0.1;
    models::ChoixTolerance c;
    c.source = QStringLiteral("tableau");
    c.iso_classe = QStringLiteral("f");
    c.decimales = {{3, 0.01}};
    c.perso = 0.3;
    c.perso_inf = -0.3;
    c.tableau = tableau();
    p.tolerances_par_type[QStringLiteral("LINEAR")] = c;
    p.tolerances_par_type[QStringLiteral("ANGULAR")] = models::ChoixTolerance{};
    p.systeme_unites = QStringLiteral("inch");
    if (avec_plan) {
        QByteArray octets;
        for (int i = 0; i < 1001; ++i) octets += char(i * 37);  // every byte value, a size not a multiple of 3
        p.plan_embarque = models::PlanEmbarque{QStringLiteral("pièce A.pdf"), octets, QStringLiteral("ab12")};
    }
    return p;
}

// Every member of the project compared, bubbles by value.
void comparer(const models::InspectionProject& a, const models::InspectionProject& b) {
    QCOMPARE(a.identifiant, b.identifiant);
    QCOMPARE(a.source_file, b.source_file);
    QCOMPARE(a.active_page_index, b.active_page_index);
    QCOMPARE(a.selected_pages, b.selected_pages);
    QCOMPARE(a.pages.size(), b.pages.size());
    for (auto ia = a.pages.begin(), ib = b.pages.begin(); ia != a.pages.end(); ++ia, ++ib) {
        QCOMPARE(ia->first, ib->first);
        QCOMPARE(ia->second.size(), ib->second.size());
        for (std::size_t i = 0; i < ia->second.size(); ++i) QVERIFY(*ia->second[i] == *ib->second[i]);
    }
    QVERIFY(a.zones_travail == b.zones_travail);
    QVERIFY(a.grilles == b.grilles);
    QVERIFY(a.zone_photo == b.zone_photo);
    QCOMPARE(a.zone_photo_visible, b.zone_photo_visible);
    QCOMPARE(a.echelle_bulle, b.echelle_bulle);
    QVERIFY(a.plan_embarque == b.plan_embarque);
    QCOMPARE(a.iso_classe_generale, b.iso_classe_generale);
    QVERIFY(a.tolerance_par_decimales == b.tolerance_par_decimales);
    QVERIFY(a.tableau_tolerance == b.tableau_tolerance);
    QCOMPARE(a.origine_tolerance_generale, b.origine_tolerance_generale);
    QCOMPARE(a.mode_tolerance_avance, b.mode_tolerance_avance);
    QCOMPARE(a.tolerance_generale_perso, b.tolerance_generale_perso);
    QCOMPARE(a.tolerance_generale_perso_inf, b.tolerance_generale_perso_inf);
    QVERIFY(a.tolerances_par_type == b.tolerances_par_type);
    QCOMPARE(a.systeme_unites, b.systeme_unites);
    QCOMPARE(a.id_counter(), b.id_counter());
}

// The document of a small valid project, to be damaged one value at a time.
QJsonObject document() {
    models::InspectionProject p;
    p.selected_pages = {0, 1};
    p.pages[0] = {std::make_shared<models::BubbleAnnotation>(1, models::RoiPixels{10, 10, 50, 20})};
    p.pages[1] = {std::make_shared<models::BubbleAnnotation>(2, models::RoiPixels{10, 10, 50, 20})};
    p.grilles[0] = models::GrilleReperage{};
    p.zone_photo = models::ZonePhoto{0, 1, 1, 10, 10};
    p.set_id_counter(3);
    p.plan_embarque = models::PlanEmbarque{QStringLiteral("plan.pdf"), QByteArray("%PDF-1.4"), QString()};
    return to_json(p, true);
}

// `o` with the value at `chemin` ("pages/0/bulles/0/roi/2") replaced; an undefined value removes it.
QJsonValue avec(const QJsonValue& o, QStringList chemin, const QJsonValue& v) {
    if (chemin.isEmpty()) return v;
    const QString tete = chemin.takeFirst();
    if (o.isArray()) {
        QJsonArray a = o.toArray();
        a[tete.toInt()] = avec(a[tete.toInt()], chemin, v);
        return a;
    }
    QJsonObject obj = o.toObject();
    if (chemin.isEmpty() && v.isUndefined())
        obj.remove(tete);
    else
        obj[tete] = avec(obj.value(tete), chemin, v);
    return obj;
}

QByteArray gz(const QByteArray& texte) {
    return gzip_compress(texte);
}
QByteArray gz(const QJsonValue& doc) {
    return gz(QJsonDocument(doc.toObject()).toJson(QJsonDocument::Compact));
}
QByteArray modifie(const QString& chemin, const QJsonValue& v) {
    return gz(avec(document(), chemin.split(QLatin1Char('/')), v));
}

// A gzip stream of `taille` zeros, built piecewise.
QByteArray bombe(qint64 taille) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray buf(1 << 16, Qt::Uninitialized);
    for (qint64 fait = 0; fait < taille; fait += zeros.size()) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(zeros.size());
        const int flush = fait + zeros.size() >= taille ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf.data());
            zs.avail_out = uInt(buf.size());
            deflate(&zs, flush);
            out.append(buf.constData(), buf.size() - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

void ecrire(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

Genre genre_de_load(const QString& path, QString* message) {
    try {
        (void)load(path);
        return Aucun;
    } catch (const core::FileSystemError& e) {
        *message = QString::fromUtf8(e.what());
        return FichierSysteme;
    } catch (const PasGzip& e) {
        *message = QString::fromUtf8(e.what());
        return NonGzip;
    } catch (const DonneesCorrompues& e) {
        *message = QString::fromUtf8(e.what());
        return Corrompu;
    } catch (const FinPrematuree& e) {
        *message = QString::fromUtf8(e.what());
        return Tronque;
    } catch (const std::invalid_argument& e) {
        *message = QString::fromUtf8(e.what());
        return Invalide;
    }
}

}  // namespace

class TestPersistence : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aller_retour_data() {
        QTest::addColumn<bool>("avec_plan_projet");
        QTest::addColumn<bool>("avec_plan");
        QTest::newRow("avec le plan") << true << true;
        QTest::newRow("sans plan a enregistrer") << false << true;
        QTest::newRow("autosave: le plan laisse de cote") << true << false;
    }
    void aller_retour() {
        QFETCH(bool, avec_plan_projet);
        QFETCH(bool, avec_plan);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("projet.vrl"));
        const models::InspectionProject p = projet_complet(avec_plan_projet);
        save(p, path, avec_plan);
        const models::InspectionProject lu = load(path);
        models::InspectionProject attendu = projet_complet(avec_plan_projet);
        if (!avec_plan) attendu.plan_embarque.reset();
        comparer(lu, attendu);
        if (QTest::currentTestFailed()) return;
        // What was read saves to the same text again.
        QCOMPARE(QJsonDocument(to_json(lu, avec_plan)), QJsonDocument(to_json(attendu, avec_plan)));
    }

    // The compressed drawing is kept between saves: a changed drawing must not be served stale.
    void plan_change_entre_deux_enregistrements() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("projet.vrl"));
        models::InspectionProject p = projet_complet(true);
        save(p, path);
        p.plan_embarque->donnees[10] = 'X';  // the same array changed in place
        save(p, path);
        QCOMPARE(load(path).plan_embarque->donnees, p.plan_embarque->donnees);
        p.plan_embarque->donnees = QByteArray(300, 'z');
        save(p, path);
        QCOMPARE(load(path).plan_embarque->donnees, QByteArray(300, 'z'));
    }

    void erreurs_de_lecture_data() {
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<int>("genre");
        QTest::addColumn<QString>("indice");  // in the message: the value is named

        const QByteArray bon = gz(QJsonValue(document()));
        QByteArray crc = bon;
        crc[crc.size() - 6] = char(crc[crc.size() - 6] ^ 0x55);
        QByteArray bloc = bon;
        bloc[10] = char(bloc[10] | 0x06);  // first deflate block of a reserved type

        QTest::newRow("fichier vide") << QByteArray() << int(Tronque) << QString();
        QTest::newRow("tronque dans l'en-tete") << bon.left(1) << int(Tronque) << QString();
        QTest::newRow("tronque") << bon.left(bon.size() / 2) << int(Tronque) << QString();
        QTest::newRow("sans le controle final") << bon.left(bon.size() - 4) << int(Tronque) << QString();
        QTest::newRow("pas du gzip") << QByteArray("{\"format\": \"virelo-projet\"}") << int(NonGzip) << QString();
        QTest::newRow("un octet etranger") << QByteArray("P") << int(NonGzip) << QString();
        QTest::newRow("bloc deflate invalide") << bloc << int(Corrompu) << QString();
        QTest::newRow("controle crc faux") << crc << int(Corrompu) << QString();
        QTest::newRow("octets apres le flux") << bon + "zz" << int(Corrompu) << QString();
        QTest::newRow("gzip d'autre chose que du JSON")
            << gz(QByteArray("PK\x03\x04 pas un projet")) << int(Invalide) << QStringLiteral("JSON");
        QTest::newRow("JSON qui n'est pas un objet") << gz(QByteArray("[1, 2]")) << int(Invalide) << QString();
        QTest::newRow("NaN dans le JSON")
            << gz(QByteArray("{\"echelle_bulle\": NaN}")) << int(Invalide) << QStringLiteral("JSON");
        QTest::newRow("nombre infini") << gz(QJsonDocument(document())
                                                 .toJson(QJsonDocument::Compact)
                                                 .replace("\"echelle_bulle\":1", "\"echelle_bulle\":1e999"))
                                       << int(Invalide) << QStringLiteral("JSON");
        QTest::newRow("decompresse demesure")
            << bombe(TAILLE_MAX_DECOMPRESSEE + (1 << 20)) << int(Invalide) << QStringLiteral("octets");
        // Tens of megabytes of "0," inflate from a few kilobytes into a tree of gigabytes: refused
        // by their count before any is parsed, also in a member nobody reads.
        QByteArray zeros = QJsonDocument(document()).toJson(QJsonDocument::Compact);
        zeros.chop(1);
        zeros += ",\"inconnu\":[" + QByteArray("0,").repeated(VALEURS_MAX) + "0]}";
        QTest::newRow("valeurs innombrables") << gz(zeros) << int(Invalide) << QStringLiteral("valeurs");
        QTest::newRow("autre format") << modifie(QStringLiteral("format"), QStringLiteral("zip")) << int(Invalide)
                                      << QStringLiteral("format");
        QTest::newRow("version future") << modifie(QStringLiteral("version"), FORMAT_VERSION + 1) << int(Invalide)
                                        << QStringLiteral("version");
        QTest::newRow("champ manquant") << modifie(QStringLiteral("pages/0/bulles/0/libelle"), QJsonValue::Undefined)
                                        << int(Invalide) << QStringLiteral("pages[0].bulles[0].libelle");
        QTest::newRow("texte au lieu d'un nombre") << modifie(QStringLiteral("echelle_bulle"), QStringLiteral("2"))
                                                   << int(Invalide) << QStringLiteral("echelle_bulle");
        QTest::newRow("nombre au lieu d'un booleen") << modifie(QStringLiteral("zone_photo_visible"), 1)
                                                     << int(Invalide) << QStringLiteral("zone_photo_visible");
        QTest::newRow("id fractionnaire") << modifie(QStringLiteral("pages/0/bulles/0/id"), 1.5) << int(Invalide)
                                          << QStringLiteral("pages[0].bulles[0].id");
        QTest::newRow("entier demesure") << modifie(QStringLiteral("pages/0/bulles/0/roi/0"), 1e12) << int(Invalide)
                                         << QStringLiteral("roi[0]");
        QTest::newRow("rectangle a trois valeurs")
            << modifie(QStringLiteral("pages/0/bulles/0/roi"), QJsonArray{1, 2, 3}) << int(Invalide)
            << QStringLiteral("roi");
        QTest::newRow("page hors limites") << modifie(QStringLiteral("pages/1/page"), PAGE_MAX + 1) << int(Invalide)
                                           << QStringLiteral("pages[1].page");
        QTest::newRow("page negative") << modifie(QStringLiteral("selected_pages/1"), -1) << int(Invalide)
                                       << QStringLiteral("selected_pages[1]");
        QTest::newRow("page de grille hors limites")
            << modifie(QStringLiteral("grilles/0/page"), 1 << 30) << int(Invalide) << QStringLiteral("grilles[0].page");
        QTest::newRow("page deux fois") << modifie(QStringLiteral("pages/1/page"), 0) << int(Invalide)
                                        << QStringLiteral("pages[1].page");
        QTest::newRow("page active absente")
            << modifie(QStringLiteral("active_page_index"), 7) << int(Invalide) << QStringLiteral("active_page_index");
        QTest::newRow("taille negative") << modifie(QStringLiteral("pages/0/bulles/0/roi/2"), -5) << int(Invalide)
                                         << QStringLiteral("roi");
        QTest::newRow("zone photo negative") << modifie(QStringLiteral("zone_photo/hauteur"), -1) << int(Invalide)
                                             << QStringLiteral("zone_photo.hauteur");
        QTest::newRow("grille sans colonne")
            << modifie(QStringLiteral("grilles/0/grille/colonnes"), 0) << int(Invalide) << QStringLiteral("colonnes");
        QTest::newRow("grille demesuree")
            << modifie(QStringLiteral("grilles/0/grille/lignes"), models::GrilleReperage::MAX_DIVISIONS + 1)
            << int(Invalide) << QStringLiteral("lignes");
        QTest::newRow("grille de taille negative")
            << modifie(QStringLiteral("grilles/0/grille/largeur"), -10) << int(Invalide) << QStringLiteral("largeur");
        QTest::newRow("id en double entre pages") << modifie(QStringLiteral("pages/1/bulles/0/id"), 1) << int(Invalide)
                                                  << QStringLiteral("pages[1].bulles[0].id");
        QTest::newRow("repetitions demesurees") << modifie(QStringLiteral("pages/0/bulles/0/repetition_count"), 1e9)
                                                << int(Invalide) << QStringLiteral("repetition_count");
        QJsonArray sous_lignes;
        const QJsonObject sl{{"id", 0},
                             {"repere", "1"},
                             {"manual_pos", QJsonValue::Null},
                             {"valeur_mesuree", QJsonValue::Null},
                             {"statut", "non_lu"}};
        for (int i = 0; i <= SOUS_LIGNES_MAX; ++i) sous_lignes.append(sl);
        QTest::newRow("trop de sous-lignes") << modifie(QStringLiteral("pages/0/bulles/0/sous_lignes"), sous_lignes)
                                             << int(Invalide) << QStringLiteral("sous_lignes");
        QTest::newRow("type de cote inconnu") << modifie(QStringLiteral("pages/0/bulles/0/type_cote"), "FILETAGE")
                                              << int(Invalide) << QStringLiteral("type_cote");
        QTest::newRow("statut inconnu") << modifie(QStringLiteral("pages/0/bulles/0/statut"), "perdu") << int(Invalide)
                                        << QStringLiteral("statut");
        QTest::newRow("source de tolerance inconnue")
            << modifie(QStringLiteral("tolerance/tolerances_par_type"),
                       QJsonArray{QJsonArray{"LINEAR", QJsonObject{{"source", "devin"},
                                                                   {"iso_classe", QJsonValue::Null},
                                                                   {"decimales", QJsonArray{}},
                                                                   {"perso", QJsonValue::Null},
                                                                   {"perso_inf", QJsonValue::Null},
                                                                   {"tableau", QJsonValue::Null}}}})
            << int(Invalide) << QStringLiteral("source");
        QTest::newRow("echelle nulle") << modifie(QStringLiteral("echelle_bulle"), 0) << int(Invalide)
                                       << QStringLiteral("echelle_bulle");
        QTest::newRow("compteur d'id nul")
            << modifie(QStringLiteral("prochain_id"), 0) << int(Invalide) << QStringLiteral("prochain_id");
        QTest::newRow("plan en base64 invalide")
            << modifie(QStringLiteral("plan/donnees"), "JVBE*i0x") << int(Invalide) << QStringLiteral("plan.donnees");
        QTest::newRow("plan en base64 mal termine")
            << modifie(QStringLiteral("plan/donnees"), "JVBERi0") << int(Invalide) << QStringLiteral("plan.donnees");
    }
    void erreurs_de_lecture() {
        QFETCH(QByteArray, contenu);
        QFETCH(int, genre);
        QFETCH(QString, indice);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("projet.vrl"));
        ecrire(path, contenu);
        QString message;
        QCOMPARE(int(genre_de_load(path, &message)), genre);
        QVERIFY2(message.contains(indice), qPrintable(message));
    }

    void document_de_reference_lisible() {
        // The damaged rows above start from this document: it must load as it is.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("projet.vrl"));
        ecrire(path, gz(QJsonValue(document())));
        QString message;
        QCOMPARE(int(genre_de_load(path, &message)), int(Aucun));
    }

    void compteur_d_ids_sous_un_id_porte() {
        // The counter in the file says 1 while ids 1 and 2 are in use: deleting bubble 2 must
        // not let the next bubble take its id again.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("projet.vrl"));
        ecrire(path, gz(avec(document(), {QStringLiteral("prochain_id")}, 1)));
        models::InspectionProject p = core::persistence::load(path);
        p.pages[1].clear();
        QCOMPARE(p.next_id(), 3);
    }

    // Left out of a file, the drawing is still named, with the places its bytes can be found;
    // files that carry it, or were written before the member existed, name nothing.
    void reference_du_plan_laisse_de_cote() {
        QTemporaryDir dir;
        const QString autosave = dir.filePath(QStringLiteral("projet.vrl.autosave.vrl"));
        const models::InspectionProject p = projet_complet(true);
        save(p, autosave, false,
             EmplacementsPlan{QStringLiteral("/plans/projet.vrl"), QStringLiteral("/copie/pièce A.pdf")});
        const ProjetLu lu = lire(autosave);
        QVERIFY(!lu.projet.plan_embarque);
        QVERIFY(lu.plan_reference);
        QCOMPARE(lu.plan_reference->nom, p.plan_embarque->nom);
        QCOMPARE(lu.plan_reference->empreinte, p.plan_embarque->empreinte);
        QCOMPARE(lu.plan_reference->ou.projet, std::optional<QString>(QStringLiteral("/plans/projet.vrl")));
        QCOMPARE(lu.plan_reference->ou.copie, std::optional<QString>(QStringLiteral("/copie/pièce A.pdf")));

        const QString complet = dir.filePath(QStringLiteral("projet.vrl"));
        save(p, complet);
        QVERIFY(!lire(complet).plan_reference);
        const QJsonValue sans_plan = avec(document(), {QStringLiteral("plan")}, QJsonValue::Null);
        ecrire(complet, gz(sans_plan));
        QVERIFY(!lire(complet).plan_reference);
        ecrire(complet, gz(avec(sans_plan, {QStringLiteral("plan_reference")}, QJsonObject{{"nom", 1}})));
        QString message;
        QCOMPARE(int(genre_de_load(complet, &message)), int(Invalide));
        QVERIFY2(message.contains(QStringLiteral("plan_reference.nom")), qPrintable(message));
    }

    // The counter at the bound the file accepts: the file loads and saves again, and no id past
    // the bound is ever given.
    void compteur_a_sa_borne() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("projet.vrl"));
        ecrire(path, gz(avec(document(), {QStringLiteral("prochain_id")}, ID_MAX + 1)));
        models::InspectionProject p = load(path);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.next_id());
        save(p, path);
        QCOMPARE(load(path).id_counter(), ID_MAX + 1);
        p.set_id_counter(ID_MAX);
        QCOMPARE(p.next_id(), ID_MAX);
        save(p, path);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.next_id());
    }

    void erreurs_du_systeme_de_fichiers() {
        QTemporaryDir dir;
        QString message;
        QCOMPARE(int(genre_de_load(dir.filePath(QStringLiteral("absent.vrl")), &message)), int(FichierSysteme));
        QVERIFY(message.contains(QStringLiteral("absent.vrl")));
        QCOMPARE(int(genre_de_load(dir.path(), &message)), int(FichierSysteme));
    }

    // What load would refuse is never written: the earlier file stays as it was.
    void enregistrement_refuse_data() {
        QTest::addColumn<int>("cas");
        QTest::newRow("nombre non fini") << 0;
        QTest::newRow("taille negative") << 1;
        QTest::newRow("id en double entre pages") << 2;
        QTest::newRow("plan trop volumineux pour etre relu") << 3;
        QTest::newRow("valeurs trop nombreuses pour etre relues") << 4;
    }
    void enregistrement_refuse() {
        QFETCH(int, cas);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("projet.vrl"));
        models::InspectionProject p = projet_complet(false);
        save(p, path);
        const QByteArray avant = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (cas == 0) p.find_bubble(3)->ocr_confiance = std::numeric_limits<double>::quiet_NaN();
        if (cas == 1) p.find_bubble(3)->roi.h = -1;
        if (cas == 2) p.pages[5].push_back(std::make_shared<models::BubbleAnnotation>(9, models::RoiPixels{}));
        if (cas == 3)  // never touched: the size alone is refused
            p.plan_embarque = models::PlanEmbarque{
                QStringLiteral("scan.pdf"), QByteArray(TAILLE_MAX_DECOMPRESSEE / 4 * 3 + 1, Qt::Uninitialized), {}};
        if (cas == 4)  // each zone is five values; every count stays within its own bound
            for (int page = 0; page <= VALEURS_MAX / (5 * ZONES_MAX); ++page)
                p.zones_travail[page] = std::vector<models::RoiPixels>(ZONES_MAX, models::RoiPixels{1, 2, 3, 4});
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, save(p, path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), avant);
    }

    void enregistrement_impossible() {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(core::FileSystemError,
                                 save(projet_complet(false), dir.filePath(QStringLiteral("absent/projet.vrl"))));
    }
};

QTEST_GUILESS_MAIN(TestPersistence)
#include "test_persistence.moc"
