/*
 * Each text change restarts a one-shot timer, so editingFinished fires once typing has paused for
 * kIdleMs.
 */
#include "gui/widgets/IdleCheckLineEdit.h"

IdleCheckLineEdit::IdleCheckLineEdit(QWidget *parent) : QLineEdit(parent)
{
    m_idleTimer.setSingleShot(true);
    connect(this, &QLineEdit::textChanged, this, [this] { m_idleTimer.start(kIdleMs); });
    connect(&m_idleTimer, &QTimer::timeout, this, &QLineEdit::editingFinished);
}
