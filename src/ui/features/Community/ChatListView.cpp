/*
 * Draws a chat as bubbles in a list view, with the delegate passing sizes, painting, clicks and
 * editors on to the view. geometry() is the common source: row heights, drawing, hit tests and the
 * text editor's place all come from it, so a change to the layout belongs there. Heights are
 * cached per message id for one viewport width and dropped when a row, the width or a preview
 * changes. Painting a picture attachment queues its preview; a coroutine fetches the queue one by
 * one, and each picture that arrives makes its rows measure again.
 */
#include "ui/features/Community/ChatListView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityFiles.h"
#include "services/Community/CommunityTime.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/TextFit.h"
#include "ui/design/ImageLoader.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PictureThread.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/AttachmentSaving.h"
#include "ui/features/Community/CommunityKit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zd::ui {

namespace {

constexpr int sideMargin = 8;
constexpr int avatarGap = 8;
constexpr int itemSpacing = 6;
constexpr int symbolSide = 18;

QFont nameFont()
{
    QFont font = DS::captionFont();
    font.setBold(true);
    return font;
}
QFont textFont() { return DS::font(13); }
QFont timeFont() { return DS::font(10); }
QFont attachmentNameFont() { return DS::font(12, QFont::Medium); }

// Lays a message's text out as its bubble shows it: lines break between words, and inside a word
// too long for the width (a run of letters, a link), as the read-only editor over the bubble breaks
// them; a word that does not fit is never cut at the bubble's edge. Returns the size of the lines.
QSize layOutText(QTextLayout& layout, int width)
{
    // QTextLayout does not break lines at a plain newline, only at the Unicode line separator. One
    // character replaces one, so positions in the text stay the same.
    QString text = layout.text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal widest = 0;
    qreal y = 0;
    layout.beginLayout();
    // createLine() returns an invalid line once the text is used up, which ends the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return { std::min(width, static_cast<int>(std::ceil(widest))), static_cast<int>(std::ceil(y)) };
}

QSize textSize(const QString& text, const QFont& font, int width)
{
    // A default QSize has width -1, so it never wins the width comparison in geometry(), which
    // leaves the text part out for an empty message.
    if (text.isEmpty())
        return {};
    QTextLayout layout(text, font);
    return layOutText(layout, width);
}

} // namespace

ChatBubbleDelegate::ChatBubbleDelegate(ChatListView& view)
    : QStyledItemDelegate(&view)
    , view_(view)
{
}

void ChatBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    view_.paintRow(*painter, option.rect, index.row());
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The viewport's width is preferred because the cached heights belong to it; the option's
    // rectangle serves only while the viewport has no width.
    const int width = view_.viewport()->width();
    return view_.rowSize(index.row(), width > 0 ? width : option.rect.width());
}

QWidget* ChatBubbleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return community::selectionEditor(parent, textFont(), QStringLiteral("bubbleText"));
}

void ChatBubbleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    community::showInEditor(editor, index.data().toString());
}

void ChatBubbleDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    // A little wider than the painted text, so that the editor wraps its lines at the same places.
    editor->setGeometry(view_.geometry(index.row(), option.rect).text.adjusted(0, 0, 4, 2));
}

bool ChatBubbleDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // Worked out again from the row's rectangle, so the areas that react to a click are the ones
    // paintRow() draws. The rectangles keep the order of the message's attachments, so i names the
    // file.
    const ChatListView::Geometry parts = view_.geometry(index.row(), option.rect);
    const QPoint at = mouse->position().toPoint();
    for (std::size_t i = 0; i < parts.attachments.size(); ++i) {
        if (parts.attachments[i].contains(at)) {
            view_.saveAttachment(index.row(), static_cast<int>(i));
            return true;
        }
    }
    if (parts.text.contains(at)) {
        // Opened once the click has been handled, so that the view does not close it again.
        QTimer::singleShot(0, &view_, [view = &view_, row = index.row()] { view->selectText(row); });
        return true;
    }
    return false;
}

