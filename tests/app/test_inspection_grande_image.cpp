// A sheet scanned larger than any work image, through `inspection detect`: read at the work
// resolution, what it finds is given in the sheet's own pixels, and its zones are given in them.
#include "support/fixtures.h"
#include "support/texte_rendu.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

struct Texte {
    QString texte;
    QRect boite;  // where it was drawn, in the sheet's pixels
};

// A sheet of 10400 x 7800 pixels (81 megapixels) scanned at 300 dpi: a frame and a few dimensions.
QString ecrire_feuille(const QTemporaryDir& dir, std::vector<Texte>& textes) {
    cv::Mat page(7800, 10400, CV_8UC1, cv::Scalar(255));
    cv::rectangle(page, cv::Rect(150, 150, 10100, 7500), cv::Scalar(0), 8);
    const std::vector<std::pair<QString, cv::Point>> places{{QStringLiteral("25±0.1"), {1200, 1000}},
                                                            {QStringLiteral("Ø12 H7"), {5200, 2400}},
                                                            {QStringLiteral("R5"), {2600, 5200}},
                                                            {QStringLiteral("45°"), {8000, 4300}}};
    for (const auto& [texte, p] : places) {
        const cv::Mat t = testsupport::rendre_texte(texte, 54, 0, 0);
        testsupport::coller(page, t, p.x, p.y);
        textes.push_back({texte, QRect(p.x, p.y, t.cols, t.rows)});
        cv::line(page, cv::Point(p.x - 300, p.y + t.rows + 12), cv::Point(p.x + t.cols + 300, p.y + t.rows + 12),
                 cv::Scalar(0), 3);
    }
    QImage q(page.data, page.cols, page.rows, int(page.step), QImage::Format_Grayscale8);
    q.setDotsPerMeterX(int(std::lround(300 / 0.0254)));
    q.setDotsPerMeterY(int(std::lround(300 / 0.0254)));
    const QString path = dir.filePath(QStringLiteral("scan.png"));
    if (!q.save(path, "PNG")) return {};
    return path;
}

// The texts `inspection detect` finds, with their boxes.
std::vector<Texte> detecter(const QStringList& args, QString& erreur) {
    QProcess p;
    p.start(testsupport::inspection_driver(), QStringList{QStringLiteral("detect")} + args + QStringList{"--json"});
    std::vector<Texte> lus;
    if (!p.waitForStarted() || !p.waitForFinished(300000) || p.exitCode() != 0) {
        erreur = QString::fromUtf8(p.readAllStandardError());
        return lus;
    }
    for (const QByteArray& ligne : p.readAllStandardOutput().split('\n')) {
        if (ligne.isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(ligne).object();
        lus.push_back({o.value("text").toString(), QRectF(o.value("x").toDouble(), o.value("y").toDouble(),
                                                          o.value("w").toDouble(), o.value("h").toDouble())
                                                       .toRect()});
    }
    return lus;
}

const Texte* trouver(const std::vector<Texte>& lus, const QString& texte) {
    for (const Texte& t : lus)
        if (t.texte == texte) return &t;
    return nullptr;
}

}  // namespace

class TestInspectionGrandeImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        path_ = ecrire_feuille(dir_, textes_);
        QVERIFY(!path_.isEmpty());
    }

    // The whole sheet: each dimension where it was drawn, in the sheet's own pixels.
    void page_entiere() {
        QString erreur;
        const std::vector<Texte> lus = detecter({path_}, erreur);
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        for (const Texte& t : textes_) {
            const Texte* d = trouver(lus, t.texte);
            QVERIFY2(d, qPrintable(t.texte));
            // The box read lies on the box drawn, to the pixels the reduction rounds.
            QVERIFY2(t.boite.adjusted(-6, -6, 6, 6).contains(d->boite) && d->boite.width() > t.boite.width() / 2,
                     qPrintable(t.texte));
        }
    }

    // A zone given in the sheet's pixels reads what lies inside it there.
    void zone() {
        const QRect z = textes_[1].boite.adjusted(-120, -120, 120, 120);
        QString erreur;
        const std::vector<Texte> lus = detecter(
            {path_, "--zone", QStringLiteral("%1,%2,%3,%4").arg(z.x()).arg(z.y()).arg(z.width()).arg(z.height())},
            erreur);
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        QCOMPARE(lus.size(), size_t(1));
        QCOMPARE(lus[0].texte, textes_[1].texte);
        QVERIFY(textes_[1].boite.adjusted(-6, -6, 6, 6).contains(lus[0].boite));
    }

private:
    QTemporaryDir dir_;
    QString path_;
    std::vector<Texte> textes_;
};

QTEST_MAIN(TestInspectionGrandeImage)
#include "test_inspection_grande_image.moc"
