// The composed export: sections composed from the project, the project header, the documents of
// a folder, the scoped texts and date format, the company profile, and both renderers.
#include "test_export_fixture.h"

#include "core/documents/dates.h"
#include "core/documents/entreprise.h"
#include "core/documents/export_render_docx.h"
#include "core/documents/export_render_pdf.h"
#include "core/documents/export_sections.h"
#include "core/documents/i18n.h"
#include "core/drawing/bubble_style.h"
#include "core/project_file/app_settings.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace core;
using namespace core::export_sections;

namespace {

ContexteExport contexte(const models::InspectionProject& p, std::vector<int> pages, bool avec_images) {
    ContexteExport c;
    c.project = &p;
    c.page_indices = std::move(pages);
    if (avec_images)
        for (const auto& pi : fixture::pages())
            c.images.insert_or_assign(pi.page_index, ApercuPage{pi.image, {}, {}, {}, {}});
    return c;
}

int blocs_plan(const Rendues& r) {
    int n = 0;
    for (const auto& s : r)
        for (const auto& b : s.blocs)
            if (std::holds_alternative<PlanAnnote>(b)) ++n;
    return n;
}

}  // namespace

class TestExportCompose : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textes_remplaces_en_portee();
    void format_des_dates_en_portee();
    void langue_inconnue();
    void sections_dependant_des_pages();
    void composer();
    void composer_section_inconnue();
    void entete_projet();
    void fichiers_du_dossier();
    void profil_entreprise();
    void rendus_pdf_et_word();
    void caracteristique_repetee_data();
    void caracteristique_repetee();
};

void TestExportCompose::textes_remplaces_en_portee() {
    const QString cle = QStringLiteral("col.mesure");
    QCOMPARE(i18n::texte(cle, QStringLiteral("fr")), QStringLiteral("Valeur mesurée"));
    {
        const auto a = i18n::textes_remplaces(i18n::Textes{{cle, QStringLiteral("Cote relevee")}});
        QCOMPARE(i18n::texte(cle, QStringLiteral("en")), QStringLiteral("Cote relevee"));
        {
            const auto b = i18n::textes_remplaces(std::nullopt);
            QCOMPARE(i18n::texte(cle, QStringLiteral("en")), QStringLiteral("Measured value"));
        }
        QCOMPARE(i18n::texte(cle, QStringLiteral("fr")), QStringLiteral("Cote relevee"));
    }
    QVERIFY(!i18n::textes_en_vigueur());
    QCOMPARE(i18n::texte(cle, QStringLiteral("fr")), QStringLiteral("Valeur mesurée"));
}

void TestExportCompose::format_des_dates_en_portee() {
    const QDate d(2024, 3, 9);
    QCOMPARE(dates::formater(d, QStringLiteral("fr")), QStringLiteral("09/03/2024"));
    QCOMPARE(dates::formater(d, QStringLiteral("en")), QStringLiteral("2024-03-09"));
    {
        const auto f = dates::format_des_dates(QStringLiteral("dd.MM.yy"));
        QCOMPARE(dates::formater(d, QStringLiteral("fr")), QStringLiteral("09.03.24"));
    }
    QCOMPARE(dates::formater(d, QStringLiteral("fr")), QStringLiteral("09/03/2024"));
}

void TestExportCompose::langue_inconnue() {
    const auto p = fixture::projet();
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, export_sections::entete_projet(p, QStringLiteral("de"), {PLAN}));
    auto c = contexte(p, {0}, false);
    c.lang = QStringLiteral("xx");
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, export_sections::composer(c, {SYNTHESE}));
}

void TestExportCompose::sections_dependant_des_pages() {
    QVERIFY(depend_des_pages({SYNTHESE, PLAN}));
    QVERIFY(!depend_des_pages({SYNTHESE, CARACTERISTIQUES, NON_CONFORMITES, FORM1, FORM2, FORM3}));
}

