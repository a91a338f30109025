/*
 * Runs the credits screen: a list on the left and an editable card for the selected credit on the
 * right. The list view owns the selection as an id and resolves it against the store whenever the
 * model reloads, so the card closes once its credit is gone. The card writes each edit straight
 * into the live record and refills its fields when the context reports a change, so edits, lookups
 * and outside changes reach the screen by the same path. A cover lookup can outlast the card; it
 * writes to the record through a guard ticket, not through the widgets.
 */
#include "ui/features/Music/CreditsView.h"

#include "models/Models.h"
#include "services/Cloud/CreditLookupGuard.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/CreditArtwork.h"
#include "ui/features/Music/ListDetail.h"
#include "ui/features/Music/MusicWidgets.h"
#include "ui/features/Music/RecordForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace zd::ui {

namespace {

constexpr int rowHeight = 64;
constexpr int rowPadding = 12;
constexpr int headerCover = 120;

// Tells the generic list model what a credit answers for a role. A role not listed here yields an
// invalid QVariant.
QVariant describeCredit(const Credit& credit, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        return credit.trackTitle();
    case RecordListModel::SubtitleRole:
        return CreditRowDelegate::subtitle(credit);
    case RecordListModel::AddressRole:
        return credit.artworkURL();
    default:
        return {};
    }
}

} // namespace

CreditRowDelegate::CreditRowDelegate(ImageLoader& loader, QWidget* view)
    : QStyledItemDelegate(view)
    , loader_(loader)
    , view_(view)
{
}

// Empty parts are left out before joining, so a credit with only a role shows that role without a
// stray separator, and one with neither gives an empty string.
QString CreditRowDelegate::subtitle(const Credit& credit)
{
    QStringList parts;
    if (!credit.artist().isEmpty())
        parts << credit.artist();
    if (!credit.role().isEmpty())
        parts << credit.role();
    return parts.join(QStringLiteral(" · "));
}

void CreditRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    MusicWidgets::paintRowPlate(*painter, option, 10);
    const QRect area = option.rect.adjusted(rowPadding, 0, -rowPadding, 0);
    const QRect cover(area.left(), area.center().y() - coverSide / 2, coverSide, coverSide);
    // Stays null when the address is unusable or the picture has not arrived, which makes the tile
    // paint its placeholder.
    QImage image;
    if (const std::optional<QUrl> url = CreditArtwork::loadableUrl(index.data(RecordListModel::AddressRole).toString())) {
        if (const std::optional<QImage> cached = loader_.cached(*url)) {
            image = *cached;
        } else {
            // Painted rows are the rows in view: only they ask, and a picture that arrives repaints them.
            const QPointer<QWidget> view = view_;
            // The answer is not drawn here: it only schedules a repaint, and that paint finds the
            // picture in the cache. A failed load does not repaint, since painting again could ask
            // for the same address again and keep going round.
            loader_.load(*url, view_, [view](const QImage& loaded) {
                if (view && !loaded.isNull())
                    view->update();
            });
        }
    }
    CreditArtwork::paint(*painter, cover, image);

    const QRect text(cover.right() + rowPadding, area.top(), area.right() - cover.right() - rowPadding, area.height());
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    MusicWidgets::paintRowTexts(*painter, text, titleFont, option.palette.color(QPalette::Text),
                                index.data(Qt::DisplayRole).toString(),
                                index.data(RecordListModel::SubtitleRole).toString());
    painter->restore();
}

QSize CreditRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height is the same for every row, which the list relies on when it turns on uniform item
    // sizes.
    return { option.rect.width(), rowHeight };
}

