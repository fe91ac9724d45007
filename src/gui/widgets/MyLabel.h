#pragma once

#include <QLabel>

// The message bar: every text is shown highlighted, as rich text, so a message may carry
// links; the empty text leaves the bar blank.
class MyLabel : public QLabel
{
    Q_OBJECT
public:
    explicit MyLabel(QWidget *parent = nullptr);
    explicit MyLabel(const QString &text, QWidget *parent = nullptr);

    // Hides QLabel::setText: the bar is always written through this one.
    void setText(const QString &text);
    // The text as given, without the highlight markup.
    QString message() const { return m_message; }

    static QString markup(const QString &text);

private:
    QString m_message;
};
