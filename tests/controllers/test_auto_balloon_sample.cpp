// The engine on the sample drawing, with the real readers, run as its host runs it: every known
// dimension found in work-image pixels, in the full-page (historic) and the one-click modes;
// and the pages a user can hand it that hold no drawing at all.
#include "controllers/auto_balloon_worker.h"
#include "core/ocr_cotes.h"
#include "core/pdf_loader.h"
#include "fixtures.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace oc = core::ocr_cotes;
using controllers::AutoBalloonWorker;
using controllers::AutoBalloonWorkerSignals;
using core::DetectionList;

namespace {

struct Cote {
    QString texte;
    QRectF boite;
};

QRectF boite(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return QRectF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
}

// The dimensions of the sample drawing, one box per dimension (the parts of a stacked
// tolerance or of a tolerance frame together).
QVector<Cote> cotes_connues() {
    QFile f(testsupport::fixture("sample_drawing.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonObject racine = QJsonDocument::fromJson(f.readAll()).object();
    QVector<Cote> cotes;
    QMap<QString, QRectF> groupes;
    for (const QJsonValue& v : racine["texts"].toArray()) {
        const QJsonObject t = v.toObject();
        const QString kind = t["kind"].toString();
        if (kind == "note" || kind == "title_block" || kind == "general_tolerance") continue;
        if (t.contains("group")) {
            groupes[t["group"].toString()] |= boite(t["box_px"]);
            continue;
        }
        cotes.push_back({t["text"].toString(), boite(t["box_px"])});
    }
    for (const QJsonValue& v : racine["gdt_frames"].toArray())
        groupes[v.toObject()["group"].toString()] = boite(v.toObject()["box_px"]);
    for (auto it = groupes.begin(); it != groupes.end(); ++it) cotes.push_back({it.key(), it.value()});
    return cotes;
}

// The share of the smaller box that both cover.
double recouvrement(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    const double petite = std::min(a.width() * a.height(), b.width() * b.height());
    return petite > 0 ? i.width() * i.height() / petite : 0.0;
}

struct Resultat {
    int fins = 0;
    DetectionList finales;
    QVector<core::FoundDetection> detections;
    QVector<QRectF> provisoires;
    int detections_avant_provisoire = 0;
};

// Runs `worker` on the pool and waits for its one `finished`, delivered queued on this thread.
Resultat executer(const std::shared_ptr<AutoBalloonWorker>& worker) {
    Resultat r;
    QObject recepteur;
    QObject::connect(worker->signals.get(), &AutoBalloonWorkerSignals::provisional_found, &recepteur,
                     [&](const QRectF& roi) { r.provisoires << roi; });
    QObject::connect(worker->signals.get(), &AutoBalloonWorkerSignals::detection_found, &recepteur,
                     [&](const core::FoundDetection& d) {
                         if (r.provisoires.isEmpty()) ++r.detections_avant_provisoire;
                         r.detections << d;
                     });
    QObject::connect(worker->signals.get(), &AutoBalloonWorkerSignals::finished, &recepteur,
                     [&](const DetectionList& l) {
                         ++r.fins;
                         r.finales = l;
                     });
    QThreadPool::globalInstance()->start(QRunnable::create([worker] { worker->run(); }));
    QThreadPool::globalInstance()->waitForDone();
    // Everything queued before `finished`, and anything after it, is delivered now.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return r;
}

}  // namespace

class TestAutoBalloonSample : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        core::register_metatypes();
        controllers::set_auto_balloon_backend(nullptr);
    }
    void cleanup() {
        oc::ACTIF = true;
        oc::CHAINE_RAPIDE_ACTIVE = true;
    }

