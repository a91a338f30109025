/*
 * Sums up the store on one page: four counts over the leads, a short list of hot leads and the
 * latest searches. Everything passes through refresh(), which runs on construction, on each
 * showing, on a change of the context and on a change of theme; it recounts and rebuilds both
 * lists from nothing. The row widgets hold no state of their own, and hotLeadRows() and
 * searchRows() read their texts straight back from the labels.
 */
#include "ui/features/Leads/LeadOverviewView.h"

#include "models/LeadGeneratorModels.h"
#include "services/Plural.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/MetricCard.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/features/Leads/LeadScreenParts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

    constexpr int avatarSide = 32;

    // The image is drawn into the whole square whatever its proportions, so one of 64 by 32 is
    // halved in width only. The pixmap is made transparent first, because a new one has undefined
    // content and the corners outside the circle are not painted.
    QPixmap circular(const QImage& image)
    {
        QPixmap out(avatarSide, avatarSide);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(0, 0, avatarSide, avatarSide);
        painter.setClipPath(circle);
        painter.drawImage(QRect(0, 0, avatarSide, avatarSide), image);
        return out;
    }

    // The lead's picture, stretched into a circle; the person symbol until it arrives, and for good
    // when the address is no web address or the picture cannot be had.
    QLabel* avatar(const QString& address, ImageLoader& loader, QWidget* parent)
    {
        auto* label = new QLabel(parent);
        label->setObjectName(QStringLiteral("leadAvatar"));
        label->setFixedSize(avatarSide, avatarSide);
        label->setPixmap(Symbols::pixmap(QStringLiteral("person.crop.circle"), avatarSide, DS::secondaryText()));
        // Strict parsing makes a malformed address invalid instead of repairing it, so it fails
        // the check below and the symbol stays.
        const QUrl url(address, QUrl::StrictMode);
        if (ImageLoader::isLoadable(url)) {
            loader.load(url, label, [label](const QImage& image) {
                if (!image.isNull()) {
                    label->setPixmap(circular(image));
                    // Marks the label as showing the real picture, which its object name alone
                    // does not tell.
                    label->setProperty("loaded", true);
                }
            });
        }
        return label;
    }

    // Empties a layout for refilling. A layout item does not own its widget, so both are deleted,
    // and the widget is read from the item first. Deletion is immediate, so a refill must not be
    // started from an event handler of one of the rows.
    void clear(QVBoxLayout* layout)
    {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget())
                delete widget;
            delete item;
        }
    }

    // Gives one text per row: a bare label, such as the note for an empty list, as it is, and
    // other rows as the texts of their direct child labels. Labels without text, such as the
    // avatar with its pixmap, are skipped, so "A", "" and "B" become "A | B".
    QStringList rowTexts(QVBoxLayout* layout)
    {
        QStringList rows;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* row = layout->itemAt(i)->widget();
            if (!row)
                continue;
            if (auto* text = qobject_cast<QLabel*>(row)) {
                rows << text->text();
                continue;
            }
            QStringList parts;
            for (QLabel* label : row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                if (!label->text().isEmpty())
                    parts << label->text();
            }
            rows << parts.join(QStringLiteral(" | "));
        }
        return rows;
    }

    // Hands back two things: the box as the result and its layout through `rows`, which the caller
    // keeps for filling. The layout belongs to the box.
    QGroupBox* groupBox(const QString& title, QVBoxLayout*& rows, QWidget* parent)
    {
        auto* box = new QGroupBox(title, parent);
        rows = new QVBoxLayout(box);
        rows->setSpacing(0);
        return box;
    }

} // namespace

LeadOverviewView::LeadOverviewView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("leadOverviewView"));
    QWidget* page = LeadScreenParts::scrollingPage(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);

    column->addWidget(plainLabel(QStringLiteral("Что ищем?"), DS::font(26, QFont::Bold), DS::ink(), page));
    auto* intro = plainLabel(QStringLiteral("Находите активных музыкальных специалистов и добавляйте только подходящих людей в CRM."),
                             DS::font(13), DS::secondaryText(), page);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // The cards start with blank values; the refresh() at the end of the constructor puts in the
    // first numbers.
    today_ = new MetricCard(QStringLiteral("Сегодня"), QString(), QString(), QStringLiteral("calendar"));
    withEmail_ = new MetricCard(QStringLiteral("С email"), QString(), QString(), QStringLiteral("envelope"));
    active_ = new MetricCard(QStringLiteral("Активные"), QString(), QString(), QStringLiteral("bolt.fill"));
    inCRM_ = new MetricCard(QStringLiteral("В CRM"), QString(), QString(), QStringLiteral("person.crop.circle.badge.checkmark"));
    int place = 0;
    for (MetricCard* card : { today_, withEmail_, active_, inCRM_ }) {
        auto* frame = new StudioCard(card, page);
        // An explicit minimum replaces the one that follows from the card's content, so the four
        // equal columns can shrink with the window.
        frame->setMinimumWidth(10);
        grid->addWidget(frame, 0, place);
        grid->setColumnStretch(place++, 1);
    }
    column->addLayout(grid);

    hotBox_ = groupBox(QStringLiteral("Горячие лиды"), hotRows_, page);
    column->addWidget(hotBox_);
    searchBox_ = groupBox(QStringLiteral("Последние поиски"), searchRows_, page);
    column->addWidget(searchBox_);
    // Takes up the spare height, so the boxes stay at the top when the lists are short.
    column->addStretch(1);

    connect(&context_, &ModelContext::changed, this, &LeadOverviewView::refresh);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, &LeadOverviewView::refresh);
    refresh();
}

