#pragma once

#include <QCache>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

namespace zd::ui {

namespace DrumKitCovers {

// The image at the path scaled to fill the size (aspect kept, the overflow cropped), or a null
// image when the file is missing or is not an image. Read at once, on the calling thread.
QImage filled(const QString& path, const QSize& size);

// The covers the kit screens paint. Each is read on the picture thread, never while a view paints,
// and kept per path, modification time and size: a grid of cards never decodes a cover on every
// paint, while a cover replaced under the same name shows at the next paint.
class Shelf : public QObject {
    Q_OBJECT
public:
    static Shelf& shared();

    // The cover as read: a null image for a missing file or one that is no picture. Nothing while
    // it is being read (which this starts); `ready` follows once it is there.
    std::optional<QImage> cover(const QString& path, const QSize& size);
    // Whether a cover is being read now.
    bool isReading() const { return !reading_.isEmpty(); }

Q_SIGNALS:
    void ready();

private:
    using QObject::QObject;
    QCoro::Task<> read(QString key, QString path, QSize size);

    QCache<QString, QImage> covers_ { 64 };
    QSet<QString> reading_;
};

} // namespace DrumKitCovers

// A kit's square cover with rounded corners and a soft shadow; the grid symbol when the file
// cannot be shown.
class CoverLarge : public QWidget {
    Q_OBJECT
public:
    CoverLarge(const QString& path, int side, QWidget* parent = nullptr);

    void setPath(const QString& path);
    QString path() const { return path_; }
    // Whether the cover shows the placeholder symbol now (also while its picture is being read).
    bool showsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
    int side_;
};

} // namespace zd::ui
