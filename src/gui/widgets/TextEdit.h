#pragma once

#include <QTextEdit>

// A text field that takes a dropped text or a dropped file's path as its whole content.
class TextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TextEdit(QWidget *parent = nullptr);

    // The text a drop of 'mime' puts into the field; null when it carries nothing usable.
    static QString droppedText(const QMimeData *mime);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
