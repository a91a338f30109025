#include "ui/features/Music/DrumKitWorkspaceView.h"

#include "base/Error.h"
#include "core/ProducerProfile.h"
#include "models/Models.h"
#include "platform/FileSystem.h"
#include "platform/FileWork.h"
#include "platform/UserFileWork.h"
#include "services/LiveRecord.h"
#include "services/Music/AudioPlayerService.h"
#include "services/Music/DrumKitArchiveService.h"
#include "services/Plural.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FileChooser.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/LocaleDecimal.h"
#include "ui/design/PictureReader.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/AssetLinksEditor.h"
#include "ui/features/Music/DrumKitCovers.h"
#include "ui/features/Music/DrumSampleTree.h"
#include "ui/features/Music/RecordForm.h"

#include <QCoro/QCoroFuture>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
    return line;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(DS::font(17, QFont::Bold));
    return label;
}

// A whole number in the user's locale, grouping included; a text that does not read is ignored.
QLineEdit* wholeNumberField(qint64 value, std::function<void(qint64)> write, QWidget* parent)
{
    auto* field = new QLineEdit(QLocale().toString(value), parent);
    QObject::connect(field, &QLineEdit::textEdited, field, [write = std::move(write)](const QString& text) {
        // While the text does not parse, the record keeps its last number: clearing "140" to type
        // "95" writes nothing for the empty field, then 9, then 95.
        bool ok = false;
        const qint64 number = QLocale().toLongLong(text, &ok);
        if (ok)
            write(number);
    });
    return field;
}

