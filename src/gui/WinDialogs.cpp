/*
 * Wires the main window's requests for the options dialog and the about box to freshly built
 * dialogs, and lists the options dialog's choices from the bit-rate table and the capacity limit.
 */
#include "gui/WinDialogs.h"

#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "core/settings/SettingsKeys.h"
#include "core/usb/UsbProtocol.h"
#include "gui/WinAbout.h"
#include "gui/WinMain.h"
#include "gui/WinOption.h"

#include <QPointer>

OptionChoices winOptionChoices()
{
    OptionChoices c;
    for (const CanBitRateRow &row : g_CanBitRate_Table) {
        const QString key = QString::fromLatin1(row.key);
        // Each rate keeps its key and is labelled with the key right-aligned in width 4 and its
        // entry, so a three-character key gets one leading space.
        c.bitRates.append(
            {key, QStringLiteral("%1 (%2)").arg(key, 4).arg(QString::fromLatin1(row.entry))});
    }
    c.maxPktNum = kMaxPktNumLimit;
    return c;
}

void connectWinMainDialogs(WinMain &win, GClass &g, FrontEndStore &store)
{
    QObject::connect(&win, &WinMain::optionsRequested, &win, [&win, &g, &store] {
        // The main window stays disabled while the modal dialog runs and is enabled again after
        // optionsClosed has applied the result.
        win.setEnabled(false);
        QPointer<WinOption> dialog = new WinOption(g, store, winOptionChoices(), &win);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setEnabled(true);
        win.winOption = dialog;
        // exec() deletes a delete-on-close dialog before it returns: take its flag as it closes.
        int update = 0;
        // update lives on this stack and exec() returns only after the dialog closes, so the
        // reference is valid when finished fires.
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [&update, d = dialog.data()] { update = d->update_winmain; });
        const int result = dialog->exec();
        // winOption points to a deleted dialog by now, so it is reset before anything reads it.
        win.winOption = nullptr;
        win.optionsClosed(result == QDialog::Accepted, update);
        win.setEnabled(true);
    });
    QObject::connect(&win, &WinMain::aboutRequested, &win, [&win] {
        // The about box lives on the stack and reads the main window's title as it is built.
        WinAbout about(&win);
        about.exec();
    });
}
