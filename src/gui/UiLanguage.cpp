/*
 * Keeps the window language in one global string and switches it by installing or removing a
 * single translator. The translator is loaded from the program's resources the first time English
 * is chosen. giveTextsRoom reads the same global, so it widens buttons only while English is in
 * use.
 */
#include "gui/UiLanguage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTranslator>

namespace
{
QTranslator *g_translator = nullptr; // owned by the application once installed
QString g_language = QString::fromLatin1(UiLanguage::Chinese);
} // namespace

bool setUiLanguage(const QString &code)
{
    const bool english = code == QLatin1String(UiLanguage::English);
    // Asking for the language already in use changes nothing and returns true, and any code other
    // than English counts as Chinese here.
    if (english == (g_language == QLatin1String(UiLanguage::English))) return true;
    if (!english) {
        QCoreApplication::removeTranslator(g_translator);
        g_language = QString::fromLatin1(UiLanguage::Chinese);
        return true;
    }
    // The translator is loaded once and kept, so switching back to Chinese only removes it and a
    // later switch to English reinstalls the same object.
    if (!g_translator) {
        auto *t = new QTranslator(QCoreApplication::instance());
        if (!t->load(QStringLiteral(":/i18n/tvrcan_en.qm"))) {
            delete t;
            return false;
        }
        g_translator = t;
    }
    QCoreApplication::installTranslator(g_translator);
    g_language = QString::fromLatin1(UiLanguage::English);
    return true;
}

QString uiLanguage()
{
    return g_language;
}

void giveTextsRoom(QWidget *root)
{
    if (g_language != QLatin1String(UiLanguage::English)) return;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        const int need = b->sizeHint().width();
        if (b->maximumWidth() >= need) continue;
        // A button whose minimum equals its maximum has a fixed width, and both are raised so it
        // stays fixed: 60/60 with a hint of 80 becomes 80/80.
        const bool fixed = b->minimumWidth() == b->maximumWidth();
        b->setMaximumWidth(need);
        if (fixed) b->setMinimumWidth(need);
    }
}
