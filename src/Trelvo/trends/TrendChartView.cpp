/*
 * Sets up the trend's chart view, turning the mouse wheel into zoom about the pointer and the
 * plus, minus and arrow keys into zoom and scroll of the chart by fixed steps.
 */
#include "TrendChartView.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace trelvo {

TrendChartView::TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Trend chart"));
    setAccessibleDescription(tr("Zoom with the mouse wheel, a dragged rectangle or the + and - "
                                "keys; scroll with the arrow keys."));
}

// Zooms about the pointer, so what is under it stays there.
void TrendChartView::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y();
    // A wheel turn with no vertical part is ignored, so it passes on to the parent.
    if (steps == 0) {
        event->ignore();
        return;
    }
    const double scale = steps > 0 ? 0.8 : 1.25;
    const QRectF area = chart()->plotArea();
    const QPointF at = event->position();
    // Plot left 100, width 500, pointer at 350, wheel up: the new area starts at 150 with width
    // 400, and the pointer stays halfway across.
    chart()->zoomIn(QRectF(at.x() - (at.x() - area.left()) * scale,
                           at.y() - (at.y() - area.top()) * scale, area.width() * scale,
                           area.height() * scale));
    event->accept();
}

void TrendChartView::keyPressEvent(QKeyEvent* event)
{
    const QRectF area = chart()->plotArea();
    switch (event->key()) {
    case Qt::Key_Plus:
    // = is the + key without Shift on common layouts.
    case Qt::Key_Equal:
        chart()->zoom(1.25);
        break;
    case Qt::Key_Minus:
        chart()->zoom(0.8);
        break;
    case Qt::Key_Left:
        // Each arrow key moves the view a tenth of the plot area.
        chart()->scroll(-area.width() / 10, 0);
        break;
    case Qt::Key_Right:
        chart()->scroll(area.width() / 10, 0);
        break;
    case Qt::Key_Up:
        chart()->scroll(0, area.height() / 10);
        break;
    case Qt::Key_Down:
        chart()->scroll(0, -area.height() / 10);
        break;
    default:
        // Other keys go to the base class and are not accepted here.
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace trelvo
