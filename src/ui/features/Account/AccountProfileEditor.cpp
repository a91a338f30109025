/*
 * Shows a preview of the profile and, folded below it, the form that edits it, both fed from a
 * draft held in the widget. The draft is copied from the account once, when the widget is shown
 * with a user present; from then on typing changes the draft, and the draft changes the preview.
 * Later signals about the user refresh just the email line. Saving hands copies of the draft to a
 * coroutine, and finishSave() takes its outcome and frees the button again.
 */
#include "ui/features/Account/AccountProfileEditor.h"

#include "services/Account/AccountProfileSave.h"
#include "services/Cloud/CloudAccount.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GrowingTextField.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/features/Community/ProfilePhotoEditor.h"

#include <QCoro/QCoroTask>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Changes one role in a copy of the widget's palette, so its other colours stay.
void setSecondary(QWidget* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    label->setPalette(palette);
}

// The save outlives the card: the Part's save completes after the page closed, and the account
// still takes its reply then. Only a card that still exists shows the outcome.
QCoro::Task<> runSave(QPointer<AccountProfileEditor> editor, CloudAccount* account, QString name,
                      QMap<QString, QString> profile, std::function<void(AccountProfileEditor*, int, QString)> finish)
{
    // The name and the profile are the coroutine's own copies, so typing during the wait does not
    // change what is being saved. The QPointer turns null if the card is deleted meanwhile, which
    // is why it is tested after the wait and not before. The account is a plain pointer and must
    // outlive the save.
    const AccountProfileSave::Outcome outcome = co_await AccountProfileSave::save(*account, std::move(name), std::move(profile));
    if (editor)
        finish(editor, static_cast<int>(outcome.kind), outcome.message);
}

} // namespace

// The first of each pair is the key in the profile map and also the object name of its text field,
// by which load() finds the value again; the second is both label and placeholder. The order here
// is the order in the form. The bio is in the same map but has a box of its own, and the name is
// kept outside the map.
const std::vector<std::pair<QString, QString>>& AccountProfileEditor::fields()
{
    static const std::vector<std::pair<QString, QString>> list {
        { "legalName", "Настоящее имя" }, { "studio", "Студия / Label" }, { "genres", "Жанры" },
        { "city", "Город" },              { "telegram", "Telegram" },     { "instagram", "Instagram" },
        { "website", "Сайт" },            { "youtube", "YouTube" },       { "tiktok", "TikTok" },
        { "beatStars", "BeatStars" },     { "airbit", "Airbit" },         { "traktrain", "Traktrain" },
        { "pro", "PRO" },                 { "ipi", "IPI" },
    };
    return list;
}

AccountProfileEditor::AccountProfileEditor(CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("profileEditor"));
    // A QWidget subclass paints a style sheet's background only with this attribute. The sheet
    // selects by object name, so the children do not take the background over; the name and the
    // selector must change together.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#profileEditor { background: rgba(0,0,0,0.035); border-radius: 18px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(20);
    auto* header = new QWidget(this);
    // The header and the form must both exist before showProfile() and showSaveState() run below,
    // as those write to the widgets made here.
    buildHeader(header);
    column->addWidget(header);
    form_ = buildForm();
    column->addWidget(form_);
    form_->setVisible(false);

    connect(&account_, &CloudAccount::userChanged, this, [this] {
        email_->setText(account_.user() ? account_.user()->email : QString());
    });
    // The genres badge has the accent colour written into its sheet, so a new theme needs the
    // sheet made again.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, [this] { showProfile(); });
    email_->setText(account_.user() ? account_.user()->email : QString());
    showProfile();
    showSaveState();
}