// The same file through the file system, whichever way its path is written.
bool sameFile(const QString& a, const QString& b)
{
    // The canonical path is empty for a file that does not exist. Without the check, two missing
    // files would pass as the same one.
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

// Each field writes into the sample as it is edited, so there is nothing to cancel: "Готово"
// merely closes the dialog, and closing it another way keeps the edits too.
SampleMetadataEditor::SampleMetadataEditor(std::shared_ptr<DrumSample> sample, QWidget* parent)
    : QDialog(parent)
    , sample_(std::move(sample))
{
    setObjectName(QStringLiteral("SampleMetadataEditor"));
    setWindowTitle(sample_->title());
    setFixedSize(560, 680);
    auto* column = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Готово"), this);
    PrimaryButtonStyle::apply(done_);
    toolbar->addWidget(done_);
    column->addLayout(toolbar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* form = new QFormLayout(body);
    DrumSample& s = *sample_;
    // Adds a row whose label is also the field's object name, by which field() finds it, so a
    // label must not be used twice in this dialog. The setter is captured by value because the
    // connection lives on after this helper has returned.
    const auto text = [&](const char* label, const QString& value, void (DrumSample::*setter)(const QString&)) {
        auto* field = new QLineEdit(value, body);
        field->setObjectName(QString::fromLatin1(label));
        connect(field, &QLineEdit::textEdited, this, [this, setter](const QString& typed) { (sample_.get()->*setter)(typed); });
        form->addRow(QString::fromLatin1(label), field);
    };
    text("Title", s.title(), &DrumSample::setTitle);
    // The path is shown as a label, so it can be selected and copied but not edited here.
    path_ = new QLabel(s.relativePath(), body);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Path"), path_);
    text("Artist", s.artist(), &DrumSample::setArtist);
    text("Producer", s.producer(), &DrumSample::setProducer);
    text("Album / Kit", s.album(), &DrumSample::setAlbum);
    text("Genre", s.genre(), &DrumSample::setGenre);
    QLineEdit* bpm = wholeNumberField(s.bpm(), [this](qint64 value) { sample_->setBpm(value); }, body);
    // wholeNumberField() sets no object name, so it is given here for field() to find.
    bpm->setObjectName(QStringLiteral("BPM"));
    form->addRow(QStringLiteral("BPM"), bpm);
    text("Key", s.musicalKey(), &DrumSample::setMusicalKey);
    text("Composer", s.composer(), &DrumSample::setComposer);
    text("Publisher", s.publisher(), &DrumSample::setPublisher);
    text("Copyright", s.copyright(), &DrumSample::setCopyright);
    text("Email", s.contactEmail(), &DrumSample::setContactEmail);
    text("Instagram", s.instagram(), &DrumSample::setInstagram);
    text("Telegram", s.telegram(), &DrumSample::setTelegram);
    text("Website", s.website(), &DrumSample::setWebsite);
    comments_ = new QPlainTextEdit(s.comments(), body);
    comments_->setObjectName(QStringLiteral("Comments"));
    // A plain text edit has no signal for typing alone; this one fires on any change of the text.
    // It is connected after the stored comments are in, so opening the dialog writes nothing.
    connect(comments_, &QPlainTextEdit::textChanged, this, [this] { sample_->setComments(comments_->toPlainText()); });
    form->addRow(QStringLiteral("Comments"), comments_);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

// Null for an unknown label, and also for "Path" and "Comments", which are not line edits.
QLineEdit* SampleMetadataEditor::field(const QString& label) const
{
    return findChild<QLineEdit*>(label);
}

// An empty `generation` is replaced by one that stays the same, so importCover() can call it
// without a check. The kit is shared, so the record object stays in memory while the page holds
// it, even after it is deleted from the store; refresh() tests for that.
DrumKitWorkspaceView::DrumKitWorkspaceView(std::shared_ptr<DrumKit> kit, ModelContext& context, std::function<void()> requestDelete,
                                           Generation generation, QWidget* parent)
    : QWidget(parent)
    , kit_(std::move(kit))
    , context_(context)
    , requestDelete_(std::move(requestDelete))
    , generation_(generation ? std::move(generation) : unchangingGeneration())
{
    setObjectName(QStringLiteral("DrumKitWorkspaceView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(buildHeader());
    tabBar_ = new QTabBar(this);
    tabBar_->setObjectName(QStringLiteral("workspaceTabs"));
    for (const QString& title : tabs)
        tabBar_->addTab(title);
    tabBar_->setExpanding(false);
    column->addWidget(tabBar_);
    column->addWidget(divider(this));
    pages_ = new QStackedWidget(this);
    // The pages must be added in the order of `tabs`: the tab bar's index is passed to the stack
    // as it is, with no lookup by title.
    pages_->addWidget(buildFiles());
    pages_->addWidget(buildArtwork());
    pages_->addWidget(buildCopyright());
    pages_->addWidget(buildLinks());
    pages_->addWidget(buildDescription());
    column->addWidget(pages_, 1);
    connect(tabBar_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    // A new title, a new sample, a sync: the header and the outline follow the records.
    connect(&context_, &ModelContext::changed, this, &DrumKitWorkspaceView::refresh);
    refresh();
}

// Makes the strip above the tabs. The sample count and the version stay empty here and are filled
// by refresh(), which also settles whether the ZIP button is enabled.
QWidget* DrumKitWorkspaceView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    headerCover_ = new CoverLarge(kit_->coverPath().value_or(QString()), 92, header);
    row->addWidget(headerCover_);
    auto* texts = new QVBoxLayout;
    name_ = RecordForm::titleField(QStringLiteral("Название драм-кита"), 28, header);
    name_->setText(kit_->name());
    name_->setObjectName(QStringLiteral("kitName"));
    // textEdited is sent for typing, not for setText(), so refresh() can put a new name into the
    // field without writing it back to the kit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { kit_->setName(text); });
    texts->addWidget(name_);
    auto* facts = new QHBoxLayout;
    badge_ = new StatusBadge(kit_->status(), InterfaceTheme::shared().accent(), header);
    count_ = new QLabel(header);
    version_ = new QLabel(header);
    for (QLabel* label : { count_, version_ }) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, DS::secondaryText());
        label->setPalette(palette);
    }
    facts->addWidget(badge_);
    facts->addWidget(count_);
    facts->addWidget(version_);
    facts->addStretch(1);
    texts->addLayout(facts);
    row->addLayout(texts, 1);
    delete_ = new QPushButton(QStringLiteral("Удалить"), header);
    delete_->setObjectName(QStringLiteral("deleteKit"));
    QPalette red = delete_->palette();
    red.setColor(QPalette::ButtonText, QColor(220, 38, 38));
    delete_->setPalette(red);
    connect(delete_, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (requestDelete_)
            requestDelete_();
    });
    row->addWidget(delete_);
    build_ = new QPushButton(Symbols::icon(QStringLiteral("archivebox.fill")), QStringLiteral("Собрать ZIP"), header);
    build_->setObjectName(QStringLiteral("buildZip"));
    PrimaryButtonStyle::apply(build_);
    // The returned task is dropped on purpose: the coroutine starts at once and runs on by itself.
    // The cover button works the same way.
    connect(build_, &QPushButton::clicked, this, [this] { build(); });
    row->addWidget(build_);
    return header;
}

// Rows cannot be selected. Playing and editing come as signals from the delegate with the index of
// the row, which the model turns into a sample, or into null where the row has none.
QWidget* DrumKitWorkspaceView::buildFiles()
{
    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("sampleTree"));
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::NoSelection);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setAttribute(Qt::WA_TranslucentBackground);
    treeModel_ = new DrumSampleTreeModel(kit_, tree_);
    tree_->setModel(treeModel_);
    auto* rows = new DrumSampleRowDelegate(tree_);
    tree_->setItemDelegate(rows);
    connect(rows, &DrumSampleRowDelegate::playRequested, this, [this](const QModelIndex& index) {
        if (const auto sample = treeModel_->sampleAt(index))
            AudioPlayerService::shared().toggle(sample->filePath());
    });
    connect(rows, &DrumSampleRowDelegate::editRequested, this, [this](const QModelIndex& index) {
        if (const auto sample = treeModel_->sampleAt(index))
            editSample(sample);
    });
    return tree_;
}

