/*
 * Builds and styles the widgets of the account forms and steers the keyboard focus between them.
 * Sheets in the accent colour are made by functions that take the colour, so the same function can
 * run again when the theme changes; the plain button's sheet is made once, from the ink colour at
 * the time of the call. Nothing is kept here: the widgets made belong to the parent passed in, and
 * a tint's connection belongs to its button.
 */
#include "ui/features/Account/AccountForm.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTextBoundaryFinder>

namespace zd::ui::AccountForm {

namespace {

// Alpha is written as a fraction with three decimals: an opaque red of 255, 59, 48 becomes
// "rgba(255, 59, 48, 1.000)".
QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// Applies a style sheet made from the accent colour now and after every palette change.
void tintWithAccent(QAbstractButton* button, QString (*sheet)(const QColor&))
{
    const auto apply = [button, sheet] { button->setStyleSheet(sheet(InterfaceTheme::shared().accent())); };
    apply();
    // The button is the connection's context, so the connection ends with it and the captured
    // pointer is not used after its deletion.
    QObject::connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, button, apply);
}

QString prominentSheet(const QColor& accent)
{
    // The arguments are matched by number, not by place in the sheet: %4, the text colour, stands
    // before %2 and %3.
    return QStringLiteral("QPushButton { background: %1; color: %4; border: none; border-radius: 9px;"
                          " padding: 9px 22px; font-size: 14px; font-weight: 600; min-height: 20px; }"
                          "QPushButton:pressed { background: %2; }"
                          "QPushButton:disabled { background: %3; color: rgba(255, 255, 255, 0.85); }")
        .arg(rgba(accent), rgba(accent.darker(115)), rgba(DS::withOpacity(accent, 0.35)), rgba(DS::onAccent(accent)));
}

QString linkSheet(const QColor& accent)
{
    // The link has no fill of its own, so its text colour is worked out against the canvas colour.
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 2px 0; }"
                          "QPushButton:pressed { color: %2; }"
                          "QPushButton:disabled { color: %3; }")
        .arg(rgba(DS::readable(accent, DS::canvas())), rgba(DS::readable(accent, DS::canvas()).darker(130)),
             rgba(DS::withOpacity(accent, 0.4)));
}

} // namespace

int userPerceivedLength(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each step ends one character and -1 follows the last: "e" with a combining accent gives 1,
    // an empty text 0.
    while (graphemes.toNextBoundary() != -1)
        ++count;
    return count;
}

QLineEdit* textField(const QString& label, const QString& objectName, QWidget* parent, bool secure)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setClearButtonEnabled(false);
    field->setMinimumHeight(30);
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgba(0, 0, 0, 0.2); border-radius: 6px;"
                                        " padding: 4px 8px; background: white; }"
                                        "QLineEdit:focus { border: 1px solid palette(highlight); }"
                                        "QLineEdit:disabled { background: rgba(0, 0, 0, 0.04); color: rgba(0, 0, 0, 0.45); }"));
    return field;
}

QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent, bool selectable)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

void makeProminent(QAbstractButton* button)
{
    button->setCursor(Qt::PointingHandCursor);
    tintWithAccent(button, prominentSheet);
}

void makeAccentLink(QAbstractButton* button)
{
    button->setCursor(Qt::PointingHandCursor);
    tintWithAccent(button, linkSheet);
}

void chainFocus(std::initializer_list<QWidget*> widgets)
{
    QWidget* previous = nullptr;
    // Neighbours are linked in pairs: for A, B, C first A to B, then B to C. A list of one widget
    // links nothing.
    for (QWidget* widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void keepFocusBefore(QWidget* button)
{
    if (!button->hasFocus())
        return;
    // The focus chain is a ring, so the walk ends when it is back at the button; with no usable
    // field on the way the focus stays where it is.
    for (QWidget* widget = button->previousInFocusChain(); widget && widget != button;
         widget = widget->previousInFocusChain()) {
        auto* field = qobject_cast<QLineEdit*>(widget);
        if (field && field->isVisible() && field->isEnabled()) {
            // For this reason QLineEdit does not select its text, as it would for a Tab, so the
            // next key typed does not replace it.
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void makePlain(QAbstractButton* button)
{
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 2px 0; }"
                                         "QPushButton:pressed { color: %2; }")
                              .arg(rgba(DS::ink()), rgba(DS::withOpacity(DS::ink(), 0.6))));
}

} // namespace zd::ui::AccountForm