void TestExportCompose::composer() {
    const auto p = fixture::projet();
    // Page material for both pages, but only page 1 is exported.
    const Rendues r =
        export_sections::composer(contexte(p, {1}, true), {PLAN, CARACTERISTIQUES, NON_CONFORMITES, FORM3});
    QCOMPARE(int(r.size()), 4);
    QCOMPARE(r[0].id, PLAN);
    QCOMPARE(blocs_plan(r), 1);
    const auto& plan = std::get<PlanAnnote>(r[0].blocs[0]);
    QCOMPARE(plan.page_index, 1);
    QCOMPARE(int(plan.annotations.bulles.size()), 1);
    QCOMPARE(plan.annotations.bulles[0].label, QStringLiteral("4"));
    const auto& table = std::get<Tableau>(r[1].blocs[1]);
    QCOMPARE(int(table.lignes.size()), 1);
    QCOMPARE(table.lignes[0][0], QStringLiteral("4"));
    // No nonconformity on page 1: a sentence, not an empty table.
    QVERIFY(std::holds_alternative<Paragraphe>(r[2].blocs[1]));
    QCOMPARE(r[3].orientation, std::optional(QPageLayout::Landscape));

    // Page 0 in its options: notes left out of form 3, one colour for every bubble.
    auto c = contexte(p, {0}, true);
    c.options_form3 = OptionsForm3{false, true};
    c.options_plan = OptionsPlan{QStringLiteral("#123456"), false, false};
    const Rendues r0 = export_sections::composer(c, {FORM3, PLAN});
    const auto& f3 = std::get<Tableau>(r0[0].blocs[1]);
    QCOMPARE(int(f3.lignes.size()), 4);  // 1, 1.1, 1.2, 2: the note "=1+2" is out
    // Fields 1-4 head each of its pages; the rows of 1, 1.2 and 2 are marked non-conforming.
    QVERIFY(f3.entete_repete);
    QCOMPARE(f3.entete_repete->champs[0].libelle, QStringLiteral("1. Part Number"));
    QCOMPARE(f3.alertes, std::vector<bool>({true, false, true, true}));
    QCOMPARE(f3.lignes[1][4], QStringLiteral("10,02 (Conforme)"));
    QCOMPARE(f3.lignes[1][1], QStringLiteral("Page 1, B3"));
    QCOMPARE(f3.lignes[2][1], QStringLiteral("Page 1, E2"));
    const auto& plan0 = std::get<PlanAnnote>(r0[1].blocs[0]);
    for (const auto& b : plan0.annotations.bulles) {
        QCOMPARE(b.couleur, QColor(QStringLiteral("#123456")));
        QVERIFY(!b.cadre);
    }
    QCOMPARE(int(plan0.annotations.sous_bulles.size()), 0);  // none gathered
}

void TestExportCompose::composer_section_inconnue() {
    const auto p = fixture::projet();
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             export_sections::composer(contexte(p, {0}, false), {QStringLiteral("annexe")}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, export_sections::composer(ContexteExport{}, {SYNTHESE}));
}

void TestExportCompose::entete_projet() {
    const auto p = fixture::projet();
    const EnteteProjet e = export_sections::entete_projet(p, QStringLiteral("fr"), {PLAN, CARACTERISTIQUES});
    QCOMPARE(e.titre, QStringLiteral("Rapport d'inspection"));
    QCOMPARE(e.champs[0].valeur, QStringLiteral("PIECE-42.pdf"));
    QCOMPARE(e.champs[2].valeur, QStringLiteral("1, 2"));
    QCOMPARE(e.champs[3].valeur, QStringLiteral("4"));  // characteristics: a repeated one counts once
    QCOMPARE(e.champs[4].valeur, QStringLiteral("mm, degrés (°)"));
    QCOMPARE(e.numero_plan, QStringLiteral("PIECE-42"));
    QCOMPARE(export_sections::entete_projet(p, QStringLiteral("en"), {FORM1, FORM3}).titre,
             QStringLiteral("First article inspection (AS9102)"));
    {
        const auto f = dates::format_des_dates(QStringLiteral("'le' yyyy"));
        const auto t = i18n::textes_remplaces(i18n::Textes{{QStringLiteral("rapport.titre"), QStringLiteral("PV")}});
        const EnteteProjet e2 = export_sections::entete_projet(p, QStringLiteral("fr"), {PLAN});
        QCOMPARE(e2.titre, QStringLiteral("PV"));
        QCOMPARE(e2.champs[1].valeur, QStringLiteral("le %1").arg(QDate::currentDate().year()));
    }
}