QLineEdit* DrumKitWorkspaceView::addTextField(QWidget* parent, const QString& label, const QString& value,
                                              std::function<void(const QString&)> write)
{
    auto* field = new QLineEdit(value, parent);
    field->setObjectName(label);
    connect(field, &QLineEdit::textEdited, this, [write = std::move(write)](const QString& text) { write(text); });
    fields_.insert(label, field);
    return field;
}

QWidget* DrumKitWorkspaceView::buildArtwork()
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* outer = new QHBoxLayout(page);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(heading(QStringLiteral("Обложка"), page));
    artworkCover_ = new CoverLarge(kit_->coverPath().value_or(QString()), 220, page);
    column->addWidget(artworkCover_);
    chooseCover_ = new QPushButton(QStringLiteral("Выбрать обложку"), page);
    chooseCover_->setObjectName(QStringLiteral("chooseCover"));
    PrimaryButtonStyle::apply(chooseCover_);
    // Besides showing that a copy is under way, this holds the state that copyingCover() reads,
    // and so keeps a second import from starting.
    coverBusy_ = new BusyButton(chooseCover_);
    connect(chooseCover_, &QPushButton::clicked, this, [this] { chooseCover(); });
    column->addWidget(chooseCover_, 0, Qt::AlignLeft);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Версия"), addTextField(page, QStringLiteral("Версия"), kit_->version(), [this](const QString& t) { kit_->setVersion(t); }));
    form->addRow(QStringLiteral("Жанр"), addTextField(page, QStringLiteral("Жанр"), kit_->genre(), [this](const QString& t) { kit_->setGenre(t); }));
    price_ = new DecimalField(page);
    price_->setObjectName(QStringLiteral("Цена"));
    price_->setValue(kit_->price());
    connect(price_, &DecimalField::valueEdited, this, [this](const Decimal& value) { kit_->setPrice(value); });
    form->addRow(QStringLiteral("Цена"), withNote(price_, page));
    status_ = new QComboBox(page);
    status_->setObjectName(QStringLiteral("Статус"));
    status_->addItems(statuses);
    // `activated` is sent when the user picks an item, not when code sets the index, so
    // showStatus() can refill the picker and move its index without changing the kit.
    connect(status_, &QComboBox::activated, this, [this](int index) { kit_->setStatus(status_->itemText(index)); });
    form->addRow(QStringLiteral("Статус"), status_);
    column->addLayout(form);
    column->addStretch(1);
    auto* limit = new QWidget(page);
    limit->setLayout(column);
    // The form sits in a widget of its own so that its width can stop at 520; the stretch after it
    // takes the rest of a wide page.
    limit->setMaximumWidth(520);
    outer->addWidget(limit);
    outer->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

