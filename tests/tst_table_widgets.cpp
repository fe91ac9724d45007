/*
 * Drives three widgets through their public calls and synthetic Qt events: the message label's
 * rich-text wrapping and its delayed blink, the line edit that emits editingFinished once about a
 * second after its last change, and the text edit that takes dropped text or a dropped file path.
 * Each data-driven slot pairs with a _data function of the same name, and QFETCH reads the columns
 * in the order addColumn declared them. The timing tests run on the real event loop, so their
 * bounds leave slack for coarse timers.
 */
#include "gui/widgets/IdleCheckLineEdit.h"
#include "gui/widgets/MyLabel.h"
#include "gui/widgets/TextEdit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

class TstTableWidgets : public QObject
{
    Q_OBJECT
private slots:
    void messageBar_data();
    void messageBar();
    void messageBarBlinks();
    void idleEditFiresOnceAfterLastChange();
    void idleEditQuietWithoutChange();
    void textEditDrop_data();
    void textEditDrop();
};

void TstTableWidgets::messageBar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // The raw text comes back from message(), and text() returns it inside a yellow-background
    // span; text() is compared exactly, so any change to that span's style string fails every row.
    QTest::newRow("plain") << QStringLiteral("发送数据包失败: timeout")
                           << QStringLiteral("<span style='background-color: yellow;'>"
                                             "发送数据包失败: timeout</span>");
    QTest::newRow("link kept as markup")
        << QStringLiteral("see <a href='x'>x</a>")
        << QStringLiteral("<span style='background-color: yellow;'>see <a href='x'>x</a></span>");
    // A null QString clears both text() and message() rather than producing an empty highlighted
    // span.
    QTest::newRow("empty clears") << QString() << QString();
}

void TstTableWidgets::messageBar()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    MyLabel bar;
    // Both interaction flags come from the constructor and are checked before any setText.
    QVERIFY(bar.textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(bar.textInteractionFlags() & Qt::LinksAccessibleByMouse);
    // Setting "previous" first shows that each setText replaces the old message, and that the
    // empty row really clears something.
    bar.setText(QStringLiteral("previous"));
    bar.setText(text);
    QCOMPARE(bar.text(), shown);
    QCOMPARE(bar.message(), text);
    // Rich text is what lets the link row keep its anchor as markup instead of showing the tags
    // literally.
    QCOMPARE(bar.textFormat(), Qt::RichText);
}

// A text given to blink() appears after the bar has been blank for a moment, a repeated text
// too; a newer text replaces one not shown yet, and the empty text clears the bar at once.
void TstTableWidgets::messageBarBlinks()
{
    MyLabel bar;
    bar.setText(QStringLiteral("A"));
    QElapsedTimer t;
    t.start();
    bar.blink(QStringLiteral("A"));
    QCOMPARE(bar.message(), QString());
    QVERIFY(bar.isBlinking());
    QTRY_VERIFY(!bar.isBlinking());
    // The 1 ms of slack allows for the millisecond rounding of QElapsedTimer.
    QVERIFY(t.elapsed() >= MyLabel::kBlinkMs - 1);
    QCOMPARE(bar.message(), QStringLiteral("A"));

    // B is replaced before it appears, so only C is ever shown; the longer wait after it proves B
    // does not arrive late and overwrite C.
    bar.blink(QStringLiteral("B"));
    bar.blink(QStringLiteral("C"));
    QCOMPARE(bar.message(), QString());
    QTRY_COMPARE(bar.message(), QStringLiteral("C"));
    QTest::qWait(3 * MyLabel::kBlinkMs);
    QCOMPARE(bar.message(), QStringLiteral("C"));

    bar.blink(QStringLiteral("D"));
    // The empty blink cancels the pending D at once, and nothing shows up even after three blink
    // intervals.
    bar.blink(QString());
    QVERIFY(!bar.isBlinking());
    QTest::qWait(3 * MyLabel::kBlinkMs);
    QCOMPARE(bar.message(), QString());
    QCOMPARE(bar.text(), QString());
}

