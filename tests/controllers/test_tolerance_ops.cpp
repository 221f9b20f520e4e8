// Texts onto bubbles, sub-lines, the general tolerance's application and settings, and its
// detection from the drawing when a drawing is opened.
#include "controleur.h"
#include "controllers/bullage_processus.h"
#include "controllers/inspection_ctrl.h"
#include "core/dimensions/tableau_tolerance_store.h"
#include "fixtures.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using controllers::InspectionController;
using models::BubbleAnnotation;
using models::CoteType;

struct TolTag;
template <>
struct TestAccess<TolTag> {
    static void apply(InspectionController& c, BubbleAnnotation& b, const QString& t, bool encadree = false) {
        c._apply_ocr_result(b, t, 0.8, true, encadree);
    }
    static void general(InspectionController& c, BubbleAnnotation& b) { c._apply_general_tolerance(b); }
    static void sync(InspectionController& c, BubbleAnnotation& b) { c._sync_sous_lignes(b); }
    static auto copies(InspectionController& c) { return c._copies_tableaux(); }
};
using Access = TestAccess<TolTag>;

namespace {

std::vector<int> ids(const BubbleAnnotation& b) {
    std::vector<int> out;
    for (const auto& s : b.sous_lignes) out.push_back(s.id);
    return out;
}

struct Fixture : testsupport::Controleur<> {
    models::BubblePtr add(const QString& text = {}) {
        auto b = std::make_shared<BubbleAnnotation>(c.project->next_id(), models::RoiPixels{0, 0, 10, 10});
        c.project->bubbles().push_back(b);
        if (!text.isNull()) Access::apply(c, *b, text);
        return b;
    }
};

models::TableauTolerance table(const QString& id, double sup) {
    return models::TableauTolerance{id, "t", {models::LigneTolerance{0, 1000, -sup, sup}}};
}

}  // namespace