// Builds the form for the kit's rights data. The preview on top is empty until refresh() writes
// the year and the owner into it, and it then follows those two fields as they are typed. The
// values entered here reach the archive through snapshot().
QWidget* DrumKitWorkspaceView::buildCopyright()
{
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    preview_ = new QLabel(page);
    preview_->setObjectName(QStringLiteral("copyrightPreview"));
    preview_->setFont(DS::font(15, QFont::DemiBold));
    form->addRow(preview_);
    form->addRow(QStringLiteral("Правообладатель"),
                 addTextField(page, QStringLiteral("Правообладатель"), kit_->copyrightOwner(), [this](const QString& t) { kit_->setCopyrightOwner(t); }));
    QLineEdit* year = wholeNumberField(kit_->copyrightYear(), [this](qint64 value) { kit_->setCopyrightYear(value); }, page);
    year->setObjectName(QStringLiteral("Год"));
    // This field does not come from addTextField(), so it has to be entered by hand for field() to
    // find it.
    fields_.insert(QStringLiteral("Год"), year);
    form->addRow(QStringLiteral("Год"), year);
    form->addRow(QStringLiteral("Композитор"), addTextField(page, QStringLiteral("Композитор"), kit_->composer(), [this](const QString& t) { kit_->setComposer(t); }));
    form->addRow(QStringLiteral("Publisher"), addTextField(page, QStringLiteral("Publisher"), kit_->publisher(), [this](const QString& t) { kit_->setPublisher(t); }));
    form->addRow(QStringLiteral("Контактный email"),
                 addTextField(page, QStringLiteral("Контактный email"), kit_->contactEmail(), [this](const QString& t) { kit_->setContactEmail(t); }));
    form->addRow(QStringLiteral("License URL"), addTextField(page, QStringLiteral("License URL"), kit_->licenseURL(), [this](const QString& t) { kit_->setLicenseURL(t); }));
    auto* caption = new QLabel(QStringLiteral("При сборке эти данные попадут в COPYRIGHT.txt и VELMORA_CRM_METADATA.json внутри архива."), page);
    caption->setWordWrap(true);
    caption->setFont(DS::captionFont());
    form->addRow(caption);
    return page;
}

QWidget* DrumKitWorkspaceView::buildLinks()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("kitLinks"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    // The callbacks below hold the kit itself, not the page, so they stay valid for as long as the
    // editor keeps them.
    const std::shared_ptr<DrumKit> owner = kit_;
    // A deleted kit's sheet may still be drawn once before it closes; it lists nothing then.
    links_ = new AssetLinksEditor(
        context_, [owner] { return owner->isDeleted() ? std::vector<std::shared_ptr<AssetLink>>() : owner->links(); },
        [owner] { owner->appendLink(AssetLink::create(QStringLiteral("Ссылка"), QString())); }, page);
    column->addWidget(links_);
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QWidget* DrumKitWorkspaceView::buildDescription()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->addWidget(heading(QStringLiteral("Описание и инструкции"), page));
    notes_ = new QPlainTextEdit(kit_->notes(), page);
    notes_->setObjectName(QStringLiteral("kitNotes"));
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        // The signal also fires when the text ends up as it was; comparing first spares the store
        // a write that changes nothing.
        if (notes_->toPlainText() != kit_->notes())
            kit_->setNotes(notes_->toPlainText());
    });
    column->addWidget(notes_, 1);
    return page;
}

// Brings the widgets in line with the kit after a store change, a closed sample editor or a cover
// import. It runs on the page's own edits too, so it must not disturb what the user is typing. A
// deleted kit is left alone, and the page keeps showing its last values.
void DrumKitWorkspaceView::refresh()
{
    if (kit_->isDeleted())
        return;
    // The name is not replaced while the field has the focus: setText() would move the cursor to
    // the end in the middle of a word.
    if (!name_->hasFocus() && name_->text() != kit_->name())
        name_->setText(kit_->name());
    badge_->setText(kit_->status());
    static const PluralForms files { QStringLiteral("файл"), QStringLiteral("файла"), QStringLiteral("файлов") };
    count_->setText(countText(qint64(kit_->samples().size()), files));
    version_->setText(QStringLiteral("v") + kit_->version());
    showStatus();
    preview_->setText(QStringLiteral("© ") + QString::number(kit_->copyrightYear()) + u' ' + kit_->copyrightOwner());
    const QString cover = kit_->coverPath().value_or(QString());
    headerCover_->setPath(cover);
    artworkCover_->setPath(cover);
    // A store change during a build also comes through here, so `building_` is tested as well;
    // otherwise the button would be enabled again before the archive is done.
    build_->setEnabled(!building_ && kit_->workspacePath().has_value());
    rebuildTree();
}

