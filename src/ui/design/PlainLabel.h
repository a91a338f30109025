#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace zd::ui {

// A label whose text is never read as markup (names, notes and other text from outside), in one
// font and colour.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

} // namespace zd::ui