// Builds the widgets first and wires them afterwards: title_, artist_ and delete_ are set in
// buildHeader and cover_ in buildCoverButton, so the bind and connect calls must stay below those.
// The closing showRecord fills the fields, because the change signal covers only later changes.
CreditDetailView::CreditDetailView(std::shared_ptr<Credit> credit, ModelContext& context, std::function<void()> requestDelete,
                                   CreditScreenEnvironment environment, QWidget* parent)
    : QScrollArea(parent)
    , credit_(std::make_shared<LiveRecord<Credit>>(context, std::move(credit)))
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("CreditDetailView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);
    column->addWidget(buildHeader(content, environment_.images ? *environment_.images : ImageLoader::shared()));

    role_ = RecordForm::labelledField(QStringLiteral("Producer / Co-producer…"), content);
    role_->setObjectName(QStringLiteral("creditRole"));
    artworkURL_ = RecordForm::labelledField(QStringLiteral("URL изображения"), content);
    artworkURL_->setObjectName(QStringLiteral("creditArtworkURL"));
    column->addWidget(RecordForm::fieldGrid(QStringLiteral("Данные кредита"),
                                            { { QStringLiteral("Роль"), role_ }, { QStringLiteral("Обложка"), artworkURL_ } }, content));

    // The links editor's callbacks hold this shared handle instead of the card, and resolve the
    // credit at each call. When the credit is gone the list comes back empty and adding a link
    // does nothing.
    const std::shared_ptr<LiveRecord<Credit>> live = credit_;
    links_ = new AssetLinksEditor(
        context,
        [live] {
            const std::shared_ptr<Credit> current = live->current();
            return current ? current->links() : std::vector<std::shared_ptr<AssetLink>>();
        },
        [live] {
            if (const std::shared_ptr<Credit> current = live->current())
                current->appendLink(AssetLink::create(QStringLiteral("Spotify / Apple Music"), QString()));
        },
        environment_.links, content);
    column->addWidget(links_);
    column->addWidget(buildCoverButton(content), 0, Qt::AlignLeft);
    // The lambda given to write may capture the text by reference because write runs it before
    // returning.
    notes_ = new NotesBox([this](const QString& text) { write([&text](Credit& c) { c.setNotes(text); }); }, content);
    column->addWidget(notes_);
    column->addStretch(1);
    setWidget(content);

    RecordForm::bind(title_, [this](const QString& text) { write([&text](Credit& c) { c.setTrackTitle(text); }); });
    RecordForm::bind(artist_, [this](const QString& text) { write([&text](Credit& c) { c.setArtist(text); }); });
    RecordForm::bind(role_, [this](const QString& text) { write([&text](Credit& c) { c.setRole(text); }); });
    RecordForm::bind(artworkURL_, [this](const QString& text) { write([&text](Credit& c) { c.setArtworkURL(text); }); });
    // An empty callback is allowed and makes the button do nothing. The card does not delete the
    // record itself; the owner decides and also clears its selection.
    connect(delete_, &QPushButton::clicked, this, [requestDelete = std::move(requestDelete)] {
        if (requestDelete)
            requestDelete();
    });
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its task object.
    connect(cover_, &QPushButton::clicked, this, [this] { loadArtwork(); });
    connect(&context, &ModelContext::changed, this, &CreditDetailView::showRecord);
    showRecord();
}

QWidget* CreditDetailView::buildHeader(QWidget* parent, ImageLoader& loader)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    artwork_ = new CreditArtwork(headerCover, loader, header);
    row->addWidget(artwork_);
    auto* names = new QVBoxLayout;
    title_ = RecordForm::titleField(QStringLiteral("Название трека"), 26, header);
    title_->setObjectName(QStringLiteral("creditTitle"));
    artist_ = RecordForm::titleField(QStringLiteral("Артист"), 20, header);
    artist_->setFont(DS::title3Font());
    artist_->setObjectName(QStringLiteral("creditArtist"));
    names->addWidget(title_);
    names->addWidget(artist_);
    row->addLayout(names, 1);
    delete_ = RecordForm::deleteButton(header);
    delete_->setObjectName(QStringLiteral("deleteCredit"));
    row->addWidget(delete_);
    return header;
}

QWidget* CreditDetailView::buildCoverButton(QWidget* parent)
{
    cover_ = new QPushButton(Symbols::icon(QStringLiteral("photo.badge.arrow.down")), QStringLiteral("Загрузить обложку из первой ссылки"),
                             parent);
    cover_->setObjectName(QStringLiteral("loadCover"));
    auto* inside = new QHBoxLayout(cover_);
    inside->setContentsMargins(12, 4, 12, 4);
    spinner_ = new QProgressBar(cover_);
    spinner_->setObjectName(QStringLiteral("coverSpinner"));
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage, as the length of a
    // lookup is unknown.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setMaximumWidth(80);
    spinner_->hide();
    inside->addWidget(spinner_, 0, Qt::AlignCenter);
    return cover_;
}

