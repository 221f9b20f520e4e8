#include "core/documents/export_render_pdf.h"

#include "core/documents/export_dessin.h"
#include "core/documents/export_parcours.h"
#include "core/documents/i18n.h"
#include "core/documents/pdf_calque.h"
#include "core/project_file/ecriture_atomique.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace core::export_render_pdf {
namespace {

using namespace export_sections;

constexpr double MARGE_PT = 34.0;    // 12 mm
constexpr double BANDEAU_PT = 16.0;  // running header and footer
constexpr double PADDING_PT = 2.5;
const QColor kFondAlerte(250, 215, 215);  // a non-conforming row

// DejaVu Sans for the text, Symbola for the GD&T symbols it lacks (⌖, ⌭, Ⓜ...).
QFont police(double points, bool gras = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Symbola")});
    f.setPointSizeF(points);
    f.setBold(gras);
    return f;
}

// Lays the document out. It runs twice: first without drawing anything, to count the pages
// (the footers read "Page N of M"), then drawing.
class MiseEnPage {
public:
    MiseEnPage(QPdfWriter& w, QPainter& p, const QPageSize& taille, QString bandeau_gauche, QString bandeau_droit,
               QString lang, std::optional<int> total_pages)
        : w_(w),
          p_(p),
          taille_(taille),
          gauche_(std::move(bandeau_gauche)),
          droit_(std::move(bandeau_droit)),
          lang_(std::move(lang)),
          u_(w.resolution() / 72.0),
          trace_(total_pages.has_value()),
          total_(total_pages.value_or(0)) {}

    int pages() const { return numero_; }

    double u(double points) const { return points * u_; }
    QPageLayout::Orientation orientation() const { return orientation_; }
    bool page_vierge() const { return y_ <= zone_.top() + 0.5; }

    // The first page was laid out when the painter began; later ones are started here.
    void commencer(QPageLayout::Orientation o) {
        orientation_ = o;
        ouvrir_page();
    }

    void nouvelle_page(QPageLayout::Orientation o) {
        if (o != orientation_) {
            if (trace_ && !w_.setPageLayout(mise(taille_, o))) throw std::runtime_error("Mise en page PDF refusee.");
            orientation_ = o;
        }
        if (trace_ && !w_.newPage()) throw std::runtime_error("Impossible d'ajouter une page au PDF.");
        ouvrir_page();
    }

    // Starts a new page when `hauteur` does not fit below what the page already holds.
    void reserver(double hauteur) {
        if (y_ + hauteur > zone_.bottom() && !page_vierge()) nouvelle_page(orientation_);
    }

