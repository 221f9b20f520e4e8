#include "core/drawing/contenu_pdf.h"

// qpdf's own smart pointers are std::shared_ptr from here on.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

namespace core::contenu_pdf {
namespace {

// Forms drawn within forms: past this depth, or this many forms drawn in all, the rest of the
// page is not looked into (a damaged file can make a form draw itself).
constexpr int PROFONDEUR_MAX = 12;
constexpr int FORMES_MAX = 5000;

// A PDF matrix [a b 0; c d 0; e f 1]: points are row vectors, (x, y) maps to
// (a x + c y + e, b x + d y + f), and A then B is A x B.
struct Matrice {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Matrice fois(const Matrice& m) const {
        return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
};

// Default user space to the page as poppler displays it: the crop box's top-left corner at the
// origin, y downwards, turned clockwise by /Rotate.
Matrice vers_affichage(double x0, double y0, double x1, double y1, int rotation) {
    switch (rotation) {
        case 90:
            return {0, 1, 1, 0, -y0, -x0};
        case 180:
            return {-1, 0, 0, 1, x1, -y0};
        case 270:
            return {0, -1, -1, 0, y1, x1};
        default:
            return {1, 0, 0, -1, -x0, y1};
    }
}

struct Etat {
    Matrice ctm;
    int mode = 0;
    double taille = 0.0;
    double interligne = 0.0;
};

struct Lecteur;

// One content stream (the page's, or a form's) read token by token: the state its operators
// set, each text shown, and a copy of the stream without the invisible text-showing operations.
class Filtre : public QPDFObjectHandle::TokenFilter {
public:
    Filtre(Lecteur& lecteur, QPDFObjectHandle ressources, const Etat& etat, int profondeur)
        : lecteur_(lecteur), ressources_(std::move(ressources)), etat_(etat), profondeur_(profondeur) {}

    void handleToken(const QPDFTokenizer::Token& token) override;
    void handleEOF() override { vider(); }

    bool invisible_vu() const { return invisible_vu_; }

private:
    void operateur(const std::string& op);
    void montrer();
    std::vector<double> nombres() const;
    void vider();
    void ecrire_sans_operandes(const std::string& remplacement);

