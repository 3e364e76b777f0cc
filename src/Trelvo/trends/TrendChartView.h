#pragma once

#include <QChartView>

namespace trelvo {

// The trend's chart view: a rubber band, the mouse wheel and the keyboard zoom and scroll it
// (+ and - zoom, the arrow keys scroll), so the operator can look closer without a mouse.
class TrendChartView : public QChartView
{
    Q_OBJECT

public:
    explicit TrendChartView(QChart* chart, QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace trelvo
