/*
 * Builds a settings page whose controls write straight to the shared Settings and are refreshed
 * from its changed signal, so the store holds the truth and the widgets mirror it. The first show
 * takes a snapshot of the stored values, and cancelling writes that snapshot back to the store,
 * from where the controls pick it up. Check boxes, keys and snapshot flags are matched by their
 * position in CRMPreferences::columnFlags(), so all three must keep the same order.
 */
#include "ui/features/CRM/CRMDisplaySettingsView.h"

#include "platform/Settings.h"
#include "services/CRM/CRMPreferences.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/NavigationStack.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/StudioCard.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

// The title serves as both heading and object name, so rewording the heading also changes the name
// the box is found by.
QWidget* group(const QString& title, QWidget* body, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(wrappedLabel(title, DS::font(12, QFont::DemiBold), DS::secondaryText(), box));
    column->addWidget(new StudioCard(body, box));
    return box;
}

} // namespace

// The values are filled in by position, so their order must match the field order of Snapshot. Two
// swapped bools would still compile and would come back in the wrong columns on cancel.
CRMDisplaySettingsView::Snapshot CRMDisplaySettingsView::Snapshot::stored()
{
    const Settings& settings = Settings::shared();
    using C = CRMPreferences::Column;
    const auto shows = [&](C column) { return CRMPreferences::shows(column, settings); };
    return {settings.get(CRMPreferences::customTypes), shows(C::Type), shows(C::Date), shows(C::Comment),
            shows(C::Email), shows(C::Instagram), shows(C::Country), shows(C::Genre), shows(C::Status), shows(C::Score)};
}

std::array<bool, 9> CRMDisplaySettingsView::Snapshot::flags() const
{
    // This order must equal that of columnFlags(), because restore() pairs the two by index:
    // element 2 is comment and goes to the key at columnFlags()[2].
    return {type, date, comment, email, instagram, country, genre, status, score};
}

void CRMDisplaySettingsView::Snapshot::restore() const
{
    Settings& settings = Settings::shared();
    settings.set(CRMPreferences::customTypes, types);
    const auto values = flags();
    for (size_t i = 0; i < values.size(); ++i)
        settings.set(CRMPreferences::columnFlags()[i].key, values[i]);
}