void TestExportCompose::fichiers_du_dossier() {
    const auto docs = export_sections::fichiers_du_dossier(QStringLiteral("/x/d"), {SYNTHESE, CARACTERISTIQUES, FORM3},
                                                           QStringLiteral("fr"));
    QCOMPARE(int(docs.size()), 4);
    QCOMPARE(docs[0].fichier, QStringLiteral("/x/d/rapport.pdf"));
    QCOMPARE(docs[0].forme, QStringLiteral("pdf"));
    QCOMPARE(docs[0].sections, QStringList({SYNTHESE, CARACTERISTIQUES, FORM3}));
    QCOMPARE(docs[1].forme, QStringLiteral("csv"));
    QCOMPARE(docs[2].fichier, QStringLiteral("/x/d/caracteristiques.xlsx"));
    QCOMPARE(docs[3].forme, QStringLiteral("xlsx_fai"));
    for (const auto& d : docs) QVERIFY(!d.sections.isEmpty());
    QCOMPARE(int(export_sections::fichiers_du_dossier(QStringLiteral("/x"), {PLAN}, QStringLiteral("en")).size()), 1);

    // Names from an export profile stay plain files of the folder, never the same twice.
    const auto portee =
        i18n::textes_remplaces(i18n::Textes{{QStringLiteral("fichier.rapport"), QStringLiteral("../../etc/x")},
                                            {QStringLiteral("fichier.caracteristiques"), QStringLiteral("x")}});
    const auto hostiles = export_sections::fichiers_du_dossier(QStringLiteral("/x/d"), {SYNTHESE, CARACTERISTIQUES},
                                                               QStringLiteral("fr"));
    QStringList vus;
    for (const auto& d : hostiles) {
        QCOMPARE(QFileInfo(d.fichier).absolutePath(), QStringLiteral("/x/d"));
        QVERIFY(!vus.contains(d.fichier));
        vus << d.fichier;
    }
}

void TestExportCompose::profil_entreprise() {
    QTemporaryDir tmp;
    app_settings::redirect_to_temporary_storage(tmp.path());
    QVERIFY(entreprise::charger().vide());
    const entreprise::Entreprise e{QStringLiteral("Usinage Martin"), QStringLiteral("3 rue des Forges"),
                                   QStringLiteral("F-0042"), QString(), QString()};
    entreprise::enregistrer(e);
    QCOMPARE(entreprise::charger(), e);
}

void TestExportCompose::rendus_pdf_et_word() {
    QTemporaryDir tmp;
    const auto p = fixture::projet();
    auto c = contexte(p, {0, 1}, true);
    const QStringList sections{SYNTHESE, PLAN, CARACTERISTIQUES, FORM1};
    const auto t = i18n::textes_remplaces(i18n::Textes{{QStringLiteral("col.mesure"), QStringLiteral("Cote relevee")}});
    const Rendues r = export_sections::composer(c, sections);
    ParametresRendu params;
    params.entete = export_sections::entete_projet(p, QString(), sections);
    params.entreprise = entreprise::Entreprise{QStringLiteral("Usinage Martin"), {}, QStringLiteral("F-0042"), {}, {}};

    const QString pdf = tmp.filePath(QStringLiteral("c.pdf"));
    export_render_pdf::generer_pdf(r, pdf, params);
    const QString info = fixture::pdfinfo(pdf);
    // Header and summary, page 0 (landscape), page 1, the table, form 1 (landscape).
    QCOMPARE(fixture::nombre_pages(info), 5);
    QCOMPARE(fixture::taille_page(info, 2).toSize(), QSize(842, 595));
    QCOMPARE(fixture::taille_page(info, 5).toSize(), QSize(842, 595));
    const QString texte = fixture::pdftotext(pdf).simplified();
    for (const char* attendu :
         {"Usinage Martin", "F-0042", "Synthèse", "relevee", "Plan - page 2", "Part Number Accountability", "Verdict",
          "Non conforme", "Couleur des bulles", "Page 1 sur 5", "Page 5 sur 5"})
        QVERIFY2(texte.contains(QString::fromUtf8(attendu)), attendu);

    const QString docx = tmp.filePath(QStringLiteral("c.docx"));
    export_render_docx::generer_docx(r, docx, params);
    QVERIFY(fixture::unzip_ok(docx));
    QVERIFY(fixture::xml_invalide(docx).isEmpty());
    const QString mots = fixture::textes_xml(fixture::partie_zip(docx, QStringLiteral("word/document.xml")));
    QVERIFY(mots.contains(QLatin1String("Cote relevee")));
    QVERIFY(mots.contains(QLatin1String("Part Number Accountability")));
    // Form 1 names the issuer the renderer was given.
    QVERIFY(mots.contains(QLatin1String("10. Organization Name\nUsinage Martin\n")));
    QVERIFY(mots.contains(QLatin1String("11. Supplier Code\nF-0042\n")));
    QVERIFY(fixture::textes_xml(fixture::partie_zip(docx, QStringLiteral("word/header1.xml")))
                .contains(QLatin1String("Usinage Martin")));

    params.papier = QStringLiteral("A9");
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, export_render_docx::generer_docx(r, docx, params));
    params.papier = QStringLiteral("A4");
    params.orientation = QStringLiteral("diagonale");
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, export_render_pdf::generer_pdf(r, pdf, params));
}

