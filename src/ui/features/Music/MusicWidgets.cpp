/*
 * Builds and paints the small parts shared by the music screens: buttons, bars, lines, list rows
 * and the question before a deletion. The builders return widgets owned by the parent they are
 * given, while the paint functions draw straight into a delegate's painter and keep nothing. A
 * deletion takes three steps: deleteConfirmation builds the box, ask opens it and routes the
 * answer, and deleteRecord removes the record and saves.
 */
#include "ui/features/Music/MusicWidgets.h"

#include "services/Music/MediaLibraryService.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/SymbolTile.h"
#include "ui/design/Symbols.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QToolButton>

namespace zd::ui::MusicWidgets {

QToolButton* symbolButton(const QString& symbol, const QColor& color, int pixelSize, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setSymbol(button, symbol, color, pixelSize);
    return button;
}

// Tints the icon anew on each call, so it also serves to change only the colour or the size.
void setSymbol(QToolButton* button, const QString& symbol, const QColor& color, int pixelSize)
{
    button->setProperty("symbolName", symbol);
    button->setIcon(Symbols::tintedIcon(symbol, color, pixelSize));
    button->setIconSize(QSize(pixelSize, pixelSize));
}

// Cuts at the last dot only: "take.2.wav" gives "take.2". Without a dot the index is -1, and
// ".wav" gives 0, so both names stay whole; so does "take.", where nothing follows the dot.
QString nameWithoutExtension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 || dot == name.size() - 1 ? name : name.left(dot);
}

// Joins all extensions into one filter entry: "wav" and "mp3" would give "Аудио (*.wav *.mp3)".
// The extensions must come without their dot.
QStringList audioFilters()
{
    QStringList patterns;
    for (const QString& extension : MediaLibraryService::audioExtensions())
        patterns << QStringLiteral("*.") + extension;
    return { QStringLiteral("Аудио (%1)").arg(patterns.join(u' ')) };
}

void takeHalf(QWidget* column)
{
    // Ignored makes the layout disregard the column's size hint, so long content cannot widen it;
    // two columns with the same stretch of 1 then share the width evenly.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    policy.setHorizontalStretch(1);
    column->setSizePolicy(policy);
}

// Installs the row as the bar's layout, so the bar must not have one yet. Controls added later
// land after the stretch, at the far end from the title.
QHBoxLayout* navigationBar(QWidget* bar, const QString& title)
{
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(10);
    auto* label = new QLabel(title, bar);
    label->setObjectName(QStringLiteral("navigationTitle"));
    label->setFont(DS::font(20, QFont::Bold));
    row->addWidget(label);
    row->addStretch(1);
    return row;
}

