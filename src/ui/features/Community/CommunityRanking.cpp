/*
 * Draws the leaderboard from scratch at each change instead of updating cards in place.
 * showRanking() empties the column, then adds the heading, the empty state when it applies, and
 * the leaders. ranking() makes the block, draws it once and ties the same redraw to the hub's
 * leaders, its busy state and the theme. The hub is held by reference and must outlive the block.
 */
#include "ui/features/Community/CommunityRanking.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Plural.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The Russian forms for one, few and many: 1 продажа, 3 продажи, 5 продаж.
const PluralForms salesForms { QStringLiteral("продажа"), QStringLiteral("продажи"), QStringLiteral("продаж") };

constexpr int placeWidth = 40;

QLabel* styled(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QWidget* headingCard()
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The accent is fixed into the pixmap and the palette when the card is built, so a new theme
    // reaches them only through a redraw.
    const QColor accent = InterfaceTheme::shared().accent();
    auto* headline = new QHBoxLayout();
    auto* trophy = new QLabel(content);
    trophy->setPixmap(Symbols::tintedIcon(QStringLiteral("trophy.fill"), accent, 16).pixmap(16, 16));
    headline->addWidget(trophy);
    auto* title = styled(community::outsideText(QStringLiteral("CREATOR OF THE MONTH"), content),
                         DS::font(13, QFont::Bold), InterfaceTheme::shared().accentText());
    title->setObjectName(QStringLiteral("rankingTitle"));
    headline->addWidget(title, 1);
    column->addLayout(headline);
    auto* note = styled(community::outsideText(QStringLiteral("Место в рейтинге дают только подтверждённые продажи "
                                                              "одного календарного месяца (по UTC)."),
                                               content),
                        DS::font(13), DS::secondaryText());
    note->setWordWrap(true);
    column->addWidget(note);
    return new StudioCard(content);
}

QWidget* leaderCard(CommunityView& hub, const Leader& leader, int position)
{
    auto* content = new QWidget();
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    // Fixed-width digits keep the places of every card in line.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(22);
    digits.setBold(true);
    auto* place = styled(community::outsideText(rankingPlace(position), content), digits,
                         InterfaceTheme::shared().accentText());
    place->setObjectName(QStringLiteral("leaderPlace"));
    // A minimum and not a fixed width: short places fill the same room, so the avatars line up,
    // while a longer one can grow instead of being cut.
    place->setMinimumWidth(placeWidth);
    line->addWidget(place);
    line->addWidget(new AvatarBadge(leader.name, leader.id, hub.account().baseUrl(), content));
    auto* name = styled(community::outsideText(leader.name, content), DS::font(15, QFont::DemiBold), DS::ink());
    name->setObjectName(QStringLiteral("leaderName"));
    // The name takes all the spare width, which pushes the sales to the card's right edge.
    line->addWidget(name, 1);
    auto* sales = styled(community::outsideText(countText(leader.sales, salesForms), content),
                         DS::font(13, QFont::DemiBold), DS::ink());
    sales->setObjectName(QStringLiteral("leaderSales"));
    line->addWidget(sales);
    auto* card = new StudioCard(content);
    card->setObjectName(QStringLiteral("leaderCard"));
    card->setProperty("leaderID", leader.id);
    return card;
}

void showRanking(CommunityView& hub, QVBoxLayout* column)
{
    // Removing the item from the layout does not delete its widget, so both go here; otherwise
    // each redraw would leave the previous cards behind. The heading is removed too and built
    // again below.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    column->addWidget(headingCard());
    // All three conditions are needed: an empty list alone could also mean that the board is still
    // loading or has not been answered.
    if (hub.leaders().empty() && !hub.busy() && hub.answered(CommunityView::rankingTab)) {
        auto* empty = new EmptyState(QStringLiteral("chart.bar.xaxis"), QStringLiteral("Новый месяц — новые возможности"),
                                     QStringLiteral("Рейтинг появится после подтверждения первых продаж участников с "
                                                    "открытым профилем."));
        empty->setObjectName(QStringLiteral("rankingEmpty"));
        column->addWidget(empty);
    }
    // Places come from the order alone, not from the sales: two leaders with equal sales at the
    // top still get 01 and 02.
    int position = 0;
    for (const Leader& leader : hub.leaders())
        column->addWidget(leaderCard(hub, leader, position++));
}

} // namespace

// The width in the format is a minimum, so position 0 gives 01 and position 99 gives 100 with
// nothing cut.
QString rankingPlace(int position) { return QString::asprintf("%02d", position + 1); }

QWidget* ranking(CommunityView& hub)
{
    auto* block = new QWidget();
    block->setObjectName(QStringLiteral("ranking"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    showRanking(hub, column);
    // The lambda holds a bare pointer to the column, which belongs to the block. With the block as
    // context of the three connections, redraws end with it, which matters most for the shared
    // theme, whose life is not tied to the block.
    const auto redraw = [&hub, column] { showRanking(hub, column); };
    QObject::connect(&hub, &CommunityView::leadersChanged, block, redraw);
    // The empty state waits for the board's answer, and stays away when the load failed.
    QObject::connect(&hub, &CommunityView::busyChanged, block, redraw);
    QObject::connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, block, redraw);
    return block;
}

} // namespace zd::ui
