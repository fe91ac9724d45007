#pragma once

#include "core/CanFrame.h"
#include "core/stats/TimeColumn.h"
#include "gui/BusStatsBar.h"
#include "gui/PerIdView.h"
#include "gui/PlotWindow.h"

#include <QObject>

#include <memory>
#include <vector>

class FindBar;
class QAction;
class QMenu;
class QAbstractItemView;
class QBoxLayout;
class QTabWidget;
class TabViewModel;
class TableView;
struct GClass;
struct PktFilterState;

// The analysis views around the frame table: the table and the per-identifier view as tabs,
// the find bar and the bus statistics line under them, and the time column's modes in the
// table header's menu. The window hands every frame it shows to addFrame() and tells about
// clears, loads and filter changes; everything else lives here.
class FrameViews : public QObject
{
    Q_OBJECT
public:
    // Puts the tabs where 'tableHolder' (the table or its splitter) sits in 'layout'.
    FrameViews(GClass &g, QWidget *window, QBoxLayout *layout, QWidget *tableHolder,
               TableView *table, TabViewModel *model);

    // A frame going into the table: 'tableSeconds' is its time on the table's clock,
    // 'busSeconds' on the clock that setClock() gave (the capture's own for a load).
    // 'wireBits': the frame's canWireBits() total when counted already, else -1.
    void addFrame(const CanFrame &frame, double tableSeconds, double busSeconds, int wireBits = -1)
    {
        CanFrame f = frame;
        f.time = tableSeconds;
        m_perId->addFrame(f);
        if (m_plot) m_plot->addFrame(f);
        f.time = busSeconds;
        if (wireBits >= 0)
            m_busStats->addFrame(f, wireBits);
        else
            m_busStats->addFrame(f);
    }
    // Frames of a load, each on the capture's own clock in every view, with its
    // canWireBits() total counted already. The per-identifier view gets them folded at
    // loadFinished().
    void addLoadedFrames(const std::vector<CanFrame> &frames, const std::vector<quint32> &wireBits)
    {
        for (size_t i = 0; i < frames.size(); ++i) {
            if (m_plot) m_plot->addFrame(frames[i]);
            m_busStats->addFrame(frames[i], int(wireBits[i]));
        }
    }
    void clear();
    // After a load: the views show the capture at once. 'folded': the frames given to
    // addLoadedFrames() folded per identifier (on another thread), which the per-identifier
    // view takes in place of its own.
    void loadFinished(IdStats *folded = nullptr);
    // Receiving or sending: the statistics line follows the clock.
    void setLive(bool live) { m_busStats->setLive(live); }
    void setClock(std::function<double()> clock) { m_busStats->setClock(std::move(clock)); }
    void setFilter(const PktFilterState &filter);
    void setIdDecimal(bool decimal);
    // Bit rate and time column mode from the settings.
    void applySettings();
    // The time column's mode (the header menu's choice, which also goes to the settings).
    void setTimeMode(TimeMode mode);

    PerIdView *perIdView() const { return m_perId; }
    BusStatsBar *busStats() const { return m_busStats; }
    FindBar *findBar() const { return m_find; }
    QTabWidget *tabs() const { return m_tabs; }
    // The plot window, made on first use.
    PlotWindow *plotWindow();
    // Asks for a field of (id, ext) and plots it (the rows' context menus).
    void plotIdentifier(quint32 id, bool ext);

    // DBC databases. The files' list is kept in the settings and loaded again when the
    // window is made; the views get the messages' names and signals from them.
    // "加载DBC...", "卸载DBC" and "显示报文名列" into 'menu' before 'before'.
    void addDbcActions(QMenu *menu, QAction *before);
    // Loads 'paths' in place of the files loaded now, keeps the list (a file that is
    // missing or unreadable stays in it) and says on the message bar what came of it: the
    // files and their messages, a missing or unreadable file, the first line a file could
    // not read. Returns that text.
    QString loadDbcFiles(const QStringList &paths);
    QStringList dbcFiles() const;
    std::shared_ptr<const DbcDatabase> database() const { return m_db; }
    // The frame table's "报文名" column while a database is loaded (kept in the settings).
    void setNameColumnShown(bool shown);

private:
    void showTimeMenu(const QPoint &pos);
    void showRowMenu(QAbstractItemView *view, const QPoint &pos);
    void chooseDbcFiles();
    void applyDatabase();

    GClass &g;
    TableView *m_table;
    TabViewModel *m_model;
    QTabWidget *m_tabs = nullptr;
    PerIdView *m_perId = nullptr;
    BusStatsBar *m_busStats = nullptr;
    FindBar *m_find = nullptr;
    PlotWindow *m_plot = nullptr;
    QWidget *m_window = nullptr;
    std::shared_ptr<const DbcDatabase> m_db;
    QAction *m_unloadDbc = nullptr;
    QAction *m_nameColumn = nullptr;
};
