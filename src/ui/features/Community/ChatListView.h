#pragma once

#include "ui/features/Community/ChatListModel.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include <deque>
#include <optional>
#include <vector>

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class ImageLoader;
class ChatListView;

// Paints a chat's messages as bubbles (no widget per message) and opens the read-only editor in
// which a bubble's text can be selected and copied.
class ChatBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ChatBubbleDelegate(ChatListView& view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    using QStyledItemDelegate::sizeHintChanged;

private:
    ChatListView& view_;
};

// The message list of a chat: bubbles of the user's own messages on the right, the others' on the
// left (with the sender's avatar where the chat shows avatars), each with the sender's name, the
// text, the attachments and the time of day. Attachments are saved on click through the same
// code as AttachmentList; the previews of pictures are fetched only for rows that are painted,
// one at a time. A new list keeps the scroll position unless its last message differs from the
// one shown, and then shows the bottom.
class ChatListView : public QListView {
    Q_OBJECT
public:
    struct Look {
        bool avatars = false;  // the others' messages carry their sender's avatar
        int sideGap = 80;      // the least free space beside a bubble
        int padding = 14;      // around a bubble's content
        int rowSpacing = 12;
        double cornerRadius = 16;
        double ownOpacity = 0.14;  // the accent behind the user's own messages
    };

    // Where a bubble's parts lie within its row.
    struct Geometry {
        QRect bubble;
        QRect avatar;  // empty without one
        QRect name;
        QRect text;    // empty for an empty text
        std::vector<QRect> attachments;
        QRect time;
    };

    ChatListView(CloudAccount& account, Look look, QWidget* parent = nullptr, ImageLoader* loader = nullptr);
    ~ChatListView() override;

    ChatListModel& chatModel() { return model_; }
    const ChatListModel& chatModel() const { return model_; }
    const Look& look() const { return look_; }

    // Replaces the messages (see the class comment for the scrolling).
    void showRows(std::vector<ChatRow> rows);
    // Whether the last message is wholly in view.
    bool showsBottom() const;

    // The layout of a row within a row rectangle, in the same coordinates.
    Geometry geometry(int row, const QRect& rowRect) const;
    // The same within the viewport, for the row as it lies now.
    Geometry geometry(int row) const { return geometry(row, visualRect(model_.index(row))); }
    QSize rowSize(int row, int width) const;

    bool isSaving(const QString& attachmentID) const { return saving_.contains(attachmentID); }
    std::optional<QImage> preview(const QString& attachmentID) const;
    // Pictures of painted rows whose previews were asked for, in asking order.
    const QStringList& previewRequests() const { return previewRequests_; }

    // What a click on an attachment or on the text does.
    void saveAttachment(int row, int attachment);
    void selectText(int row);

    static constexpr int attachmentHeight = 46;
    static constexpr int attachmentWidth = 260;
    static constexpr int maxPreviewHeight = 220;

Q_SIGNALS:
    // A save failed; its text goes to the host's status line.
    void failed(const QString& message);
    // A save ended, successfully or not.
    void saveFinished(const QString& attachmentID);
    // The user asked for a message's menu.
    void menuRequested(int row, const QPoint& globalPosition);
    // A preview arrived and its rows were laid out again.
    void previewShown(const QString& attachmentID);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ChatBubbleDelegate;

    void paintRow(QPainter& painter, const QRect& rowRect, int row);
    void paintAttachment(QPainter& painter, const QRect& rect, const CommunityAttachment& file);
    QImage avatarPhoto(const ChatRow& row);
    void wantPreview(const CommunityAttachment& file);
    QCoro::Task<> fetchPreviews();
    void forgetSizes(int first, int last);
    void relayoutRowsWith(const QString& attachmentID);
    void scrollToBottomNow();
    int contentWidth(int width, bool own) const;

    CloudAccount& account_;
    Look look_;
    ImageLoader* loader_;
    ChatListModel model_;
    ChatBubbleDelegate delegate_;

    // Row sizes at the width they were measured at, by message id.
    mutable QHash<QString, QSize> sizes_;
    mutable int sizesWidth_ = -1;

    QSet<QString> saving_;
    QHash<QString, QImage> previews_;
    QSet<QString> previewAsked_;
    std::deque<CommunityAttachment> previewQueue_;
    QStringList previewRequests_;
    bool fetching_ = false;
    QSet<QString> avatarsAsked_;
};

} // namespace zd::ui