// Only the first link counts: if it has no address the button stays disabled, even when the second
// has one. This tests for text only; loadArtwork parses it and returns quietly if it is malformed.
bool CreditDetailView::canLoadCover(const Credit& credit)
{
    const auto links = credit.links();
    return !links.empty() && !links.front()->url().isEmpty();
}

// Looks the credit up at each edit instead of keeping a pointer, so an edit that arrives after the
// record has gone is dropped.
void CreditDetailView::write(const std::function<void(Credit&)>& change)
{
    if (const std::shared_ptr<Credit> credit = credit_->current())
        change(*credit);
}

void CreditDetailView::setLoadingCover(bool loading)
{
    loadingCover_ = loading;
    // While the lookup runs the button's label is the spinner; the button stays usable.
    cover_->setText(loading ? QString() : QStringLiteral("Загрузить обложку из первой ссылки"));
    cover_->setIcon(loading ? QIcon() : Symbols::icon(QStringLiteral("photo.badge.arrow.down")));
    spinner_->setVisible(loading);
}

// Reads the page behind the first link and copies title, artist and cover address into the credit.
// All early returns come before the ticket and the spinner, so they leave nothing to undo.
QCoro::Task<> CreditDetailView::loadArtwork()
{
    const std::shared_ptr<Credit> credit = credit_->current();
    if (!credit)
        co_return;
    const auto links = credit->links();
    if (links.empty())
        co_return;
    const QString address = links.front()->url();
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid())
        co_return;
    // The card may go while the page loads: what the lookup needs afterwards is held here.
    const QPointer<CreditDetailView> self(this);
    CreditLookupGuard& guard = environment_.links.guard ? *environment_.links.guard : CreditLookupGuard::shared();
    const CreditLookupGuard::Ticket ticket = guard.begin(*credit);
    setLoadingCover(true);
    const std::optional<CreditMetadata> metadata = co_await ArtworkMetadataService::metadata(url, environment_.links.lookup);
    // Unlike the links editor, texts the page gave are written even when empty.
    if (const std::shared_ptr<Credit> target = guard.finish(ticket); metadata && target) {
        // A field the page did not give is absent and keeps the credit's present value.
        if (metadata->title)
            target->setTrackTitle(*metadata->title);
        if (metadata->artist)
            target->setArtist(*metadata->artist);
        if (metadata->artworkURL)
            target->setArtworkURL(metadata->artworkURL->toString(QUrl::FullyEncoded));
    }
    // The spinner is reset on success and failure alike, but only if the card still exists.
    if (self)
        self->setLoadingCover(false);
}

// Runs at every change of the context, including those caused by this card's own edits. It also
// moves the tile to a newly stored cover address and re-checks the cover button. When the credit
// is gone the old texts stay until the owner closes the card.
void CreditDetailView::showRecord()
{
    const std::shared_ptr<Credit> credit = credit_->current();
    if (!credit)
        return;
    RecordForm::showText(title_, credit->trackTitle());
    RecordForm::showText(artist_, credit->artist());
    RecordForm::showText(role_, credit->role());
    RecordForm::showText(artworkURL_, credit->artworkURL());
    artwork_->setUrl(credit->artworkURL());
    cover_->setEnabled(canLoadCover(*credit));
    notes_->showNotes(credit->notes());
}

