#pragma once

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace zd::ui {

class CommunityView;

// The hub's "Личные": a card for writing to support, then one row per conversation the hub
// loaded, in the server's order. A row opens its conversation in the hub's chat sheet.
class DirectChatsTab : public QWidget {
    Q_OBJECT
public:
    // The support contact's display name on the card.
    static inline const QString supportContactName = QStringLiteral("командой VELMORA CRM");

    explicit DirectChatsTab(CommunityView& hub, QWidget* parent = nullptr);

    QPushButton* supportButton() const { return support_; }
    // The row of a conversation, or null.
    QPushButton* row(const QString& conversationID) const;

    // What "Написать" does: asks the server for the support conversation and opens it.
    void writeToSupport();

private:
    void showRows();

    CommunityView& hub_;
    QPushButton* support_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace zd::ui
