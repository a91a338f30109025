#pragma once

#include <QString>

#include <initializer_list>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

namespace zd::ui::AccountForm {

// The shortest password the sign-in and reset forms accept, in user-perceived characters.
inline constexpr int minimumPasswordLength = 10;

// Characters as the user sees them: an accented letter or an emoji made of several code points
// counts once.
int userPerceivedLength(const QString& text);

// A one-line text field whose placeholder is its label; `secure` hides what is typed.
QLineEdit* textField(const QString& label, const QString& objectName, QWidget* parent, bool secure = false);

// A label for text of our own or from outside: never read as rich text, wrapped, optionally
// selectable with the mouse and the keyboard.
QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent, bool selectable = false);

// Tints a button as the prominent action (filled with the accent colour) or as a plain text
// button in the accent colour, and keeps the tint in step with the palette.
void makeProminent(QAbstractButton* button);
void makeAccentLink(QAbstractButton* button);
// A borderless text button in the normal text colour.
void makePlain(QAbstractButton* button);

// Tab and Shift+Tab visit the widgets in this order (hidden and disabled ones are skipped).
void chainFocus(std::initializer_list<QWidget*> widgets);
// Call before a button that has the focus is disabled for the request it starts: the focus goes
// back to the text field before it, where the user was typing, instead of jumping ahead to
// whatever follows the button.
void keepFocusBefore(QWidget* button);

} // namespace zd::ui::AccountForm
