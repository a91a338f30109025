#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <vector>

namespace zd::ui {

// One palette of the picker: a gradient tile of the palette's colour with its name below, and a
// check mark while it is the theme's palette.
class PaletteSwatch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int tileWidth = 64;
    static constexpr int tileHeight = 44;

    explicit PaletteSwatch(const QString& palette, QWidget* parent = nullptr);

    const QString& paletteName() const { return palette_; }
    // Exactly while the theme's name equals this palette's name.
    bool showsCheckmark() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString palette_;
};

// The accent colour picker: seven swatches in the theme's order; a click makes that palette the
// theme's, which re-tints every screen.
class ThemePicker : public QWidget {
    Q_OBJECT
public:
    explicit ThemePicker(QWidget* parent = nullptr);

    const std::vector<PaletteSwatch*>& swatches() const { return swatches_; }

private:
    std::vector<PaletteSwatch*> swatches_;
};

} // namespace zd::ui
