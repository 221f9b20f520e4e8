// The learned reader: the models of a folder checked and loaded, a few sets of networks shared by
// the threads reading; pages read as tiles of the one detector shape proven safe, upright then
// turned by a quarter, each line cut out upright, turned over on the classifier's word and
// recognised.
#include "core/reading/lecteur_appris.h"

#include "core/reading/ocr_engine_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPolygonF>
#include <QRegularExpression>
#include <QStandardPaths>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace core::lecteur_appris {
namespace {

Q_LOGGING_CATEGORY(lc, "core.lecteur_appris", QtInfoMsg)

using ocr_engine::detail::CONTRASTE_MIN;

constexpr int RECOUVREMENT_PX = 160;  // between tiles: the detector needs context around a text
constexpr int COTE_MIN_PX = 8;        // a smaller page holds no text the detector can see
// Past this a page's maps alone would exceed the memory a reading may take (an A0 page at 300
// dpi is 140 megapixels).
constexpr double PIXELS_MAX = 160e6;
constexpr int COTE_MAX_PX = 32768;
constexpr int REC_HAUTEUR = 48;
constexpr int CLS_LARGEUR = 192;
constexpr double SEUIL_RETOURNEMENT = 0.9;
constexpr int LARGEUR_PRECHARGEE = 640;  // recognisers a set loads before its first line
constexpr double CONFIANCE_MIN = 0.5;
constexpr double MARGE_TOURNEE = 0.1;  // PaddleOCR's: the classifier's "180" must be this sure
// A box this much longer across than along is a line of the other pass (PaddleOCR's ratio).
constexpr double RAPPORT_LIGNE = 1.5;
constexpr double RECOUVREMENT_RIVAUX = 0.5;  // share of the smaller box that makes two passes' boxes one text
constexpr double ANGLE_DROIT_DEG = 5.0;      // skew of a scan: readings this close to a quarter turn are square
constexpr double MARGE_PAGE_RATIO = 0.03;    // as the tesseract finder: the page's frame and zone marks
constexpr qint64 TAILLE_MODELE_MAX = 256LL << 20;
constexpr qint64 TAILLE_ALPHABET_MAX = 1LL << 20;

// PaddleOCR's normalisation: ImageNet's mean and deviation for the detector, [-1, 1] for the
// recogniser and the classifier. Grey pages give the three channels the same plane.
constexpr std::array<double, 3> MOYENNE_DET{0.485, 0.456, 0.406};
constexpr std::array<double, 3> ECART_DET{0.229, 0.224, 0.225};
constexpr std::array<double, 3> MOYENNE_REC{0.5, 0.5, 0.5};
constexpr std::array<double, 3> ECART_REC{0.5, 0.5, 0.5};

// The 1 x 3 x rows x `largeur` input of a network from a grey image no wider, zero-padded on the
// right (the recogniser's padding) once normalised.
cv::Mat entree(const cv::Mat& gris, int largeur, const std::array<double, 3>& moyenne,
               const std::array<double, 3>& ecart) {
    const int sz[] = {1, 3, gris.rows, largeur};
    cv::Mat blob(4, sz, CV_32F, cv::Scalar(0));
    for (int c = 0; c < 3; ++c) {
        cv::Mat plan(gris.rows, largeur, CV_32F, blob.ptr<float>(0, c));
        cv::Mat dst = plan(cv::Rect(0, 0, gris.cols, gris.rows));
        gris.convertTo(dst, CV_32F, 1.0 / (255.0 * ecart[size_t(c)]), -moyenne[size_t(c)] / ecart[size_t(c)]);
    }
    return blob;
}

cv::dnn::Net charger(const std::string& fichier) {
    cv::dnn::Net n = cv::dnn::readNetFromONNX(fichier);
    n.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    n.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return n;
}

// The static output shape of `net` for an input of `forme`.
std::vector<int> forme_sortie(cv::dnn::Net& net, const std::vector<int>& forme) {
    const std::vector<int> sorties = net.getUnconnectedOutLayers();
    if (sorties.size() != 1) return {};
    std::vector<cv::dnn::MatShape> entrees, resultats;
    net.getLayerShapes(forme, sorties[0], entrees, resultats);
    return resultats.empty() ? std::vector<int>{} : resultats[0];
}

double distance(const cv::Point2f& a, const cv::Point2f& b) {
    return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

// The region cut out of the page and warped upright (PaddleOCR's get_rotate_crop_image).
cv::Mat redresser(const cv::Mat& gris, const Quadrilatere& q) {
    const int w = std::max(1, int(std::max(distance(q[0], q[1]), distance(q[3], q[2]))));
    const int h = std::max(1, int(std::max(distance(q[0], q[3]), distance(q[1], q[2]))));
    const std::array<cv::Point2f, 4> droit{cv::Point2f(0, 0), cv::Point2f(float(w), 0), cv::Point2f(float(w), float(h)),
                                           cv::Point2f(0, float(h))};
    const cv::Mat m = cv::getPerspectiveTransform(q.data(), droit.data());
    cv::Mat out;
    cv::warpPerspective(gris, out, m, cv::Size(w, h), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    return out;
}

cv::Rect2f englobant(const Quadrilatere& q) {
    float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (const cv::Point2f& p : q) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

double recouvrement(const cv::Rect2f& a, const cv::Rect2f& b) {
    const double petite = std::min(a.area(), b.area());
    return petite > 0 ? double((a & b).area()) / petite : 0.0;
}

// Reading direction of a quadrilateral in reading order, counter-clockwise on screen, in [0, 360).
double angle_de(const Quadrilatere& q) {
    double a = std::atan2(-double(q[1].y - q[0].y), double(q[1].x - q[0].x)) * 180.0 / M_PI;
    a = std::fmod(a + 360.0, 360.0);
    const double quart = 90.0 * std::round(a / 90.0);
    if (std::abs(a - quart) <= ANGLE_DROIT_DEG) a = quart;
    return a >= 360.0 ? a - 360.0 : a;
}

// A page point in the frame where text of `quart` quarter turns reads left to right.
cv::Point2f dans_le_sens(const cv::Point2f& p, int quart, cv::Size page) {
    switch (quart) {
        case 1:
            return {float(page.height) - p.y, p.x};
        case 2:
            return {float(page.width) - p.x, float(page.height) - p.y};
        case 3:
            return {p.y, float(page.width) - p.x};
        default:
            return p;
    }
}

// The page as the reader takes it (8-bit grey), or none when there is nothing it can read.
std::optional<cv::Mat> page_lisible(const cv::Mat& image) {
    if (image.empty()) return std::nullopt;
    if (image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3 && image.channels() != 4)) {
        qCWarning(lc) << "image de type non pris en charge par le lecteur appris:" << image.type();
        return std::nullopt;
    }
    if (image.cols < COTE_MIN_PX || image.rows < COTE_MIN_PX) {
        qCDebug(lc) << "page trop petite pour le lecteur appris:" << image.cols << "x" << image.rows;
        return std::nullopt;
    }
    if (double(image.cols) * image.rows > PIXELS_MAX || image.cols > COTE_MAX_PX || image.rows > COTE_MAX_PX) {
        qCWarning(lc) << "page trop grande pour le lecteur appris:" << image.cols << "x" << image.rows;
        return std::nullopt;
    }
    cv::Mat gris = ocr_engine::detail::en_gris(image);
    double lo = 0, hi = 0;
    cv::minMaxLoc(gris, &lo, &hi);
    if (hi - lo < CONTRASTE_MIN) {
        qCDebug(lc) << "page d'une seule teinte: rien a lire";
        return std::nullopt;
    }
    return gris;
}

// The stacked deviations of one reading direction joined to their nominal, by the rule of the
// tesseract finder: a line smaller than a neighbour that starts left of it, close after its end
// (or over it) and no farther than half its height above or below, joins that neighbour; only
// lines that join no other take deviations in. Boxes in the reading frame; the result gives each
// line the line it joins, or -1.
std::vector<int> nominaux(const std::vector<cv::Rect2f>& b) {
    std::vector<int> vers(b.size(), -1);
    for (size_t j = 0; j < b.size(); ++j) {
        const cv::Rect2f& e = b[j];
        int meilleure = -1;
        double ecart_min = 0.0;
        for (size_t i = 0; i < b.size(); ++i) {
            const cv::Rect2f& n = b[i];
            if (i == j) continue;
            const double ecart = e.x - (n.x + n.width);
            if (e.x < n.x + n.height / 2 || ecart > 1.2 * n.height) continue;
            if (e.height > 0.85 * n.height || e.height < 0.4 * n.height) continue;
            const double vertical = std::max({0.0, double(n.y - (e.y + e.height)), double(e.y - (n.y + n.height))});
            if (vertical > 0.5 * n.height) continue;
            if (meilleure < 0 || ecart < ecart_min) meilleure = int(i), ecart_min = ecart;
        }
        vers[j] = meilleure;
    }
    for (int& v : vers)
        if (v >= 0 && vers[size_t(v)] >= 0) v = -1;
    return vers;
}

// The text of a nominal line with the deviations that joined it (upper first). The detector
// may take the lower deviation, written on the nominal's baseline, into the nominal's own line
// ("40 -0.1" with "+0.2" raised beside it): the raised ones then go before it, as the drawing
// reads ("40 +0.2 -0.1").
QString joindre(const QString& nominal, const cv::Rect2f& boite, const QStringList& ecarts,
                const std::vector<cv::Rect2f>& boites_ecarts) {
    if (ecarts.isEmpty()) return nominal;
    static const QRegularExpression ecart_final(QStringLiteral("^(.*\\d.*?)\\s+([-+]\\s?\\d[\\d.,]*|0(?:[.,]0*)?)$"));
    const auto m = ecart_final.match(nominal);
    const float milieu = boite.y + boite.height / 2;
    const bool releves = std::all_of(boites_ecarts.begin(), boites_ecarts.end(),
                                     [&](const cv::Rect2f& e) { return e.y + e.height / 2 < milieu; });
    if (m.hasMatch() && releves)
        return m.captured(1) + QLatin1Char(' ') + ecarts.join(QLatin1Char(' ')) + QLatin1Char(' ') + m.captured(2);
    return nominal + QLatin1Char(' ') + ecarts.join(QLatin1Char(' '));
}

}  // namespace

// ---- models -----------------------------------------------------------------------------------

QString dossier_modeles() {
    QString racine = qEnvironmentVariable("VIRELO_MODELS_DIR");
    if (racine.isEmpty()) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
        racine = cache + QStringLiteral("/virelo/models");
    }
    return racine + QStringLiteral("/pp-ocrv4");
}

// One set of networks, each loaded on first use: a cv::dnn::Net runs on one thread at a time,
// and one net is only ever given its one input shape.
struct Lecteur::Reseaux {
    std::map<std::string, cv::dnn::Net> par_fichier;
    cv::dnn::Net& net(const std::string& fichier);  // loaded on first use
};

namespace {

// The readers alive, and the threads alive that have run their networks, so that a thread that
// ends frees the sets of networks beyond one per thread still there: the readers' pools let
// idle threads go and start new ones, and a reader whose threads have gone keeps no idle set.
struct Registre {
    std::mutex mutex;
    std::set<const Lecteur*> lecteurs;
    int fils = 0;
};
Registre& registre() {
    static auto* r = new Registre;  // never destroyed: threads may end during the program's exit
    return *r;
}

// A set that has read a page's lines (the classifier and the recognisers up to 640 wide) takes
// some 90 MiB: one per reading thread was 1.4 GiB on an A0 scan. Four sets running at once read
// an A4 page's lines about as fast as one per thread.
constexpr int JEUX_MAX = 4;

}  // namespace

int Lecteur::jeux_max() {
    return JEUX_MAX;
}

// A set checked out for one call, given back whatever ends it.
struct Lecteur::Emprunt {
    const Lecteur& lecteur;
    std::unique_ptr<Reseaux> reseaux;
    Emprunt(const Lecteur& l, std::unique_ptr<Reseaux> r) : lecteur(l), reseaux(std::move(r)) {}
    Emprunt(const Emprunt&) = delete;
    Emprunt& operator=(const Emprunt&) = delete;
    ~Emprunt() {
        if (reseaux) lecteur.rendre(std::move(reseaux));
    }
};

struct Lecteur::FinDeFil {
    FinDeFil() {
        const std::lock_guard<std::mutex> verrou(registre().mutex);
        ++registre().fils;
    }
    FinDeFil(const FinDeFil&) = delete;
    FinDeFil& operator=(const FinDeFil&) = delete;
    ~FinDeFil() {
        std::vector<std::unique_ptr<Reseaux>> liberes;  // destroyed once the lock is released
        const std::lock_guard<std::mutex> verrou(registre().mutex);
        const int restants = --registre().fils;
        for (const Lecteur* l : registre().lecteurs) l->liberer_les_libres(restants, liberes);
    }
};

// Counts the calling thread among those alive until it ends.
void Lecteur::suivre_le_fil() {
    thread_local FinDeFil fin;
    static_cast<void>(fin);
}

void Lecteur::liberer_les_libres(int gardes, std::vector<std::unique_ptr<Reseaux>>& liberes) const {
    {
        const std::lock_guard<std::mutex> verrou(mutex_);
        while (jeux_ > gardes && !libres_.empty()) {
            liberes.push_back(std::move(libres_.back()));
            libres_.pop_back();
            --jeux_;
        }
    }
    rendu_.notify_all();  // a thread waiting for a set may make one now
}

Lecteur::~Lecteur() {
    const std::lock_guard<std::mutex> verrou(registre().mutex);
    registre().lecteurs.erase(this);
}

std::unique_ptr<Lecteur::Reseaux> Lecteur::emprunter(const std::string& fichier, bool seulement_nouveau) const {
    suivre_le_fil();
    std::unique_lock<std::mutex> verrou(mutex_);
    for (;;) {
        if (!seulement_nouveau && !libres_.empty()) {
            auto it = std::find_if(libres_.begin(), libres_.end(), [&](const std::unique_ptr<Reseaux>& r) {
                return r->par_fichier.count(fichier) > 0;
            });
            if (it == libres_.end()) it = libres_.end() - 1;
            std::unique_ptr<Reseaux> r = std::move(*it);
            libres_.erase(it);
            return r;
        }
        if (jeux_ < JEUX_MAX) {
            ++jeux_;
            return std::make_unique<Reseaux>();
        }
        if (seulement_nouveau) return nullptr;
        rendu_.wait(verrou);
    }
}

void Lecteur::rendre(std::unique_ptr<Reseaux> r) const {
    {
        const std::lock_guard<std::mutex> verrou(mutex_);
        libres_.push_back(std::move(r));
    }
    rendu_.notify_one();
}

cv::dnn::Net& Lecteur::Reseaux::net(const std::string& fichier) {
    auto it = par_fichier.find(fichier);
    if (it == par_fichier.end()) it = par_fichier.emplace(fichier, charger(fichier)).first;
    return it->second;
}

cv::Mat Lecteur::executer(const std::string& fichier, const cv::Mat& blob) const {
    const Emprunt e(*this, emprunter(fichier));
    try {
        cv::dnn::Net& n = e.reseaux->net(fichier);
        n.setInput(blob);
        // The output lives in the net's buffers, which its next run overwrites.
        return n.forward().clone();
    } catch (const cv::Exception& ex) {
        throw std::runtime_error("lecteur appris: echec du reseau " + fichier + ": " + ex.what());
    }
}

void Lecteur::preparer_fil(const std::function<bool(int)>& gardee) const {
    const Emprunt e(*this, emprunter(classifieur_, true));
    if (!e.reseaux) return;
    try {
        e.reseaux->net(classifieur_);
        // The widest lines are few: their networks load when one comes.
        for (const Reconnaisseur& rec : reconnaisseurs_)
            if (rec.largeur <= LARGEUR_PRECHARGEE && (!gardee || gardee(rec.largeur))) e.reseaux->net(rec.fichier);
    } catch (const cv::Exception& ex) {
        throw std::runtime_error(std::string("lecteur appris: chargement impossible: ") + ex.what());
    }
}

std::shared_ptr<const Lecteur> Lecteur::ouvrir(const QString& dossier, QString* raison) {
    auto echec = [&](const QString& r) -> std::shared_ptr<const Lecteur> {
        if (raison) *raison = r;
        return nullptr;
    };
    const QDir d(dossier);
    if (!d.exists()) return echec(QStringLiteral("dossier des modeles absent: ") + dossier);
    std::shared_ptr<Lecteur> l(new Lecteur());

    static const QRegularExpression det_re(QStringLiteral("^det_(\\d{2,5})x(\\d{2,5})\\.onnx$"));
    static const QRegularExpression rec_re(QStringLiteral("^rec_48x(\\d{2,5})\\.onnx$"));
    QStringList refusees;
    for (const QString& f : d.entryList({QStringLiteral("det_*.onnx")}, QDir::Files, QDir::Name)) {
        const auto m = det_re.match(f);
        if (!m.hasMatch()) continue;
        const cv::Size forme(m.captured(2).toInt(), m.captured(1).toInt());
        if (!forme_detecteur_sure(forme)) {
            refusees << f;
            continue;
        }
        if (l->detecteur_.empty()) l->detecteur_ = QFile::encodeName(d.filePath(f)).toStdString(), l->tuile_ = forme;
    }
    if (l->detecteur_.empty())
        return echec(refusees.isEmpty() ? QStringLiteral("detecteur absent de ") + dossier
                                        : QStringLiteral("forme de detecteur non eprouvee: ") + refusees.join(", "));
    if (!QFileInfo(d.filePath(QStringLiteral("cls_48x192.onnx"))).isFile())
        return echec(QStringLiteral("classifieur absent de ") + dossier);
    l->classifieur_ = QFile::encodeName(d.filePath(QStringLiteral("cls_48x192.onnx"))).toStdString();
    for (const QString& f : d.entryList({QStringLiteral("rec_48x*.onnx")}, QDir::Files)) {
        const auto m = rec_re.match(f);
        if (m.hasMatch())
            l->reconnaisseurs_.push_back({m.captured(1).toInt(), QFile::encodeName(d.filePath(f)).toStdString()});
    }
    if (l->reconnaisseurs_.empty()) return echec(QStringLiteral("reconnaisseur absent de ") + dossier);
    std::sort(l->reconnaisseurs_.begin(), l->reconnaisseurs_.end(),
              [](const Reconnaisseur& a, const Reconnaisseur& b) { return a.largeur < b.largeur; });

    QFile cles(d.filePath(QStringLiteral("keys.txt")));
    if (!cles.open(QIODevice::ReadOnly)) return echec(QStringLiteral("dictionnaire absent de ") + dossier);
    if (cles.size() > TAILLE_ALPHABET_MAX) return echec(QStringLiteral("dictionnaire inattendu: ") + cles.fileName());
    for (const QByteArray& ligne : cles.readAll().split('\n'))
        l->alphabet_ << QString::fromUtf8(ligne).remove(QChar('\r'));
    // The file's last line has no newline: a trailing empty entry would shift nothing, but is no class.
    if (!l->alphabet_.isEmpty() && l->alphabet_.back().isEmpty()) l->alphabet_.pop_back();
    if (l->alphabet_.isEmpty()) return echec(QStringLiteral("dictionnaire vide: ") + cles.fileName());

    // Each file loaded once here, and its output shape checked for the input it will be given: a
    // truncated or foreign file fails now rather than at the first page. The files load side by
    // side: the opening is on the way of the first page.
    struct Attendu {
        std::string fichier;
        std::vector<int> entree;
        std::function<bool(const std::vector<int>&)> sortie;
        QString erreur;  // empty: loaded as expected
        cv::dnn::Net net;
    };
    const int classes = int(l->alphabet_.size()) + 2;  // the blank, the dictionary, the space
    const std::vector<int> forme_det{1, 1, l->tuile_.height, l->tuile_.width};
    std::vector<Attendu> attendus;
    attendus.push_back({l->detecteur_,
                        {1, 3, l->tuile_.height, l->tuile_.width},
                        [forme_det](const std::vector<int>& s) { return s == forme_det; },
                        {},
                        {}});
    attendus.push_back({l->classifieur_,
                        {1, 3, REC_HAUTEUR, CLS_LARGEUR},
                        [](const std::vector<int>& s) {
                            return s == std::vector<int>{1, 2};
                        },
                        {},
                        {}});
    for (const Reconnaisseur& r : l->reconnaisseurs_)
        attendus.push_back(
            {r.fichier,
             {1, 3, REC_HAUTEUR, r.largeur},
             [classes](const std::vector<int>& s) { return s.size() == 3 && s[0] == 1 && s[1] > 0 && s[2] == classes; },
             {},
             {}});
    // Run on threads of its own: nothing may leave it.
    const auto verifier = [](Attendu& a) noexcept {
        const QString nom = QFile::decodeName(QByteArray::fromStdString(a.fichier));
        if (QFileInfo(nom).size() > TAILLE_MODELE_MAX) {
            a.erreur = QStringLiteral("modele inattendu: ") + nom;
            return;
        }
        try {
            a.net = charger(a.fichier);
        } catch (const std::exception& e) {
            a.erreur = QStringLiteral("modele illisible: ") + nom + QStringLiteral(" (") +
                       QString::fromStdString(e.what()).trimmed() + QStringLiteral(")");
            return;
        }
        // Another network may refuse the input outright rather than give another output.
        bool attendu = false;
        try {
            attendu = a.sortie(forme_sortie(a.net, a.entree));
        } catch (const std::exception&) {
        }
        if (!attendu) a.erreur = QStringLiteral("modele inattendu: ") + nom;
    };
    {
        std::vector<std::thread> fils;
        fils.reserve(attendus.size());
        size_t suivant = 1;
        try {
            for (; suivant < attendus.size(); ++suivant)
                fils.emplace_back([&verifier, &a = attendus[suivant]] { verifier(a); });
        } catch (const std::system_error&) {  // no thread more: the rest loads here
        }
        for (size_t i = suivant; i < attendus.size(); ++i) verifier(attendus[i]);
        verifier(attendus[0]);
        for (std::thread& f : fils) f.join();
    }
    for (const Attendu& a : attendus)
        if (!a.erreur.isEmpty()) return echec(a.erreur);
    // The nets loaded here are the first set, with what a prepared set holds: the detector and
    // the widest recognisers load again when a page needs them.
    auto premier = std::make_unique<Reseaux>();
    for (Attendu& a : attendus) {
        const bool prepare =
            a.fichier == l->classifieur_ ||
            std::any_of(l->reconnaisseurs_.begin(), l->reconnaisseurs_.end(), [&](const Reconnaisseur& r) {
                return r.fichier == a.fichier && r.largeur <= LARGEUR_PRECHARGEE;
            });
        if (prepare) premier->par_fichier.emplace(a.fichier, std::move(a.net));
    }
    l->libres_.push_back(std::move(premier));
    l->jeux_ = 1;
    const std::lock_guard<std::mutex> verrou(registre().mutex);
    registre().lecteurs.insert(l.get());
    return l;
}

std::vector<int> Lecteur::largeurs_reconnaisseur() const {
    std::vector<int> l;
    for (const Reconnaisseur& r : reconnaisseurs_) l.push_back(r.largeur);
    return l;
}

std::shared_ptr<const Lecteur> ouvrir_ou_signaler(const QString& dossier) {
    QString raison;
    std::shared_ptr<const Lecteur> l;
    try {
        l = Lecteur::ouvrir(dossier, &raison);
    } catch (const std::exception& e) {
        raison = QString::fromStdString(e.what());
    }
    if (l) return l;
    // Models never prepared are the plain tesseract set-up; a folder that holds broken ones is not.
    if (QDir(dossier).exists())
        qCWarning(lc).noquote() << "lecteur appris indisponible, repli sur tesseract:" << raison;
    else
        qCDebug(lc).noquote() << "lecteur appris indisponible, repli sur tesseract:" << raison;
    return nullptr;
}

std::shared_ptr<const Lecteur> lecteur() {
    static std::once_flag une_fois;
    static std::shared_ptr<const Lecteur> l;
    std::call_once(une_fois, [] { l = ouvrir_ou_signaler(dossier_modeles()); });
    return l;
}

// ---- networks ---------------------------------------------------------------------------------

cv::Mat Lecteur::probabilites_tuile(const cv::Mat& gris) const {
    if (gris.type() != CV_8UC1 || gris.size() != tuile_)
        throw std::invalid_argument("forme non eprouvee pour le detecteur: " + std::to_string(gris.cols) + "x" +
                                    std::to_string(gris.rows));
    const cv::Mat out = executer(detecteur_, entree(gris, gris.cols, MOYENNE_DET, ECART_DET));
    if (out.dims != 4 || out.size[2] != tuile_.height || out.size[3] != tuile_.width)
        throw std::runtime_error("lecteur appris: sortie du detecteur inattendue");
    return out.reshape(1, std::vector<int>{tuile_.height, tuile_.width}).clone();
}

// The detector's map of the whole page, tile by tile, each pixel from the tile where it lies
// farthest from an inner edge; then PaddleOCR's DB post-processing on it. The map is kept in
// 8 bits: a page-sized float map of an A0 page would be a quarter of a gigabyte.
std::vector<BoiteTexte> Lecteur::detecter(const cv::Mat& gris) const {
    cv::Mat carte(gris.size(), CV_8UC1, cv::Scalar(0));
    cv::Mat tuile(tuile_, CV_8UC1);
    const cv::Rect page(0, 0, gris.cols, gris.rows);
    for (const Tuile& t : tuiles(gris.size(), tuile_, RECOUVREMENT_PX)) {
        const cv::Rect dans = t.cadre & page;
        double lo = 0, hi = 0;
        cv::minMaxLoc(gris(dans), &lo, &hi);
        if (hi - lo < CONTRASTE_MIN) continue;  // paper only
        tuile.setTo(255);
        gris(dans).copyTo(tuile(cv::Rect(dans.tl() - t.cadre.tl(), dans.size())));
        const cv::Mat p = probabilites_tuile(tuile);
        cv::Mat coeur = carte(t.coeur);
        p(cv::Rect(t.coeur.tl() - t.cadre.tl(), t.coeur.size())).convertTo(coeur, CV_8U, 255.0);
    }
    return boites_db(carte);
}

bool Lecteur::retourner(const cv::Mat& gris) const {
    const int w = std::clamp(int(std::ceil(REC_HAUTEUR * double(gris.cols) / gris.rows)), 1, CLS_LARGEUR);
    cv::Mat petit;
    cv::resize(gris, petit, cv::Size(w, REC_HAUTEUR));
    const cv::Mat out = executer(classifieur_, entree(petit, CLS_LARGEUR, MOYENNE_REC, ECART_REC));
    if (out.total() != 2) throw std::runtime_error("lecteur appris: sortie du classifieur inattendue");
    const float* p = out.ptr<float>();
    return p[1] > p[0] && p[1] > SEUIL_RETOURNEMENT;
}

// The line at the recogniser's height, in the narrowest width bucket that holds it, of those
// `gardee` keeps (all when it keeps none); wider lines are squeezed into the widest.
LectureLigne Lecteur::reconnaitre(const cv::Mat& gris, const std::function<bool(int)>& gardee) const {
    int w = std::max(1, int(std::ceil(REC_HAUTEUR * double(gris.cols) / gris.rows)));
    const Reconnaisseur* choisi = nullptr;
    for (const bool filtre : {true, false}) {
        for (const Reconnaisseur& x : reconnaisseurs_) {
            if (filtre && gardee && !gardee(x.largeur)) continue;
            choisi = &x;
            if (x.largeur >= w) break;
        }
        if (choisi) break;
    }
    w = std::min(w, choisi->largeur);
    cv::Mat petit;
    cv::resize(gris, petit, cv::Size(w, REC_HAUTEUR));
    return decoder_ctc(executer(choisi->fichier, entree(petit, choisi->largeur, MOYENNE_REC, ECART_REC)), alphabet_);
}

LectureLigne Lecteur::lire_ligne(const cv::Mat& ligne) const {
    if (ligne.cols < 2 || ligne.rows < 2) return {};
    cv::Mat gris = ocr_engine::detail::en_gris(ligne);
    if (retourner(gris)) {
        cv::Mat t;
        cv::rotate(gris, t, cv::ROTATE_180);
        gris = t;
    }
    return reconnaitre(gris);
}

// ---- pages ------------------------------------------------------------------------------------

std::vector<LigneLue> Lecteur::lire_lignes(const cv::Mat& image, const ocr_engine::SurProvisoire& on_provisional,
                                           const std::function<void(double)>& progres) const {
    const std::optional<cv::Mat> page = page_lisible(image);
    if (!page) return {};
    const cv::Mat& gris = *page;
    const cv::Size taille = gris.size();

    struct Candidat {
        Quadrilatere coins;  // page pixels, reading order
        bool tourne = false;
        bool large = false;  // clearly a line along its reading direction, not a lone glyph
        cv::Rect2f boite;
        bool garde = true;
        LectureLigne lu;
        bool retourne = false;
    };
    std::vector<Candidat> candidats;
    QElapsedTimer chrono;
    chrono.start();
    auto ajouter = [&](const BoiteTexte& b, bool tourne) {
        Candidat c;
        c.coins = b.coins;
        const double le_long = distance(b.coins[0], b.coins[1]), en_travers = distance(b.coins[0], b.coins[3]);
        // Upright, a vertical line is a tall box; turned, a horizontal one: the other pass reads it.
        if (en_travers >= RAPPORT_LIGNE * le_long) return;
        if (tourne)  // back from the page turned clockwise: (x', y') was the page's (y', rows - 1 - x')
            for (cv::Point2f& p : c.coins) p = cv::Point2f(p.y, float(taille.height - 1) - p.x);
        c.tourne = tourne;
        c.large = le_long >= RAPPORT_LIGNE * en_travers;
        c.boite = englobant(c.coins);
        candidats.push_back(c);
    };
    for (const BoiteTexte& b : detecter(gris)) ajouter(b, false);
    const size_t droits = candidats.size();
    if (progres) progres(0.35);
    {
        cv::Mat tourne;
        cv::rotate(gris, tourne, cv::ROTATE_90_CLOCKWISE);
        for (const BoiteTexte& b : detecter(tourne)) ajouter(b, true);
    }
    if (progres) progres(0.7);
    const qint64 detection_ms = chrono.elapsed();

    // The same text seen by both passes: a line wins over the lone glyphs the other pass cut it
    // into; two glyph-sized boxes are both read and the better reading kept.
    std::vector<std::pair<size_t, size_t>> rivaux;
    for (size_t v = droits; v < candidats.size(); ++v)
        for (size_t u = 0; u < droits; ++u) {
            Candidat &cu = candidats[u], &cv_ = candidats[v];
            if (recouvrement(cu.boite, cv_.boite) < RECOUVREMENT_RIVAUX) continue;
            if (cv_.large && !cu.large)
                cu.garde = false;
            else if (cu.large && !cv_.large)
                cv_.garde = false;
            else if (!cu.large && !cv_.large)
                rivaux.emplace_back(u, v);
        }

    const size_t a_lire =
        size_t(std::count_if(candidats.begin(), candidats.end(), [](const Candidat& c) { return c.garde; }));
    size_t lus = 0;
    for (Candidat& c : candidats) {
        if (!c.garde) continue;
        if (on_provisional) on_provisional(QRectF(c.boite.x, c.boite.y, c.boite.width, c.boite.height));
        cv::Mat ligne;
        try {
            ligne = redresser(gris, c.coins);
        } catch (const cv::Exception& e) {  // a region flattened at the page's edge
            qCDebug(lc) << "region illisible:" << e.what();
        }
        if (ligne.cols >= 2 && ligne.rows >= 2 && retourner(ligne)) {
            cv::rotate(ligne, ligne, cv::ROTATE_180);
            c.retourne = true;
            c.coins = {c.coins[2], c.coins[3], c.coins[0], c.coins[1]};
        }
        c.lu = ligne.cols >= 2 && ligne.rows >= 2 ? reconnaitre(ligne) : LectureLigne{};
        c.lu.texte = c.lu.texte.trimmed();
        // PaddleOCR's drop score: below it a reading is mostly a stroke of the drawing taken for text.
        if (c.lu.texte.isEmpty() || c.lu.confiance < CONFIANCE_MIN) c.garde = false;
        qCDebug(lc).noquote() << (c.tourne ? "tournee" : "droite") << (c.retourne ? "retournee" : "") << c.boite.x
                              << c.boite.y << c.boite.width << c.boite.height << c.lu.confiance << c.lu.texte;
        if (progres) progres(0.7 + 0.3 * double(++lus) / double(a_lire));
    }
    // A lone glyph reads about as well at any quarter turn ("A", "8"): the turned reading must be
    // clearly better to win.
    auto merite = [](const Candidat& c) {
        return ocr_engine::detail::merite(normaliser(c.lu.texte), c.lu.confiance) - (c.tourne ? MARGE_TOURNEE : 0.0);
    };
    for (const auto& [u, v] : rivaux) {
        Candidat &cu = candidats[u], &cv_ = candidats[v];
        if (!cu.garde || !cv_.garde) continue;
        (merite(cu) >= merite(cv_) ? cv_ : cu).garde = false;
    }

    std::vector<LigneLue> lignes;
    for (const Candidat& c : candidats)
        if (c.garde) lignes.push_back({c.coins, c.lu.texte, c.lu.confiance, angle_de(c.coins)});
    std::stable_sort(lignes.begin(), lignes.end(), [](const LigneLue& a, const LigneLue& b) {
        const cv::Rect2f ra = englobant(a.coins), rb = englobant(b.coins);
        return std::make_pair(ra.y, ra.x) < std::make_pair(rb.y, rb.x);
    });
    qCDebug(lc) << "page" << taille.width << "x" << taille.height << ": detection" << detection_ms << "ms," << a_lire
                << "lignes lues en" << chrono.elapsed() - detection_ms << "ms";
    if (progres) progres(1.0);
    return lignes;
}

DetectionList Lecteur::detect_dimensions(const cv::Mat& image, const ocr_engine::SurDetection& on_detection,
                                         const ocr_engine::SurProvisoire& on_provisional,
                                         const ocr_engine::OptionsDetection& options) const {
    const std::vector<LigneLue> lignes = lire_lignes(image, on_provisional, options.progres);
    DetectionList items;
    if (lignes.empty()) return items;
    const cv::Size taille(image.cols, image.rows);
    const QRectF page(0, 0, image.cols, image.rows);
    const QRectF interieur = options.apply_page_margin_filters
                                 ? page.adjusted(image.cols * MARGE_PAGE_RATIO, image.rows * MARGE_PAGE_RATIO,
                                                 -image.cols * MARGE_PAGE_RATIO, -image.rows * MARGE_PAGE_RATIO)
                                 : page;
    std::vector<QString> textes;
    std::vector<int> quarts;
    std::vector<cv::Rect2f> sens;  // each line's box in the frame where it reads left to right
    for (const LigneLue& l : lignes) {
        textes.push_back(normaliser(l.texte));
        const int q = int(std::lround(l.angle_deg / 90.0)) % 4;
        quarts.push_back(q);
        Quadrilatere t;
        for (size_t i = 0; i < 4; ++i) t[i] = dans_le_sens(l.coins[i], q, taille);
        sens.push_back(englobant(t));
    }
    // Stacked deviations are joined within each reading direction.
    std::vector<int> vers(lignes.size(), -1);
    for (int q = 0; q < 4; ++q) {
        std::vector<size_t> ici;
        std::vector<cv::Rect2f> boites;
        for (size_t i = 0; i < lignes.size(); ++i)
            if (quarts[i] == q) ici.push_back(i), boites.push_back(sens[i]);
        const std::vector<int> v = nominaux(boites);
        for (size_t k = 0; k < ici.size(); ++k)
            if (v[k] >= 0) vers[ici[k]] = int(ici[size_t(v[k])]);
    }
    for (size_t i = 0; i < lignes.size(); ++i) {
        if (vers[i] >= 0) continue;
        std::vector<size_t> groupe{i};
        for (size_t j = 0; j < lignes.size(); ++j)
            if (vers[j] == int(i)) groupe.push_back(j);
        // The deviations after the nominal, the upper one first.
        std::stable_sort(groupe.begin() + 1, groupe.end(), [&](size_t a, size_t b) { return sens[a].y < sens[b].y; });
        DetectionItem item;
        QStringList parties;
        QRectF boite;
        double confiance = 0.0;
        for (size_t k : groupe) {
            if (k != i) parties << textes[k];
            confiance += lignes[k].confiance;
            QPolygonF poly;
            for (const cv::Point2f& p : lignes[k].coins) poly << QPointF(p.x, p.y);
            boite = boite.united(poly.boundingRect());
            item.fragment_boxes.push_back(poly);
        }
        item.texte = joindre(textes[i], sens[i], parties, [&] {
            std::vector<cv::Rect2f> b;
            for (size_t k = 1; k < groupe.size(); ++k) b.push_back(sens[groupe[k]]);
            return b;
        }());
        if (!ocr_engine::detail::est_une_cote(item.texte)) continue;
        item.roi = boite.intersected(page);
        if (!interieur.contains(item.roi.center())) continue;
        item.confiance = confiance / double(groupe.size());
        item.angle_deg = lignes[i].angle_deg;
        items.push_back(item);
        if (on_detection) on_detection(items.back());
    }
    return items;
}

}  // namespace core::lecteur_appris