ChatListView::ChatListView(CloudAccount& account, Look look, QWidget* parent, ImageLoader* loader)
    : QListView(parent)
    , account_(account)
    , look_(look)
    , loader_(loader ? loader : &ImageLoader::shared())
    , delegate_(*this)
{
    setObjectName(QStringLiteral("chatList"));
    setModel(&model_);
    setItemDelegate(&delegate_);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Bubbles differ in height, so the view has to ask for the size of each row.
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    // No click or key opens an editor by itself; selectText() does it through edit().
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = indexAt(at);
        if (index.isValid())
            Q_EMIT menuRequested(index.row(), viewport()->mapToGlobal(at));
    });
    connect(&model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom) { forgetSizes(top.row(), bottom.row()); });
    // Sizes are kept by id, so a message that was removed and comes back with other text must not
    // find its old height.
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { forgetSizes(first, last); });
    // The viewport as context ends this connection with it, since the loader may be shared and
    // live longer than the view. The repaint then picks the photo up from the loader's cache.
    connect(loader_, &ImageLoader::loaded, viewport(), [this] { viewport()->update(); });
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, viewport(), [this] { viewport()->update(); });
}

ChatListView::~ChatListView() = default;

// Scrolls only when the id of the last message changes. A poll that brings the same list, or an
// edit further up, leaves the reader where they were.
void ChatListView::showRows(std::vector<ChatRow> rows)
{
    const QString before = model_.lastID();
    model_.setRows(std::move(rows));
    const QString after = model_.lastID();
    if (after != before && !after.isEmpty())
        scrollToBottomNow();
}

void ChatListView::scrollToBottomNow()
{
    // The layout is brought up to date first; otherwise the scroll bar would still have its old
    // range and the view would stop at the previous bottom.
    doItemsLayout();
    scrollToBottom();
}