class TestToleranceOps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        controllers::bullage_processus::ACTIF = false;
    }

    void reading_onto_a_bubble() {
        Fixture f;
        auto b = f.add("Ø12 H7");
        QCOMPARE(b->type_cote, CoteType::ISO_FIT);
        QCOMPARE(b->ocr_raw, QString("Ø12 H7"));
        QCOMPARE(b->ocr_confiance, 0.8);
        QCOMPARE(*b->nominal, 12.0);
        QCOMPARE(*b->tol_sup, 0.018);  // from the ISO 286 table
        QCOMPARE(*b->tol_inf, 0.0);
        QVERIFY(!b->tolerance_generale);
        QCOMPARE(b->statut, models::Statut::TOLERANCE);

        Access::apply(f.c, *b, "");  // a failed reading
        QCOMPARE(b->libelle, QString("?"));
        QCOMPARE(b->ocr_confiance, 0.8);

        auto boxed = f.add();
        Access::apply(f.c, *boxed, "25", /*encadree=*/true);
        QCOMPARE(boxed->type_cote, CoteType::REFERENCE);
        Access::apply(f.c, *boxed, "Ø12 H7", true);
        QCOMPARE(boxed->type_cote, CoteType::ISO_FIT);  // a boxed fit stays a fit
    }

    void designation_survives_a_reading_without_one() {
        Fixture f;
        auto b = f.add("25±0.1 CC1");
        QCOMPARE(b->designation_caracteristique.value_or(""), QString("CC1"));
        Access::apply(f.c, *b, "25±0.1");
        QCOMPARE(b->designation_caracteristique.value_or(""), QString("CC1"));
    }

    void typed_label() {
        Fixture f;
        auto b = f.add("25±0.1");
        f.c.set_libelle_and_reparse(*b, "");
        QCOMPARE(b->libelle, QString(""));
        QCOMPARE(b->ocr_raw, QString("25±0.1"));
        QCOMPARE(b->ocr_confiance, 0.8);
        f.c.set_libelle_and_reparse(*b, "4x Ø6.6");
        QCOMPARE(b->libelle, QString("4x Ø6.6"));
        QCOMPARE(b->repetition_count.value_or(0), 4);
        QCOMPARE(b->sous_lignes.size(), std::size_t(4));
    }

    void general_tolerance_rules() {
        Fixture f;
        auto own = f.add("25±0.1");
        auto plain = f.add("60");
        auto note = f.add();
        note->type_cote = CoteType::NOTE;
        note->libelle = "NOTES";
        // a bubble on another page follows too
        f.c.project->active_page_index = 3;
        auto elsewhere = f.add("40");
        f.c.project->active_page_index = 0;

        f.c.set_iso_classe_generale(QString("m"));
        QCOMPARE(*own->tol_sup, 0.1);  // the drawing's own tolerance is never overwritten
        QVERIFY(!own->tolerance_generale);
        QVERIFY(plain->tolerance_generale);
        QCOMPARE(*plain->tol_sup, 0.3);  // ISO 2768-m, 30..120
        QCOMPARE(*plain->tol_inf, -0.3);
        QVERIFY(elsewhere->tolerance_generale);
        QVERIFY(!note->tol_sup);

        f.c.set_tolerance_generale_perso(0.05);
        QCOMPARE(*plain->tol_sup, 0.05);
        QCOMPARE(*plain->tol_inf, -0.05);

        f.c.set_iso_classe_generale(std::nullopt);  // no general tolerance at all
        QVERIFY(!plain->tol_sup && !plain->tol_inf);
        QVERIFY(!plain->tolerance_generale);
        QCOMPARE(plain->statut, models::Statut::LU);
        QCOMPARE(*own->tol_sup, 0.1);
    }

    void setters_clear_the_other_sources() {
        Fixture f;
        f.c.project->origine_tolerance_generale = QString("plan");
        f.c.set_tolerance_generale_perso(std::nullopt, 0.05);
        QVERIFY(!f.c.project->tolerance_generale_perso && !f.c.project->tolerance_generale_perso_inf);
        QVERIFY(!f.c.project->origine_tolerance_generale);
        f.c.set_tolerance_par_decimales({{1, 0.1}, {2, 0}, {3, -0.01}});
        QCOMPARE(f.c.project->tolerance_par_decimales, (models::OrderedMap<int, double>{{1, 0.1}}));
        f.c.set_tolerance_par_decimales({{QString("2"), 0.05}});
        QCOMPARE(f.c.project->tolerance_par_decimales, (models::OrderedMap<int, double>{{2, 0.05}}));
        f.c.set_tolerance_par_decimales({{2, 0.1}, {2.7, 0.2}});
        QCOMPARE(f.c.project->tolerance_par_decimales, (models::OrderedMap<int, double>{{2, 0.2}}));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, f.c.set_tolerance_par_decimales({{QString("deux"), 0.1}}));
        QCOMPARE(f.c.project->tolerance_par_decimales, (models::OrderedMap<int, double>{{2, 0.2}}));

        auto t = table("client-1", 0.2);
        f.c.set_tableau_tolerance(t);
        QVERIFY(f.c.project->tolerance_par_decimales.empty());
        t.lignes[0].sup = 9;  // the caller's table is not the project's
        QCOMPARE(f.c.project->tableau_tolerance->lignes[0].sup, 0.2);
    }

    void advanced_mode_and_tables() {
        Fixture f;
        f.c.set_iso_classe_generale(QString("m"));
        f.c.set_mode_tolerance_avance(true);
        QVERIFY(!f.c.project->tolerances_par_type.empty());  // seeded from the current setting
        models::ChoixTolerance aucune;
        f.c.set_choix_type("ANGULAR", aucune);
        QVERIFY(!f.c.project->tolerances_par_type.contains("ANGULAR"));
        const auto seeded = f.c.project->tolerances_par_type;
        f.c.set_mode_tolerance_avance(false);
        f.c.set_mode_tolerance_avance(true);
        QCOMPARE(f.c.project->tolerances_par_type, seeded);  // kept across off and on

        models::ChoixTolerance par_table;
        par_table.source = "tableau";
        par_table.tableau = table("client-2", 0.2);
        f.c.set_choix_type("LINEAR", par_table);
        f.c.set_choix_type("DIAMETER", par_table);
        auto copies = Access::copies(f.c);
        QCOMPARE(copies.size(), std::size_t(2));
        f.c.mettre_a_jour_tableau(table("client-2", 0.3));
        copies = Access::copies(f.c);
        QVERIFY(copies[0] != copies[1]);  // each choice has its own copy
        QCOMPARE(copies[0]->lignes[0].sup, 0.3);

        core::tableau_tolerance_store::enregistrer(table("client-2", 0.4));
        QCOMPARE(f.c.tableau_tolerance_modifie()->lignes[0].sup, 0.4);
        core::tableau_tolerance_store::retirer("client-2");
        QVERIFY(!f.c.tableau_tolerance_modifie());  // a table gone from the store is passed over
    }

    void reference_length_and_scale() {
        Fixture f;
        auto b = f.add("45°");
        f.c.set_iso_classe_generale(QString("m"));
        f.c.set_longueur_reference(*b, -12.5);
        QCOMPARE(*b->longueur_reference, 12.5);
        QVERIFY(b->tolerance_generale);
        f.c.adjust_echelle_bulle(2.0);
        QCOMPARE(f.c.project->echelle_bulle, 2.0);
    }

    void sub_lines() {
        Fixture f;
        auto b = f.add();
        b->repetition_count = 1;
        Access::sync(f.c, *b);
        QVERIFY(b->sous_lignes.empty());
        b->sous_lignes = {models::SousLigne(4, "1"), models::SousLigne(9, "2")};
        b->repetition_count = 3;
        Access::sync(f.c, *b);
        QCOMPARE(ids(*b), (std::vector<int>{4, 9, 10}));
        QCOMPARE(b->sous_lignes[2].repere, QString("3"));
        b->repetition_count = 2;
        Access::sync(f.c, *b);
        QCOMPARE(b->sous_lignes.size(), std::size_t(3));  // never shrinks

        auto c = f.add();
        c->valeur_mesuree = 1.0;
        QVERIFY(f.c.add_sous_lignes(*c, -1).empty());
        QCOMPARE(c->valeur_mesuree, std::optional<double>(1.0));
        const auto made = f.c.add_sous_lignes(*c, 3);
        QCOMPARE(made.size(), std::size_t(3));
        QVERIFY(!c->valeur_mesuree);
        f.c.remove_sous_ligne(*c, 1);
        QCOMPARE(f.c.add_sous_ligne(*c).id, 4);
        QCOMPARE(c->sous_lignes.back().repere, QString("3"));
        f.c.remove_sous_ligne(*c, 4);
        QCOMPARE(f.c.add_sous_ligne(*c).id, 4);  // the largest id freed is given again

        // At the bound a project file holds, no sub-line is made that could not be saved.
        auto d = f.add();
        d->sous_lignes = {models::SousLigne(models::ID_MAX, "1")};
        d->valeur_mesuree = 2.0;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.c.add_sous_lignes(*d, 2));
        QCOMPARE(d->sous_lignes.size(), std::size_t(1));
        QCOMPARE(d->valeur_mesuree, std::optional<double>(2.0));
    }

    void removing_a_placed_sub_line_redraws_the_others() {
        Fixture f;
        f.canvas.load_image_array(cv::Mat(100, 100, CV_8UC3, cv::Scalar(255, 255, 255)));
        auto b = f.add();
        f.canvas.add_bubble_item(b->id, QRectF(0, 0, 10, 10), b->statut, false, std::nullopt);
        f.c.add_sous_lignes(*b, 3);
        b->sous_lignes[0].manual_pos = QPointF(10, 10);
        b->sous_lignes[1].manual_pos = QPointF(20, 20);
        for (const auto& s : b->sous_lignes)
            if (s.manual_pos) f.canvas.add_sous_ligne_item(b->id, s.id, *s.manual_pos, s.statut, s.id);
        f.canvas.clear_calls();
        f.c.remove_sous_ligne(*b, 3);  // never placed: the canvas is left alone
        QVERIFY(f.canvas.calls.isEmpty());
        f.c.remove_sous_ligne(*b, 1);
        QCOMPARE(f.canvas.names(), (QStringList{"remove_sous_ligne_items", "add_sous_ligne_item"}));
        QVERIFY(f.canvas.get_sous_ligne_item(b->id, 2));
        QVERIFY(!f.canvas.get_sous_ligne_item(b->id, 1));
    }

    void detection_from_the_drawing() {
        QTemporaryDir dir;
        Fixture f;
        const QString sample = testsupport::fixture("sample_drawing.pdf");
        f.c.open_file(sample, {0});
        QCOMPARE(f.c.project->iso_classe_generale.value_or(""), QString("m"));
        QCOMPARE(f.c.project->origine_tolerance_generale.value_or(""), QString("plan"));
        QVERIFY(!f.c.divergence_tolerance);

        // another drawing without a stated tolerance removes the first drawing's
        f.c.open_file(testsupport::fixture("multi_page.pdf"), {0, 1});
        QVERIFY(!f.c.project->iso_classe_generale);
        QVERIFY(!f.c.project->origine_tolerance_generale);

        // a class the user chose stays, and the drawing's other class is exposed
        f.c.set_iso_classe_generale(QString("f"));
        f.c.open_file(sample, {0});
        QCOMPARE(*f.c.project->iso_classe_generale, QString("f"));
        QCOMPARE(f.c.divergence_tolerance.value_or(""), QString("m"));

        // the same class written another way is no divergence
        f.c.set_iso_classe_generale(QString("mK"));
        f.c.open_file(sample, {0});
        QVERIFY(!f.c.divergence_tolerance);

        // in advanced mode nothing is read
        f.c.set_iso_classe_generale(std::nullopt);
        f.c.set_mode_tolerance_avance(true);
        f.c.open_file(sample, {0});
        QVERIFY(!f.c.project->iso_classe_generale);
        QVERIFY(!f.c.divergence_tolerance);

        // a raster drawing installs nothing
        Fixture g;
        g.c.open_file(testsupport::fixture("sample_drawing.png"), {0});
        QVERIFY(!g.c.project->iso_classe_generale);
        g.c.open_file(testsupport::fixture("raster_only.pdf"), {0});
        QVERIFY(!g.c.project->iso_classe_generale);
    }
};

QTEST_MAIN(TestToleranceOps)
#include "test_tolerance_ops.moc"
