#include "support/bullage_script.h"

#include "controllers/bullage_canal.h"
#include "core/project_file/app_settings.h"
#include "core/reading/ocr_cotes.h"

#include <QStringList>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

struct Script {
    int n = 0;
    bool correction = false, fil = false, sans_avancement = false, reglages = false, image = false, enorme = false;
    bool leve = false, fini_puis_leve = false;
    int pause_ms = 0;
    bool sortie = false, bloque = false, sourd = false, pourri = false, rompu = false;
    bool ferme_entree = false;
};

Script lire_script(const std::optional<QString>& pdf_path) {
    Script s;
    if (!pdf_path || !pdf_path->startsWith(QLatin1String("script:"))) return s;
    for (const QString& jeton : pdf_path->mid(7).split(';', Qt::SkipEmptyParts)) {
        if (jeton.startsWith(QLatin1String("n=")))
            s.n = jeton.mid(2).toInt();
        else if (jeton.startsWith(QLatin1String("pause=")))
            s.pause_ms = jeton.mid(6).toInt();
        else if (jeton == QLatin1String("correction"))
            s.correction = true;
        else if (jeton == QLatin1String("fil"))
            s.fil = true;
        else if (jeton == QLatin1String("sans_avancement"))
            s.sans_avancement = true;
        else if (jeton == QLatin1String("reglages"))
            s.reglages = true;
        else if (jeton == QLatin1String("image"))
            s.image = true;
        else if (jeton == QLatin1String("enorme"))
            s.enorme = true;
        else if (jeton == QLatin1String("leve"))
            s.leve = true;
        else if (jeton == QLatin1String("fini_puis_leve"))
            s.fini_puis_leve = true;
        else if (jeton == QLatin1String("sortie"))
            s.sortie = true;
        else if (jeton == QLatin1String("bloque"))
            s.bloque = true;
        else if (jeton == QLatin1String("sourd"))
            s.sourd = true;
        else if (jeton == QLatin1String("pourri"))
            s.pourri = true;
        else if (jeton == QLatin1String("rompu"))
            s.rompu = true;
        else if (jeton == QLatin1String("ferme_entree"))
            s.ferme_entree = true;
        else
            throw std::invalid_argument("jeton de script inconnu: " + jeton.toStdString());
    }
    return s;
}

void ecrire_brut(const QByteArray& octets) {
    const char* p = octets.constData();
    qsizetype reste = octets.size();
    while (reste > 0) {
        const ssize_t n = ::write(controllers::bullage_canal::FD_ENFANT, p, size_t(reste));
        if (n <= 0) return;
        p += n;
        reste -= n;
    }
}

core::DetectionItem lecture_texte(int i, const QString& texte) {
    core::DetectionItem d = MoteurScripte::item(i);
    d.texte = texte;
    return d;
}

}  // namespace

QString bullage_test_child() {
    return QStringLiteral(VIRELO_BULLAGE_TEST_CHILD);
}

QString virelo_bullage() {
    return QStringLiteral(VIRELO_BULLAGE_EXE);
}

MoteurScripte::MoteurScripte(cv::Mat image, std::vector<models::RoiPixels> zones, std::optional<QString> pdf_path,
                             int page_index, bool enfant)
    : AutoBalloonWorker(std::move(image), std::move(zones), std::move(pdf_path), page_index), _enfant(enfant) {}

core::FoundDetection MoteurScripte::detection(int i) {
    const core::DetectionItem d = item(i);
    return core::FoundDetection{d.roi, d.texte, d.confiance, d.angle_deg, d.fragment_boxes, d.emprise, d.encadree};
}

core::DetectionItem MoteurScripte::item(int i) {
    core::DetectionItem d;
    d.roi = QRectF(10.5 + 20 * i, 5.25, 15.75, 8.0);
    d.texte = QStringLiteral("\u00D812 \u00B10,1 #%1").arg(i);
    d.confiance = 0.5 + i / 100.0;
    d.angle_deg = 1.5 * i;
    d.fragment_boxes = {QPolygonF(d.roi), QPolygonF({QPointF(0.125, 0.25), QPointF(3.5, 0.25), QPointF(3.5, 2)})};
    if (i % 2 == 0) d.emprise = core::Emprise{d.roi.center().x(), d.roi.center().y(), 15.75, 8.0, 1.5 * i};
    d.geometrie_lue = i % 3 == 0;
    d.encadree = i % 2 == 1;
    return d;
}

