// The page finder on small crops of the sample drawing, read as zone mode reads a work zone (the
// page's threshold, no margin filter, the cascade on): each dimension comes back once, where it
// was drawn and with its value, whether the crop hugs it or holds a good part of its view.
#include "core/ocr_engine.h"
#include "core/parser.h"
#include "core/pdf_loader.h"
#include "support/fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QtTest>

#include <opencv2/core.hpp>

#include <cmath>
#include <optional>

namespace oe = core::ocr_engine;

namespace {

struct Cote {
    QString texte;  // as drawn; the parts of a stacked tolerance or of a frame joined
    QRectF boite;   // page pixels
};

QRectF boite_de(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return QRectF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
}

// The dimensions of the sample drawing: one per text, or per group of texts (a stacked tolerance,
// a tolerance frame, whose drawn frame is part of its box). Notes and the title block are no
// dimensions.
QVector<Cote> cotes_du_dessin() {
    QFile f(testsupport::fixture(QStringLiteral("sample_drawing.json")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonObject racine = QJsonDocument::fromJson(f.readAll()).object();
    QVector<Cote> cotes;
    QMap<QString, QRectF> groupes;
    for (const QJsonValue& v : racine[QStringLiteral("texts")].toArray()) {
        const QJsonObject t = v.toObject();
        const QString kind = t[QStringLiteral("kind")].toString();
        if (kind == QLatin1String("note") || kind == QLatin1String("title_block") ||
            kind == QLatin1String("general_tolerance"))
            continue;
        if (t.contains(QStringLiteral("group"))) {
            groupes[t[QStringLiteral("group")].toString()] |= boite_de(t[QStringLiteral("box_px")]);
            continue;
        }
        cotes.push_back({t[QStringLiteral("text")].toString(), boite_de(t[QStringLiteral("box_px")])});
    }
    for (const QJsonValue& v : racine[QStringLiteral("gdt_frames")].toArray())
        groupes[v.toObject()[QStringLiteral("group")].toString()] |= boite_de(v.toObject()[QStringLiteral("box_px")]);
    for (auto it = groupes.begin(); it != groupes.end(); ++it) cotes.push_back({it.key(), it.value()});
    return cotes;
}

// Readings that the finder gets wrong on these crops for a reason of OCR, not of layout.
QString limite_connue(const QString& /*texte*/, int /*marge*/) {
    return {};
}

}  // namespace

class TestPageFinderZones : public QObject {
    Q_OBJECT

    cv::Mat page_;
    double seuil_ = 0.0;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!oe::tessdata_dir().isEmpty(), "tesseract-ocr-eng is not installed");
        oe::set_backend(nullptr);
        page_ = core::pdf_loader::load_source_array(testsupport::fixture(QStringLiteral("sample_drawing.png")), 0);
        QVERIFY(!page_.empty());
        seuil_ = oe::page_binarization_threshold(page_);
    }

    void une_lecture_par_cote_data() {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QRectF>("boite");
        QTest::addColumn<int>("marge");
        const QVector<Cote> cotes = cotes_du_dessin();
        QVERIFY(cotes.size() >= 11);
        // A zone drawn close around the dimension, and one that holds its neighbours and the
        // strokes of its view.
        for (int marge : {40, 120})
            for (const Cote& c : cotes)
                QTest::newRow(qPrintable(QStringLiteral("%1, +%2 px").arg(c.texte).arg(marge)))
                    << c.texte << c.boite << marge;
    }
    void une_lecture_par_cote() {
        QFETCH(QString, texte);
        QFETCH(QRectF, boite);
        QFETCH(int, marge);
        const cv::Rect zone =
            cv::Rect(int(boite.x()) - marge, int(boite.y()) - marge, int(std::ceil(boite.width())) + 2 * marge,
                     int(std::ceil(boite.height())) + 2 * marge) &
            cv::Rect(0, 0, page_.cols, page_.rows);
        oe::OptionsDetection options;
        options.classical_otsu_reference = seuil_;
        options.apply_page_margin_filters = false;
        options.cascade = true;
        const core::DetectionList lues = oe::detect_dimensions(page_(zone).clone(), {}, {}, options);

        const auto attendu = core::parser::parse_cote(texte, true).nominal;
        QVERIFY(attendu.has_value());
        const QRectF cible = boite.adjusted(-4, -4, 4, 4);
        QStringList dedans, toutes;
        for (const core::DetectionItem& d : lues) {
            const QPointF centre = d.roi.center() + QPointF(zone.x, zone.y);
            toutes << QStringLiteral("%1 @%2,%3").arg(d.texte).arg(centre.x()).arg(centre.y());
            if (cible.contains(centre)) dedans << d.texte;
        }
        std::optional<double> lu;
        if (dedans.size() == 1) lu = core::parser::parse_cote(dedans.first(), true).nominal;
        const QString limite = limite_connue(texte, marge);
        if (!limite.isEmpty()) QEXPECT_FAIL("", qPrintable(limite), Abort);
        QVERIFY2(lu && std::abs(*lu - *attendu) < 1e-9, qPrintable(toutes.join(QStringLiteral("; "))));
    }
};

QTEST_GUILESS_MAIN(TestPageFinderZones)
#include "test_page_finder_zones.moc"
