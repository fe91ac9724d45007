#pragma once

#include "core/dbc/DbcDatabase.h"

#include <QWidget>

#include <memory>

class QAbstractItemView;
class QLabel;
class QLineEdit;
class QPushButton;
class TabViewModel;

// The find bar under the table (Ctrl+F): identifiers in the display filter's syntax and/or a
// data pattern with ?? wildcards, searched over the rows shown. Enter and F3 find the next
// match, Shift+F3 the previous one; the match is selected and scrolled to. "未找到" is said
// in the bar itself. With a DBC database a message name (any part of it, in any case) finds
// the frames of the messages so named.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    FindBar(TabViewModel *model, QAbstractItemView *view, QWidget *parent = nullptr);

    // Shows the bar and puts the cursor in its identifier field.
    void open();
    // The view row found, or -1; the bar's status says why not.
    int findNext() { return find(false); }
    int findPrevious() { return find(true); }
    QString status() const;
    // Ctrl+F, F3 and Shift+F3 on 'window', which stay live while the bar is hidden.
    void installShortcuts(QWidget *window);
    // The messages the name field looks in; null hides the field.
    void setDatabase(std::shared_ptr<const DbcDatabase> db);

signals:
    void opened();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int find(bool backward);

    TabViewModel *m_model;
    QAbstractItemView *m_view;
    QLineEdit *m_ids = nullptr;
    QLineEdit *m_data = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_name = nullptr;
    std::shared_ptr<const DbcDatabase> m_db;
    QLabel *m_status = nullptr;
};
