#pragma once

#include "models/Models.h"
#include "services/LiveRecord.h"
#include "ui/design/GrowingTextField.h"

#include <QDialog>
#include <QFrame>
#include <QPlainTextEdit>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zd::ui {

// One comment of the history: the text above its time (and "· Изменено " with the edit time once
// edited); clicking it opens the comment's editor.
class CommentRow : public QFrame {
    Q_OBJECT
public:
    CommentRow(const LeadComment& comment, QWidget* parent = nullptr);

    const QUuid& commentId() const { return id_; }
    QString text() const;
    QString caption() const;

Q_SIGNALS:
    void clicked(const QUuid& id);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QUuid id_;
    QLabel* text_;
    QLabel* caption_;
};

// The section "История комментариев": the comments oldest first, or "Комментариев пока нет".
class CommentHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit CommentHistoryView(QWidget* parent = nullptr);

    // Shows these comments, already in order; rebuilds only when something shown changed.
    void setComments(const std::vector<std::shared_ptr<LeadComment>>& comments);
    std::vector<CommentRow*> rows() const;
    // The texts of the rows in order (empty while "Комментариев пока нет" shows).
    QStringList texts() const;
    bool showsEmptyNotice() const;

Q_SIGNALS:
    void editRequested(const QUuid& commentId);

private:
    QVBoxLayout* layout_;
    QLabel* empty_;
    QString shownSignature_;
    bool built_ = false;
};

// The comment bar's text field: one line that grows to five as the text wraps, then scrolls.
// Return sends; Shift+Return breaks the line.
class CommentField : public GrowingTextField {
    Q_OBJECT
public:
    static constexpr int maximumLines = 5;

    explicit CommentField(QWidget* parent = nullptr);

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The sheet that corrects one comment's text. It follows the comment by id across a sync and
// closes when no comment of that id is left.
class LeadCommentEditor : public QDialog {
    Q_OBJECT
public:
    LeadCommentEditor(ModelContext& context, std::shared_ptr<LeadComment> comment, QWidget* parent = nullptr);

    QPlainTextEdit* textEditor() const { return editor_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString sentLine() const;

private:
    void save();
    void follow();

    QPointer<ModelContext> context_;
    LiveRecord<LeadComment> comment_;
    QLabel* sent_;
    QPlainTextEdit* editor_;
    QPushButton* cancel_;
    QPushButton* save_;
};

} // namespace zd::ui
