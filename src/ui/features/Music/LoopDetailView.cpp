/*
 * Lays out a scrolling form for one loop and ties each field to the record. The constructor builds
 * header, audio and metadata first, since the connections and the first showRecord use the widgets
 * those steps create. Edits go from a field into the record, and the context's changed signal
 * brings the record's values back through showRecord. The links editor is not part of that path:
 * it gets the context and its own callbacks for reading and appending links.
 */
#include "ui/features/Music/LoopDetailView.h"

#include "models/Models.h"
#include "services/Music/AudioPlayerService.h"
#include "store/ModelContext.h"
#include "ui/features/Music/AssetLinksEditor.h"
#include "ui/features/Music/MusicWidgets.h"
#include "ui/features/Music/RecordForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// Numbers the user types and reads follow the system's locale, not the interface's.
QLocale numberLocale()
{
    return QLocale::system();
}

} // namespace

LoopDetailView::LoopDetailView(std::shared_ptr<Loop> item, ModelContext& context, std::function<void()> requestDelete,
                               Environment environment, QWidget* parent)
    : QScrollArea(parent)
    , item_(std::move(item))
{
    setObjectName(QStringLiteral("LoopDetailView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);
    column->addWidget(buildHeader(content));
    // A host that names no player gets the shared one.
    column->addWidget(buildAudio(content, environment.player ? *environment.player : AudioPlayerService::shared()));
    column->addWidget(buildMetadata(content));
    // The links and notes callbacks hold the loop itself instead of this view, so they do not
    // depend on the view's members being alive. A deleted loop gives an empty list of links.
    const std::shared_ptr<Loop> owner = item_;
    links_ = new AssetLinksEditor(
        context, [owner] { return owner->isDeleted() ? std::vector<std::shared_ptr<AssetLink>>() : owner->links(); },
        [owner] { owner->appendLink(AssetLink::create(QStringLiteral("Ссылка"), QString())); }, environment.links, content);
    column->addWidget(links_);
    notes_ = new NotesBox([owner](const QString& text) { owner->setNotes(text); }, content);
    column->addWidget(notes_);
    column->addStretch(1);
    setWidget(content);

    connect(delete_, &QPushButton::clicked, this, [requestDelete = std::move(requestDelete)] {
        // The host may pass no action, and calling an empty std::function would throw.
        if (requestDelete)
            requestDelete();
    });
    connect(&context, &ModelContext::changed, this, &LoopDetailView::showRecord);
    showRecord();
}

// QWidget's destructor takes the fields down after this object's members are gone, and the tempo
// field losing focus on the way would still report to it.
LoopDetailView::~LoopDetailView()
{
    // The field's editingFinished handler reads item_, which is destroyed before the child widgets
    // are.
    bpm_->disconnect(this);
}

QWidget* LoopDetailView::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    name_ = RecordForm::titleField(QStringLiteral("Название"), 26, header);
    name_->setObjectName(QStringLiteral("loopName"));
    delete_ = RecordForm::deleteButton(header);
    delete_->setObjectName(QStringLiteral("deleteLoop"));
    row->addWidget(name_, 1);
    row->addWidget(delete_);
    RecordForm::bind(name_, [this](const QString& text) { item_->setName(text); });
    return header;
}

QWidget* LoopDetailView::buildAudio(QWidget* parent, AudioPlayerService& player)
{
    QGroupBox* box = MusicWidgets::group(QStringLiteral("Аудио"), parent);
    box->setObjectName(QStringLiteral("loopAudio"));
    auto* row = new QHBoxLayout(box);
    // The preview and the label share one place in the row with equal stretch; showRecord makes
    // exactly one of them visible.
    preview_ = new AudioPreviewRow(player, box);
    noAudio_ = RecordForm::secondaryLabel(QStringLiteral("Аудиофайл не прикреплён"), box);
    noAudio_->setObjectName(QStringLiteral("loopNoAudio"));
    row->addWidget(preview_, 1);
    row->addWidget(noAudio_, 1);
    return box;
}

QWidget* LoopDetailView::buildMetadata(QWidget* parent)
{
    bpm_ = RecordForm::labelledField(QStringLiteral("BPM"), parent);
    key_ = RecordForm::labelledField(QStringLiteral("Тональность"), parent);
    genre_ = RecordForm::labelledField(QStringLiteral("Жанр"), parent);
    mood_ = RecordForm::labelledField(QStringLiteral("Mood"), parent);
    status_ = RecordForm::labelledField(QStringLiteral("Статус"), parent);
    QGroupBox* box = RecordForm::fieldGrid(QStringLiteral("Метаданные"),
                                           { { QStringLiteral("BPM"), bpm_ },
                                             { QStringLiteral("Тональность"), key_ },
                                             { QStringLiteral("Жанр"), genre_ },
                                             { QStringLiteral("Mood"), mood_ },
                                             { QStringLiteral("Статус"), status_ } },
                                           parent);
    box->setObjectName(QStringLiteral("loopMetadata"));

    // The tempo takes what the locale reads as a whole number; anything else leaves it.
    RecordForm::bind(bpm_, [this](const QString& text) {
        bool ok = false;
        // Surrounding spaces are dropped before reading. With 120 stored, an empty field or "abc"
        // sets ok to false and the tempo stays 120.
        const qint64 bpm = numberLocale().toLongLong(text.trimmed(), &ok);
        if (ok)
            item_->setBpm(bpm);
    });
    // When editing ends, the field is rewritten from the record, so text that did not read does
    // not stay on screen. Typing "12x" key by key into an empty field stores 1, then 12, and then
    // ignores the "x"; on leaving, the field shows 12.
    connect(bpm_, &QLineEdit::editingFinished, this, [this] {
        if (!item_->isDeleted())
            bpm_->setText(numberLocale().toString(item_->bpm()));
    });
    RecordForm::bind(key_, [this](const QString& text) { item_->setMusicalKey(text); });
    RecordForm::bind(genre_, [this](const QString& text) { item_->setGenre(text); });
    RecordForm::bind(mood_, [this](const QString& text) { item_->setMood(text); });
    RecordForm::bind(status_, [this](const QString& text) { item_->setStatus(text); });
    return box;
}

void LoopDetailView::showRecord()
{
    // A deleted loop is not read any more; the fields keep their last values.
    if (item_->isDeleted())
        return;
    RecordForm::showText(name_, item_->name());
    const std::optional<QString> path = item_->audioPath();
    preview_->setVisible(path.has_value());
    noAudio_->setVisible(!path.has_value());
    // Without a file the hidden preview is still called, with an empty path, so that it is not
    // left on an earlier file.
    preview_->showFile(path.value_or(QString()), item_->duration());
    // The tempo is skipped while it has focus. Each accepted digit changes the record, and a
    // changed signal arriving in the middle of typing would otherwise replace the text under the
    // cursor.
    if (!bpm_->hasFocus())
        bpm_->setText(numberLocale().toString(item_->bpm()));
    RecordForm::showText(key_, item_->musicalKey());
    RecordForm::showText(genre_, item_->genre());
    RecordForm::showText(mood_, item_->mood());
    RecordForm::showText(status_, item_->status());
    notes_->showNotes(item_->notes());
}

} // namespace zd::ui