void AccountProfileEditor::buildHeader(QWidget* header)
{
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    photoSlot_ = new QWidget(header);
    photoSlot_->setObjectName(QStringLiteral("profilePhotoSlot"));
    auto* photoLayout = new QVBoxLayout(photoSlot_);
    photoLayout->setContentsMargins(0, 0, 0, 0);
    photoLayout->addWidget(new ProfilePhotoEditor(account_, photoSlot_));
    row->addWidget(photoSlot_, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* title = plainLabel(QStringLiteral("Твой творческий профиль"), header, QStringLiteral("profileTitle"));
    title->setFont(DS::font(22, QFont::Bold));
    titleRow->addWidget(title, 1);
    toggle_ = new QPushButton(QStringLiteral("Редактировать"), header);
    toggle_->setObjectName(QStringLiteral("editToggle"));
    connect(toggle_, &QPushButton::clicked, this, [this] { setEditing(!editing_); });
    titleRow->addWidget(toggle_);
    text->addLayout(titleRow);

    // A preview of the bio: whole lines only, the last ending in "…" when the bio goes on. It wraps
    // inside a word too long for the line (a link, a run of letters), so it never widens the page
    // past the window.
    about_ = new ClampedText(QString(), font(), aboutMaximumLines, header);
    about_->setObjectName(QStringLiteral("about"));
    setSecondary(about_);
    text->addWidget(about_);
    genres_ = plainLabel(QString(), header, QStringLiteral("genres"));
    // The badge stays on one line, and its left alignment keeps it as wide as its text instead of
    // filling the column.
    genres_->setWordWrap(false);
    genres_->setFont(DS::font(14, QFont::Medium));
    text->addWidget(genres_, 0, Qt::AlignLeft);
    email_ = plainLabel(QString(), header, QStringLiteral("email"));
    email_->setFont(DS::calloutFont());
    setSecondary(email_);
    text->addWidget(email_);
    auto* note = plainLabel(QStringLiteral("Профиль сохраняется в аккаунте и доступен на твоих устройствах."), header,
                            QStringLiteral("profileNote"));
    note->setFont(DS::captionFont());
    setSecondary(note);
    text->addWidget(note);
    row->addLayout(text, 1);
}

QWidget* AccountProfileEditor::buildForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("profileForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    nameField_ = new QLineEdit(form);
    nameField_->setObjectName(QStringLiteral("name"));
    nameField_->setPlaceholderText(QStringLiteral("Имя / ник"));
    nameField_->setFont(DS::font(20, QFont::DemiBold));
    // textEdited comes from the user's typing and not from setText(), so filling the field in
    // load() does not pass through here. The save button depends on the name, hence the refresh at
    // each edit.
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        name_ = text;
        showSaveState();
    });
    column->addWidget(nameField_);

    auto* bioTitle = plainLabel(QStringLiteral("О себе"), form);
    bioTitle->setFont(DS::font(15, QFont::DemiBold));
    column->addWidget(bioTitle);
    // Four lines high, as the card first stood; a longer bio grows the box to its bound and then
    // scrolls inside it, so no field below ever gives up its height to the bio.
    bio_ = new GrowingTextField(QString(), bioMinimumLines, bioMaximumLines, form);
    bio_->setObjectName(QStringLiteral("bio"));
    // textChanged also comes when load() fills the box, unlike the textEdited of the other fields.
    // load() has put the same bio into the draft by then, so the comparison stops there, and a
    // profile without a bio does not gain an empty "bio" key just by being shown.
    connect(bio_, &QPlainTextEdit::textChanged, this, [this] {
        if (bio_->toPlainText() != profile_.value(QStringLiteral("bio")))
            setValue(QStringLiteral("bio"), bio_->toPlainText());
    });
    column->addWidget(bio_);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(14);
    grid->setHorizontalSpacing(14);
    int index = 0;
    for (const auto& [key, labelText] : fields()) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(4);
        auto* label = plainLabel(labelText, form);
        label->setFont(DS::captionFont());
        setSecondary(label);
        auto* edit = new QLineEdit(form);
        // load() uses this name as the key into the profile, so it must stay equal to the key that
        // setValue() gets below.
        edit->setObjectName(key);
        edit->setPlaceholderText(labelText);
        // Captured by copy of the binding: clang 14, which builds the fuzz targets, cannot capture a binding.
        connect(edit, &QLineEdit::textEdited, this, [this, key = key](const QString& text) { setValue(key, text); });
        fieldEdits_.push_back(edit);
        cell->addWidget(label);
        cell->addWidget(edit);
        // Two cells to a row, filled from the left: index 5 goes to row 2, column 1, both counted
        // from 0.
        grid->addLayout(cell, index / 2, index % 2);
        ++index;
    }
    // Equal stretches share the spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto* saveRow = new QHBoxLayout;
    saveMessage_ = plainLabel(QString(), form, QStringLiteral("saveMessage"));
    setSecondary(saveMessage_);
    saveRow->addWidget(saveMessage_, 1);
    saveButton_ = new QPushButton(form);
    saveButton_->setObjectName(QStringLiteral("save"));
    PrimaryButtonStyle::apply(saveButton_);
    connect(saveButton_, &QPushButton::clicked, this, &AccountProfileEditor::save);
    saveRow->addWidget(saveButton_);
    column->addLayout(saveRow);
    return form;
}

