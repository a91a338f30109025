#pragma once

#include <QImage>
#include <optional>
#include <QUrl>
#include <QWidget>

class QPainter;

namespace zd::ui {

class ImageLoader;

// The square cover tile of a credit: the picture at the credit's cover address, cropped to fill the
// tile, in a rounded square (corner radius 0.12 of the side); the note placeholder while it loads,
// when the address is no web address and when it fails. Pictures come through the image loader,
// so a redraw asks nothing again and a "file:", "data:" or "qrc:" address is never asked.
class CreditArtwork : public QWidget {
    Q_OBJECT
public:
    CreditArtwork(int size, ImageLoader& loader, QWidget* parent = nullptr);

    void setUrl(const QString& url);
    const QString& url() const { return url_; }
    // The picture shown, null while the placeholder is.
    const QImage& image() const { return image_; }

    // The address as stored, when it is one the loader may ask.
    static std::optional<QUrl> loadableUrl(const QString& text);
    // Paints a tile: the picture cropped to a square, or the placeholder when it is null.
    static void paint(QPainter& painter, const QRect& tile, const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ImageLoader& loader_;
    QString url_;
    QImage image_;
};

} // namespace zd::ui
