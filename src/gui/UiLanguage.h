#pragma once

#include <QString>

// The window's languages. Its Chinese texts are the source texts, so Chinese needs no
// translation; English is the translation built into the program (":/i18n/tvrcan_en.qm").
namespace UiLanguage
{
inline constexpr const char *Chinese = "zh";
inline constexpr const char *English = "en";
} // namespace UiLanguage

// Makes `code` the language of every window from now on: widgets get a LanguageChange event,
// and windows built afterwards start in it. An unknown code counts as Chinese. False when the
// translation cannot be loaded (the window then stays Chinese).
bool setUiLanguage(const QString &code);
// The language in use, UiLanguage::Chinese or UiLanguage::English.
QString uiLanguage();

class QWidget;
// The forms' fixed widths are made for the Chinese texts; in another language, widens the
// buttons under `root` whose text needs more room. Nothing changes in Chinese.
void giveTextsRoom(QWidget *root);
