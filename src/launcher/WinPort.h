#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class WinPort;
}
struct LauncherSettings;

// The launcher dialog: picks the gateway kind and the automatic closing.
class WinPort : public QDialog
{
    Q_OBJECT

public:
    explicit WinPort(LauncherSettings &settings, QWidget *parent = nullptr);
    ~WinPort() override;

    void update_global_vars();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Follows the language a front end leaves behind (setUiLanguage).
    void changeEvent(QEvent *event) override;

private slots:
    void on_btnOK_pressed();

private:
    std::unique_ptr<Ui::WinPort> ui;
    LauncherSettings &m_settings;
};