QPushButton* toolbarButton(const QString& symbol, const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(Symbols::icon(symbol), text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

SymbolTile* waveformTile(QWidget* parent)
{
    // paintWaveformTile draws the same tile by hand with the same numbers (22, 52, 17, 0.12);
    // change them together.
    SymbolTile::Look look;
    look.symbolPixelSize = 22;
    look.side = 52;
    look.cornerRadius = 17;
    look.backgroundOpacity = 0.12;
    return new SymbolTile(QStringLiteral("waveform"), look, parent);
}

QWidget* hairline(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QWidget(parent);
    // A plain child widget does not paint its background by itself; without this the Window colour
    // below would not show. Alpha 26 of 255 is about 10 % black.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 26));
    line->setPalette(palette);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

QGroupBox* group(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setFlat(false);
    return box;
}

// The caller passes the result to ask, which opens it. Both pointers are valid only until the box
// closes, since it then deletes itself. Cancel is the default and the escape button, so Enter on
// the fresh box, Escape and the close button all keep the record.
Confirmation deleteConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& confirm)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton* confirmButton = box->addButton(confirm, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return { box, confirmButton };
}

// The handlers hold `open` by reference, so it must live as long as `receiver`, whose destruction
// ends the connections. The destructive button is recognised by its pointer, and any other button
// leads only to `closed`.
void ask(QPointer<QMessageBox>& open, const Confirmation& question, QObject* receiver, std::function<void()> confirmed,
         std::function<void()> closed)
{
    // The new box is stored before the old one closes. The old box's finished handler then finds
    // another box in `open` and skips its `closed`, which would otherwise clear the record the new
    // question waits for.
    const QPointer<QMessageBox> previous = std::exchange(open, question.box);
    QObject::connect(question.box, &QMessageBox::buttonClicked, receiver,
                     [confirm = question.confirm, confirmed = std::move(confirmed)](QAbstractButton* button) {
                         if (button == confirm)
                             confirmed();
                     });
    // Only the question still open ends what waits for it: the one it replaces closes quietly.
    QObject::connect(question.box, &QDialog::finished, receiver, [&open, box = question.box, closed = std::move(closed)] {
        if (open == box || !open)
            closed();
    });
    if (previous)
        previous->close();
    question.box->open();
}

// The record has left the context before the save starts, and a failed save does not put it back.
void deleteRecord(ModelContext& context, const std::shared_ptr<Record>& record)
{
    context.remove(record);
    try {
        context.save();
    } catch (const std::exception&) {
        // The store's own saving tries again and reports what keeps failing.
    }
}

void paintWaveformTile(QPainter& painter, const QRect& tile, const QColor& accent)
{
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(tile), 17, 17);
    painter.fillPath(rounded, DS::withOpacity(accent, 0.12));
    constexpr int symbolSize = 22;
    // center() rounds down, hence the + 1. For a tile from 0 to 51 it is 25, and 25 - 11 + 1 = 15:
    // the symbol covers 15 to 36, with 15 pixels free on both sides.
    const QRect symbol(tile.center().x() - symbolSize / 2 + 1, tile.center().y() - symbolSize / 2 + 1, symbolSize, symbolSize);
    painter.drawPixmap(symbol, Symbols::pixmap(QStringLiteral("waveform"), symbolSize, accent, painter.device()->devicePixelRatioF()));
}

// Selection wins over hover when a row has both. A row with neither gets no plate and reports
// white, the background these rows are assumed to lie on.
QColor paintRowPlate(QPainter& painter, const QStyleOptionViewItem& option, double radius)
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    if (!selected && !hovered)
        return Qt::white;
    const QColor plate = DS::withOpacity(InterfaceTheme::shared().accent(), selected ? 0.16 : 0.06);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(option.rect.adjusted(4, 2, -4, -2)), radius, radius);
    painter.fillPath(shape, plate);
    return DS::over(plate, Qt::white);
}

void paintRowTexts(QPainter& painter, const QRect& rect, const QFont& titleFont, const QColor& titleColor,
                   const QString& title, const QString& caption)
{
    const QFontMetrics titleMetrics(titleFont);
    const QFont captionFont = DS::captionFont();
    const QFontMetrics captionMetrics(captionFont);
    // Centres both lines and the 2 pixels between them. With heights 16 and 13 the block is 31;
    // around a centre at 30 the title starts at 30 - 15 = 15 and the caption at 15 + 16 + 2 = 33.
    const int top = rect.center().y() - (titleMetrics.height() + 2 + captionMetrics.height()) / 2;
    painter.setFont(titleFont);
    painter.setPen(titleColor);
    painter.drawText(QRect(rect.left(), top, rect.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title, Qt::ElideRight, rect.width()));
    // The painter keeps the caption's font and pen afterwards, so a caller that draws more text
    // sets its own.
    painter.setFont(captionFont);
    painter.setPen(DS::secondaryText());
    painter.drawText(QRect(rect.left(), top + titleMetrics.height() + 2, rect.width(), captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, captionMetrics.elidedText(caption, Qt::ElideRight, rect.width()));
}

} // namespace zd::ui::MusicWidgets
