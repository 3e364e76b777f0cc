#pragma once

// The trend windows the receiver table opened, for the tests of what the table offers.

#include "TrendWindow.h"

#include <QApplication>
#include <QList>

inline QList<TrendWindow*> trendWindows()
{
    QList<TrendWindow*> open;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TrendWindow*>(widget); window && window->isVisible())
            open << window;
    return open;
}

// Each test starts without the windows of the one before.
inline void closeTrendWindows()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TrendWindow*>(widget))
            widget->close();
}
