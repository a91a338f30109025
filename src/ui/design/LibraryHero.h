#pragma once

#include "services/Plural.h"

#include <QWidget>

class QLabel;

namespace zd::ui {

// The header of a library screen: a symbol tile, the title, the subtitle and the item count
// "<count> <unit> · На этом компьютере" in the accent colour, the unit in the form the count takes.
class LibraryHero : public QWidget {
    Q_OBJECT
public:
    LibraryHero(const QString& title, const QString& subtitle, const QString& symbol, int count,
                PluralForms unit, QWidget* parent = nullptr);

    // The screen's item count changed.
    void setCount(int count);
    QString countText() const;

private:
    void tintCountLine();

    PluralForms unit_;
    QLabel* countLine_;
};

} // namespace zd::ui
