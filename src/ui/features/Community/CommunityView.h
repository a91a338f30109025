#pragma once

#include "services/Cancellation.h"
#include "services/Community/CommunityRecords.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QProgressBar;
class QPushButton;
class QScrollArea;
class QHBoxLayout;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

class CommunityTabButton;

// The community hub: six tabs over the community the server hosts, one status line, a busy bar,
// the lists four tabs show (loaded here by load()), and the sheet a direct chat opens in. A hub is
// made afresh each time the home card's sheet opens. Main thread only.
//
// The tabs' content comes from factories (CommunityTabs.cpp): a tab's content is made anew each
// time the tab is selected and works on the hub's state through the accessors and signals below.
class CommunityView : public QWidget {
    Q_OBJECT
public:
    // The tab names, left to right; the first is selected when a hub is made.
    static const QStringList& tabNames();
    static inline const QString beatsTab = QStringLiteral("Лента");
    static inline const QString chatTab = QStringLiteral("Общий чат");
    static inline const QString directTab = QStringLiteral("Личные");
    static inline const QString friendsTab = QStringLiteral("Друзья");
    static inline const QString newsTab = QStringLiteral("Новости");
    static inline const QString rankingTab = QStringLiteral("Рейтинг");
    // A tab's symbol; any name but the first five gives "trophy".
    static QString tabIcon(const QString& tab);

    // Makes what a tab shows, or the content of the chat sheet for a conversation.
    using TabFactory = std::function<QWidget*(CommunityView& hub)>;
    using ChatFactory = std::function<QWidget*(CommunityView& hub, const QString& conversationID, QDialog& sheet)>;

    struct Environment {
        QHash<QString, TabFactory> tabs;  // a missing tab: the factory of CommunityTabs.cpp
        ChatFactory chat;                 // null: the one of CommunityTabs.cpp
    };

    explicit CommunityView(CloudAccount& account, QWidget* parent = nullptr, Environment environment = {});
    ~CommunityView() override;

    CloudAccount& account() const { return account_; }

    // The selected tab. Selecting another one stops the load the previous tab started (its
    // outcome is dropped without a word) and loads the new one.
    const QString& section() const { return section_; }
    void setSection(const QString& section);

    const std::vector<CommunityPost>& posts() const { return posts_; }
    const std::vector<CommunityPerson>& people() const { return people_; }
    const std::vector<Conversation>& conversations() const { return conversations_; }
    const std::vector<Leader>& leaders() const { return leaders_; }
    // Whether the tab's last finished load came back: a list the server never gave, or whose latest
    // load failed, is not known to be empty, so the tab shows no "be the first" state for it.
    bool answered(const QString& section) const { return answered_.contains(section); }
    bool discoverable() const { return discoverable_; }
    // Announced only when it changes.
    void setDiscoverable(bool discoverable);
    // The user's own change of the friends tab's switch: a visibility read begun before it is
    // dropped, so that a late reply cannot undo what the user just chose.
    void chooseDiscoverable(bool discoverable);

    // The news composer's fields and the nickname search field; they live as long as the hub.
    const QString& text() const { return text_; }
    void setText(const QString& text) { text_ = text; }
    const QString& link() const { return link_; }
    void setLink(const QString& link) { link_ = link; }
    const QString& query() const { return query_; }
    void setQuery(const QString& query) { query_ = query; }

    // The status line: failures and the tabs' confirmations.
    const QString& error() const { return error_; }
    void setError(const QString& error);

    // True while any load, or any work a tab holds it for, runs.
    bool busy() const { return busyCount_ > 0; }
    // Keeps `busy` on while the returned value lives (a tab's publication and its reload).
    class BusyHold {
    public:
        explicit BusyHold(CommunityView& hub);
        BusyHold(BusyHold&& other) noexcept;
        BusyHold& operator=(BusyHold&&) = delete;
        ~BusyHold();

    private:
        QPointer<CommunityView> hub_;
    };
    [[nodiscard]] BusyHold holdBusy() { return BusyHold(*this); }

    // The conversation open in the chat sheet. Setting an id opens the sheet on it (again, after
    // it was closed); closing the sheet sets it back to none.
    const std::optional<QString>& conversation() const { return conversation_; }
    void setConversation(const std::optional<QString>& id);
    QDialog* chatSheet() const { return chatSheet_; }
    // What a chat sheet shows for a conversation (the friends list's own sheet too).
    QWidget* chatContent(const QString& conversationID, QDialog& sheet);

    // Loads what the selected tab shows (see the tab table). Never throws: a failure ends in the
    // status line, a list keeps what it showed. Of overlapping loads of one tab, only the last
    // started one fills its lists. Safe to await from a tab whose hub may go away meanwhile.
    QCoro::Task<> load();

    // The content of the selected tab, as its factory made it.
    QWidget* tabContent() const { return content_; }
    CommunityTabButton* tabButton(const QString& tab) const;
    QPushButton* refreshButton() const { return refresh_; }
    community::StatusLine* statusLine() const { return status_; }
    QProgressBar* busyBar() const { return busyBar_; }

    static constexpr int sheetMinimumWidth = 680;
    static constexpr int sheetMinimumHeight = 600;

Q_SIGNALS:
    void sectionChanged(const QString& section);
    void postsChanged();
    void peopleChanged();
    void conversationsChanged();
    void leadersChanged();
    void discoverableChanged(bool discoverable);
    void errorChanged(const QString& error);
    void busyChanged(bool busy);
    void conversationChanged();
    // The refresh button was pressed: the tab in view reloads what it loads itself.
    void refreshRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildTabBar();
    void showTabContent();
    void startTabLoad();
    void stopTabLoad();
    QCoro::Task<> loadSection(QString section, Cancellation cancellation);
    QCoro::Task<> loadPeople(quint64 generation, Cancellation cancellation);
    void changeBusy(int delta);
    void openChatSheet(const QString& id);

    CloudAccount& account_;
    Environment environment_;

    QString section_;
    std::vector<CommunityPost> posts_;
    std::vector<CommunityPerson> people_;
    std::vector<Conversation> conversations_;
    std::vector<Leader> leaders_;
    std::optional<QString> conversation_;
    QString text_;
    QString link_;
    QString error_;
    QString query_;
    bool discoverable_ = false;
    quint64 discoverableChoices_ = 0;
    int busyCount_ = 0;

    // The load of each tab started last: an older one's reply is dropped.
    QHash<QString, quint64> generations_;
    QSet<QString> answered_;
    std::optional<Cancellation> tabLoad_;

    QPushButton* refresh_ = nullptr;
    QHBoxLayout* tabRow_ = nullptr;
    community::StatusLine* status_ = nullptr;
    QProgressBar* busyBar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QDialog> chatSheet_;
};

} // namespace zd::ui
