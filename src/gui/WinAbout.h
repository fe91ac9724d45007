#pragma once

#include <QDialog>
#include <QPair>

#include <memory>

namespace Ui
{
class WinAbout;
}

// Program name and version taken apart from a main window title.
QPair<QString, QString> aboutTitleParts(const QString &title);

// The about box: name and version from the parent's window title.
class WinAbout : public QDialog
{
    Q_OBJECT

public:
    explicit WinAbout(QWidget *parent);
    ~WinAbout() override;

private:
    std::unique_ptr<Ui::WinAbout> ui;
};
