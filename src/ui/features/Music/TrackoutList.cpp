#include "ui/features/Music/TrackoutList.h"

#include "base/Error.h"
#include "models/Models.h"
#include "services/Music/MediaLibraryService.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FileChooser.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/SymbolTile.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace zd::ui {

namespace {

QStringList trackoutFilters()
{
    QStringList patterns;
    for (const QString& extension : MediaLibraryService::audioExtensions())
        patterns << QStringLiteral("*.") + extension;
    return { QStringLiteral("Аудио и ZIP (%1 *.zip)").arg(patterns.join(u' ')), QStringLiteral("Все файлы (*)") };
}

} // namespace

TrackoutRow::TrackoutRow(std::shared_ptr<Trackout> trackout, QWidget* parent)
    : QWidget(parent)
    , trackout_(std::move(trackout))
    , name_(new QLabel(this))
    , category_(new StatusBadge(QString(), InterfaceTheme::shared().accent(), this))
    , delete_(MusicWidgets::symbolButton(QStringLiteral("trash"), QColor(Qt::red), 16, this))
{
    name_->setObjectName(QStringLiteral("trackoutName"));
    name_->setTextFormat(Qt::PlainText);
    category_->setObjectName(QStringLiteral("trackoutCategory"));
    delete_->setObjectName(QStringLiteral("trackoutDelete"));
    delete_->setToolTip(QStringLiteral("Удалить"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(MusicWidgets::waveformTile(this), 0, Qt::AlignVCenter);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(category_, 0, Qt::AlignVCenter);
    row->addWidget(delete_, 0, Qt::AlignVCenter);
    connect(delete_, &QToolButton::clicked, this, &TrackoutRow::deleteRequested);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, category_,
            [this] { category_->setColor(InterfaceTheme::shared().accent()); });
    showRecord();
}

void TrackoutRow::showRecord()
{
    name_->setText(trackout_->name());
    category_->setText(trackout_->category());
}

TrackoutList::TrackoutList(std::shared_ptr<Beat> beat, ModelContext& context,
                           std::function<void(const QString&)> showError, QWidget* parent)
    : QGroupBox(QStringLiteral("Trackouts и stems"), parent)
    , beat_(std::move(beat))
    , context_(context)
    , showError_(std::move(showError))
    , rows_(new QVBoxLayout)
    , empty_(new QLabel(QStringLiteral("Trackouts пока не прикреплены"), this))
    , add_(new QPushButton(Symbols::icon(QStringLiteral("plus")), addTitle, this))
    , spinner_(new QProgressBar(add_))
{
    setObjectName(QStringLiteral("trackoutList"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    rows_.layout()->setContentsMargins(0, 0, 0, 0);
    rows_.layout()->setSpacing(8);
    column->addLayout(rows_.layout());
    empty_->setObjectName(QStringLiteral("trackoutsEmpty"));
    QPalette palette = empty_->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    empty_->setPalette(palette);
    column->addWidget(empty_);
    add_->setObjectName(QStringLiteral("addTrackouts"));
    column->addWidget(add_, 0, Qt::AlignLeft);
    spinner_->setObjectName(QStringLiteral("trackoutsBusy"));
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    auto* inButton = new QHBoxLayout(add_);
    inButton->setContentsMargins(8, 4, 8, 4);
    inButton->addWidget(spinner_);
    spinner_->hide();

    connect(add_, &QPushButton::clicked, this, [this] { chooseTrackouts(); });
    connect(&context_, &ModelContext::changed, this, &TrackoutList::refresh);
    refresh();
}

QString TrackoutList::trackoutCategory(const QString& name)
{
    static const std::array<std::pair<const char*, const char*>, 8> table { {
        { "kick", "Kick" },
        { "snare", "Snare" },
        { "808", "808" },
        { "bass", "Bass" },
        { "vocal", "Vocal" },
        { "melod", "Melody" },
        { "drum", "Drums" },
        { "fx", "FX" },
    } };
    const QString lower = name.toLower();
    for (const auto& [keyword, category] : table) {
        if (lower.contains(QLatin1String(keyword)))
            return QString::fromLatin1(category);
    }
    return QStringLiteral("Stem");
}

QCoro::Task<> TrackoutList::chooseTrackouts()
{
    const QPointer<TrackoutList> self(this);
    FileRequest request;
    request.title = dialogTitle;
    request.message = dialogMessage;
    request.acceptLabel = QStringLiteral("Добавить");
    request.nameFilters = trackoutFilters();
    request.multiple = true;
    const QStringList items = co_await FileChooser::shared().openFilesAndFolders(this, request);
    // The beat may have been deleted, or the screen closed, while the dialog was open.
    if (!self || items.isEmpty() || beat_->isDeleted())
        co_return;
    importTrackouts(items);
}

void TrackoutList::importTrackouts(const QStringList& items)
{
    setBusy(true);
    int created = 0;
    for (const QString& item : items) {
        QStringList files;
        try {
            files = MediaLibraryService::importTrackoutSource(item, beat_->title(), beat_->id());
        } catch (const std::exception& error) {
            setBusy(false);
            showError_(describe(error));
            return;
        }
        for (const QString& file : files) {
            const QString name = QFileInfo(file).fileName();
            auto trackout = Trackout::create(name, file, nullptr);
            trackout->setCategory(trackoutCategory(name));
            beat_->appendTrackout(trackout);
        }
        created += static_cast<int>(files.size());
    }
    if (created > 0) {
        try {
            context_.save();
        } catch (const std::exception& error) {
            showError_(describe(error));
        }
    } else {
        showError_(MediaLibraryError::noAudio().message());
    }
    setBusy(false);
}

std::vector<TrackoutRow*> TrackoutList::rows() const
{
    return rows_.rows();
}

void TrackoutList::setBusy(bool busy)
{
    busy_ = busy;
    add_->setEnabled(!busy);
    add_->setText(busy ? QString() : addTitle);
    add_->setIcon(busy ? QIcon() : Symbols::icon(QStringLiteral("plus")));
    spinner_->setVisible(busy);
}

void TrackoutList::refresh()
{
    if (beat_->isDeleted())
        return;
    const auto trackouts = beat_->trackouts();
    empty_->setVisible(trackouts.empty());
    rows_.show(trackouts, [this](const std::shared_ptr<Trackout>& trackout) {
        auto* row = new TrackoutRow(trackout, this);
        // No question, and the stem's file stays on disk.
        connect(row, &TrackoutRow::deleteRequested, this, [this, trackout] {
            context_.remove(trackout);
            try {
                context_.save();
            } catch (const std::exception&) {
                // Left to the store's own saving, which reports what keeps failing.
            }
        });
        return row;
    });
}

} // namespace zd::ui