void DrumKitWorkspaceView::showStatus()
{
    // A status none of the four (an older library, a hand-edited store) stays in the picker after
    // them, so that it is seen, can be chosen again and is never replaced by a guess.
    const QString stored = kit_->status();
    // The foreign status is remembered in a member, not read from the kit each time, so it can
    // still be chosen after the user has switched to a known one.
    if (!statuses.contains(stored))
        keptStatus_ = stored;
    QStringList items = statuses;
    if (!keptStatus_.isEmpty() && !statuses.contains(keptStatus_))
        items << keptStatus_;
    // The known statuses always come first and at most one item follows them, so comparing the
    // count and the last item is enough to see whether the list differs. With four known statuses
    // and a kept one, the kept one is item 4, counting from 0.
    if (status_->count() != items.size() || status_->itemText(int(items.size()) - 1) != items.last()) {
        const QSignalBlocker quiet(status_);
        status_->clear();
        status_->addItems(items);
    }
    // An empty status that is not in the list gives -1, which leaves the picker with no choice
    // shown.
    status_->setCurrentIndex(int(items.indexOf(stored)));
}

// Notes the ids of the open folders, rebuilds the model and opens those folders again by id. Ids
// are used because the indexes taken before the rebuild do not hold after it.
void DrumKitWorkspaceView::rebuildTree()
{
    // A typed letter in a title rebuilds the outline; the folders the user opened stay open.
    QStringList expanded;
    // A std::function, since the lambda has to call itself. It goes down into open folders alone
    // and notes a parent before its children, so parents are also the first to be opened again.
    std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int row = 0; row < treeModel_->rowCount(parent); ++row) {
            const QModelIndex index = treeModel_->index(row, 0, parent);
            if (tree_->isExpanded(index)) {
                expanded << index.data(DrumSampleTreeModel::IdRole).toString();
                collect(index);
            }
        }
    };
    collect({});
    treeModel_->rebuild();
    for (const QString& id : expanded)
        tree_->expand(treeModel_->indexOf(id));
}

// An unknown title opens the first tab. Moving the tab bar is enough, as its signal switches the
// page.
void DrumKitWorkspaceView::showTab(const QString& title)
{
    const int index = int(tabs.indexOf(title));
    tabBar_->setCurrentIndex(index < 0 ? 0 : index);
}

QString DrumKitWorkspaceView::currentTab() const
{
    // value() gives an empty string when no tab is current and the index is -1, where operator[]
    // would go out of range.
    return tabs.value(tabBar_->currentIndex());
}

QLineEdit* DrumKitWorkspaceView::field(const QString& label) const
{
    // Null for a label that was not filed. The price, the status and the notes are not line edits
    // from these forms and have their own members.
    return fields_.value(label);
}

// Keeps one sample editor open at a time: an earlier one is closed first. open() returns at once,
// so the work that follows closing hangs on `finished`, and the dialog deletes itself when closed.
void DrumKitWorkspaceView::editSample(const std::shared_ptr<DrumSample>& sample)
{
    if (sampleEditor_)
        sampleEditor_->close();
    sampleEditor_ = new SampleMetadataEditor(sample, this);
    sampleEditor_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sampleEditor_, &QDialog::finished, this, &DrumKitWorkspaceView::refresh);
    sampleEditor_->open();
}

// Shows a message in place of the one before it. It uses open() and not exec(), so no nested event
// loop runs inside the coroutines that call it.
void DrumKitWorkspaceView::showMessage(const QString& text)
{
    if (message_)
        message_->close();
    message_ = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("VELMORA CRM"), text, QMessageBox::Ok, this);
    message_->setAttribute(Qt::WA_DeleteOnClose);
    message_->open();
}