bool ChatListView::showsBottom() const
{
    if (model_.rowCount() == 0)
        return true;
    const QRect last = visualRect(model_.index(model_.rowCount() - 1));
    return last.bottom() <= viewport()->height() && verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

void ChatListView::resizeEvent(QResizeEvent* event)
{
    // Read before the base class handles the resize, which can change the scroll range and with it
    // the answer.
    const bool atBottom = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    QListView::resizeEvent(event);
    // Line breaks depend on the width alone, so a change of height keeps the cached sizes.
    if (viewport()->width() != sizesWidth_) {
        sizes_.clear();
        sizesWidth_ = viewport()->width();
        scheduleDelayedItemsLayout();
    }
    // A chat that showed its newest message keeps showing it when the window changes size.
    if (atBottom && model_.rowCount() > 0)
        QTimer::singleShot(0, this, [this] { scrollToBottomNow(); });
}

void ChatListView::forgetSizes(int first, int last)
{
    for (int row = first; row <= last && row < model_.rowCount(); ++row)
        sizes_.remove(model_.at(row).id);
}

// The width left for a bubble's content. At a width of 500, with a sideGap of 60 and a padding of
// 12, an own message gets 500 - 16 - 60 - 24 = 400; another's loses the avatar and its gap as well
// when avatars are shown. The floor of 80 keeps a very narrow view from laying text out at zero or
// a negative width.
int ChatListView::contentWidth(int width, bool own) const
{
    int bubble = width - 2 * sideMargin - look_.sideGap;
    if (look_.avatars && !own)
        bubble -= AvatarBadge::side + avatarGap;
    return std::max(80, bubble - 2 * look_.padding);
}

std::optional<QImage> ChatListView::preview(const QString& attachmentID) const
{
    const auto found = previews_.constFind(attachmentID);
    if (found == previews_.constEnd())
        return std::nullopt;
    return *found;
}

// Computes the rectangles of all parts of a row. They are first stacked from the origin (0, 0),
// because the bubble's place depends on its final size, and are then moved into the bubble. Only
// the position and width of rowRect matter, not its height.
ChatListView::Geometry ChatListView::geometry(int row, const QRect& rowRect) const
{
    Geometry out;
    const ChatRow& message = model_.at(row);
    const bool own = model_.isOwn(row);
    const int available = contentWidth(rowRect.width(), own);

    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics timeMetrics(timeFont());
    const QSize text = textSize(message.text, textFont(), available);
    const QString time = CommunityTime::timeOfDay(message.createdAt);
    // The widest part sets the bubble's width, up to the available width. A name of 90, a text of
    // 240 and a time of 30 give 240; attachments raise it to at least the card's width. A longer
    // name is elided when painted.
    int width = std::max({ TextFit::width(message.name, nameFont()), text.width(), TextFit::width(time, timeFont()) });
    const int cardWidth = std::min(available, attachmentWidth);
    if (!message.attachments.empty())
        width = std::max(width, cardWidth);
    width = std::min(width, available);

    // Heights from the top of the bubble's content.
    int y = 0;
    out.name = QRect(0, y, width, nameMetrics.height());
    y += out.name.height() + itemSpacing;
    if (!message.text.isEmpty()) {
        out.text = QRect(0, y, width, text.height());
        y += text.height() + itemSpacing;
    }
    for (const CommunityAttachment& file : message.attachments) {
        int height = attachmentHeight;
        if (const auto image = preview(file.id); image && !image->isNull()) {
            // paintAttachment() repeats this scaling, and both must agree or the picture will not
            // fit its card. With a card 280 wide and a height limit of 200, a 1000 by 500 picture
            // becomes 264 by 132, and the card grows by 140.
            const QSize scaled = image->size().scaled(cardWidth - 16, maxPreviewHeight, Qt::KeepAspectRatio);
            height += scaled.height() + 8;
        }
        out.attachments.emplace_back(0, y, cardWidth, height);
        y += height + itemSpacing;
    }
    out.time = QRect(0, y, width, timeMetrics.height());
    y += out.time.height();

    const QSize bubbleSize(width + 2 * look_.padding, y + 2 * look_.padding);
    // Half of the spacing goes above the bubble; rowSize() adds the whole of it to the height, so
    // the rest falls below.
    const int top = rowRect.top() + look_.rowSpacing / 2;
    int left = rowRect.left() + sideMargin;
    if (own) {
        // QRect::right() is one less than left plus width, hence the + 1. In a row 400 wide from
        // 0, a bubble of 200 starts at 399 - 8 - 200 + 1 = 192 and ends at 391, which leaves 8
        // pixels.
        left = rowRect.right() - sideMargin - bubbleSize.width() + 1;
    } else if (look_.avatars) {
        out.avatar = QRect(left, top + bubbleSize.height() - AvatarBadge::side, AvatarBadge::side, AvatarBadge::side);
        left += AvatarBadge::side + avatarGap;
    }
    out.bubble = QRect(QPoint(left, top), bubbleSize);
    const QPoint origin = out.bubble.topLeft() + QPoint(look_.padding, look_.padding);
    out.name.translate(origin);
    // The text rectangle stays null for a message without text, and paintRow() relies on that to
    // skip it.
    if (!out.text.isNull())
        out.text.translate(origin);
    for (QRect& card : out.attachments)
        card.translate(origin);
    out.time.translate(origin);
    return out;
}

QSize ChatListView::rowSize(int row, int width) const
{
    // The cache holds sizes for one width at a time, so a request for another width empties it
    // first.
    if (width != sizesWidth_) {
        sizes_.clear();
        sizesWidth_ = width;
    }
    const QString& id = model_.at(row).id;
    if (const auto found = sizes_.constFind(id); found != sizes_.constEnd())
        return *found;
    const Geometry parts = geometry(row, QRect(0, 0, width, 0));
    int height = parts.bubble.height();
    // A one-line bubble can be lower than the avatar beside it, so the taller of the two decides.
    if (!parts.avatar.isNull())
        height = std::max(height, AvatarBadge::side);
    const QSize size(width, height + look_.rowSpacing);
    sizes_.insert(id, size);
    return size;
}

void ChatListView::paintRow(QPainter& painter, const QRect& rowRect, int row)
{
    const ChatRow& message = model_.at(row);
    const bool own = model_.isOwn(row);
    const Geometry parts = geometry(row, rowRect);
    const QColor accent = InterfaceTheme::shared().accent();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!parts.avatar.isNull())
        AvatarBadge::paint(painter, parts.avatar, message.name, avatarPhoto(message), accent);
    painter.setPen(Qt::NoPen);
    const QColor bubble = own ? DS::withOpacity(accent, look_.ownOpacity) : QColor(0, 0, 0, 13);
    painter.setBrush(bubble);
    painter.drawRoundedRect(parts.bubble, look_.cornerRadius, look_.cornerRadius);

    painter.setFont(nameFont());
    // The bubble's colour is translucent, so the name's contrast is judged against that colour
    // laid over white.
    painter.setPen(DS::readable(accent, DS::over(bubble, Qt::white)));
    painter.drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(nameFont()).elidedText(message.name, Qt::ElideRight, parts.name.width()));
    // The text is drawn unless its editor stands over it.
    if (!parts.text.isNull() && !indexWidget(model_.index(row))) {
        painter.setPen(DS::ink());
        QTextLayout layout(message.text, textFont());
        // This width may be smaller than the one the text was measured with, but never narrower
        // than its widest line, so the measured lines still fit.
        layOutText(layout, parts.text.width());
        layout.draw(&painter, parts.text.topLeft());
    }
    for (std::size_t i = 0; i < parts.attachments.size(); ++i)
        paintAttachment(painter, parts.attachments[i], message.attachments[i]);
    painter.setFont(timeFont());
    painter.setPen(DS::secondaryText());
    painter.drawText(parts.time, Qt::AlignLeft | Qt::AlignVCenter, CommunityTime::timeOfDay(message.createdAt));
    painter.restore();
}