    Lecteur& lecteur_;
    QPDFObjectHandle ressources_;
    Etat etat_;
    std::vector<Etat> pile_;
    Matrice tm_, tlm_;
    bool position_connue_ = false;
    bool invisible_vu_ = false;
    bool retire_ = false;  // the operator at hand was taken out with its operands
    int profondeur_ = 0;
    std::vector<QPDFTokenizer::Token> attente_;  // the tokens since the last operator
};

// What is read of one page.
struct Lecteur {
    Matrice affichage;
    std::vector<TexteDessine> textes;
    std::vector<ImageDessinee> images;
    struct Appel {
        QPDFObjectHandle forme;
        QPDFObjectHandle ressources;
        Etat etat;
        int profondeur = 0;
    };
    std::vector<Appel> appels;
    int formes = 0;
};

std::vector<double> Filtre::nombres() const {
    std::vector<double> v;
    for (const auto& t : attente_) {
        if (t.getType() != QPDFTokenizer::tt_integer && t.getType() != QPDFTokenizer::tt_real) continue;
        bool ok = false;
        const double x = QByteArray::fromStdString(t.getValue()).toDouble(&ok);
        v.push_back(ok && std::isfinite(x) ? x : 0.0);
    }
    return v;
}

void Filtre::vider() {
    for (const auto& t : attente_) writeToken(t);
    attente_.clear();
}

void Filtre::ecrire_sans_operandes(const std::string& remplacement) {
    attente_.clear();
    write("\n" + remplacement + "\n");
    retire_ = true;
}

void Filtre::handleToken(const QPDFTokenizer::Token& token) {
    if (token.getType() != QPDFTokenizer::tt_word) {
        attente_.push_back(token);
        return;
    }
    retire_ = false;
    operateur(token.getValue());
    if (retire_) return;
    vider();
    writeToken(token);
}

void Filtre::montrer() {
    const Matrice m = tm_.fois(etat_.ctm).fois(lecteur_.affichage);
    TexteDessine t;
    if (position_connue_ && std::isfinite(m.e) && std::isfinite(m.f)) t.debut_pt = QPointF(m.e, m.f);
    t.angle_deg = std::atan2(-m.b, m.a) * 180.0 / std::numbers::pi;
    if (t.angle_deg <= -180.0) t.angle_deg += 360.0;
    t.taille_pt = std::abs(etat_.taille) * std::hypot(m.c, m.d);
    t.invisible = etat_.mode == 3 || etat_.mode == 7;
    if (!std::isfinite(t.angle_deg) || !std::isfinite(t.taille_pt)) return;
    lecteur_.textes.push_back(t);
    // The next text starts where these glyphs end, which only the font's widths tell.
    position_connue_ = false;
}

void Filtre::operateur(const std::string& op) {
    const auto deplacer = [&](double tx, double ty) {
        tlm_ = Matrice{1, 0, 0, 1, tx, ty}.fois(tlm_);
        tm_ = tlm_;
        position_connue_ = true;
    };
    const auto a_la_ligne = [&] { deplacer(0, -etat_.interligne); };
    const auto montrer_ou_retirer = [&](const std::string& remplacement) {
        montrer();
        if (etat_.mode != 3 && etat_.mode != 7) return;
        invisible_vu_ = true;
        ecrire_sans_operandes(remplacement);
    };
    if (op == "q") {
        pile_.push_back(etat_);
    } else if (op == "Q") {
        if (!pile_.empty()) {
            etat_ = pile_.back();
            pile_.pop_back();
        }
    } else if (op == "cm") {
        const auto v = nombres();
        if (v.size() == 6) etat_.ctm = Matrice{v[0], v[1], v[2], v[3], v[4], v[5]}.fois(etat_.ctm);
    } else if (op == "BT") {
        tm_ = tlm_ = Matrice{};
        position_connue_ = true;
    } else if (op == "Tf") {
        const auto v = nombres();
        if (!v.empty()) etat_.taille = v.back();
    } else if (op == "Tr") {
        const auto v = nombres();
        if (!v.empty()) etat_.mode = int(v.back());
    } else if (op == "TL") {
        const auto v = nombres();
        if (!v.empty()) etat_.interligne = v.back();
    } else if (op == "Td" || op == "TD") {
        const auto v = nombres();
        if (v.size() != 2) return;
        if (op == "TD") etat_.interligne = -v[1];
        deplacer(v[0], v[1]);
    } else if (op == "Tm") {
        const auto v = nombres();
        if (v.size() != 6) return;
        tm_ = tlm_ = Matrice{v[0], v[1], v[2], v[3], v[4], v[5]};
        position_connue_ = true;
    } else if (op == "T*") {
        a_la_ligne();
    } else if (op == "Tj" || op == "TJ") {
        montrer_ou_retirer({});
    } else if (op == "'") {
        a_la_ligne();
        montrer_ou_retirer("T*");
    } else if (op == "\"") {
        const auto v = nombres();
        a_la_ligne();
        // What the operator sets besides showing stays set without it.
        const std::string reglages = v.size() == 2 ? QByteArray::number(v[0], 'g', 12).toStdString() + " Tw " +
                                                         QByteArray::number(v[1], 'g', 12).toStdString() + " Tc "
                                                   : std::string();
        montrer_ou_retirer(reglages + "T*");
    } else if (op == "Do") {
        std::string nom;
        for (const auto& t : attente_)
            if (t.getType() == QPDFTokenizer::tt_name) nom = t.getValue();
        if (nom.empty() || !ressources_.isDictionary() || profondeur_ + 1 > PROFONDEUR_MAX ||
            lecteur_.formes >= FORMES_MAX)
            return;
        QPDFObjectHandle xobjets = ressources_.getKey("/XObject");
        if (!xobjets.isDictionary()) return;
        QPDFObjectHandle forme = xobjets.getKey(nom);
        if (!forme.isStream()) return;
        if (forme.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
            // An image fills the unit square of the current matrix.
            QPDFObjectHandle w = forme.getDict().getKey("/Width"), h = forme.getDict().getKey("/Height");
            const Matrice m = etat_.ctm.fois(lecteur_.affichage);
            ImageDessinee image;
            image.largeur_px = w.isInteger() ? w.getIntValueAsInt() : 0;
            image.hauteur_px = h.isInteger() ? h.getIntValueAsInt() : 0;
            image.largeur_pt = std::hypot(m.a, m.b);
            image.hauteur_pt = std::hypot(m.c, m.d);
            if (image.largeur_px > 0 && image.hauteur_px > 0 && std::isfinite(image.largeur_pt) &&
                std::isfinite(image.hauteur_pt))
                lecteur_.images.push_back(image);
            return;
        }
        if (!forme.getDict().getKey("/Subtype").isNameAndEquals("/Form")) return;
        ++lecteur_.formes;
        Etat etat = etat_;
        QPDFObjectHandle matrice = forme.getDict().getKey("/Matrix");
        if (matrice.isArray() && matrice.getArrayNItems() == 6) {
            double v[6];
            bool ok = true;
            for (int i = 0; i < 6; ++i) {
                QPDFObjectHandle n = matrice.getArrayItem(i);
                ok = ok && n.isNumber();
                v[i] = ok ? n.getNumericValue() : 0.0;
            }
            if (ok) etat.ctm = Matrice{v[0], v[1], v[2], v[3], v[4], v[5]}.fois(etat.ctm);
        }
        QPDFObjectHandle propres = forme.getDict().getKey("/Resources");
        lecteur_.appels.push_back({forme, propres.isDictionary() ? propres : ressources_, etat, profondeur_ + 1});
    }
}

// The content of a page or a form read through `filtre`: its copy without invisible text.
std::string lire_flux(QPDFPageObjectHelper flux, Filtre& filtre) {
    Pl_Buffer tampon("contenu filtre");
    flux.filterContents(&filtre, &tampon);
    const std::unique_ptr<Buffer> b(tampon.getBuffer());
    return {reinterpret_cast<const char*>(b->getBuffer()), b->getSize()};
}

int rotation_de(QPDFPageObjectHelper& page) {
    QPDFObjectHandle r = page.getAttribute("/Rotate", false);
    const int brut = r.isInteger() ? r.getIntValueAsInt() : 0;
    return ((brut % 360) + 360) % 360 / 90 * 90;
}

}  // namespace

bool ContenuPage::tout_invisible() const {
    return !textes.empty() &&
           std::all_of(textes.begin(), textes.end(), [](const TexteDessine& t) { return t.invisible; });
}

ContenuPage lire(const QString& path, int page_index) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        QPDFPageDocumentHelper document(pdf);
        std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
        if (page_index < 0 || page_index >= int(pages.size())) throw std::runtime_error("page hors limites");
        QPDFPageObjectHelper page = pages[size_t(page_index)];

