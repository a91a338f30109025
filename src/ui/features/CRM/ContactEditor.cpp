/*
 * Builds a dialog whose controls write into a stored contact at once and keeps those controls in
 * step with the store. User input travels from the controls' signals through write() to the live
 * record. Changes in the store come back through ModelContext::changed to follow(), which
 * refreshes the history, reloads all controls or closes the dialog. load() fills the controls
 * without triggering writes, so the two directions don't feed each other. Each refresh of the
 * history also takes a snapshot of the contact, which done() falls back on when a comment is still
 * unsent and the contact no longer exists.
 */
#include "ui/features/CRM/ContactEditor.h"

#include "base/Error.h"
#include "platform/FileWork.h"
#include "platform/Settings.h"
#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactComments.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Cloud/ConflictCopy.h"
#include "services/Leads/PublishedContacts.h"
#include "store/ModelContainer.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/features/CRM/CommentHistory.h"
#include "ui/features/Planner/TaskEditor.h"
#include "ui/features/Shared/PublishedContactList.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The texts offered are the raw values themselves, in the enum's order, so a picked entry can go
// to setStatusRaw() without translation.
QStringList statusOptions()
{
    QStringList options;
    for (const LeadStatus status : allCases<LeadStatus>())
        options << rawValue(status);
    return options;
}

QToolButton* stepButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setFixedSize(28, 24);
    return button;
}

} // namespace

OptionPicker::OptionPicker(QWidget* parent)
    : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated comes from the user's choice and not from setCurrentIndex(), so select() never
    // leads to picked. It also comes when the current entry is chosen again, which announces the
    // same value once more.
    connect(this, &QComboBox::activated, this, [this](int index) {
        value_ = itemText(index);
        Q_EMIT picked(value_);
    });
}

void OptionPicker::setOptions(const QStringList& options)
{
    // Filling an empty combo box makes its first entry current, so signals stay blocked until
    // select() has put the right one back. value_ survives clear(): with value "A", the options B
    // and C show none, and a later list B, A selects A again.
    const QSignalBlocker quiet(this);
    clear();
    addItems(options);
    select();
}

QStringList OptionPicker::options() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

void OptionPicker::setValue(const QString& value)
{
    value_ = value;
    select();
}

// The first option that equals the value exactly (a repeated line is offered twice with one
// value), else none.
void OptionPicker::select()
{
    const QSignalBlocker quiet(this);
    // findText() gives -1 when nothing matches, and setCurrentIndex(-1) leaves the box without a
    // selection while value_ keeps the text. Case counts: "demo" does not select "Demo".
    setCurrentIndex(findText(value_, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

CRMTypePicker::CRMTypePicker(QWidget* parent)
    : OptionPicker(parent)
{
    setObjectName(QStringLiteral("typePicker"));
    setAccessibleName(QStringLiteral("Type"));
    rebuild();
    // Other settings keys are ignored, so the list is rebuilt for changes to the custom types
    // alone.
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(CRMPreferences::customTypes.name))
            rebuild();
    });
}

void CRMTypePicker::rebuild()
{
    // Replacing the options doesn't touch the contact. If the user removes a type the contact has,
    // the picker shows no selection and value() still returns that type.
    setOptions(QStringList{CRMPreferences::noType} + CRMPreferences::storedTypes());
}

