/*
 * Shows each message highlighted via markup; blink() delays one through a one-shot timer so a
 * repeated text reappears after a brief blank.
 */
#include "gui/widgets/MyLabel.h"

MyLabel::MyLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    m_blink.setSingleShot(true);
    m_blink.setTimerType(Qt::PreciseTimer);
    m_blink.setInterval(kBlinkMs);
    connect(&m_blink, &QTimer::timeout, this, [this] { setText(m_pending); });
}

MyLabel::MyLabel(const QString &text, QWidget *parent) : MyLabel(parent)
{
    setText(text);
}

QString MyLabel::markup(const QString &text)
{
    if (text.isEmpty()) return QString();
    return QStringLiteral("<span style='background-color: yellow;'>") + text +
           QStringLiteral("</span>");
}

void MyLabel::setText(const QString &text)
{
    m_blink.stop();
    m_message = text;
    QLabel::setText(markup(text));
}

void MyLabel::blink(const QString &text)
{
    // Blanks only when something shows or the text is empty; setText also stops the timer, so an
    // empty text cancels a pending one.
    if (!m_message.isEmpty() || text.isEmpty()) setText(QString());
    if (text.isEmpty()) return;
    m_pending = text;
    m_blink.start();
}
