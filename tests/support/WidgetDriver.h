#pragma once

// Drives a window's widgets by object name, as a user would.

#include "gui/WinMain.h"
#include "gui/widgets/MyLabel.h"

#include <QAbstractButton>
#include <QTest>

namespace drive
{

// A child of 'w' that belongs to that window itself, not to a dialog parented to it.
template <typename T> T *own(QWidget *w, const char *name)
{
    for (T *c : w->findChildren<T *>(QLatin1String(name)))
        if (c->window() == w) return c;
    return nullptr;
}

// The window's message bar text, without its highlight markup, once a text given to the bar
// has appeared.
inline QString bar(QWidget *w)
{
    MyLabel *label = own<MyLabel>(w, "msgBar");
    if (!label) return QStringLiteral("<no bar>");
    (void)QTest::qWaitFor([label] { return !label->isBlinking(); }, 1000);
    return label->message();
}

// Runs the event loop until the window's step sequences (stop pause, re-filter, close, the
// connection's open sequence) have ended; false when they still run after 'timeoutMs'.
inline bool settle(const WinMain *w, int timeoutMs = 10000)
{
    return QTest::qWaitFor([w] { return !w->isBusy(); }, timeoutMs);
}

// Clicks an enabled button of the window; fails the test when it is missing or disabled.
inline void press(QWidget *w, const char *name)
{
    auto *b = own<QAbstractButton>(w, name);
    QVERIFY2(b, name);
    QVERIFY2(b->isEnabled(), name);
    QTest::mousePress(b, Qt::LeftButton);
    QTest::mouseRelease(b, Qt::LeftButton);
}

} // namespace drive