LeadScoreStepper::LeadScoreStepper(QWidget* parent)
    : QWidget(parent)
    , label_(plainLabel(QString(), DS::font(13), DS::ink(), this))
    , minus_(stepButton(QStringLiteral("−"), QStringLiteral("scoreDown"), this))
    , plus_(stepButton(QStringLiteral("+"), QStringLiteral("scoreUp"), this))
{
    setObjectName(QStringLiteral("scoreStepper"));
    label_->setObjectName(QStringLiteral("scoreLabel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label_);
    row->addStretch(1);
    row->addWidget(minus_);
    row->addWidget(plus_);
    connect(minus_, &QToolButton::clicked, this, [this] { step(-1); });
    connect(plus_, &QToolButton::clicked, this, [this] { step(+1); });
    // Runs after the label and both buttons exist, as setValue() touches all three. At 0 it leaves
    // minus disabled and plus enabled.
    setValue(0);
}

// Neither clamps nor emits, so loading a contact can't change its score. A stored 130 is shown as
// 130 with plus disabled and minus enabled; at -5 it is the other way round.
void LeadScoreStepper::setValue(qint64 value)
{
    value_ = value;
    label_->setText(text());
    minus_->setEnabled(value_ > lowest);
    plus_->setEnabled(value_ < highest);
}

QString LeadScoreStepper::text() const
{
    return QStringLiteral("Lead Score: %1").arg(value_);
}

void LeadScoreStepper::step(int by)
{
    // The bound applies after the step, so a value outside the range lands on the nearest limit:
    // minus on 130 gives 129 and then 100, plus on -5 gives -4 and then 0.
    setValue(qBound(lowest, value_ + by, highest));
    Q_EMIT stepped(value_);
}

ContactEditor::ContactEditor(std::shared_ptr<ModelContainer> container, std::shared_ptr<Contact> contact, QWidget* parent)
    : QDialog(parent)
    , container_(std::move(container))
    , contact_(container_->mainContext(), std::move(contact))
{
    // The initialisers rely on the order of the members in the class: container_ has to be set
    // before contact_, which takes its context from it.
    setObjectName(QStringLiteral("contactEditor"));
    setFixedSize(fixedWidth, fixedHeight);
    // Must be complete before buildForm() and must not grow or shrink afterwards, because the edit
    // handlers hold references to its elements. The titles double as row labels, object names and
    // the keys that field() looks up.
    fields_ = {
        {QStringLiteral("Имя"), &Contact::name, &Contact::setName},
        {QStringLiteral("Настоящее имя"), &Contact::realName, &Contact::setRealName},
        {QStringLiteral("Email"), &Contact::email, &Contact::setEmail},
        {QStringLiteral("Instagram"), &Contact::instagram, &Contact::setInstagram},
        {QStringLiteral("Жанр"), &Contact::genre, &Contact::setGenre},
        {QStringLiteral("Страна"), &Contact::country, &Contact::setCountry},
    };

    auto* toolbar = new QHBoxLayout();
    toolbar->setContentsMargins(20, 14, 20, 10);
    // A long name is cut before the buttons, never drawn under them.
    heading_ = new ElidedLabel(QString(), Qt::ElideRight, this);
    heading_->setFont(DS::font(17, QFont::Bold));
    heading_->setObjectName(QStringLiteral("editorTitle"));
    remind_ = new QPushButton(QStringLiteral("Напомнить"), this);
    remind_->setObjectName(QStringLiteral("remind"));
    remind_->setIcon(Symbols::tintedIcon(QStringLiteral("bell.badge"), DS::ink()));
    done_ = new QPushButton(QStringLiteral("Готово"), this);
    done_->setObjectName(QStringLiteral("done"));
    PrimaryButtonStyle::apply(done_);
    toolbar->addWidget(heading_, 1);
    toolbar->addWidget(remind_);
    toolbar->addWidget(done_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editorForm"));
    // The form takes the viewport's width, and with the horizontal bar off it scrolls only up and
    // down.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildForm());

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 30);"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(toolbar);
    column->addWidget(scroll, 1);
    column->addWidget(divider);
    column->addWidget(buildCommentBar());

    // accept() and reject() both end in done(), which is where an unsent comment is kept.
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    connect(remind_, &QPushButton::clicked, this, &ContactEditor::openReminder);
    // The handler isn't told which record changed, so follow() has to work that out from contact_
    // each time.
    connect(&container_->mainContext(), &ModelContext::changed, this, &ContactEditor::follow);
    // Quitting closes no sheet; the draft is kept as on a close.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ContactEditor::keepDraft);
    // Comes last because it fills controls that buildForm() and the toolbar code have created.
    load();
}

ContactEditor::~ContactEditor() = default;

QWidget* ContactEditor::section(const QString& title, QWidget* body)
{
    auto* box = new QWidget();
    // sectionTitles() finds the box by this name, so no field title may equal a section title:
    // findChild() could then return the line edit.
    box->setObjectName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel* heading = plainLabel(title, DS::font(12, QFont::DemiBold), DS::secondaryText(), box);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setContentsMargins(4, 0, 0, 0);
    column->addWidget(heading);
    column->addWidget(new StudioCard(body, box));
    return box;
}

QWidget* ContactEditor::buildForm()
{
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("form"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 6, 20, 20);
    column->setSpacing(18);

    auto* identity = new QWidget();
    auto* identityRows = new QFormLayout(identity);
    identityRows->setContentsMargins(0, 0, 0, 0);
    for (TextField& field : fields_) {
        field.edit = new QLineEdit(identity);
        field.edit->setObjectName(field.title);
        field.edit->setAccessibleName(field.title);
        identityRows->addRow(field.title, field.edit);
        // textEdited is emitted for the user's typing and not for setText(), so filling the field
        // doesn't write back. The field is captured by reference, which holds as long as fields_
        // is not resized.
        connect(field.edit, &QLineEdit::textEdited, this, [this, &field](const QString& text) {
            write([&](Contact& contact) { (contact.*field.write)(text); });
            // The name is also the dialog's title, so it is the one field whose edit updates the
            // heading.
            if (field.write == &Contact::setName)
                showTitle();
        });
    }
    column->addWidget(section(QStringLiteral("Контакт"), identity));

    channels_ = new PublishedContactList();
    // Kept as a member so that load() can hide the heading and the card together when there are no
    // channels.
    channelsSection_ = section(QStringLiteral("Связь и ссылки"), channels_);
    column->addWidget(channelsSection_);

    auto* lead = new QWidget();
    auto* leadRows = new QFormLayout(lead);
    leadRows->setContentsMargins(0, 0, 0, 0);
    typePicker_ = new CRMTypePicker(lead);
    statusPicker_ = new OptionPicker(lead);
    statusPicker_->setObjectName(QStringLiteral("statusPicker"));
    statusPicker_->setAccessibleName(QStringLiteral("Статус"));
    statusPicker_->setOptions(statusOptions());
    score_ = new LeadScoreStepper(lead);
    leadRows->addRow(QStringLiteral("Type"), typePicker_);
    leadRows->addRow(QStringLiteral("Статус"), statusPicker_);
    leadRows->addRow(score_);
    connect(typePicker_, &OptionPicker::picked, this,
            [this](const QString& type) { write([&](Contact& contact) { contact.setTypeRaw(type); }); });
    connect(statusPicker_, &OptionPicker::picked, this,
            [this](const QString& status) { write([&](Contact& contact) { contact.setStatusRaw(status); }); });
    connect(score_, &LeadScoreStepper::stepped, this,
            [this](qint64 score) { write([&](Contact& contact) { contact.setLeadScore(score); }); });
    column->addWidget(section(QStringLiteral("Лид"), lead));

    history_ = new CommentHistoryView();
    connect(history_, &CommentHistoryView::editRequested, this, &ContactEditor::editComment);
    column->addWidget(section(QStringLiteral("История комментариев"), history_));
    column->addStretch(1);
    return form;
}

QWidget* ContactEditor::buildCommentBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("commentBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    commentField_ = new CommentField(bar);
    send_ = new QToolButton(bar);
    send_->setObjectName(QStringLiteral("sendComment"));
    send_->setAccessibleName(QStringLiteral("Отправить"));
    send_->setAutoRaise(true);
    send_->setIconSize(QSize(28, 28));
    // The colour is baked into the icon, so it has to be made anew when the theme changes. With
    // send_ as the connection's context, the handler goes away with the button.
    const auto tint = [this] {
        send_->setIcon(Symbols::tintedIcon(QStringLiteral("arrow.up.circle.fill"), InterfaceTheme::shared().accent(), 28));
    };
    tint();
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, send_, tint);
    // The empty field has emitted no textChanged yet, so the starting state is set by hand.
    send_->setEnabled(false);
    row->addWidget(commentField_, 1, Qt::AlignBottom);
    row->addWidget(send_, 0, Qt::AlignBottom);
    // Uses the same trimmed() as keepDraftOfDeleted(), so the button and the rescue of a draft
    // agree on what counts as blank.
    connect(commentField_, &QPlainTextEdit::textChanged, this, [this] {
        send_->setEnabled(!ContactComments::trimmed(commentField_->toPlainText()).isEmpty());
    });
    connect(commentField_, &CommentField::submitted, this, &ContactEditor::sendComment);
    connect(send_, &QToolButton::clicked, this, &ContactEditor::sendComment);
    return bar;
}

// Puts the record's values into the controls without announcing them as the user's edits, so
// that opening the editor writes nothing.
void ContactEditor::load()
{
    const auto contact = contact_.current();
    if (!contact)
        return;
    for (TextField& field : fields_) {
        const QSignalBlocker quiet(field.edit);
        const QString value = (contact.get()->*field.read)();
        // load() can run while the user is typing, when the record was replaced underneath.
        // setText() would move the cursor to the end and drop the undo history, so a field that
        // already holds the value is left alone.
        if (field.edit->text() != value)
            field.edit->setText(value);
    }
    const auto published = PublishedContacts::decode(contact->contactChannelsJSON());
    channels_->setContacts(published);
    channelsSection_->setVisible(!published.empty());
    typePicker_->setValue(contact->typeRaw());
    statusPicker_->setValue(contact->statusRaw());
    score_->setValue(contact->leadScore());
    showTitle();
    refreshHistory();
}

void ContactEditor::showTitle()
{
    // A missing contact and an empty name both give the placeholder title.
    const auto contact = contact_.current();
    const QString name = contact ? contact->name() : QString();
    const QString title = name.isEmpty() ? QStringLiteral("Новый контакт") : name;
    setWindowTitle(title);
    heading_->setText(title);
}

void ContactEditor::refreshHistory()
{
    // History and snapshot are renewed together. Once the contact is gone neither is touched, so
    // shown_ still holds the last known state for keepDraftOfDeleted().
    if (const auto contact = contact_.current()) {
        history_->setComments(ContactComments::oldestFirst(*contact));
        shown_.emplace(*contact);
    }
}

// Needs the exact title; any other text gives null.
QLineEdit* ContactEditor::field(const QString& title) const
{
    for (const TextField& field : fields_) {
        if (field.title == title)
            return field.edit;
    }
    return nullptr;
}

QStringList ContactEditor::sectionTitles() const
{
    QStringList titles;
    for (const QString& title : {QStringLiteral("Контакт"), QStringLiteral("Связь и ссылки"), QStringLiteral("Лид"),
                                 QStringLiteral("История комментариев")}) {
        const QWidget* box = findChild<QWidget*>(title);
        // isHidden() tells whether the section itself was hidden. isVisible() would also be false
        // for each section while the dialog is not on screen.
        if (box && !box->isHidden())
            titles << title;
    }
    return titles;
}

template <class Write>
void ContactEditor::write(Write&& change)
{
    // Never into a record a sync deleted: the edit goes to the contact of the same id, or nowhere.
    const bool replaced = contact_.isStale();
    const auto contact = contact_.current();
    // Closing goes through done(), so a comment still in the bar is rescued even when the edit has
    // nowhere to go.
    if (!contact) {
        reject();
        return;
    }
    // The change is applied before the reload, or load() would overwrite what was just typed. For
    // example, a name typed as "Anna" goes into the replacement record first; load() then finds
    // the name field already equal and brings the other controls up to the new record.
    change(*contact);
    if (replaced)
        load();
}

// Three outcomes: the same record refreshes only the history and leaves the input controls alone,
// a replaced record reloads every control, and a vanished one closes the dialog.
void ContactEditor::follow()
{
    if (!contact_.isStale()) {
        refreshHistory();
        return;
    }
    if (!contact_.current()) {
        reject();
        return;
    }
    load();
}

void ContactEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (noteMoved_)
        return;
    // A dialog can be shown more than once, and the old note is to be moved a single time. Doing
    // it here and not in the constructor means that an editor built but never shown leaves the
    // note where it was.
    noteMoved_ = true;
    if (const auto contact = contact_.current(); contact && ContactComments::migrateLegacyNote(container_->mainContext(), contact))
        refreshHistory();
}