void TestExportCompose::caracteristique_repetee_data() {
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QList<double>>("mesures");  // one per occurrence; NaN: not measured
    QTest::addColumn<int>("statut");
    QTest::addColumn<int>("verdict");
    const double nm = std::numeric_limits<double>::quiet_NaN();
    using S = models::Statut;
    using V = export_lignes::Verdict;
    QTest::newRow("toutes conformes") << "3x Ø6 ±0.1" << QList<double>{6.0, 6.05, 5.95} << int(S::CONFORME)
                                      << int(V::CONFORME);
    QTest::newRow("une non conforme") << "3x Ø6 ±0.1" << QList<double>{6.0, 6.2, 5.95} << int(S::NON_CONFORME)
                                      << int(V::NON_CONFORME);
    QTest::newRow("une non conforme, une a mesurer")
        << "3x Ø6 ±0.1" << QList<double>{nm, 6.2, 6.0} << int(S::NON_CONFORME) << int(V::NON_CONFORME);
    QTest::newRow("une a mesurer") << "3x Ø6 ±0.1" << QList<double>{6.0, nm, 6.0} << int(S::TOLERANCE)
                                   << int(V::INCOMPLET);
    QTest::newRow("aucune mesuree") << "3x Ø6 ±0.1" << QList<double>{nm, nm, nm} << int(S::TOLERANCE)
                                    << int(V::INCOMPLET);
    QTest::newRow("reference sans limites") << "2x (12)" << QList<double>{12.0, nm} << int(S::LU) << int(V::INCOMPLET);
}

// A repeated characteristic takes the verdict of its occurrences: in its row, in the counts,
// in the summary and in its bubble's colour on the plan.
void TestExportCompose::caracteristique_repetee() {
    QFETCH(QString, texte);
    QFETCH(QList<double>, mesures);
    QFETCH(int, statut);
    QFETCH(int, verdict);
    models::InspectionProject p;
    auto b = fixture::lue(p, 0, {100, 100, 60, 20}, texte);
    QCOMPARE(int(b->sous_lignes.size()), int(mesures.size()));
    for (int k = 0; k < mesures.size(); ++k)
        if (!std::isnan(mesures[k])) fixture::mesurer(*b, std::size_t(k), mesures[k]);
    const auto s = models::Statut(statut);
    QCOMPARE(int(export_lignes::statut_caracteristique(*b)), statut);
    const auto lignes = export_lignes::lignes(p, std::nullopt);
    QCOMPARE(int(lignes.size()), 1 + int(mesures.size()));
    QCOMPARE(int(lignes[0].statut), statut);
    const auto bilan = export_lignes::bilan(p, std::nullopt);
    QCOMPARE(bilan.caracteristiques, 1);
    QCOMPARE(bilan.compte(s), 1);
    QCOMPARE(int(bilan.verdict), verdict);

    ContexteExport c;
    c.project = &p;
    c.page_indices = {0};
    c.images.insert_or_assign(0, ApercuPage{fixture::page_image(400, 300, QStringLiteral("X")), {}, {}, {}, {}});
    const Rendues r = export_sections::composer(c, {SYNTHESE, PLAN});
    const auto& g = std::get<GrilleChamps>(r[0].blocs[1]);
    const QString texte_statut = export_lignes::texte_statut(s, QStringLiteral("fr"));
    const auto champ =
        std::find_if(g.champs.begin(), g.champs.end(), [&](const Champ& ch) { return ch.libelle == texte_statut; });
    QVERIFY(champ != g.champs.end());
    QCOMPARE(champ->valeur, QStringLiteral("1"));
    QCOMPARE(g.champs[0].valeur, export_lignes::texte_verdict(export_lignes::Verdict(verdict), QStringLiteral("fr")));
    const auto& plan = std::get<PlanAnnote>(r[1].blocs[0]);
    QCOMPARE(plan.annotations.bulles[0].couleur, bubble_style::couleur_statut(s));
}

QTEST_MAIN(TestExportCompose)
#include "test_export_compose.moc"