void LeadOverviewView::showEvent(QShowEvent* event)
{
    // "Сегодня" moves on at midnight without any change in the store.
    refresh();
    QWidget::showEvent(event);
}

void LeadOverviewView::refresh()
{
    // The day is fixed once, so all leads of a pass are measured against the same date. Both sides
    // are turned into local time before the date is taken: at UTC+3 a lead found at 23:30 UTC
    // belongs to the next day, 02:30.
    const QDate today = (environment_.now ? environment_.now() : QDateTime::currentDateTime()).toLocalTime().date();
    int todayCount = 0;
    int emailCount = 0;
    int activeCount = 0;
    int crmCount = 0;
    // One pass yields all four counts, and a lead can add to several of them. Nothing here leaves
    // out blacklisted leads.
    context_.forEach<GeneratedLead>([&](const GeneratedLead& lead) {
        todayCount += lead.discoveredAt().toDateTime().toLocalTime().date() == today ? 1 : 0;
        emailCount += lead.email().isEmpty() ? 0 : 1;
        // A lower bar than for the hot leads below: a lead with activity 65 counts as active but
        // cannot become hot.
        activeCount += lead.activityScore() >= 60 ? 1 : 0;
        crmCount += lead.crmContactID() ? 1 : 0;
    });
    today_->setValue(QString::number(todayCount));
    withEmail_->setValue(QString::number(emailCount));
    active_->setValue(QString::number(activeCount));
    inCRM_->setValue(QString::number(crmCount));
    fillHotLeads();
    fillSearches();
}

void LeadOverviewView::fillHotLeads()
{
    clear(hotRows_);
    // The order is by time of discovery, not by score, so the list holds the first leads in that
    // order that qualify, not the best scored ones.
    const auto leads = context_.fetch<GeneratedLead>({ {}, { { GeneratedLead::f_discoveredAt, false } }, {} });
    ImageLoader& loader = environment_.avatars ? *environment_.avatars : ImageLoader::shared();
    // The colour is read at each fill and handed to the badges, which is why a theme change has to
    // rebuild the rows.
    const QColor accent = InterfaceTheme::color(InterfaceTheme::shared().name());
    int shown = 0;
    for (const auto& lead : leads) {
        // Counts the rows shown, not the leads visited, so leads that fail the test below do not
        // use up places.
        if (shown == hotLeadLimit)
            break;
        // Both bounds must be met and are inclusive: scores of 80 and 70 pass, 95 and 69 do not.
        if (lead->leadScore() < 80 || lead->activityScore() < 70)
            continue;
        ++shown;
        auto* row = new QWidget(hotBox_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(avatar(lead->avatarURL(), loader, row));
        line->addWidget(plainLabel(lead->name(), DS::font(13), DS::ink(), row));
        line->addStretch(1);
        line->addWidget(new StatusBadge(QStringLiteral("Lead %1").arg(lead->leadScore()), accent, row));
        hotRows_->addWidget(row);
    }
    // Depends on the stored leads, not on `shown`: when there are leads but none is hot, the box
    // stays without rows.
    if (leads.empty())
        hotRows_->addWidget(plainLabel(noLeadsText, DS::font(13), DS::secondaryText(), hotBox_));
}

void LeadOverviewView::fillSearches()
{
    clear(searchRows_);
    const auto searches = context_.fetch<LeadSearchSession>({ {}, { { LeadSearchSession::f_createdAt, false } }, {} });
    // The limit is converted to the unsigned type of size(), so the comparison does not mix signs;
    // fewer searches than the limit simply end the loop earlier.
    for (size_t i = 0; i < searches.size() && i < size_t(recentSearchLimit); ++i) {
        const auto& search = searches[i];
        auto* row = new QWidget(searchBox_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->addWidget(plainLabel(search->providerRaw(), DS::font(13, QFont::Medium), DS::ink(), row));
        // A search without a query text is shown by its source address instead.
        auto* query = plainLabel(search->query().isEmpty() ? search->sourceURL() : search->query(), DS::font(13),
                                 DS::secondaryText(), row);
        // Keeps each search on one line; the stretch given below pushes the count to the right
        // edge.
        query->setWordWrap(false);
        line->addWidget(query, 1);
        // Russian nouns take one of three forms after a number: 1 лид, 3 лида, 5 лидов. The forms
        // are built once and shared by all rows and later fills.
        static const PluralForms leads { QStringLiteral("лид"), QStringLiteral("лида"), QStringLiteral("лидов") };
        line->addWidget(plainLabel(countText(search->found(), leads), DS::font(13), DS::ink(), row));
        searchRows_->addWidget(row);
    }
    if (searches.empty())
        searchRows_->addWidget(plainLabel(noSearchesText, DS::font(13), DS::secondaryText(), searchBox_));
}

QStringList LeadOverviewView::hotLeadRows() const
{
    return rowTexts(hotRows_);
}

QStringList LeadOverviewView::searchRows() const
{
    return rowTexts(searchRows_);
}

} // namespace zd::ui
