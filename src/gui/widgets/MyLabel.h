#pragma once

#include <QLabel>
#include <QTimer>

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

    // Blanks the bar now and shows 'text' kBlinkMs later, so that a message repeated word for
    // word is still seen to be new. A text given before the last one appeared replaces it.
    void blink(const QString &text);
    static constexpr int kBlinkMs = 10;
    // A text given to blink() that is not shown yet.
    bool isBlinking() const { return m_blink.isActive(); }

    static QString markup(const QString &text);

private:
    QString m_message;
    QString m_pending;
    QTimer m_blink;
};
