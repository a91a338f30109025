/*
 * Edits the links of one owner as rows of title and address, writing keystrokes straight into the
 * link records. The editor asks its links_ callback for the current list whenever the model
 * context changes and shows one row per link; the rows only signal opening, deletion and a
 * submitted address, and the editor acts on these. Submitting an address can start a metadata
 * lookup that fills in the credit the link belongs to, with a guard deciding at the end whether
 * the result may still be applied. Deletion first takes the record out of its owners' lists and
 * then out of its context.
 */
#include "ui/features/Music/AssetLinksEditor.h"

#include "models/Models.h"
#include "services/Cloud/CreditLookupGuard.h"
#include "store/ModelContext.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/MusicWidgets.h"
#include "ui/features/Shared/PublishedContactList.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zd::ui {

namespace {

constexpr int symbolSize = 16;

// A field with focus is left alone, so a refresh cannot overwrite what is being typed; equal text
// is skipped because setText() would move the cursor.
void showText(QLineEdit* field, const QString& text)
{
    if (!field->hasFocus() && field->text() != text)
        field->setText(text);
}

// Every link of an owner's list that is this record or carries its id.
template <class Owner>
void takeFrom(const std::shared_ptr<Owner>& owner, const QUuid& id, std::vector<std::shared_ptr<AssetLink>>& taken)
{
    // detach() passes all five possible owners, and those the link does not have arrive as null.
    if (!owner)
        return;
    for (const auto& listed : owner->links()) {
        if (listed->id() == id) {
            owner->removeLink(listed);
            taken.push_back(listed);
        }
    }
}

} // namespace

AssetLinkRow::AssetLinkRow(std::shared_ptr<AssetLink> link, QWidget* parent)
    : QWidget(parent)
    , link_(std::move(link))
    , title_(new QLineEdit(this))
    , url_(new QLineEdit(this))
    , open_(MusicWidgets::symbolButton(QStringLiteral("arrow.up.right.square"), InterfaceTheme::shared().accent(), symbolSize, this))
    , delete_(MusicWidgets::symbolButton(QStringLiteral("trash"), QColor(Qt::red), symbolSize, this))
{
    title_->setObjectName(QStringLiteral("linkTitle"));
    title_->setPlaceholderText(QStringLiteral("Название площадки"));
    title_->setFixedWidth(titleWidth);
    url_->setObjectName(QStringLiteral("linkURL"));
    url_->setPlaceholderText(QStringLiteral("https://…"));
    open_->setObjectName(QStringLiteral("linkOpen"));
    open_->setToolTip(QStringLiteral("Открыть"));
    delete_->setObjectName(QStringLiteral("linkDelete"));
    delete_->setToolTip(QStringLiteral("Удалить"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(url_, 1, Qt::AlignVCenter);
    row->addWidget(open_, 0, Qt::AlignVCenter);
    row->addWidget(delete_, 0, Qt::AlignVCenter);

    // The record takes every keystroke as typed: nothing is trimmed or completed.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) { link_->setTitle(text); });
    // textEdited fires for user input only, so the setText() calls made by showRecord() are not
    // written back to the record.
    connect(url_, &QLineEdit::textEdited, this, [this](const QString& text) {
        link_->setUrl(text);
        open_->setVisible(AssetLinksEditor::showsOpenButton(text));
    });
    connect(url_, &QLineEdit::returnPressed, this, &AssetLinkRow::addressSubmitted);
    // The address is read from the record at the click, so it includes the latest keystrokes.
    connect(open_, &QToolButton::clicked, this, [this] { Q_EMIT openRequested(link_->url()); });
    connect(delete_, &QToolButton::clicked, this, &AssetLinkRow::deleteRequested);
    // The button is the connection's context, so the theme, which is shared, stops calling this
    // once the button is gone.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, open_, [this] {
        MusicWidgets::setSymbol(open_, QStringLiteral("arrow.up.right.square"), InterfaceTheme::shared().accent(), symbolSize);
    });
    showRecord();
}

void AssetLinkRow::showRecord()
{
    showText(title_, link_->title());
    showText(url_, link_->url());
    // Judged by the record's address, even where showText() left a focused field unchanged.
    open_->setVisible(AssetLinksEditor::showsOpenButton(link_->url()));
}

AssetLinksEditor::AssetLinksEditor(ModelContext& context, Links links, std::function<void()> add, QWidget* parent)
    : AssetLinksEditor(context, std::move(links), std::move(add), Environment {}, parent)
{
}

