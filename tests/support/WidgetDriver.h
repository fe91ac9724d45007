#pragma once

// Drives a window's widgets by object name, as a user would.

#include "gui/widgets/MyLabel.h"

#include <QAbstractButton>
#include <QTest>

namespace drive {

// A child of 'w' that belongs to that window itself, not to a dialog parented to it.
template <typename T> T *own(QWidget *w, const char *name)
{
    for (T *c : w->findChildren<T *>(QLatin1String(name)))
        if (c->window() == w) return c;
    return nullptr;
}

// The window's message bar text, without its highlight markup.
inline QString bar(QWidget *w)
{
    MyLabel *label = own<MyLabel>(w, "msgBar");
    return label ? label->message() : QStringLiteral("<no bar>");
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
