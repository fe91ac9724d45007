/*
 * A search strip for a frame view. It reads an identifier list, a hex data pattern and, when a
 * message database is set, part of a message name, then moves the view's current row to the next
 * or previous matching frame. find builds a FrameSearchPattern from the fields and hands it to
 * findFrame with a callback that maps a view row through the model to its frame. It then selects
 * and centers the hit, with the outcome in the status label, red on failure. installShortcuts ties
 * the window's find keys to the bar.
 */
#include "gui/FindBar.h"

#include "core/stats/FrameSearch.h"
#include "gui/CoreTexts.h"
#include "gui/TabViewModel.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

// The name field and its label start hidden until setDatabase shows them; Return in any field
// searches forward.
FindBar::FindBar(TabViewModel *model, QAbstractItemView *view, QWidget *parent)
    : QWidget(parent), m_model(model), m_view(view)
{
    setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(tr("查找 帧ID:"), this));
    m_ids = new QLineEdit(this);
    m_ids->setObjectName(QStringLiteral("editFindId"));
    m_ids->setPlaceholderText(tr("如 0x100, 0x200-0x2FF"));
    m_ids->setToolTip(tr("帧ID或ID列表, 格式同帧ID过滤"));
    layout->addWidget(m_ids, 1);
    m_nameLabel = new QLabel(tr("报文名:"), this);
    layout->addWidget(m_nameLabel);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("editFindName"));
    m_name->setToolTip(tr("DBC中报文名的全部或一部分, 不分大小写"));
    layout->addWidget(m_name, 1);
    m_nameLabel->hide();
    m_name->hide();
    layout->addWidget(new QLabel(tr("数据:"), this));
    m_data = new QLineEdit(this);
    m_data->setObjectName(QStringLiteral("editFindData"));
    m_data->setPlaceholderText(tr("如 11 ?? 33"));
    m_data->setToolTip(tr("十六进制字节, ?? 表示任意字节"));
    layout->addWidget(m_data, 2);
    auto *prev = new QPushButton(tr("上一个"), this);
    prev->setObjectName(QStringLiteral("btnFindPrev"));
    auto *next = new QPushButton(tr("下一个"), this);
    next->setObjectName(QStringLiteral("btnFindNext"));
    auto *close = new QPushButton(QStringLiteral("×"), this);
    close->setObjectName(QStringLiteral("btnFindClose"));
    close->setFixedWidth(24);
    layout->addWidget(prev);
    layout->addWidget(next);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("labFindStatus"));
    m_status->setMinimumWidth(120);
    layout->addWidget(m_status);
    layout->addWidget(close);

    connect(prev, &QPushButton::clicked, this, [this] { findPrevious(); });
    connect(next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_ids, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(m_data, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { findNext(); });
    hide();
}

void FindBar::open()
{
    // opened is emitted before the bar is shown and focus moves to the identifier field.
    emit opened();
    show();
    m_ids->setFocus();
    m_ids->selectAll();
}

void FindBar::installShortcuts(QWidget *window)
{
    connect(new QShortcut(QKeySequence::Find, window), &QShortcut::activated, this, &FindBar::open);
    // F3 and Shift+F3 open a hidden bar first, then search with whatever the fields already hold.
    connect(new QShortcut(QKeySequence(Qt::Key_F3), window), &QShortcut::activated, this, [this] {
        if (isHidden()) open();
        findNext();
    });
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), window), &QShortcut::activated,
            this, [this] {
                if (isHidden()) open();
                findPrevious();
            });
}

QString FindBar::status() const
{
    return m_status->text();
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    // Escape hides the bar and gives focus back to the view; other keys go on to QWidget.
    if (event->key() == Qt::Key_Escape) {
        hide();
        m_view->setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindBar::setDatabase(std::shared_ptr<const DbcDatabase> db)
{
    // An empty database counts as none, which hides the name field and makes find ignore its text.
    m_db = db && !db->isEmpty() ? std::move(db) : nullptr;
    m_nameLabel->setVisible(m_db != nullptr);
    m_name->setVisible(m_db != nullptr);
}

int FindBar::find(bool backward)
{
    // Writes the reason in red and returns -1, the same value find returns when nothing matches.
    auto fail = [this](const QString &text) {
        m_status->setText(text);
        m_status->setStyleSheet(QStringLiteral("color: rgb(220, 0, 0);"));
        return -1;
    };
    InputError error;
    const QString name = m_db ? m_name->text().trimmed() : QString();
    std::optional<FrameSearchPattern> pattern;
    // Parsing runs unless the name is the only thing typed; a lone name starts from an empty
    // pattern that only the name keys fill.
    if (name.isEmpty() || !m_ids->text().trimmed().isEmpty() ||
        !m_data->text().trimmed().isEmpty()) {
        pattern = parseFrameSearch(m_ids->text(), m_data->text(), &error);
        if (!pattern) return fail(inputErrorText(error));
    } else {
        pattern = FrameSearchPattern();
    }
    if (!name.isEmpty()) {
        // The key of every message whose name contains the text, in any case, is added to the keys
        // from the ID field, so both sources form one list, sorted afterwards.
        pattern->anyKey = false;
        for (const DbcMessage &m : m_db->messages()) {
            if (m.name.contains(name, Qt::CaseInsensitive))
                pattern->keys.push_back(FrameSearchPattern::frameSearchKey(m.id, m.ext));
        }
        if (pattern->keys.empty()) return fail(tr("没有名为\"%1\"的报文").arg(name));
        std::sort(pattern->keys.begin(), pattern->keys.end());
    }
    const QModelIndex current = m_view->currentIndex();
    // The search starts at the view's current row, or at -1 when there is none. The callback turns
    // a view row into a table row and then into that row's frame.
    const SearchHit hit =
        findFrame(*pattern, m_model->rowCount(), current.isValid() ? current.row() : -1, backward,
                  true, [this](qsizetype viewRow) {
                      return frameFromRow(m_model->rowAt(m_model->tableRowOfView(int(viewRow))));
                  });
    if (hit.index < 0) {
        return fail(tr("未找到"));
    }
    // A success clears the red style; the wrapped note says the search went past an end and
    // carried on from the other.
    m_status->setText(hit.wrapped ? tr("已从另一端继续查找") : QString());
    m_status->setStyleSheet(QString());
    // Selects the whole row, centers it and returns its row number.
    const QModelIndex found = m_model->index(int(hit.index), 0);
    m_view->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    m_view->scrollTo(found, QAbstractItemView::PositionAtCenter);
    return int(hit.index);
}
