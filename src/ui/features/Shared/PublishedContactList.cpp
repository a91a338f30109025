/*
 * Turns a list of contacts into a column of blocks, rebuilt whole whenever the list changes. The
 * constructor and setContacts both store the list and run rebuild, which deletes the old blocks,
 * makes new ones with blockFor and ends by colouring the links. isOpenable decides whether an
 * address gets a button at all, and linkButton marks the buttons it makes with a property.
 * tintLinks finds them by that mark, so a change of theme recolours them without a rebuild.
 */
#include "ui/features/Shared/PublishedContactList.h"

#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

    // Stands on both sides of a divider, so neighbouring blocks are 24 pixels plus the line apart.
    constexpr int itemSpacing = 12;
    constexpr int lineSpacing = 4;
    const char* const linkProperty = "publishedContactLink";

    QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
    {
        auto* label = new QLabel(parent);
        // QLabel guesses the format by default and would render a value holding HTML tags; plain
        // text shows the tags as they are.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setFont(font);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }

    QFont semibold(QFont font)
    {
        font.setWeight(QFont::DemiBold);
        return font;
    }

    // The context may be a long paragraph: it is cut after its third line.
    ClampedText* contextText(const QString& context, QWidget* parent)
    {
        auto* text = new ClampedText(context, DS::captionFont(), PublishedContactList::contextLineLimit, parent);
        text->setObjectName(QStringLiteral("context"));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, DS::secondaryText());
        text->setPalette(palette);
        return text;
    }

    QFrame* divider(QWidget* parent)
    {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        return line;
    }

} // namespace

PublishedContactList::PublishedContactList(std::vector<PublishedContact> contacts, QWidget* parent)
    : QWidget(parent)
    , contacts_(std::move(contacts))
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(itemSpacing);
    layout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, &PublishedContactList::tintLinks);
    rebuild();
}

void PublishedContactList::setContacts(std::vector<PublishedContact> contacts)
{
    contacts_ = std::move(contacts);
    rebuild();
}

bool PublishedContactList::isOpenable(const QString& url)
{
    if (url.isEmpty())
        return false;
    // Strict parsing refuses a malformed address instead of repairing it; linkButton parses the
    // same way, so the address opened is the one checked here.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    // A text without a scheme, such as "somesite/page", parses as a relative address with an empty
    // scheme and so gets no link.
    static const QStringList schemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                       QStringLiteral("tel") };
    return schemes.contains(parsed.scheme().toLower());
}

void PublishedContactList::rebuild()
{
    // takeAt gives up only the layout item; its widget is still a child of this list and would
    // stay visible if not deleted too. Deletion is immediate, so rebuild must not run from a click
    // of one of these buttons.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A stored list may repeat an id (it can come from another device); every entry is shown,
    // since hiding one would hide data the user has.
    for (const PublishedContact& contact : contacts_) {
        // The last block gets a divider as well: 3 contacts make 6 layout items.
        layout_->addWidget(blockFor(contact));
        layout_->addWidget(divider(this));
    }
    tintLinks();
}

QWidget* PublishedContactList::blockFor(const PublishedContact& contact)
{
    auto* block = new QWidget(this);
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(lineSpacing);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(plainLabel(contact.channel, semibold(font()), block), 0, Qt::AlignVCenter);
    header->addStretch(1);
    if (isOpenable(contact.url))
        header->addWidget(linkButton(QStringLiteral("Открыть"), contact.url, font()), 0, Qt::AlignVCenter);
    auto* copy = new QPushButton(QStringLiteral("Копировать"), block);
    // The handler needs its own copy: `contact` refers into contacts_, which setContacts replaces
    // before the old buttons are deleted.
    const QString value = contact.value;
    connect(copy, &QPushButton::clicked, this, [value] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(value);
    });
    header->addWidget(copy, 0, Qt::AlignVCenter);
    // linkButton returns a button without a parent; joining the header to the block's layout is
    // what makes the block its owner.
    lines->addLayout(header);

    QLabel* valueLabel = plainLabel(contact.value, DS::calloutFont(), block);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(valueLabel);

    if (!contact.context.isEmpty())
        lines->addWidget(contextText(contact.context, block));
    if (isOpenable(contact.source))
        lines->addWidget(linkButton(QStringLiteral("Источник контакта"), contact.source, DS::captionFont()), 0,
                         Qt::AlignLeft);
    return block;
}

// Opens whatever address it is given, so callers check isOpenable first.
QAbstractButton* PublishedContactList::linkButton(const QString& title, const QString& url, const QFont& font)
{
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty(linkProperty, true);
    const QUrl target(url, QUrl::StrictMode);
    connect(button, &QPushButton::clicked, this, [target] { QDesktopServices::openUrl(target); });
    return button;
}

void PublishedContactList::tintLinks()
{
    const QString sheet = QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                              .arg(InterfaceTheme::shared().accent().name());
    // The search goes through the nested blocks. Copy buttons lack the property, which then reads
    // as false, so they keep their normal look.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->property(linkProperty).toBool())
            button->setStyleSheet(sheet);
    }
}

} // namespace zd::ui