CRMDisplaySettingsView::CRMDisplaySettingsView(QWidget* parent)
    : QWidget(parent)
    , types_(new QPlainTextEdit(this))
    , cancel_(new QPushButton(QStringLiteral("Отмена"), this))
    , saveAndLeave_(new QPushButton(QStringLiteral("Сохранить и выйти"), this))
{
    setObjectName(QStringLiteral("crmDisplaySettings"));
    setWindowTitle(QStringLiteral("Отображение CRM"));
    setMinimumSize(650, 620);

    cancel_->setObjectName(QStringLiteral("cancelSettings"));
    saveAndLeave_->setObjectName(QStringLiteral("saveAndLeave"));
    PrimaryButtonStyle::apply(saveAndLeave_);
    auto* toolbar = new QHBoxLayout();
    toolbar->addStretch(1);
    toolbar->addWidget(cancel_);
    toolbar->addWidget(saveAndLeave_);

    auto* typesBody = new QWidget();
    auto* typesColumn = new QVBoxLayout(typesBody);
    typesColumn->setContentsMargins(0, 0, 0, 0);
    types_->setObjectName(QStringLiteral("customTypes"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    types_->setFont(mono);
    types_->setMinimumHeight(180);
    // Tab moves the focus on to the next control instead of typing a tab character, so the
    // keyboard can leave the editor.
    types_->setTabChangesFocus(true);
    // Filled before textChanged is connected below, so loading the stored text does not write it
    // back.
    types_->setPlainText(Settings::shared().get(CRMPreferences::customTypes));
    typesColumn->addWidget(types_);
    typesColumn->addWidget(wrappedLabel(QStringLiteral("Один Type на строку. Например: Kiro Vantell, Orrinax, Dezmond Vale."),
                                      DS::captionFont(), DS::secondaryText(), typesBody));

    auto* columnsBody = new QWidget();
    auto* columnsColumn = new QVBoxLayout(columnsBody);
    columnsColumn->setContentsMargins(0, 0, 0, 0);
    // Index i ties toggles_[i] to columnFlags()[i]; followSettings() relies on this pairing when
    // it looks up the box for a key.
    for (size_t i = 0; i < toggles_.size(); ++i) {
        const auto& flag = CRMPreferences::columnFlags()[i];
        auto* toggle = new QCheckBox(QString::fromUtf8(flag.title), columnsBody);
        toggle->setObjectName(QString::fromUtf8(flag.key.name));
        toggle->setChecked(Settings::shared().get(flag.key));
        // Connected after setChecked, so the initial state causes no write. The key is captured by
        // value, which leaves the handler independent of the loop's reference.
        connect(toggle, &QCheckBox::toggled, this, [key = flag.key](bool on) { Settings::shared().set(key, on); });
        columnsColumn->addWidget(toggle);
        toggles_[i] = toggle;
    }

    auto* form = new QWidget();
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(24, 8, 24, 24);
    formColumn->setSpacing(18);
    formColumn->addWidget(group(QStringLiteral("Пользовательские Type"), typesBody, form));
    formColumn->addWidget(group(QStringLiteral("Колонки CRM"), columnsBody, form));
    formColumn->addStretch(1);
    auto* scroll = new QScrollArea(this);
    // Lets the form take the width of the scroll area; otherwise it would stay at its own size
    // when the page is widened.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(6);
    auto* bar = new QWidget(this);
    // Setting the layout makes both buttons children of the bar, although they were created as
    // children of the page.
    bar->setLayout(toolbar);
    toolbar->setContentsMargins(24, 0, 24, 0);
    column->addWidget(bar);
    column->addWidget(scroll, 1);

    // Every edit stores the whole text. When the change comes back through followSettings(), the
    // text already matches and the editor is left alone.
    connect(types_, &QPlainTextEdit::textChanged, this,
            [this] { Settings::shared().set(CRMPreferences::customTypes, types_->toPlainText()); });
    connect(cancel_, &QPushButton::clicked, this, &CRMDisplaySettingsView::cancel);
    // Nothing is saved here, since each edit was stored as it was made.
    connect(saveAndLeave_, &QPushButton::clicked, this, [this] { NavigationStack::dismiss(this); });
    connect(&Settings::shared(), &Settings::changed, this, &CRMDisplaySettingsView::followSettings);
}

// Compares the exact visible caption, case included, and gives nullptr when no box carries it.
QCheckBox* CRMDisplaySettingsView::toggle(const QString& title) const
{
    for (QCheckBox* toggle : toggles_) {
        if (toggle->text() == title)
            return toggle;
    }
    return nullptr;
}

void CRMDisplaySettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A page can be shown more than once, for instance after another page covered it. Keeping the
    // first snapshot lets cancel undo the edits made since then, not just those since the last
    // return.
    if (!snapshot_)
        snapshot_ = Snapshot::stored();
}

void CRMDisplaySettingsView::cancel()
{
    // Before the first show there is no snapshot, so cancelling then writes nothing and just
    // leaves.
    if (snapshot_)
        snapshot_->restore();
    NavigationStack::dismiss(this);
}

// The controls show the stored values also when another screen (or "Отмена") writes them.
void CRMDisplaySettingsView::followSettings(const QString& key)
{
    if (key == QLatin1String(CRMPreferences::customTypes.name)) {
        const QString stored = Settings::shared().get(CRMPreferences::customTypes);
        // Replacing the text resets the cursor and the undo history, so text that already matches
        // must not be set again while the user types.
        if (types_->toPlainText() != stored) {
            // Without the blocker, setPlainText would fire textChanged and write the value just
            // read back to the store.
            const QSignalBlocker quiet(types_);
            types_->setPlainText(stored);
        }
        return;
    }
    for (size_t i = 0; i < toggles_.size(); ++i) {
        const auto& flag = CRMPreferences::columnFlags()[i];
        if (key == QLatin1String(flag.key.name)) {
            // Keeps toggled from firing, which would store the same flag a second time.
            const QSignalBlocker quiet(toggles_[i]);
            toggles_[i]->setChecked(Settings::shared().get(flag.key));
        }
    }
}

} // namespace zd::ui
