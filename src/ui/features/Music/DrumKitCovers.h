#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace zd::ui {

namespace DrumKitCovers {

// The image at the path scaled to fill the size (aspect kept, the overflow cropped), or a null
// image when the file is missing or is not an image. Decoded once per path, modification time
// and size, so a grid of cards never decodes a full-size cover on every paint, while a cover
// replaced under the same name shows at the next paint.
QImage filled(const QString& path, const QSize& size);

} // namespace DrumKitCovers

// A kit's square cover with rounded corners and a soft shadow; the grid symbol when the file
// cannot be shown.
class CoverLarge : public QWidget {
    Q_OBJECT
public:
    CoverLarge(const QString& path, int side, QWidget* parent = nullptr);

    void setPath(const QString& path);
    QString path() const { return path_; }
    // Whether the last paint (or, before any, the file now) shows the placeholder symbol.
    bool showsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
    int side_;
};

} // namespace zd::ui
