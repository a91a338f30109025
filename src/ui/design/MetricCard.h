#pragma once

#include <QWidget>

class QLabel;

namespace zd::ui {

class ShrinkingLabel;
class SymbolTile;

// One figure of a dashboard: an accent icon tile and a title, the value large, an optional note.
// No background of its own: screens place it where they need it.
class MetricCard : public QWidget {
    Q_OBJECT
public:
    MetricCard(const QString& title, const QString& value, const QString& note, const QString& icon,
               QWidget* parent = nullptr);

    QString title() const;
    QString value() const;
    QString note() const;
    QString icon() const;
    void setValue(const QString& value);
    void setNote(const QString& note);

    QLabel* titleLabel() const { return title_; }
    ShrinkingLabel* valueLabel() const { return value_; }
    QLabel* noteLabel() const { return note_; }
    SymbolTile* iconTile() const { return icon_; }

private:
    SymbolTile* icon_;
    QLabel* title_;
    ShrinkingLabel* value_;
    QLabel* note_;
};

} // namespace zd::ui