// The initialisers read earlier members: context_ comes from store_, and images_ from environment_
// after the move. The members must stay declared in this order.
CreditsView::CreditsView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
    , environment_(std::move(environment))
    , images_(environment_.images ? *environment_.images : ImageLoader::shared())
    , model_(new CreditListModel(context_, describeCredit, this))
{
    setObjectName(QStringLiteral("CreditsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    QHBoxLayout* row = MusicWidgets::navigationBar(bar, QStringLiteral("Кредиты"));
    add_ = MusicWidgets::toolbarButton(QStringLiteral("plus"), QStringLiteral("Добавить кредит"), "addCredit", bar);
    row->addWidget(add_);
    column->addWidget(bar);
    column->addWidget(MusicWidgets::hairline(Qt::Horizontal, this));

    auto* split = new QHBoxLayout;
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    QWidget* left = buildList();
    MusicWidgets::takeHalf(left);
    split->addWidget(left);
    split->addWidget(MusicWidgets::hairline(Qt::Vertical, this));
    noSelection_ = new EmptyState(QStringLiteral("sidebar.right"), QStringLiteral("Выберите кредит"),
                                  QStringLiteral("Добавьте ссылку — обложка загрузится автоматически."), {});
    noSelection_->setObjectName(QStringLiteral("noCreditSelected"));
    right_ = new DetailColumn(noSelection_, this);
    right_->setObjectName(QStringLiteral("creditDetailColumn"));
    MusicWidgets::takeHalf(right_);
    split->addWidget(right_);
    column->addLayout(split, 1);

    connect(add_, &QPushButton::clicked, this, &CreditsView::addCredit);
    connect(model_, &RecordListModel::reloaded, this, &CreditsView::followStore);
    // Sets the first page and selection by hand, since reloaded reports only later rebuilds.
    followStore();
}

QWidget* CreditsView::buildList()
{
    left_ = new QStackedWidget(this);
    left_->setObjectName(QStringLiteral("creditListColumn"));
    emptyList_ = new EmptyState(QStringLiteral("star.square"), QStringLiteral("Добавьте первый кредит"),
                                QStringLiteral("Сохраните выпущенные треки, роли и ссылки."), [this] { addCredit(); }, left_);
    emptyList_->setObjectName(QStringLiteral("noCredits"));
    list_ = new QListView(left_);
    list_->setObjectName(QStringLiteral("creditList"));
    list_->setModel(model_);
    // The viewport is both the delegate's parent and the widget it repaints when a picture
    // arrives, so the two live equally long.
    list_->setItemDelegate(new CreditRowDelegate(images_, list_->viewport()));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    left_->addWidget(emptyList_);
    left_->addWidget(list_);
    // Translates between ids and rows: the first callback finds the row for an id, the second
    // reports the row the user picked. Ids survive a reload, row numbers need not.
    selection_ = new ListSelection(*list_, RecordListModel::IdRole, [this](const QUuid& id) { return model_->rowOf(id); },
                                   [this](const QUuid& id) { select(id); });
    return left_;
}

CreditDetailView* CreditsView::detail() const
{
    // Null when the column holds no credit card.
    return qobject_cast<CreditDetailView*>(right_->detail());
}

// Credits come and go with every sync that takes the server's copy: the card stays on the credit
// with the selected id when one lives, else the selection ends.
void CreditsView::followStore()
{
    left_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(emptyList_) : list_);
    if (selected_ && !findLive<Credit>(context_, *selected_))
        select(std::nullopt);
    // Repeated after each reload, because the selected credit may now sit in another row or have
    // just got its first one.
    selection_->follow(selected_);
}

void CreditsView::select(const std::optional<QUuid>& id)
{
    // The same id returns early only if its card is open or there is nothing to open; otherwise
    // the call goes on and opens the card. An id with no live credit shows no card, and
    // followStore drops it at the next reload.
    if (id == selected_ && (detail() || !id))
        return;
    selected_ = id;
    selection_->follow(selected_);
    showDetail(id ? findLive<Credit>(context_, *id) : nullptr);
}

void CreditsView::showDetail(const std::shared_ptr<Credit>& credit)
{
    // Keeps the open card when it already shows this credit; building a new one would lose the
    // cursor and the scroll position.
    if (detail() && credit && detail()->creditId() == credit->id())
        return;
    right_->setDetail(credit ? new CreditDetailView(credit, context_, [this] { deleteSelected(); }, environment_) : nullptr);
}

void CreditsView::addCredit()
{
    auto credit = Credit::create(QStringLiteral("Новый трек"));
    context_.insert(credit);
    // The list shows it with the store's next change notice; its card opens at once.
    selected_ = credit->id();
    showDetail(credit);
}

void CreditsView::deleteSelected()
{
    if (!selected_)
        return;
    // The order matters: the credit is fetched while selected_ still names it, the card is closed
    // next, and the record is removed last, so no open card is left on a removed credit. The
    // shared pointer keeps it alive in between.
    const std::shared_ptr<Credit> credit = findLive<Credit>(context_, *selected_);
    select(std::nullopt);
    if (credit)
        context_.remove(credit);
}

} // namespace zd::ui