QCoro::Task<> DrumKitWorkspaceView::chooseCover()
{
    const QPointer<DrumKitWorkspaceView> self(this);
    FileRequest request;
    request.title = QStringLiteral("Выбрать обложку");
    request.kind = FileKind::Picture;
    request.nameFilters = { PictureReader::nameFilter() };
    const QStringList chosen = co_await FileChooser::shared().openFiles(this, request);
    // The page may have been closed while the chooser was open, so `self` is tested before
    // anything of the page is used. An empty list means that nothing was chosen.
    if (!self || chosen.isEmpty())
        co_return;
    QCoro::Task<> importing = self->importCover(chosen.first());
    co_await importing;
}

bool DrumKitWorkspaceView::copyingCover() const
{
    return coverBusy_->busy();
}

// Copies the picture into the kit's workspace and makes it the cover. It works in two steps: first
// a copy beside the target, then, if the kit is still there, the swap into place. A copy that
// fails therefore leaves the present cover file untouched. A kit without a workspace, or a copy
// already running, ends it at once without a message.
QCoro::Task<> DrumKitWorkspaceView::importCover(QString image)
{
    const std::optional<QString> workspace = kit_->workspacePath();
    if (!workspace || copyingCover())
        co_return;
    // The page may close and the kit go while the picture is copied: what lands afterwards is
    // found again, never reached through the page.
    const QPointer<DrumKitWorkspaceView> self(this);
    LiveRecord<DrumKit> kit(context_, kit_);
    // Copied into the coroutine, so it can still be asked after the page has gone.
    const Generation generation = generation_;
    const QUuid startedIn = generation();
    // The picture's own name is dropped and its last suffix is kept in lower case: "Photo.PNG"
    // becomes "cover-source.png" in the workspace.
    const QString target = QDir(*workspace).filePath(QStringLiteral("cover-source.") + QFileInfo(image).suffix().toLower());
    coverBusy_->setBusy(true);
    QString failure;
    try {
        // Picking the cover the kit already has keeps it as it is: nothing to copy. A picture on a
        // drive that stopped answering may hold the copy for ever: the program's end lets it go,
        // and it removes its copy itself if it ever comes back.
        QCoro::Task<QString> copying = FileWork::runOnUserFiles(
            [image, target] { return sameFile(image, target) ? QString() : FileSystem::copyBeside(image, target); }, {},
            [](const QString& left) {
                if (!left.isEmpty())
                    FileSystem::removeItem(left);
            });
        const QString copy = co_await copying;
        // Decided after the copy, on the interface's side: the generation must be the one the
        // import began in and the kit must still exist. Otherwise this is null, and the step below
        // removes the copy instead of using it.
        const std::shared_ptr<DrumKit> chosenFor = generation() == startedIn ? kit.current() : nullptr;
        // Only paths and a flag go into the file work, not the record. An empty `copy` means the
        // chosen file already is the target, so there is nothing to move or remove.
        QCoro::Task<> landing = FileWork::run([copy, target, keep = chosenFor != nullptr] {
            if (copy.isEmpty())
                return;
            if (keep)
                FileSystem::putInPlace(copy, target);
            else
                FileSystem::removeItem(copy);
        });
        co_await landing;
        // The path is stored after the file is in place. If the landing throws, this is skipped
        // and the kit keeps its former path.
        if (chosenFor)
            chosenFor->setCoverPath(target);
    } catch (const std::exception& error) {
        failure = QStringLiteral("Не удалось сохранить обложку: ") + describe(error);
    }
    if (!self)
        co_return;
    self->coverBusy_->setBusy(false);
    // A new picture with the same suffix has the same path as the old one, so the stored path
    // alone may not show a change. refresh() makes the covers repaint, and the shelf then looks at
    // the file's time and size again.
    if (!failure.isEmpty())
        self->showMessage(failure);
    else
        self->refresh();
}