void ChatListView::paintAttachment(QPainter& painter, const QRect& rect, const CommunityAttachment& file)
{
    const bool picture = CommunityFiles::isPicture(file.mime);
    // Asking from here means that only attachments that really get drawn are fetched. Later
    // repaints cost one lookup, as wantPreview() returns at once for a known id.
    if (picture)
        wantPreview(file);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 13));
    painter.drawRoundedRect(rect, 12, 12);
    QRect inner = rect.adjusted(8, 8, -8, -8);
    if (const auto image = preview(file.id); image && !image->isNull()) {
        const QSize scaled = image->size().scaled(inner.width(), maxPreviewHeight, Qt::KeepAspectRatio);
        const QRect target(inner.topLeft(), scaled);
        QPainterPath clip;
        clip.addRoundedRect(target, 10, 10);
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(target, *image);
        painter.restore();
        // bottom() is the last pixel row of the picture, so + 9 leaves the gap of 8 that
        // geometry() added to the card's height. What remains is as high as in a card without a
        // preview.
        inner.setTop(target.bottom() + 9);
    }
    // Symbols are rendered at the device's pixel ratio so that they stay sharp on dense screens.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QColor accent = InterfaceTheme::shared().accent();
    const int middle = inner.top() + (inner.height() - symbolSide) / 2;
    painter.drawPixmap(inner.left(), middle,
                       Symbols::pixmap(picture ? QStringLiteral("photo") : QStringLiteral("doc.fill"), symbolSide, accent, ratio));
    const QString end = saving_.contains(file.id) ? QStringLiteral("hourglass") : QStringLiteral("arrow.down.to.line");
    painter.drawPixmap(inner.right() - symbolSide + 1, middle, Symbols::pixmap(end, symbolSide - 2, DS::secondaryText(), ratio));
    const QRect texts = inner.adjusted(symbolSide + 10, 0, -(symbolSide + 8), 0);
    const QFontMetrics nameMetrics(attachmentNameFont());
    painter.setFont(attachmentNameFont());
    painter.setPen(DS::ink());
    const QRect nameLine(texts.left(), texts.top(), texts.width(), texts.height() / 2);
    // Cut in the middle, so that the end of the name with its extension stays readable.
    painter.drawText(nameLine, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                     nameMetrics.elidedText(file.name, Qt::ElideMiddle, texts.width()));
    painter.setFont(DS::captionFont());
    painter.setPen(DS::secondaryText());
    painter.drawText(QRect(texts.left(), nameLine.bottom() + 1, texts.width(), texts.height() / 2),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, CommunityFiles::sizeText(file.size));
}

// Returns an empty image until the loader has the photo in its cache. The load callback does
// nothing, because the repaint on the loader's signal comes back here and finds it.
QImage ChatListView::avatarPhoto(const ChatRow& row)
{
    const std::optional<QUrl> address = AvatarBadge::photoAddress(account_.baseUrl(), row.authorID);
    if (!address)
        return {};
    if (const auto photo = loader_->cached(*address))
        return *photo;
    // Asked once per address while the view lives; the loader's signal paints it in.
    if (!avatarsAsked_.contains(address->toString())) {
        avatarsAsked_.insert(address->toString());
        loader_->load(*address, this, [](const QImage&) {});
    }
    return {};
}

