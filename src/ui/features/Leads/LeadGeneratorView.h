#pragma once

#include "models/RawEnum.h"
#include "services/Leads/GeneratorRun.h"
#include "ui/features/Leads/ArtistRadarView.h"
#include "ui/features/Leads/LeadOverviewView.h"

#include <QWidget>

#include <memory>

class QButtonGroup;
class QPushButton;
class QVBoxLayout;

namespace zd {
class ModelContainer;
}

namespace zd::ui {

// The lead generator's tabs; the raw value is the tab's title.
enum class LeadGeneratorTab { overview, radar, youtube, all, history, blacklist };

// "Лидогенератор": one row of tab buttons over the tab's view. Each tab's view is built afresh
// when its tab is shown and the previous one is deleted; runs a view started go on without it.
class LeadGeneratorView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        GeneratorRun::Environment generator;     // what the generator form's runs talk to
        LeadOverviewView::Environment overview;  // the overview's avatars and clock
        ArtistRadarView::Environment radar;      // the radar's relay and mail; its account is the generator's
    };

    LeadGeneratorView(std::shared_ptr<ModelContainer> store, Environment environment,
                               QWidget* parent = nullptr);

    // The artist radar's tab.
    QWidget* makeRadarTab() const;

    LeadGeneratorTab tab() const { return tab_; }
    void setTab(LeadGeneratorTab tab);
    QPushButton* tabButton(LeadGeneratorTab tab) const;
    // The selected tab's view.
    QWidget* content() const { return content_; }

private:
    QWidget* makeContent(LeadGeneratorTab tab);

    std::shared_ptr<ModelContainer> store_;
    Environment environment_;
    LeadGeneratorTab tab_ = LeadGeneratorTab::overview;
    QButtonGroup* tabs_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace zd::ui

namespace zd {

template <> struct RawCases<ui::LeadGeneratorTab> {
    static constexpr std::array<std::pair<ui::LeadGeneratorTab, const char*>, 6> cases { {
        { ui::LeadGeneratorTab::overview, "Обзор" },
        { ui::LeadGeneratorTab::radar, "Радар артистов" },
        { ui::LeadGeneratorTab::youtube, "YouTube" },
        { ui::LeadGeneratorTab::all, "Все лиды" },
        { ui::LeadGeneratorTab::history, "История поиска" },
        { ui::LeadGeneratorTab::blacklist, "Чёрный список" },
    } };
};

} // namespace zd