    static QPageLayout mise(const QPageSize& taille, QPageLayout::Orientation o) {
        return QPageLayout(taille, o, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    }

    // Lines break between words, and inside a word only when it is wider than the box.
    static QTextOption option_texte() {
        QTextOption o;
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        return o;
    }

    // The text broken into lines of `largeur`, set one under the other from 0.
    std::unique_ptr<QTextLayout> en_lignes(const QFont& f, double largeur, const QString& texte) const {
        QString t = texte;
        t.replace(u'\n', QChar::LineSeparator);
        auto tl = std::make_unique<QTextLayout>(t, f, &w_);
        tl->setTextOption(option_texte());
        tl->beginLayout();
        double y = 0;
        for (QTextLine l = tl->createLine(); l.isValid(); l = tl->createLine()) {
            l.setLineWidth(largeur);
            l.setPosition(QPointF(0, y));
            y += l.height();
        }
        tl->endLayout();
        return tl;
    }

    double hauteur_texte(const QFont& f, double largeur, const QString& texte) const {
        const auto tl = en_lignes(f, largeur, texte);
        double h = 0;
        for (int k = 0; k < tl->lineCount(); ++k) h += tl->lineAt(k).height();
        return std::max(h, QFontMetricsF(f, &w_).height());
    }

    void ecrire(const QRectF& boite, const QString& texte) {
        if (!trace_) return;
        QString t = texte;
        t.replace(u'\n', QChar::LineSeparator);
        p_.drawText(boite, t, option_texte());
    }

    void rectangle(const QRectF& boite, const QPen& pen, const QBrush& fond) {
        if (!trace_) return;
        p_.setPen(pen);
        p_.setBrush(fond);
        p_.drawRect(boite);
    }

    void crayon(const QFont& f, const QColor& c) {
        if (!trace_) return;
        p_.setFont(f);
        p_.setPen(c);
    }

    void titre(const QString& texte, double points) {
        seul_entete_ = false;
        const QFont f = police(points, true);
        const double h = hauteur_texte(f, zone_.width(), texte);
        reserver(h + u(40));  // a title never ends a page
        crayon(f, Qt::black);
        ecrire(QRectF(zone_.left(), y_, zone_.width(), h), texte);
        y_ += h + u(6);
    }

    void paragraphe(const Paragraphe& par) {
        seul_entete_ = false;
        const QFont f = police(10, par.gras);
        const double h = hauteur_texte(f, zone_.width(), par.texte);
        reserver(h);
        crayon(f, Qt::black);
        ecrire(QRectF(zone_.left(), y_, zone_.width(), h), par.texte);
        y_ += h + u(6);
    }

    // The height of the row of fields that starts at field `i`.
    double hauteur_rangee(const GrilleChamps& g, std::size_t i, double l, const QFont& f_lib,
                          const QFont& f_val) const {
        const std::size_t fin = std::min(g.champs.size(), i + std::size_t(std::max(1, g.colonnes)));
        double h = 0;
        for (std::size_t j = i; j < fin; ++j)
            h = std::max(h, hauteur_texte(f_lib, l - u(2 * PADDING_PT), g.champs[j].libelle) +
                                hauteur_texte(f_val, l - u(2 * PADDING_PT), g.champs[j].valeur));
        return h + u(3 * PADDING_PT);
    }

    double hauteur_grille(const GrilleChamps& g) const {
        const int n = std::max(1, g.colonnes);
        const double l = zone_.width() / n;
        const QFont f_lib = police(7, true), f_val = police(10);
        double total = 0;
        for (std::size_t i = 0; i < g.champs.size(); i += std::size_t(n))
            total += hauteur_rangee(g, i, l, f_lib, f_val);
        return total + u(8);
    }

    void grille(const GrilleChamps& g) {
        seul_entete_ = false;
        const int n = std::max(1, g.colonnes);
        const double l = zone_.width() / n;
        const QFont f_lib = police(7, true), f_val = police(10);
        for (std::size_t i = 0; i < g.champs.size(); i += std::size_t(n)) {
            const double h = hauteur_rangee(g, i, l, f_lib, f_val);
            const std::size_t fin = std::min(g.champs.size(), i + std::size_t(n));
            reserver(h);
            for (std::size_t j = i; j < fin; ++j) {
                const QRectF boite(zone_.left() + double(j - i) * l, y_, l, h);
                rectangle(boite, QPen(Qt::black, u(0.5)), Qt::NoBrush);
                const QRectF dedans = boite.adjusted(u(PADDING_PT), u(PADDING_PT), -u(PADDING_PT), -u(PADDING_PT));
                crayon(f_lib, QColor(70, 70, 70));
                const double hl = hauteur_texte(f_lib, dedans.width(), g.champs[j].libelle);
                ecrire(QRectF(dedans.left(), dedans.top(), dedans.width(), hl), g.champs[j].libelle);
                crayon(f_val, Qt::black);
                ecrire(
                    QRectF(dedans.left(), dedans.top() + hl + u(PADDING_PT / 2), dedans.width(), dedans.height() - hl),
                    g.champs[j].valeur);
            }
            y_ += h;
        }
        y_ += u(8);
    }

    void tableau(const Tableau& t) {
        seul_entete_ = false;
        const int n = int(t.entetes.size());
        if (n == 0) return;
        const QFont f_ent = police(7.5, true), f_cel = police(7.5), f_alerte = police(7.5, true);
        std::vector<double> largeurs = export_parcours::largeurs_colonnes(t, zone_.width() / u_, f_ent, 2 * PADDING_PT);
        for (double& l : largeurs) l = u(l);

        auto hauteur_ligne = [&](const QStringList& cells, const QFont& f) {
            double h = 0;
            for (int i = 0; i < n; ++i)
                h = std::max(h, hauteur_texte(f, largeurs[std::size_t(i)] - u(2 * PADDING_PT), cells.value(i)));
            return h + u(2 * PADDING_PT);
        };
        auto dessiner_ligne = [&](const QStringList& cells, const QFont& f, double h, const QBrush& fond) {
            double x = zone_.left();
            for (int i = 0; i < n; ++i) {
                const QRectF boite(x, y_, largeurs[std::size_t(i)], h);
                rectangle(boite, QPen(QColor(60, 60, 60), u(0.4)), fond);
                crayon(f, Qt::black);
                ecrire(boite.adjusted(u(PADDING_PT), u(PADDING_PT), -u(PADDING_PT), -u(PADDING_PT)), cells.value(i));
                x += largeurs[std::size_t(i)];
            }
            y_ += h;
        };
        const double h_ent = hauteur_ligne(t.entetes, f_ent);
        const QBrush gris(QColor(225, 225, 225));
        // Each page of the table starts with the repeated fields, then the header row.
        auto tete = [&] {
            if (t.entete_repete) grille(*t.entete_repete);
            dessiner_ligne(t.entetes, f_ent, h_ent, gris);
        };
        auto suite = [&] {
            nouvelle_page(orientation_);
            tete();
        };
        reserver((t.entete_repete ? hauteur_grille(*t.entete_repete) : 0.0) + h_ent * 2);
        tete();
        for (std::size_t k = 0; k < t.lignes.size(); ++k) {
            const QStringList& ligne = t.lignes[k];
            const bool alerte = k < t.alertes.size() && t.alertes[k];
            const QFont& f = alerte ? f_alerte : f_cel;
            const QBrush fond = alerte ? QBrush(kFondAlerte) : QBrush(Qt::NoBrush);
            const double h = hauteur_ligne(ligne, f);
            if (h > zone_.bottom() - zone_.top() - h_ent - (t.entete_repete ? hauteur_grille(*t.entete_repete) : 0.0)) {
                ligne_fractionnee(ligne, f, fond, largeurs, suite);
                continue;
            }
            if (y_ + h > zone_.bottom()) suite();
            dessiner_ligne(ligne, f, h, fond);
        }
        y_ += u(8);
    }

    // A row taller than a page: its cells' lines flow on over as many pages as they need, each
    // continued under the repeated header, so that no text is cut or drawn over the next row.
    void ligne_fractionnee(const QStringList& cells, const QFont& f, const QBrush& fond,
                           const std::vector<double>& largeurs, const std::function<void()>& suite) {
        const std::size_t n = largeurs.size();
        std::vector<std::unique_ptr<QTextLayout>> mises(n);
        std::vector<int> suivante(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            mises[i] = en_lignes(f, largeurs[i] - u(2 * PADDING_PT), cells.value(qsizetype(i)));
        for (bool debut = true;; debut = false) {
            const double dispo = zone_.bottom() - y_ - u(2 * PADDING_PT);
            std::vector<int> fin(n);
            double haut = 0;
            bool reste = false, rien = true;
            for (std::size_t i = 0; i < n; ++i) {
                int k = suivante[i];
                double h = 0;
                while (k < mises[i]->lineCount() && h + mises[i]->lineAt(k).height() <= dispo)
                    h += mises[i]->lineAt(k++).height();
                if (k != suivante[i]) rien = false;
                fin[i] = k;
                haut = std::max(haut, h);
                reste = reste || k < mises[i]->lineCount();
            }
            if (rien && debut) {  // not a line fits below the rows already drawn
                suite();
                continue;
            }
            if (rien) throw std::runtime_error("Ligne de tableau trop haute pour la page.");
            const double h = std::max(haut, QFontMetricsF(f, &w_).height()) + u(2 * PADDING_PT);
            double x = zone_.left();
            for (std::size_t i = 0; i < n; ++i) {
                rectangle(QRectF(x, y_, largeurs[i], h), QPen(QColor(60, 60, 60), u(0.4)), fond);
                if (trace_ && fin[i] > suivante[i]) {
                    p_.setPen(Qt::black);
                    const double decalage = mises[i]->lineAt(suivante[i]).y();
                    for (int k = suivante[i]; k < fin[i]; ++k)
                        mises[i]->lineAt(k).draw(&p_, QPointF(x + u(PADDING_PT), y_ + u(PADDING_PT) - decalage));
                }
                suivante[i] = fin[i];
                x += largeurs[i];
            }
            y_ += h;
            if (!reste) return;
            suite();
        }
    }

    // The project header counts as nothing for a plan: the first plan shares its page.
    void marquer_entete() { seul_entete_ = true; }
    // Blocks break their own pages as they are laid out.
    void avant_bloc(QPageLayout::Orientation) {}

    void plan(const PlanAnnote& plan, QPageLayout::Orientation o) {
        if ((!page_vierge() && !seul_entete_) || o != orientation_) nouvelle_page(o);
        seul_entete_ = false;
        const QFont f = police(9, true);
        const double hl = hauteur_texte(f, zone_.width(), plan.legende);
        crayon(f, Qt::black);
        ecrire(QRectF(zone_.left(), y_, zone_.width(), hl), plan.legende);
        y_ += hl;
        if (!plan.cle.empty()) y_ += cle(plan.cle);
        const QRectF dispo(zone_.left(), y_ + u(4), zone_.width(), zone_.bottom() - y_ - u(4));
        const double cols = plan.image.cols, rows = plan.image.rows;
        const double e = std::min(dispo.width() / cols, dispo.height() / rows);
        const QRectF cible(dispo.left() + (dispo.width() - cols * e) / 2, dispo.top(), cols * e, rows * e);
        if (trace_) {
            p_.drawImage(cible, export_dessin::vers_qimage(plan.image));
            p_.save();
            p_.translate(cible.topLeft());
            p_.scale(e, e);
            p_.setClipRect(QRectF(0, 0, cols, rows));
            // Image pixels per millimetre of paper: the marks stay readable however small the page.
            export_dessin::peindre(p_, plan.annotations, u(72.0 / 25.4) / e);
            p_.restore();
        }
        y_ = zone_.bottom();  // whatever follows starts on a page of its own
    }

    // What the bubbles' colours mean, on one line under a plan's caption; returns its height.
    double cle(const std::vector<CleCouleur>& entrees) {
        const QFont f = police(7);
        const QFontMetricsF fm(f, &w_);
        const double h = fm.height(), d = fm.capHeight() * 1.2;
        double x = zone_.left();
        crayon(f, QColor(60, 60, 60));
        const QString intitule = i18n::texte(QStringLiteral("plan.cle"), lang_);
        ecrire(QRectF(x, y_, zone_.width(), h), intitule);
        x += fm.horizontalAdvance(intitule) + u(6);
        for (const auto& c : entrees) {
            if (trace_) {
                p_.setPen(QPen(c.couleur, u(1.2)));
                p_.setBrush(Qt::white);
                p_.drawEllipse(QPointF(x + d / 2, y_ + h / 2), d / 2, d / 2);
            }
            x += d + u(2);
            crayon(f, QColor(60, 60, 60));
            ecrire(QRectF(x, y_, zone_.right() - x, h), c.texte);
            x += fm.horizontalAdvance(c.texte) + u(8);
        }
        return h + u(2);
    }

private:
    void ouvrir_page() {
        ++numero_;
        seul_entete_ = false;
        const QSizeF points = mise(taille_, orientation_).fullRect(QPageLayout::Point).size();
        const QRectF page(0, 0, u(points.width()), u(points.height()));
        const QRectF marge = page.adjusted(u(MARGE_PT), u(MARGE_PT), -u(MARGE_PT), -u(MARGE_PT));
        zone_ = marge.adjusted(0, u(BANDEAU_PT), 0, -u(BANDEAU_PT));
        y_ = zone_.top();
        if (!trace_) return;
        p_.setFont(police(7));
        p_.setPen(QColor(90, 90, 90));
        const QRectF haut(marge.left(), marge.top(), marge.width(), u(BANDEAU_PT - 4));
        p_.drawText(haut, Qt::AlignLeft | Qt::AlignTop, gauche_);
        p_.drawText(haut, Qt::AlignRight | Qt::AlignTop, droit_);
        QString pied = i18n::texte(QStringLiteral("pied.page"), lang_);
        pied = pied.contains(QLatin1String("%2")) ? pied.arg(numero_).arg(total_) : pied.arg(numero_);
        p_.drawText(QRectF(marge.left(), marge.bottom() - u(BANDEAU_PT - 4), marge.width(), u(BANDEAU_PT - 4)),
                    Qt::AlignRight | Qt::AlignBottom, pied);
    }

    QPdfWriter& w_;
    QPainter& p_;
    QPageSize taille_;
    QString gauche_, droit_, lang_;
    double u_;
    QPageLayout::Orientation orientation_ = QPageLayout::Portrait;
    QRectF zone_;
    double y_ = 0;
    bool trace_ = true;
    int total_ = 0;
    int numero_ = 0;
    bool seul_entete_ = false;
};

}  // namespace

void avec_pdf(QIODevice& device, const QPageLayout& premiere, const QString& titre,
              const std::function<void(QPdfWriter&, QPainter&)>& dessiner) {
    QPdfWriter w(&device);
    w.setResolution(1200);
    w.setTitle(titre);
    w.setCreator(QStringLiteral("Virelo"));
    if (!w.setPageLayout(premiere)) throw std::runtime_error("Mise en page PDF refusee.");
    QPainter p;
    if (!p.begin(&w)) throw std::runtime_error("Impossible de commencer le document PDF.");
    try {
        dessiner(w, p);
    } catch (...) {
        p.end();
        throw;
    }
    if (!p.end()) throw std::runtime_error("Impossible de terminer le document PDF.");
}

void generer_pdf(const Rendues& rendues, const QString& path, const ParametresRendu& params) {
    const QString lang = i18n::langue_effective(params.lang);
    const QPageSize taille = export_dessin::taille_papier(params.papier);
    const auto imposee = export_dessin::orientation(params.orientation);

    const auto o_depart = export_parcours::orientation_depart(rendues, imposee);

    const QString gauche = params.entete ? params.entete->titre : QString();
    const QString droit = params.entreprise ? params.entreprise->nom : QString();

    QByteArray octets;
    QBuffer tampon(&octets);
    tampon.open(QIODevice::WriteOnly);
    avec_pdf(tampon, MiseEnPage::mise(taille, o_depart), export_parcours::titre_document(params),
             [&](QPdfWriter& w, QPainter& p) {
                 MiseEnPage compte(w, p, taille, gauche, droit, lang, std::nullopt);
                 export_parcours::parcourir(compte, rendues, params, lang, imposee, {16, 13});
                 MiseEnPage m(w, p, taille, gauche, droit, lang, compte.pages());
                 export_parcours::parcourir(m, rendues, params, lang, imposee, {16, 13});
             });
    tampon.close();
    const QString auteur = export_parcours::auteur_document(params);
    if (!auteur.isEmpty()) octets = pdf_calque::avec_proprietes(octets, QString(), auteur);
    ecriture_atomique::ecrire_octets(path, octets);
}

}  // namespace core::export_render_pdf
