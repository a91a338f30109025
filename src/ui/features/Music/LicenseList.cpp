/*
 * Builds the editable rows of a beat's licences and the box that holds them. What the user changes
 * in a row goes from the widget's signal straight into the shared record. In the other direction,
 * the context's changed signal runs the list's refresh, which hands the beat's current licences to
 * the row container together with a way to build a row. The add button only appends to the beat,
 * so the new row appears through that same refresh.
 */
#include "ui/features/Music/LicenseList.h"

#include "models/Models.h"
#include "store/ModelContext.h"
#include "ui/design/LocaleDecimal.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

LicenseRow::LicenseRow(std::shared_ptr<BeatLicense> license, QWidget* parent)
    : QWidget(parent)
    , license_(std::move(license))
    , active_(new QCheckBox(this))
    , name_(new QLineEdit(this))
    , price_(new DecimalField(this))
{
    active_->setObjectName(QStringLiteral("licenseActive"));
    name_->setObjectName(QStringLiteral("licenseName"));
    name_->setPlaceholderText(QStringLiteral("Название"));
    name_->setFrame(false);
    name_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    price_->setObjectName(QStringLiteral("licensePrice"));
    price_->setPlaceholderText(QStringLiteral("Цена"));
    price_->setFixedWidth(priceWidth);
    price_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* euro = new QLabel(QStringLiteral("€"), this);
    euro->setObjectName(QStringLiteral("licenseCurrency"));

    QWidget* line = MusicWidgets::hairline(Qt::Horizontal, this);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 8);
    row->addWidget(active_);
    // The name has the row's only non-zero stretch, so it takes the spare width and the price
    // stays at its fixed one.
    row->addWidget(name_, 1);
    row->addStretch(0);
    row->addWidget(price_);
    row->addWidget(euro);
    // A price that does not read is said under the row, where the field is.
    auto* note = new DecimalFieldNote(this);
    note->setAlignment(Qt::AlignRight);
    note->setContentsMargins(0, 0, 0, 6);
    note->follow(price_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row);
    column->addWidget(note);
    column->addWidget(line);

    // The signals clicked and textEdited fire for the user's actions only, so the setChecked and
    // setText calls in showRecord do not write back into the record.
    connect(active_, &QCheckBox::clicked, this, [this](bool on) { license_->setIsActive(on); });
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { license_->setName(text); });
    connect(price_, &DecimalField::valueEdited, this, [this](const Decimal& value) { license_->setPrice(value); });
    showRecord();
}

void LicenseRow::showRecord()
{
    if (active_->isChecked() != license_->isActive())
        active_->setChecked(license_->isActive());
    // Equal text is left alone, because setText would move the cursor and drop the undo history.
    if (!name_->hasFocus() && name_->text() != license_->name())
        name_->setText(license_->name());
    // There is no focus check here, unlike for the name: what happens to a half-typed price is up
    // to the field's setValue.
    price_->setValue(license_->price());
}

LicenseList::LicenseList(std::shared_ptr<Beat> beat, ModelContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Лицензии"), parent)
    , beat_(std::move(beat))
    , rows_(new QVBoxLayout)
    , add_(new QPushButton(Symbols::icon(QStringLiteral("plus")), QStringLiteral("Добавить лицензию"), this))
{
    setObjectName(QStringLiteral("licenseList"));
    auto* column = new QVBoxLayout(this);
    rows_.layout()->setContentsMargins(0, 0, 0, 0);
    rows_.layout()->setSpacing(0);
    column->addLayout(rows_.layout());
    column->addSpacing(10);
    add_->setObjectName(QStringLiteral("addLicense"));
    column->addWidget(add_, 0, Qt::AlignHCenter);
    connect(add_, &QPushButton::clicked, this, [this] { addLicense(*beat_); });
    connect(&context, &ModelContext::changed, this, &LicenseList::refresh);
    refresh();
}

void LicenseList::addLicense(Beat& beat)
{
    // The offer starts with a ready name and a price of 0, both to be edited in its row.
    beat.appendLicense(BeatLicense::create(QStringLiteral("Новая лицензия"), Decimal(0), nullptr, false));
}

std::vector<LicenseRow*> LicenseList::rows() const
{
    return rows_.rows();
}

void LicenseList::refresh()
{
    // Once the beat is deleted its licences are no longer read, and the rows stay as they last
    // were.
    if (beat_->isDeleted())
        return;
    rows_.show(beat_->licenses(), [this](const std::shared_ptr<BeatLicense>& license) { return new LicenseRow(license, this); });
}

} // namespace zd::ui
