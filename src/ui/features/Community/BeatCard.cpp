/*
 * Shows one post of the beat feed as a card and works out the height such a card needs without
 * building it. The constructor creates the widgets empty; showPost then fills them from post_ and
 * options_, and setPost repeats that, so a card can be given new contents. Clicks leave as signals
 * carrying the current post or link, and the card changes neither likes nor posts itself.
 * heightFor repeats the layout's arithmetic with the same constants, fonts and line clamping, so a
 * change to the rows, gaps or fonts has to be made in both places.
 */
#include "ui/features/Community/BeatCard.h"

#include "services/Community/CommunityTime.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The first two serve both the layout and heightFor. actionHeight is only what heightFor allows
// for the row of buttons; the layout does not enforce it.
constexpr int spacing = 12;
constexpr int descriptionGap = 6;
constexpr int actionHeight = 30;

QFont titleFont() { return DS::font(19, QFont::Bold); }
QFont descriptionFont() { return DS::font(13); }
QColor pink() { return QColor(255, 45, 85); }

// The padding comes off both sides. The floor of 40 keeps a tiny or negative width, as before the
// first layout, away from the line breaking.
int innerWidth(int width) { return std::max(40, width - 2 * BeatCard::padding); }

int titleHeight(const QString& title, int width)
{
    // An empty title still counts as one line.
    const int lines = std::max<int>(1, ClampedText::lines(title, titleFont(), width, BeatCard::titleLines).size());
    return lines * QFontMetrics(titleFont()).lineSpacing();
}

// Used for measuring in heightFor and for display in showDescription, so both break the text at
// the same places.
QStringList clampedDescription(const QString& text, int width)
{
    return ClampedText::lines(text, descriptionFont(), width, BeatCard::descriptionLines);
}

} // namespace

BeatThumbnail::BeatThumbnail(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("beatThumbnail"));
    // `height` is the class's own constant and hides QWidget::height(); the painting below relies
    // on the same value.
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BeatThumbnail::present(const std::optional<QUrl>& picture, bool link, ImageLoader& loader)
{
    // Applied before the early return, because the link can change while the picture's address
    // stays the same.
    setEnabled(link);
    setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A card is refilled often with an unchanged post; returning here keeps the loaded picture and
    // avoids a flash of the placeholder.
    if (picture == address_)
        return;
    address_ = picture;
    picture_ = QImage();
    update();
    if (!address_)
        return;
    // The answer may come after another address was set, so it is compared with the one asked for
    // and dropped if they differ. Otherwise a slow load could put an earlier post's picture on
    // this card.
    loader.load(*address_, this, [this, asked = *address_](const QImage& image) {
        if (address_ != asked)
            return;
        picture_ = image;
        update();
    });
}

void BeatThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), cornerRadius, cornerRadius);
    // Holds for everything painted below, so the picture and the veil both get the rounded
    // corners.
    painter.setClipPath(clip);
    painter.fillRect(rect(), QColor(0, 0, 0, 10));
    if (!picture_.isNull()) {
        // Filled and cropped to the frame.
        const QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // The scaled size covers the frame, so one offset can be negative and the overhang is cut
        // evenly. In a frame of 320 by 200, a 1600 by 900 picture becomes 355 by 200 and starts at
        // x = -17.
        const QRect target(QPoint((width() - scaled.width()) / 2, (height - scaled.height()) / 2), scaled);
        painter.drawImage(target, picture_);
    } else {
        const QPixmap symbol = Symbols::pixmap(QStringLiteral("waveform"), 42, InterfaceTheme::shared().accent(),
                                               devicePixelRatioF());
        // The size in logical units, which the painter uses: on a screen with a ratio of 2, a
        // pixmap 84 pixels wide takes up 42.
        const QSize side = symbol.deviceIndependentSize().toSize();
        painter.drawPixmap((width() - side.width()) / 2, (height - side.height()) / 2, symbol);
    }
    // Painted over the picture or the placeholder but under the badge, so it darkens only what
    // lies behind the play button.
    painter.fillRect(rect(), QColor(0, 0, 0, 36));
    const QRectF badge(width() / 2.0 - 29, height / 2.0 - 29, 58, 58);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    // The shadow is the same circle moved down by 2 and painted first, so only its lower edge
    // shows under the white one.
    painter.drawEllipse(badge.translated(0, 2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(badge);
    const QPixmap play = Symbols::pixmap(QStringLiteral("play.fill"), 22, Qt::black, devicePixelRatioF());
    // Vertically 11 is half of the symbol's 22; the smaller 9 sets the triangle 2 further right
    // than an equal offset would.
    painter.drawPixmap(QPointF(badge.center().x() - 9, badge.center().y() - 11), play);
}

BeatCard::BeatCard(const BeatFeedPost& post, const Options& options, ImageLoader& loader, QWidget* parent)
    : QFrame(parent)
    , post_(post)
    , options_(options)
    , loader_(loader)
{
    setObjectName(QStringLiteral("beatCard"));
    setProperty("postID", post.id);
    setStyleSheet(QStringLiteral("#beatCard { background: rgba(0, 0, 0, 6); border: 1px solid rgba(0, 0, 0, 20); "
                                 "border-radius: 22px; }"));

    auto* author = new QHBoxLayout();
    author->setSpacing(10);
    // Keeps the avatar's place in the row, so showPost can replace the badge inside it without
    // touching the layout.
    avatarHolder_ = new QWidget(this);
    avatarHolder_->setFixedSize(AvatarBadge::side, AvatarBadge::side);
    author->addWidget(avatarHolder_);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    name_ = plainLabel(QString(), DS::font(15, QFont::DemiBold), DS::ink(), this);
    name_->setObjectName(QStringLiteral("authorName"));
    time_ = plainLabel(QString(), DS::captionFont(), DS::secondaryText(), this);
    time_->setObjectName(QStringLiteral("postTime"));
    names->addWidget(name_);
    names->addWidget(time_);
    author->addLayout(names, 1);
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("postMenu"));
    menuButton_->setIcon(Symbols::tintedIcon(QStringLiteral("ellipsis"), DS::secondaryText()));
    menuButton_->setAutoRaise(true);
    menuButton_->setFixedWidth(24);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    // The menu is created once and stays with the button; showPost only refills it.
    menuButton_->setMenu(new QMenu(menuButton_));
    author->addWidget(menuButton_, 0, Qt::AlignTop);

    thumbnail_ = new BeatThumbnail(this);
    connect(thumbnail_, &QAbstractButton::clicked, this, [this] {
        // The link is read at the time of the click, since setPost may have changed or removed it.
        if (options_.link)
            Q_EMIT openClicked(*options_.link);
    });
    title_ = new ClampedText(QString(), titleFont(), titleLines, this);
    title_->setObjectName(QStringLiteral("beatTitle"));
    description_ = plainLabel(QString(), descriptionFont(), DS::secondaryText(), this);
    description_->setObjectName(QStringLiteral("beatDescription"));
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    like_ = new QPushButton(this);
    like_->setObjectName(QStringLiteral("likeButton"));
    like_->setFont(DS::font(16, QFont::DemiBold));
    like_->setStyleSheet(QStringLiteral("#likeButton { background: rgba(0, 0, 0, 10); border: none; "
                                        "border-radius: 14px; padding: 4px 12px; }"));
    // Passes on the post as it is now. The heart and the count change only when the owner calls
    // setPost.
    connect(like_, &QPushButton::clicked, this, [this] { Q_EMIT likeClicked(post_); });
    youtube_ = new QPushButton(QStringLiteral("YouTube"), this);
    youtube_->setObjectName(QStringLiteral("youtubeLink"));
    youtube_->setFlat(true);
    youtube_->setFont(DS::font(12, QFont::Bold));
    youtube_->setIcon(Symbols::tintedIcon(QStringLiteral("arrow.up.right"), DS::secondaryText(), 12));
    // Puts the icon after the text.
    youtube_->setLayoutDirection(Qt::RightToLeft);
    youtube_->setCursor(Qt::PointingHandCursor);
    connect(youtube_, &QPushButton::clicked, this, [this] {
        if (options_.link)
            Q_EMIT openClicked(*options_.link);
    });
    auto* actions = new QHBoxLayout();
    actions->addWidget(like_);
    actions->addStretch(1);
    actions->addWidget(youtube_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->addLayout(author);
    column->addWidget(thumbnail_);
    // Title and description share an inner layout with the smaller gap. A hidden description takes
    // up neither height nor gap, which is why heightFor adds both only when there is text.
    auto* texts = new QVBoxLayout();
    texts->setSpacing(descriptionGap);
    texts->addWidget(title_);
    texts->addWidget(description_);
    column->addLayout(texts);
    column->addLayout(actions);
    // Takes up spare height, so the contents stay at the top of a card taller than it needs to be.
    column->addStretch(1);
    showPost();
}

int BeatCard::heightFor(const BeatFeedPost& post, int width)
{
    const int inner = innerWidth(width);
    // The four rows (author, thumbnail, texts, buttons) have three gaps between them. A
    // description of three lines at a line spacing of 16 would add 6 + 48 = 54.
    int height = 2 * padding + AvatarBadge::side + spacing + BeatThumbnail::height + spacing
        + titleHeight(post.title, inner) + spacing + actionHeight;
    if (!post.text.isEmpty())
        height += descriptionGap
            + static_cast<int>(clampedDescription(post.text, inner).size()) * QFontMetrics(descriptionFont()).lineSpacing();
    return height;
}

void BeatCard::setPost(const BeatFeedPost& post, const Options& options)
{
    post_ = post;
    options_ = options;
    showPost();
}

QString BeatCard::likeSymbol() const { return post_.isLiked() ? QStringLiteral("heart.fill") : QStringLiteral("heart"); }

void BeatCard::showPost()
{
    auto* badge = avatarHolder_->findChild<AvatarBadge*>();
    // The badge is rebuilt only when the name or the author changed, so a new like count leaves it
    // alone. On the first call there is none, and deleting null does nothing.
    if (!badge || badge->name() != post_.name || badge->userID() != std::optional<QString>(post_.authorID)) {
        delete badge;
        badge = new AvatarBadge(post_.name, post_.authorID, options_.avatarOrigin, avatarHolder_, &loader_);
        // A child added to a parent that is already visible stays hidden until it is shown.
        badge->show();
    }
    name_->setText(post_.name);
    refreshTime();

    QMenu* menu = menuButton_->menu();
    // Clearing deletes the actions the menu owns, and their connections go with them; otherwise
    // each refill would add the entries again.
    menu->clear();
    if (options_.mayRemove)
        connect(menu->addAction(QStringLiteral("Удалить публикацию")), &QAction::triggered, this,
                [this] { Q_EMIT removeClicked(post_); });
    connect(menu->addAction(QStringLiteral("Пожаловаться")), &QAction::triggered, this,
            [this] { Q_EMIT reportClicked(post_); });

    thumbnail_->present(options_.picture, options_.link.has_value(), loader_);
    thumbnail_->setAccessibleName(QStringLiteral("Послушать ") + post_.title + QStringLiteral(" на YouTube"));
    title_->setText(post_.title);
    showDescription();

    const bool liked = post_.isLiked();
    like_->setText(QString::number(post_.likes));
    like_->setIcon(Symbols::tintedIcon(likeSymbol(), liked ? pink() : DS::secondaryText(), 16));
    like_->setProperty("symbolName", likeSymbol());
    like_->setAccessibleName(liked ? QStringLiteral("Убрать лайк") : QStringLiteral("Поставить лайк"));
    // No second like can be sent while the owner marks one as pending.
    like_->setEnabled(!options_.pending);
    youtube_->setVisible(options_.link.has_value());
}

// Runs for a new post and at each resize, because the line breaks depend on the card's width.
void BeatCard::showDescription()
{
    description_->setVisible(!post_.text.isEmpty());
    if (post_.text.isEmpty())
        return;
    // Cut to four lines at the card's width; what is shown can be selected and copied.
    const QStringList lines = clampedDescription(post_.text, innerWidth(width()));
    description_->setText(lines.join(u'\n'));
    // Exactly the height that heightFor counts for these lines.
    description_->setFixedHeight(static_cast<int>(lines.size()) * QFontMetrics(descriptionFont()).lineSpacing());
}

// The relative time ages while the post stays the same, so it can be renewed without refilling the
// card.
void BeatCard::refreshTime() { time_->setText(CommunityTime::relative(post_.createdAt)); }

void BeatCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    showDescription();
}

} // namespace zd::ui