        // The box poppler displays: the crop box within the media box.
        const QPDFObjectHandle::Rectangle media = page.getMediaBox().getArrayAsRectangle();
        const QPDFObjectHandle::Rectangle rogne = page.getCropBox().getArrayAsRectangle();
        const double x0 = std::max(std::min(media.llx, media.urx), std::min(rogne.llx, rogne.urx));
        const double y0 = std::max(std::min(media.lly, media.ury), std::min(rogne.lly, rogne.ury));
        const double x1 = std::min(std::max(media.llx, media.urx), std::max(rogne.llx, rogne.urx));
        const double y1 = std::min(std::max(media.lly, media.ury), std::max(rogne.lly, rogne.ury));

        Lecteur lecteur;
        lecteur.affichage = vers_affichage(x0, y0, x1, y1, rotation_de(page));
        bool modifiee = false;
        {
            Filtre filtre(lecteur, page.getAttribute("/Resources", false), Etat{}, 0);
            const std::string copie = lire_flux(page, filtre);
            if (filtre.invisible_vu()) {
                page.getObjectHandle().replaceKey("/Contents", pdf.newStream(copie));
                modifiee = true;
            }
        }
        // Forms after the page, each where it was drawn: none is read while another is.
        std::vector<QPDFObjGen> filtrees;
        for (size_t i = 0; i < lecteur.appels.size(); ++i) {
            const Lecteur::Appel appel = lecteur.appels[i];
            QPDFObjectHandle forme = appel.forme;
            Filtre filtre(lecteur, appel.ressources, appel.etat, appel.profondeur);
            const std::string copie = lire_flux(QPDFPageObjectHelper(forme), filtre);
            const QPDFObjGen id = forme.getObjGen();
            if (filtre.invisible_vu() && std::find(filtrees.begin(), filtrees.end(), id) == filtrees.end()) {
                forme.replaceStreamData(copie, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
                filtrees.push_back(id);
                modifiee = true;
            }
        }

        ContenuPage contenu;
        contenu.textes = std::move(lecteur.textes);
        contenu.images = std::move(lecteur.images);
        const bool couchee = rotation_de(page) % 180 != 0;
        contenu.taille_pt = couchee ? QSizeF(y1 - y0, x1 - x0) : QSizeF(x1 - x0, y1 - y0);
        if (modifiee) {
            for (size_t i = 0; i < pages.size(); ++i)
                if (int(i) != page_index) document.removePage(pages[i]);
            QPDFWriter writer(pdf);
            writer.setOutputMemory();
            writer.write();
            const std::shared_ptr<Buffer> b = writer.getBufferSharedPointer();
            contenu.sans_invisible = QByteArray(reinterpret_cast<const char*>(b->getBuffer()), qsizetype(b->getSize()));
        }
        return contenu;
    } catch (const std::exception& e) {
        throw std::runtime_error(QStringLiteral("contenu illisible: %1 (%2)").arg(path, e.what()).toStdString());
    }
}

}  // namespace core::contenu_pdf
