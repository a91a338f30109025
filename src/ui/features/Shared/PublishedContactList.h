#pragma once

#include "services/Leads/PublishedContacts.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace zd::ui {

// The published ways of reaching a person, one block each: the channel with "Открыть" and
// "Копировать", the value, the line it was found in and a link to where it was published.
// Everything shown comes from other people's descriptions, so it is shown as plain text and
// only web, mail and phone links are offered for opening.
class PublishedContactList : public QWidget {
    Q_OBJECT
public:
    explicit PublishedContactList(std::vector<PublishedContact> contacts = {}, QWidget* parent = nullptr);

    const std::vector<PublishedContact>& contacts() const { return contacts_; }
    // Rebuilds the blocks for another list.
    void setContacts(std::vector<PublishedContact> contacts);

    // Whether a link from a contact may be opened: it parses and its scheme is http, https,
    // mailto or tel.
    static bool isOpenable(const QString& url);

    static constexpr int contextLineLimit = 3;

private:
    void rebuild();
    QWidget* blockFor(const PublishedContact& contact);
    QAbstractButton* linkButton(const QString& title, const QString& url, const QFont& font);
    void tintLinks();

    std::vector<PublishedContact> contacts_;
    QVBoxLayout* layout_;
};

} // namespace zd::ui
