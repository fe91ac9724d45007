#include "gui/widgets/MyLabel.h"

MyLabel::MyLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
}

MyLabel::MyLabel(const QString &text, QWidget *parent) : MyLabel(parent)
{
    setText(text);
}

QString MyLabel::markup(const QString &text)
{
    if (text.isEmpty())
        return QString();
    return QStringLiteral("<span style='background-color: yellow;'>") + text
           + QStringLiteral("</span>");
}

void MyLabel::setText(const QString &text)
{
    m_message = text;
    QLabel::setText(markup(text));
}
