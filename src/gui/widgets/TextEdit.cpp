#include "gui/widgets/TextEdit.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

TextEdit::TextEdit(QWidget *parent) : QTextEdit(parent)
{
    setAcceptDrops(true);
}

QString TextEdit::droppedText(const QMimeData *mime)
{
    if (!mime) return QString();
    const QList<QUrl> urls = mime->hasUrls() ? mime->urls() : QList<QUrl>();
    // File managers add the file's URL as plain text too; the path is what the field wants.
    const bool localFile = !urls.isEmpty() && urls.first().isLocalFile();
    if (mime->hasText() && !localFile) return mime->text();
    if (urls.isEmpty()) return QString();
#ifdef Q_OS_WIN
    // "/C:/dir/file.bin" -> "C:/dir/file.bin"
    return urls.first().path().mid(1);
#else
    // No drive letter here: the leading "/" belongs to the path.
    return urls.first().toLocalFile();
#endif
}

void TextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (mime && (mime->hasText() || mime->hasUrls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    QObject *source = event->source();
    if (!source) {
        event->acceptProposedAction();
        return;
    }
    // A drag started from this field or from a widget around it would only move its own text.
    auto *sourceWidget = qobject_cast<QWidget *>(source);
    if (sourceWidget && (sourceWidget == this || sourceWidget->isAncestorOf(this))) {
        event->ignore();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void TextEdit::dropEvent(QDropEvent *event)
{
    const QString text = droppedText(event->mimeData());
    if (text.isNull()) {
        event->ignore();
        return;
    }
    setPlainText(text);
    event->acceptProposedAction();
}
