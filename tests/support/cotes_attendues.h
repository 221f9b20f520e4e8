#pragma once
// The dimensions a generated drawing holds (from the .json written beside it), and how well a
// reader's findings match them: the share found, the share read exactly, the share of findings
// that are dimensions.
#include "core/reading/detection.h"

#include <QRectF>
#include <QString>
#include <QVector>

namespace testsupport {

struct CoteAttendue {
    QString texte;  // the words of one dimension joined by spaces in drawing order
    QRectF boite;   // over all its words, in the PNG's pixels
};

// The dimensions of the drawing described by `json`: its texts less those of the kinds that are
// no dimension (notes, the title block, the general tolerance, grid markers, item balloons...,
// see est_genre_non_cote); the parts of a stacked tolerance or of a tolerance frame as one.
// Empty when the file cannot be read.
QVector<CoteAttendue> cotes_attendues(const QString& json);
// The texts of the drawing that are no dimension and that the page shows (an invisible text
// layer left out), one each.
QVector<CoteAttendue> textes_non_cotes(const QString& json);
// Kinds of the generators' texts that are no dimension.
bool est_genre_non_cote(const QString& kind);

// Whether `lu` parses (bare numbers allowed) to the typed value that `attendu` gives: the same
// type, nominal, deviations, fit code and count.
bool meme_valeur(const QString& lu, const QString& attendu);

struct Score {
    int attendues = 0;
    int trouvees = 0;  // dimensions that a finding covers (half of the smaller box shared)
    int exactes = 0;   // found, and read as written (spaces aside)
    int lectures = 0;
    int justes = 0;   // findings that cover a dimension
    int typees = 0;   // of those, findings whose text has that dimension's typed value
    int fausses = 0;  // findings over a text that is no dimension (a date, a grid marker...)
    double rappel() const { return attendues ? double(trouvees) / attendues : 0.0; }
    double part_exacte() const { return attendues ? double(exactes) / attendues : 0.0; }
    double precision() const { return lectures ? double(justes) / lectures : 0.0; }
    double part_typee() const { return justes ? double(typees) / justes : 0.0; }
};

// `non_cotes`: the drawing's texts that are no dimension, for `fausses`.
Score noter(const core::DetectionList& lues, const QVector<CoteAttendue>& attendues,
            const QVector<CoteAttendue>& non_cotes = {});

// "recall 0.92 (12/13), exact 0.69 (9/13), precision 0.86 (12/14)"
QString decrire(const Score& s);

}  // namespace testsupport