void ContactEditor::sendComment()
{
    // keepDraft() would return silently without a contact, so that case is caught first; reject()
    // then leads to the rescue in done().
    if (!contact_.current()) {
        reject();
        return;
    }
    keepDraft();
}

void ContactEditor::keepDraft()
{
    const auto contact = contact_.current();
    // The field is cleared only after send() reports success, so text that was not stored stays in
    // the bar. Clearing it also keeps a second call, such as one on quitting and another on
    // closing, from adding the comment twice.
    if (!contact || !ContactComments::send(container_->mainContext(), contact, commentField_->toPlainText()))
        return;
    commentField_->clear();
    refreshHistory();
}

// "Готово", Esc, the window's close button and a close by the list all end here: what was typed
// into the comment bar is kept like every other edit of the sheet.
void ContactEditor::done(int result)
{
    // The order matters. With the contact present, a successful keepDraft() empties the field and
    // the next call finds nothing to do; with the contact gone, the first call does nothing and
    // the second takes the draft. QDialog::done() follows because it hides the dialog and may
    // schedule its deletion.
    keepDraft();
    keepDraftOfDeleted();
    QDialog::done(result);
}

void ContactEditor::keepDraftOfDeleted()
{
    const QString draft = ContactComments::trimmed(commentField_->toPlainText());
    // Continues only with a draft that isn't blank, a snapshot to attach it to and a contact that
    // is really gone.
    if (draft.isEmpty() || !shown_ || contact_.current())
        return;
    // Works on a copy, so the snapshot itself doesn't gain the draft.
    CloudLead lead = *shown_;
    CloudComment comment;
    comment.id = uuidText(QUuid::createUuid());
    comment.text = draft;
    comment.createdAt = double(QDateTime::currentMSecsSinceEpoch());
    lead.comments.push_back(comment);
    // The new comment has a random id and was appended at the end, so the list is put back into id
    // order.
    wire::sortById(lead.comments);
    CloudWorkspace kept;
    kept.contacts.push_back(std::move(lead));
    kept.credits.emplace();
    kept.schemaVersion = CloudWorkspace::currentSchemaVersion;
    // Cleared before the file is written, so that another pass through done() finds a blank draft
    // and makes no second copy.
    commentField_->clear();
    const QString folder = QFileInfo(container_->path()).absolutePath();
    const QString name = shown_->name;
    // The sheet closes now; the alert goes to the window it was shown over.
    [](QString folder, QByteArray bytes, QString name, QPointer<QWidget> over) -> QCoro::Task<> {
        // The editor may be destroyed while the file is being written, so the coroutine uses only
        // its own by-value parameters. The lambda captures nothing because the lambda object is a
        // temporary, gone before the coroutine resumes. The QPointer turns null if the parent
        // window is destroyed meanwhile, and the alert then opens without a parent.
        QString told;
        bool kept = false;
        try {
            auto keeping = ConflictCopy::keep(folder, std::move(bytes));
            // The two-argument arg() fills both places in one pass, so a "%2" inside the first
            // text is not taken for a placeholder.
            told = QStringLiteral("Неотправленный комментарий сохранён вместе с контактом: %1\nПапка: %2")
                       .arg(co_await keeping, QDir::toNativeSeparators(folder));
            kept = true;
        } catch (const FileWork::Stopped&) {
            // Stopped file work ends quietly, with no alert; any other exception is reported below
            // as a failure.
            co_return;
        } catch (const std::exception& error) {
            told = QStringLiteral("Неотправленный комментарий не удалось сохранить: %1").arg(describe(error));
        }
        auto* alert = new QMessageBox(over);
        alert->setObjectName(QStringLiteral("draftKeptAlert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setIcon(kept ? QMessageBox::Information : QMessageBox::Warning);
        alert->setText(QStringLiteral("Контакт «%1» удалён на другом устройстве").arg(name));
        alert->setInformativeText(told);
        // open() returns at once and doesn't block, and the alert deletes itself when closed.
        alert->open();
    }(folder, kept.encoded(), name, parentWidget());
}

void ContactEditor::editComment(const QUuid& id)
{
    const auto contact = contact_.current();
    if (!contact)
        return;
    // The history hands over only an id, so the comment is looked up in the current record. An id
    // that is no longer there opens nothing.
    for (const auto& comment : contact->comments()) {
        if (comment->id() != id)
            continue;
        // At most one comment editor is tracked at a time. The pointer is a QPointer and the
        // dialog deletes itself on closing, so it reads null once that dialog is gone.
        if (commentEditor_)
            commentEditor_->close();
        commentEditor_ = new LeadCommentEditor(container_->mainContext(), comment, this);
        commentEditor_->setAttribute(Qt::WA_DeleteOnClose);
        connect(commentEditor_, &QDialog::accepted, this, &ContactEditor::refreshHistory);
        commentEditor_->open();
        return;
    }
}

void ContactEditor::openReminder()
{
    const auto contact = contact_.current();
    if (!contact)
        return;
    // Same replacement as in editComment(): an open reminder is closed before the new one takes
    // its place.
    if (taskEditor_)
        taskEditor_->close();
    TaskEditor::Environment environment;
    environment.store = container_;
    // The task editor gets the current record, the present moment and the same store as this
    // dialog, and belongs to it as a child.
    taskEditor_ = new TaskEditor(nullptr, QDateTime::currentDateTime(), contact, environment, this);
    taskEditor_->setAttribute(Qt::WA_DeleteOnClose);
    taskEditor_->open();
}

// Null when no comment editor is open. Reading the QPointer needs the complete type, which the
// header only declares in advance; the same holds for taskEditor().
LeadCommentEditor* ContactEditor::commentEditor() const
{
    return commentEditor_;
}

TaskEditor* ContactEditor::taskEditor() const
{
    return taskEditor_;
}

} // namespace zd::ui
