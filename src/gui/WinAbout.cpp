/*
 * Builds the about box's name and version labels by splitting the parent window's title.
 */
#include "gui/WinAbout.h"

#include "ui_WinAbout.h"

// Example: "Tool-Name-1.2.3 extra" keeps "Tool-Name-1.2.3", joins the dash parts before the last
// into "ToolName", and drops the last dot part of "1.2.3", giving "1.2".
QPair<QString, QString> aboutTitleParts(const QString &title)
{
    const int blank = title.indexOf(QLatin1Char(' '));
    const QString head = blank < 0 ? title : title.left(blank);
    QStringList parts = head.split(QLatin1Char('-'));
    const QString last = parts.takeLast();
    const QString name = parts.join(QString());
    QStringList pieces = last.split(QLatin1Char('.'));
    pieces.removeLast();
    return {name, pieces.join(QLatin1Char('.'))};
}

WinAbout::WinAbout(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WinAbout>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const auto parts = aboutTitleParts(parent ? parent->window()->windowTitle() : QString());
    ui->label_title->setText(parts.first);
    ui->label_version->setText(parts.second);
}

WinAbout::~WinAbout() = default;