// The draft is taken when the card is shown, as there may be no user yet when it is built. Each
// show calls load(), which does its work once.
void AccountProfileEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void AccountProfileEditor::load()
{
    // Once loaded, hiding and showing the card again keeps edits that were not saved. Without a
    // user nothing is marked as loaded, so a later show tries again.
    if (loaded_ || !account_.user())
        return;
    name_ = account_.user()->name;
    profile_ = account_.user()->profile;
    loaded_ = true;
    nameField_->setText(name_);
    // profile_ must be filled before this line, because the box's change handler compares the new
    // text with it.
    bio_->setPlainText(profile_.value(QStringLiteral("bio")));
    for (QLineEdit* edit : fieldEdits_)
        edit->setText(profile_.value(edit->objectName()));
    // Setting the fields by code does not reach their edit handlers, so the preview and the save
    // button are brought up to date here.
    showProfile();
    showSaveState();
}

// Folding the form only hides it: the draft and the fields keep what was typed, and the preview
// goes on showing it. Nothing is saved or undone by it.
void AccountProfileEditor::setEditing(bool editing)
{
    editing_ = editing;
    toggle_->setText(editing ? QStringLiteral("Свернуть") : QStringLiteral("Редактировать"));
    form_->setVisible(editing);
}

// Writing a field keeps its key, also when emptied: the server gets the empty value.
void AccountProfileEditor::setValue(const QString& key, const QString& value)
{
    profile_.insert(key, value);
    showProfile();
}

void AccountProfileEditor::showProfile()
{
    const QString bio = profile_.value(QStringLiteral("bio"));
    // A missing key and an emptied bio both read as an empty string, so both show the prompt.
    about_->setText(bio.isEmpty() ? aboutPrompt : bio);
    const QString genres = profile_.value(QStringLiteral("genres"));
    genres_->setText(genres);
    // With no genres the badge's padding alone would still show as a small coloured pill.
    genres_->setVisible(!genres.isEmpty());
    const QColor accent = InterfaceTheme::shared().accent();
    genres_->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,0.15); border-radius: 11px; padding: 3px 10px; }")
                               .arg(accent.red())
                               .arg(accent.green())
                               .arg(accent.blue()));
}

void AccountProfileEditor::showSaveState()
{
    saveButton_->setText(saving_ ? QStringLiteral("Сохранение…") : QStringLiteral("Сохранить профиль"));
    // Trimming serves the test alone: a name of spaces keeps the button disabled, while a name
    // with spaces around it counts. The other fields may all be empty.
    saveButton_->setEnabled(!saving_ && !name_.trimmed().isEmpty());
    saveMessage_->setText(message_);
    saveMessage_->setVisible(!message_.isEmpty());
}

void AccountProfileEditor::save()
{
    // The same conditions that disable the button are checked again, so a call that comes another
    // way starts no second save and none without a name.
    if (saving_ || name_.trimmed().isEmpty())
        return;
    // Set before the coroutine starts, since a QCoro task runs at once up to its first real wait
    // and could finish within the call below; set afterwards, the flag would undo the reset in
    // finishSave(). message_ is left alone, so the last result stays readable until the next one.
    saving_ = true;
    showSaveState();
    runSave(this, &account_, name_, profile_, [](AccountProfileEditor* editor, int kind, const QString& message) {
        editor->finishSave(kind, message);
    });
}

void AccountProfileEditor::finishSave(int kind, const QString& message)
{
    // A reply dropped for an ended session leaves the last result text as it was.
    if (kind != static_cast<int>(AccountProfileSave::Outcome::Kind::Dropped))
        message_ = message;
    // Cleared for every outcome, a dropped one too; otherwise the button would stay disabled and
    // save() would return at once from then on.
    saving_ = false;
    showSaveState();
}

} // namespace zd::ui