void TstTableWidgets::idleEditFiresOnceAfterLastChange()
{
    IdleCheckLineEdit edit;
    QSignalSpy spy(&edit, &QLineEdit::editingFinished);
    QElapsedTimer sinceLast;

    edit.setText(QStringLiteral("1"));
    // 600 ms is still short of the idle delay, so nothing has fired yet.
    QTest::qWait(600);
    QCOMPARE(spy.size(), 0);
    edit.setText(QStringLiteral("12"));
    sinceLast.start();
    // The 5 s timeout only guards against a loaded machine; the lower bound on the delay is
    // checked separately.
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 5000);
    // Restarted by the second change, so a full idle second after it (coarse timers may
    // fire up to 5% early).
    QVERIFY2(sinceLast.elapsed() >= 940, qPrintable(QString::number(sinceLast.elapsed())));
    // Another 1.5 s with no edits must not bring a second signal: one signal for each burst of
    // changes.
    QTest::qWait(1500);
    QCOMPARE(spy.size(), 1);
}

void TstTableWidgets::idleEditQuietWithoutChange()
{
    IdleCheckLineEdit edit;
    QSignalSpy spy(&edit, &QLineEdit::editingFinished);
    // Focus alone is no change, so more than the idle delay passes without editingFinished.
    edit.setFocus();
    QTest::qWait(1300);
    QCOMPARE(spy.size(), 0);
}

void TstTableWidgets::textEditDrop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("result");

    // Plain text replaces the field's "old" content as it is.
    QTest::newRow("text") << QStringLiteral("C:/fw/app.bin") << QList<QUrl>{} << true
                          << QStringLiteral("C:/fw/app.bin");
#ifdef Q_OS_WIN
    // The expected text is the drive-letter path, with no leading slash.
    QTest::newRow("file") << QString() << QList<QUrl>{QUrl::fromLocalFile("C:/fw/app.bin")} << true
                          << QStringLiteral("C:/fw/app.bin");
#else
    // No drive letter: the whole path, leading "/" included.
    QTest::newRow("file") << QString() << QList<QUrl>{QUrl::fromLocalFile("/opt/fw/app.bin")}
                          << true << QStringLiteral("/opt/fw/app.bin");
    // Only the first URL is used; the second file is ignored.
    QTest::newRow("first of several files")
        << QString()
        << QList<QUrl>{QUrl::fromLocalFile("/a/one.bin"), QUrl::fromLocalFile("/b/two.bin")} << true
        << QStringLiteral("/a/one.bin");
    // File managers add the URL as text as well; the path still wins.
    QTest::newRow("file with its url as text")
        << QStringLiteral("file:///opt/fw/app.bin")
        << QList<QUrl>{QUrl::fromLocalFile("/opt/fw/app.bin")} << true
        << QStringLiteral("/opt/fw/app.bin");
#endif
    // A drag with neither format is refused at enter, so the field keeps "old".
    QTest::newRow("neither text nor urls")
        << QString() << QList<QUrl>{} << false << QStringLiteral("old");
}

void TstTableWidgets::textEditDrop()
{
    QFETCH(QString, text);
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);
    QFETCH(QString, result);

    TextEdit edit;
    edit.setPlainText(QStringLiteral("old"));
    QSignalSpy changed(&edit, &QTextEdit::textChanged);
    QMimeData mime;
    // isNull, not isEmpty, marks "no text", so setText is skipped only for rows that carry none.
    if (!text.isNull()) mime.setText(text);
    if (!urls.isEmpty()) mime.setUrls(urls);
    // Refused rows still carry one unrelated binary format, so the widget sees a drag that is not
    // empty and must reject it.
    if (!accepted) mime.setData(QStringLiteral("application/octet-stream"), QByteArray("x"));

    // Drag events reach a text edit through its viewport.
    const QPoint pos(5, 5);
    // Each drag phase is sent synchronously, so its acceptance can be read right after sendEvent
    // returns.
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit.viewport(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // Only accepted rows go on to move and drop.
    if (!accepted) return;
    // A drag from outside the program (no source widget) may move over the field.
    QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit.viewport(), &move);
    QVERIFY(move.isAccepted());

    // The drop event takes a QPointF position, unlike the enter and move events built from a
    // QPoint.
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(edit.toPlainText(), result);
    // At least one signal is required, since replacing the text may emit textChanged more than
    // once.
    QVERIFY(changed.size() >= 1);
}

QTEST_MAIN(TstTableWidgets)
#include "tst_table_widgets.moc"
