#pragma once

#include "services/Cancellation.h"
#include "services/Cloud/CloudAccount.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// What every community view shares: outside text shown as text, the status line, and the way a
// view's tasks hand back their outcome.
namespace zd::ui::community {

// Text that comes from the server or from other members (names, posts, messages): always plain
// text, never markup a label would render or links it would open.
QLabel* outsideText(const QString& text, QWidget* parent = nullptr);

// The address of a link a member attached, when it is one to open: it parses and its scheme is
// exactly "https" (an "http" link, another scheme or "HTTPS" in capitals is never opened).
std::optional<QUrl> httpsLink(const QString& link);

// The read-only editor a list opens over a painted text (a chat message, a proof's evidence) so
// that it can be selected and copied: no frame, no margin, transparent, the text's own font.
QPlainTextEdit* selectionEditor(QWidget* parent, const QFont& font, const QString& name);
// Shows `text` in such an editor, leaving a selection alone while the text stays the same.
void showInEditor(QWidget* editor, const QString& text);

// A request body: the members as one compact JSON object.
QByteArray jsonBody(const QJsonObject& members);

// What an attachment's preview is decoded within: the cards show it at most 220 points high and
// a few hundred wide, so twice that is sharp on any screen and a 48-megapixel photo costs about
// a megabyte.
inline constexpr QSize previewBound { 1280, 480 };
// A picture attachment's preview, decoded scaled down to previewBound in a process for the
// pictures of the server it came from; a null image when the bytes are no picture (or more than
// an attachment may hold).
QImage previewPicture(const QByteArray& bytes, const QString& serverAddress);

// The status line of a community view: its text in orange, selectable so that it can be copied,
// plain text, and hidden while empty. setMessage() keeps the selection when the text stays.
class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const { return text(); }

    static QColor orange();
};

// The outcome of a request: its value, or the text to show; a stopped request (a cancelled load)
// is neither, and a view shows nothing for it.
template <class T>
struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    QString error;
    bool cancelled = false;

    bool succeeded() const { return value.has_value(); }
};

// Awaits a task and keeps its outcome instead of throwing: for a CloudError its message, for the
// transfer and decoding errors their own description.
template <class T>
QCoro::Task<Outcome<T>> attempt(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (const CancelledError&) {
        outcome.cancelled = true;
    } catch (const std::exception& error) {
        outcome.error = describe(error);
    }
    co_return outcome;
}

// Runs a task a view started (a button's request) to its end, also when the view goes away
// meanwhile; `done(view, outcome)` runs only while the view still exists. The task itself must
// not touch the view: whatever it needs of it goes in by value.
template <class View, class T, class Done>
void runForView(View* view, QCoro::Task<T> work, Done done)
{
    [](QPointer<View> guard, QCoro::Task<T> task, Done finish) -> QCoro::Task<> {
        Outcome<T> outcome = co_await attempt(std::move(task));
        if (guard)
            finish(*guard, std::move(outcome));
    }(QPointer<View>(view), std::move(work), std::move(done));
}

} // namespace zd::ui::community
