#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace zd::test {

// Types text into the focused part of a widget, one key event per character. Letters without a
// key code of their own (Cyrillic) arrive as the text of an unknown key, as an input method
// delivers them; QTest::keyClicks cannot send them.
inline void typeCharacters(QWidget* target, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const QString character = text.mid(i, pair ? 2 : 1);
        if (pair)
            ++i;
        const char16_t unit = character.at(0).unicode();
        if (character.size() == 1 && unit >= 0x20 && unit < 0x7f)
            QTest::keyClick(target, static_cast<char>(unit));
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, character, Qt::NoModifier);
    }
}

} // namespace zd::test