    void plan_exemple_data() {
        QTest::addColumn<bool>("un_clic");
        QTest::newRow("page entiere, moteur historique") << false;
        QTest::newRow("un clic") << true;
    }
    void plan_exemple() {
        QFETCH(bool, un_clic);
        oc::CHAINE_RAPIDE_ACTIVE = un_clic;
        const QVector<Cote> cotes = cotes_connues();
        QVERIFY(cotes.size() >= 10);
        const cv::Mat image = core::pdf_loader::load_source_array(testsupport::fixture("sample_drawing.png"), 0);
        const cv::Mat avant = image.clone();

        auto worker = std::make_shared<AutoBalloonWorker>(image);
        const Resultat r = executer(worker);

        QCOMPARE(r.fins, 1);
        QVERIFY(!r.finales.isEmpty());
        // Each reading is shown being read before it is reported.
        QCOMPARE(r.detections_avant_provisoire, 0);
        const QRectF page(0, 0, image.cols, image.rows);
        for (const auto& d : r.finales) QVERIFY2(page.contains(d.roi), qPrintable(d.texte));
        for (const auto& d : r.detections) QVERIFY2(page.contains(d.roi), qPrintable(d.texte));
        QStringList manquees;
        for (const Cote& c : cotes) {
            const bool trouvee = std::any_of(r.finales.begin(), r.finales.end(), [&](const core::DetectionItem& d) {
                return recouvrement(d.roi, c.boite) >= 0.5;
            });
            if (!trouvee) manquees << c.texte;
        }
        // OCR may miss one of them on a given build of tesseract.
        QVERIFY2(manquees.size() <= 1, qPrintable(manquees.join(", ")));
        // Each reading covers its dimension, not the drawing around it: "R5", drawn close to the
        // frame, is read alone and not merged with the strokes beside it.
        for (const auto& d : r.finales)
            for (const Cote& c : cotes)
                if (recouvrement(d.roi, c.boite) >= 0.5)
                    QVERIFY2(d.roi.width() * d.roi.height() <= 2.0 * c.boite.width() * c.boite.height(),
                             qPrintable(d.texte + " over " + c.texte));
        const auto r5 = std::find_if(r.finales.begin(), r.finales.end(),
                                     [](const core::DetectionItem& d) { return d.texte == QLatin1String("R5"); });
        QVERIFY(r5 != r.finales.end());
        const auto connue = std::find_if(cotes.begin(), cotes.end(), [](const Cote& c) { return c.texte == "R5"; });
        QVERIFY(connue->boite.adjusted(-2, -2, 2, 2).contains(r5->roi));
        QVERIFY(!oc::avancement().actif());
        QCOMPARE(cv::norm(image, avant, cv::NORM_INF), 0.0);
    }

    // Pages without a drawing to read: each run ends with one `finished` and nothing found.
    void pages_sans_dessin_data() {
        QTest::addColumn<int>("largeur");
        QTest::addColumn<int>("hauteur");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("valeur");
        QTest::addColumn<bool>("un_clic");
        QTest::newRow("vide") << 0 << 0 << CV_8UC3 << 255 << true;
        QTest::newRow("vide, historique") << 0 << 0 << CV_8UC3 << 255 << false;
        QTest::newRow("un pixel") << 1 << 1 << CV_8UC3 << 0 << true;
        QTest::newRow("un pixel gris, historique") << 1 << 1 << CV_8UC1 << 0 << false;
        QTest::newRow("grise unie") << 300 << 200 << CV_8UC1 << 128 << true;
        QTest::newRow("couleur unie") << 300 << 200 << CV_8UC3 << 40 << true;
        QTest::newRow("noire, historique") << 300 << 200 << CV_8UC3 << 0 << false;
    }
    void pages_sans_dessin() {
        QFETCH(int, largeur);
        QFETCH(int, hauteur);
        QFETCH(int, type);
        QFETCH(int, valeur);
        QFETCH(bool, un_clic);
        oc::CHAINE_RAPIDE_ACTIVE = un_clic;
        const cv::Mat image = largeur ? cv::Mat(hauteur, largeur, type, cv::Scalar::all(valeur)) : cv::Mat();
        const Resultat r = executer(std::make_shared<AutoBalloonWorker>(image));
        QCOMPARE(r.fins, 1);
        QCOMPARE(r.finales, DetectionList{});
    }
};

QTEST_MAIN(TestAutoBalloonSample)
#include "test_auto_balloon_sample.moc"
