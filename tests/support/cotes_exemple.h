#pragma once
// The dimensions the sample drawing holds (tools/make_sample_drawing writes them beside it), and
// the overlap by which the tests tell that a reading or a bubble sits on one of them.
#include <QRectF>
#include <QString>
#include <QVector>

namespace testsupport {

struct Cote {
    QString texte;
    QRectF boite;  // work-image pixels
};

// One box per dimension (the parts of a stacked tolerance or of a tolerance frame together).
QVector<Cote> cotes_connues();
// The dimensions as the page's own text gives them: the words of one dimension joined by spaces
// in reading order, over the union of their boxes.
QVector<Cote> cotes_du_texte();
// The share of the smaller box that both cover (0 when either has no area).
double recouvrement(const QRectF& a, const QRectF& b);

}  // namespace testsupport