AssetLinksEditor::AssetLinksEditor(ModelContext& context, Links links, std::function<void()> add, Environment environment,
                                   QWidget* parent)
    : QGroupBox(QStringLiteral("Ссылки"), parent)
    , context_(context)
    , links_(std::move(links))
    , environment_(std::move(environment))
    , rows_(new QVBoxLayout)
    , add_(new QPushButton(Symbols::icon(QStringLiteral("plus")), addTitle, this))
{
    setObjectName(QStringLiteral("assetLinksEditor"));
    // Filled in here so that open() can call it without a check.
    if (!environment_.openURL)
        environment_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->setSpacing(10);
    rows_.layout()->setContentsMargins(0, 0, 0, 0);
    rows_.layout()->setSpacing(10);
    stack->addLayout(rows_.layout());
    add_->setObjectName(QStringLiteral("addLink"));
    add_->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
    add_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(add_);
    // The callback may be empty; a click then does nothing. A link it adds shows up through the
    // context's change signal, not through this handler.
    connect(add_, &QPushButton::clicked, this, [add = std::move(add)] {
        if (add)
            add();
    });
    connect(&context_, &ModelContext::changed, this, &AssetLinksEditor::refresh);
    refresh();
}

// Looser than opens(): "abc" parses as a relative URL and shows the button, but whether a click
// leads anywhere is decided separately in open().
bool AssetLinksEditor::showsOpenButton(const QString& url)
{
    return !url.isEmpty() && QUrl(url, QUrl::StrictMode).isValid();
}

bool AssetLinksEditor::opens(const QString& url)
{
    return PublishedContactList::isOpenable(url);
}

std::vector<AssetLinkRow*> AssetLinksEditor::rows() const
{
    return rows_.rows();
}

void AssetLinksEditor::refresh()
{
    rows_.show(links_(), [this](const std::shared_ptr<AssetLink>& link) {
        auto* row = new AssetLinkRow(link, this);
        connect(row, &AssetLinkRow::openRequested, this, &AssetLinksEditor::open);
        // The captured pointer keeps the record alive through the deletion, even if its row goes
        // away meanwhile.
        connect(row, &AssetLinkRow::deleteRequested, this, [link] { detach(link); });
        connect(row, &AssetLinkRow::addressSubmitted, this, [this, link] { lookUp(link); });
        return row;
    });
}

void AssetLinksEditor::open(const QString& url)
{
    if (opens(url))
        environment_.openURL(QUrl(url, QUrl::StrictMode));
}

// Uses the environment's guard if there is one, otherwise the shared one.
void AssetLinksEditor::lookUp(const std::shared_ptr<AssetLink>& link)
{
    // Not tied to the editor: a lookup finishes, and is judged by the guard, after the editor is gone.
    loadArtwork(link, environment_.guard ? *environment_.guard : CreditLookupGuard::shared(), environment_.lookup);
}

// The link is taken by value so that the coroutine holds it across the wait. The guard is only a
// reference and must outlive the lookup.
QCoro::Task<> AssetLinksEditor::loadArtwork(std::shared_ptr<AssetLink> link, CreditLookupGuard& guard,
                                            ArtworkMetadataService::Options options)
{
    const std::shared_ptr<Credit> credit = link->credit();
    // Only a link that belongs to a credit has something to fill in; for other owners the lookup
    // ends here.
    if (!credit)
        co_return;
    const QString address = link->url();
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid())
        co_return;
    // The ticket is taken before the wait, so that finish() can judge what happened in between.
    const CreditLookupGuard::Ticket ticket = guard.begin(*credit);
    const std::optional<CreditMetadata> metadata = co_await ArtworkMetadataService::metadata(url, options);
    // Called before the metadata is tested, so the ticket is also closed when nothing was found. A
    // null result means the metadata is dropped.
    const std::shared_ptr<Credit> target = guard.finish(ticket);
    if (metadata && target)
        apply(*metadata, *target);
}

// Overwrites only what the lookup delivered: a title with an empty artist changes the title and
// keeps the artist already there.
void AssetLinksEditor::apply(const CreditMetadata& metadata, Credit& credit)
{
    if (metadata.title && !metadata.title->isEmpty())
        credit.setTrackTitle(*metadata.title);
    if (metadata.artist && !metadata.artist->isEmpty())
        credit.setArtist(*metadata.artist);
    if (metadata.artworkURL)
        credit.setArtworkURL(metadata.artworkURL->toString(QUrl::FullyEncoded));
}

void AssetLinksEditor::detach(const std::shared_ptr<AssetLink>& link)
{
    const QUuid id = link->id();
    std::vector<std::shared_ptr<AssetLink>> taken;
    takeFrom(link->beat(), id, taken);
    takeFrom(link->loop(), id, taken);
    takeFrom(link->project(), id, taken);
    takeFrom(link->drumKit(), id, taken);
    takeFrom(link->credit(), id, taken);
    // A link found in no owner's list still has to be deleted, so it is added by hand.
    if (std::find(taken.begin(), taken.end(), link) == taken.end())
        taken.push_back(link);
    for (const auto& orphan : taken) {
        // A record without a context is in no store, so there is nothing to remove it from.
        if (ModelContext* context = orphan->context())
            context->remove(orphan);
    }
}

} // namespace zd::ui