// Copies what the archive needs into plain values, so that later edits cannot reach a build under
// way. The producer's name, website, Instagram and Telegram come from the current profile, the
// rest from the kit. A missing workspace or cover becomes an empty path.
DrumKitSnapshot DrumKitWorkspaceView::snapshot(const DrumKit& kit)
{
    const ProducerIdentity profile = ProducerIdentity::current();
    DrumKitSnapshot out;
    out.name = kit.name();
    out.version = kit.version();
    out.genre = kit.genre();
    out.producer = profile.producerName;
    out.copyright = kit.copyrightOwner();
    out.composer = kit.composer();
    out.publisher = kit.publisher();
    out.contactEmail = kit.contactEmail();
    out.website = profile.website;
    out.instagram = profile.instagram;
    out.telegram = profile.telegram;
    out.licenseURL = kit.licenseURL();
    out.notes = kit.notes();
    out.workspacePath = kit.workspacePath().value_or(QString());
    out.coverPath = kit.coverPath().value_or(QString());
    out.year = kit.copyrightYear();
    return out;
}

// Does the same for the samples, in the order the kit gives them. Here the artist, the producer
// and the contacts are the sample's own and not the profile's.
std::vector<DrumFileSnapshot> DrumKitWorkspaceView::fileSnapshots(const DrumKit& kit)
{
    std::vector<DrumFileSnapshot> files;
    for (const auto& sample : kit.samples()) {
        DrumFileSnapshot file;
        file.title = sample->title();
        file.relativePath = sample->relativePath();
        file.category = sample->category();
        file.artist = sample->artist();
        file.producer = sample->producer();
        file.genre = sample->genre();
        file.key = sample->musicalKey();
        file.composer = sample->composer();
        file.publisher = sample->publisher();
        file.copyright = sample->copyright();
        file.contactEmail = sample->contactEmail();
        file.instagram = sample->instagram();
        file.telegram = sample->telegram();
        file.website = sample->website();
        file.comments = sample->comments();
        file.year = sample->year();
        file.bpm = sample->bpm();
        files.push_back(file);
    }
    return files;
}

// Switches the button between its idle and busy looks. The flag is kept as well, because refresh()
// may run during the build and decides from it whether the button is enabled.
void DrumKitWorkspaceView::setBuilding(bool building)
{
    building_ = building;
    build_->setText(building ? QStringLiteral("Сборка…") : QStringLiteral("Собрать ZIP"));
    build_->setEnabled(!building && kit_->workspacePath().has_value());
}

QCoro::Task<> DrumKitWorkspaceView::build()
{
    const QPointer<DrumKitWorkspaceView> self(this);
    FileRequest request;
    request.title = QStringLiteral("Собрать ZIP");
    request.kind = FileKind::Archive;
    request.nameFilters = { QStringLiteral("ZIP (*.zip)") };
    // A kit named "Dust" in version 1.2 is suggested as "Dust-v1.2.zip".
    request.suggestedName = kit_->name() + QStringLiteral("-v") + kit_->version() + QStringLiteral(".zip");
    const std::optional<QString> destination = co_await FileChooser::shared().chooseSavePath(this, request);
    // Everything is tested again after the chooser: meanwhile the page may have closed, or the kit
    // may have been deleted or lost its workspace. A cancelled choice ends here too, without a
    // message.
    if (!self || !destination || destination->isEmpty() || !self->kit_->workspacePath() || self->kit_->isDeleted())
        co_return;
    self->setBuilding(true);
    // Taken now and not before the chooser opened, so changes made to the kit in the meantime are
    // included.
    const DrumKitSnapshot kit = snapshot(*self->kit_);
    std::vector<DrumFileSnapshot> files = fileSnapshots(*self->kit_);
    QString outcome;
    try {
        QCoro::Task<> building = DrumKitArchiveService::shared().buildArchive(kit, std::move(files), *destination);
        co_await building;
        outcome = QStringLiteral("Архив собран: ") + QFileInfo(*destination).fileName();
    } catch (const std::exception& error) {
        // A failure ends up in the same text as a success, so both go through the one message
        // below and the button is released either way.
        outcome = describe(error);
    }
    // A page closed meanwhile is told nothing; the archive is written all the same.
    if (!self)
        co_return;
    self->setBuilding(false);
    self->showMessage(outcome);
}

} // namespace zd::ui