void ChatListView::wantPreview(const CommunityAttachment& file)
{
    if (previewAsked_.contains(file.id))
        return;
    // Noted before the fetch and never taken back here, so a preview that fails is not asked for
    // again at each repaint.
    previewAsked_.insert(file.id);
    previewRequests_ << file.id;
    previewQueue_.push_back(file);
    // A running loop will reach the new entry by itself; starting a second one would fetch two
    // pictures at once.
    if (!fetching_)
        fetchPreviews();
}

QCoro::Task<> ChatListView::fetchPreviews()
{
    fetching_ = true;
    // The view can be destroyed while the coroutine waits, so no member may be touched after a
    // co_await until this pointer has been checked.
    const QPointer<ChatListView> self(this);
    // Kept in the coroutine's own frame because baseUrl() is read after the first wait and before
    // the check of self. The account must therefore still exist then, even if the view does not.
    CloudAccount* account = &account_;
    // One picture at a time, as the rows come into view.
    while (!previewQueue_.empty()) {
        // Copied and removed before waiting, since painting can add to the queue in the meantime.
        const CommunityAttachment file = previewQueue_.front();
        previewQueue_.pop_front();
        QImage image;
        try {
            QByteArray bytes = co_await account->mediaData(file.id);
            QCoro::Task<QImage> decoding = PictureThread::run(
                [bytes = std::move(bytes), server = account->baseUrl()] { return community::previewPicture(bytes, server); });
            image = co_await decoding;
        } catch (const std::exception&) {
            // No preview: the card keeps its name, size and symbol.
        }
        if (!self)
            co_return;
        if (!image.isNull()) {
            // Stored before the rows are measured again, because geometry() finds the picture's
            // size through previews_.
            previews_.insert(file.id, image);
            relayoutRowsWith(file.id);
            Q_EMIT previewShown(file.id);
        }
    }
    // Nothing waits between finding the queue empty and this line, so no entry can slip in and be
    // left without a loop.
    fetching_ = false;
}

void ChatListView::relayoutRowsWith(const QString& attachmentID)
{
    // Taken before any row grows, as the new layout moves the end of the scroll range.
    const bool atBottom = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    for (int row = 0; row < model_.rowCount(); ++row) {
        const auto& files = model_.at(row).attachments;
        if (std::any_of(files.begin(), files.end(), [&](const CommunityAttachment& f) { return f.id == attachmentID; })) {
            // The old height has to go before the signal, or the view would ask for the size and
            // get the cached one. The loop does not stop at the first match, so every row with
            // this attachment is updated.
            sizes_.remove(model_.at(row).id);
            Q_EMIT delegate_.sizeHintChanged(model_.index(row));
        }
    }
    // A picture that grows the newest message keeps the bottom in view.
    if (atBottom)
        scrollToBottomNow();
}

void ChatListView::saveAttachment(int row, int attachment)
{
    if (row < 0 || row >= model_.rowCount())
        return;
    const auto& files = model_.at(row).attachments;
    if (attachment < 0 || attachment >= static_cast<int>(files.size()))
        return;
    // A copy, because the model may replace its rows while the save is running.
    const CommunityAttachment file = files[static_cast<std::size_t>(attachment)];
    if (saving_.contains(file.id))
        return;
    // The first callback marks the id, which turns the arrow into an hourglass and makes further
    // clicks on the file do nothing. The second clears the mark, reports a failure only if there
    // is a text for it, and emits saveFinished() either way.
    community::saveAttachment(
        *this, account_, file,
        [this, id = file.id] {
            saving_.insert(id);
            viewport()->update();
        },
        [this, id = file.id](const QString& failure) {
            saving_.remove(id);
            viewport()->update();
            if (!failure.isEmpty())
                Q_EMIT failed(failure);
            Q_EMIT saveFinished(id);
        });
}

void ChatListView::selectText(int row)
{
    if (row < 0 || row >= model_.rowCount() || model_.at(row).text.isEmpty())
        return;
    // edit() opens the editor despite NoEditTriggers, but only because the model's flags() call
    // the row editable. The delegate then creates, fills and places it.
    edit(model_.index(row));
}

} // namespace zd::ui