void MoteurScripte::run() {
    const Script s = lire_script(pdf_path);
    auto& av = core::ocr_cotes::avancement();
    if (!s.sans_avancement) {
        av.demarrer();
        av.prevoir(QStringLiteral("lecture scriptee"), 100.0);
    }
    if (_enfant && s.sourd) std::signal(SIGTERM, SIG_IGN);
    if (_enfant && s.ferme_entree) {
        ::shutdown(controllers::bullage_canal::FD_ENFANT, SHUT_RD);
        Q_EMIT signals->provisional_found(item(0).roi);
    }
    if (_enfant && (s.bloque || s.ferme_entree))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (_enfant && s.pourri) ecrire_brut(QByteArray::fromHex("000000056a756e6b21"));
    if (_enfant && s.rompu) ecrire_brut(QByteArray::fromHex("ffffffff"));

    core::DetectionList finales;
    for (int i = 0; i < s.n; ++i) {
        const QRectF roi = item(i).roi;
        if (s.fil) {
            std::thread([this, roi] { Q_EMIT signals->provisional_found(roi); }).join();
        } else {
            Q_EMIT signals->provisional_found(roi);
        }
        Q_EMIT signals->detection_found(detection(i));
        finales.push_back(item(i));
    }
    if (s.correction) Q_EMIT signals->plausibility_corrected(core::PlausibilityCorrection{item(0).roi, "\u00D812,5"});
    if (s.reglages) {
        const core::DetectionItem d = lecture_texte(s.n, core::app_settings::redirection().value_or(QString()));
        Q_EMIT signals->detection_found(
            core::FoundDetection{d.roi, d.texte, d.confiance, d.angle_deg, d.fragment_boxes, d.emprise, d.encadree});
        finales.push_back(d);
    }
    if (s.image) {
        const cv::Scalar somme = image.empty() ? cv::Scalar() : cv::sum(image);
        const QString texte = QStringLiteral("%1x%2x%3 %4 %5")
                                  .arg(image.rows)
                                  .arg(image.cols)
                                  .arg(image.channels())
                                  .arg(image.depth())
                                  .arg(somme[0] + somme[1] + somme[2] + somme[3], 0, 'f', 1);
        const core::DetectionItem d = lecture_texte(s.n, texte);
        Q_EMIT signals->detection_found(
            core::FoundDetection{d.roi, d.texte, d.confiance, d.angle_deg, d.fragment_boxes, d.emprise, d.encadree});
        finales.push_back(d);
    }
    if (s.enorme) {
        const qsizetype longueur = qsizetype(controllers::bullage_canal::TAILLE_TRAME_MAX) / 2 + 1;
        const core::DetectionItem d = lecture_texte(s.n, QString(longueur, QChar('8')));
        Q_EMIT signals->detection_found(
            core::FoundDetection{d.roi, d.texte, d.confiance, d.angle_deg, d.fragment_boxes, d.emprise, d.encadree});
        finales.push_back(d);
    }
    if (s.leve) {
        if (!s.sans_avancement) av.terminer();
        throw std::runtime_error("moteur scripte en echec");
    }
    if (_enfant && s.pause_ms > 0) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.pause_ms);
        while (std::chrono::steady_clock::now() < fin) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            av.avancer(100.0 * 10 / s.pause_ms);
        }
    }
    Q_EMIT signals->finished(finales);
    if (_enfant && s.sortie) ::_exit(0);
    if (!s.sans_avancement) av.terminer();
    if (s.fini_puis_leve) throw std::runtime_error("moteur scripte en echec apres sa fin");
}

std::shared_ptr<MoteurScripte> worker_scripte(const QString& script, cv::Mat image) {
    if (image.empty()) image = cv::Mat(24, 32, CV_8UC1, cv::Scalar(255));
    return std::make_shared<MoteurScripte>(image, std::vector<models::RoiPixels>{}, QStringLiteral("script:") + script,
                                           0);
}

controllers::bullage_enfant::Moteur moteur_scripte() {
    controllers::bullage_enfant::Moteur m;
    m.fabrique = [](cv::Mat image, std::vector<models::RoiPixels> zones, std::optional<QString> pdf_path,
                    int page_index) -> std::unique_ptr<controllers::AutoBalloonWorker> {
        return std::make_unique<MoteurScripte>(std::move(image), std::move(zones), std::move(pdf_path), page_index,
                                               true);
    };
    m.chauffe = [] { throw std::runtime_error("chaine rapide absente du processus de test"); };
    return m;
}

}  // namespace testsupport
