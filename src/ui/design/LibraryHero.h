#pragma once

#include <QWidget>

class QLabel;

namespace zd::ui {

// The header of a library screen: a symbol tile, the title, the subtitle and the item count
// "<count> <unit> · На этом компьютере" in the accent colour.
class LibraryHero : public QWidget {
    Q_OBJECT
public:
    LibraryHero(const QString& title, const QString& subtitle, const QString& symbol, int count,
                const QString& unit, QWidget* parent = nullptr);

    // The screen's item count changed.
    void setCount(int count);
    QString countText() const;

private:
    void tintCountLine();

    QString unit_;
    QLabel* countLine_;
};

} // namespace zd::ui
