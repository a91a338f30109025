/*
 * Switches between the lead screens with a row of buttons, keeping one screen alive at a time. A
 * click arrives as a button id, which is the tab's enum value, and setTab() has makeContent()
 * build the new screen before the old one is replaced and deleted. What a screen held only in its
 * widgets, such as a search text, is therefore lost on a switch, while the store and the
 * environment are kept here and handed to the next one.
 */
#include "ui/features/Leads/LeadGeneratorView.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/features/Leads/ArtistRadarView.h"
#include "ui/features/Leads/GeneratedLeadsView.h"
#include "ui/features/Leads/SearchHistoryView.h"
#include "ui/features/Leads/YouTubeGeneratorView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

LeadGeneratorView::LeadGeneratorView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("leadGeneratorView"));
    setWindowTitle(QStringLiteral("Лидогенератор"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setAccessibleName(QStringLiteral("Раздел"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(0);
    tabs_ = new QButtonGroup(this);
    for (LeadGeneratorTab each : allCases<LeadGeneratorTab>()) {
        auto* button = new QPushButton(rawValue(each), bar);
        button->setCheckable(true);
        tabs_->addButton(button, static_cast<int>(each));
        row->addWidget(button, 1);
    }
    column_->addWidget(bar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column_->addWidget(divider);

    connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) { setTab(static_cast<LeadGeneratorTab>(id)); });
    // setChecked() does not emit idClicked, so the first screen is built explicitly below.
    tabs_->button(static_cast<int>(tab_))->setChecked(true);
    content_ = makeContent(tab_);
    column_->addWidget(content_, 1);
}

QWidget* LeadGeneratorView::makeRadarTab() const
{
    // Works on a copy, so the stored environment stays as given. The account has to be set in both
    // places, for the radar and for its search.
    ArtistRadarView::Environment radar = environment_.radar;
    radar.account = environment_.generator.account;
    radar.search.account = environment_.generator.account;
    return new ArtistRadarView(std::move(radar));
}

void LeadGeneratorView::setTab(LeadGeneratorTab tab)
{
    // Needed for calls from code; after a click the button is already checked.
    tabs_->button(static_cast<int>(tab))->setChecked(true);
    if (tab == tab_ && content_)
        return;
    tab_ = tab;
    QWidget* next = makeContent(tab);
    // The new view takes over the old one's place and stretch. The returned item does not own its
    // widget, hence the separate delete below.
    delete column_->replaceWidget(content_, next); // the layout hands its old item back
    delete content_;
    content_ = next;
    // A child added to a window already on screen stays hidden until it is shown.
    content_->show();
}

QPushButton* LeadGeneratorView::tabButton(LeadGeneratorTab tab) const
{
    return qobject_cast<QPushButton*>(tabs_->button(static_cast<int>(tab)));
}

QWidget* LeadGeneratorView::makeContent(LeadGeneratorTab tab)
{
    // Every tab needs a case below, or setParent() would be called on null.
    QWidget* view = nullptr;
    switch (tab) {
    case LeadGeneratorTab::overview:
        view = new LeadOverviewView(store_, environment_.overview);
        break;
    case LeadGeneratorTab::radar:
        view = makeRadarTab();
        break;
    case LeadGeneratorTab::youtube:
        view = new YouTubeGeneratorView(environment_.generator);
        break;
    case LeadGeneratorTab::all:
        // Captures the account and not this view, so an import can go on asking after the tab is
        // gone. The generation is read anew at each call.
        view = new GeneratedLeadsView(store_, [account = environment_.generator.account] {
            return (account ? *account : CloudAccount::shared()).generation();
        });
        break;
    case LeadGeneratorTab::history:
        view = new SearchHistoryView(store_);
        break;
    case LeadGeneratorTab::blacklist:
        view = new LeadBlacklistView(store_);
        break;
    }
    view->setParent(this);
    return view;
}

} // namespace zd::ui
