#pragma once

#include "services/Music/ArtworkMetadataService.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QCoro/QCoroTask>
#include <QGroupBox>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace zd {
class AssetLink;
class Credit;
class CreditLookupGuard;
class ModelContext;
}

namespace zd::ui {

// One link of the editor: its title, its address, the open and delete buttons.
class AssetLinkRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleWidth = 150;

    AssetLinkRow(std::shared_ptr<AssetLink> link, QWidget* parent = nullptr);

    const std::shared_ptr<AssetLink>& link() const { return link_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* urlField() const { return url_; }
    QToolButton* openButton() const { return open_; }
    QToolButton* deleteButton() const { return delete_; }

    // Shows the record's values; a field the user is typing in keeps its text.
    void showRecord();

Q_SIGNALS:
    void openRequested(const QString& url);
    void deleteRequested();
    // Return in the address field.
    void addressSubmitted();

private:
    std::shared_ptr<AssetLink> link_;
    QLineEdit* title_;
    QLineEdit* url_;
    QToolButton* open_;
    QToolButton* delete_;
};

// The one editor of a music record's web links (beat, loop, project, drum kit, credit): a row per
// link with its platform title and address, edited in place; an open button while the address
// parses; a delete button that detaches the link from its owner and removes it; "Добавить
// ссылку", which runs the host's add action. Return in a credit link's address reads the linked
// page's title, artist and cover into the credit. Follows the store: the rows are rebuilt when the
// host's list changes, and only then, so a field keeps its focus while the user types.
class AssetLinksEditor : public QGroupBox {
    Q_OBJECT
public:
    using Links = std::function<std::vector<std::shared_ptr<AssetLink>>()>;
    // Hands an address to the desktop (the browser for web addresses).
    using OpenURL = std::function<void(const QUrl&)>;

    struct Environment {
        OpenURL openURL;                         // empty: the desktop's default handler
        CreditLookupGuard* guard = nullptr;      // null: the application's
        ArtworkMetadataService::Options lookup;  // the page fetch's limits
    };

    static inline const QString addTitle = QStringLiteral("Добавить ссылку");

    // `links` reads the owner's list as the record holds it now; `add` appends a new link to it.
    AssetLinksEditor(ModelContext& context, Links links, std::function<void()> add, QWidget* parent = nullptr);
    AssetLinksEditor(ModelContext& context, Links links, std::function<void()> add, Environment environment,
                     QWidget* parent = nullptr);

    // Whether the open button shows for an address: it is not empty and parses as a URL
    // reference (a host and path without a scheme included).
    static bool showsOpenButton(const QString& url);
    // Whether pressing it hands the address to the desktop: web, mail and phone addresses only.
    // Anything else could open a local file or start a program.
    static bool opens(const QString& url);

    // Reads the page of a credit's link into the credit. Does nothing for a link without a credit
    // or an address that does not parse; a result is written only when it is the newest lookup of
    // that credit and the credit is still in the account's current store (the guard).
    static QCoro::Task<> loadArtwork(std::shared_ptr<AssetLink> link, CreditLookupGuard& guard,
                                     ArtworkMetadataService::Options options = {});
    // Copies the parts a page gave into the credit: a non-empty title and artist, the cover.
    static void apply(const CreditMetadata& metadata, Credit& credit);
    // Takes a link from every owner that lists it (beat, loop, project, drum kit, credit, in that
    // order) and removes the record, which nothing reads once it has no owner.
    static void detach(const std::shared_ptr<AssetLink>& link);

    // The rows shown, in list order (tests).
    std::vector<AssetLinkRow*> rows() const;
    QPushButton* addButton() const { return add_; }

private:
    void refresh();
    void open(const QString& url);
    void lookUp(const std::shared_ptr<AssetLink>& link);

    ModelContext& context_;
    Links links_;
    Environment environment_;
    RecordRows<AssetLink, AssetLinkRow> rows_;
    QPushButton* add_;
};

} // namespace zd::ui
