#pragma once

#include <QLineEdit>
#include <QTimer>

// A line edit that also reports editingFinished once typing has paused for a second, so a
// costly reaction to the text runs without the user leaving the field.
class IdleCheckLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr int kIdleMs = 1000;

    explicit IdleCheckLineEdit(QWidget *parent = nullptr);

private:
    QTimer m_idleTimer;
};
