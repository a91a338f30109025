/*
 * Shows whether the account is linked to the notification bot, and links, unlinks or asks again.
 * All requests go to CommunityPaths::telegram(): GET reads the state, DELETE ends the link, POST
 * fetches a start link to open outside the application. connected_ decides which of the last two
 * toggle() sends, and it changes after a successful GET or DELETE but not after a POST, so a new
 * link shows once the state is read again. The coroutines hold a QPointer to the view and test it
 * after the await, before they touch a member.
 */
#include "ui/features/Community/TelegramConnectionView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityPaths.h"
#include "services/Community/CommunityRecords.h"
#include "services/Leads/KnownHosts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/CommunityKit.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// Shared by the constructor and setConnected(false), so the unlinked state reads the same at the
// start and after unlinking.
const QString invitation = QStringLiteral("Подключи Telegram, чтобы получать уведомления, когда приложение закрыто.");

// Hands back the label it was given, so that a call can sit inside addWidget().
QLabel* styled(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

} // namespace

// QUrl puts scheme and host in lower case while parsing, so "HTTPS" in the text still passes. The
// host is compared in its encoded form, where a name with non-ASCII letters appears as "xn--…" and
// does not match.
std::optional<QUrl> TelegramConnectionView::startLink(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // The host alone would let "http:" or an app's own scheme on that host through to the system.
    if (!url.isValid() || url.scheme() != QLatin1String("https")
        || url.host(QUrl::FullyEncoded) != QLatin1String(KnownHosts::telegramShortLink))
        return std::nullopt;
    return url;
}

// A null handler is replaced here, so openURL_ is always callable and toggle() need not test it.
TelegramConnectionView::TelegramConnectionView(CloudAccount& account, OpenURL openURL, QWidget* parent)
    : QWidget(parent)
    , account_(account)
    , openURL_(openURL ? std::move(openURL) : OpenURL([](const QUrl& url) { QDesktopServices::openUrl(url); }))
{
    setObjectName(QStringLiteral("telegramConnection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* heading = new QHBoxLayout();
    auto* plane = new QLabel(this);
    plane->setPixmap(Symbols::tintedIcon(QStringLiteral("paperplane.fill"), DS::ink(), 20).pixmap(20, 20));
    heading->addWidget(plane);
    heading->addWidget(styled(community::outsideText(QStringLiteral("Всегда на связи"), this), DS::font(20, QFont::Bold),
                              DS::ink()),
                       1);
    column->addLayout(heading);

    state_ = styled(community::outsideText(invitation, this), DS::font(13), DS::secondaryText());
    state_->setObjectName(QStringLiteral("telegramState"));
    column->addWidget(state_);

    auto* buttons = new QHBoxLayout();
    link_ = new QPushButton(QStringLiteral("Подключить Telegram"), this);
    link_->setObjectName(QStringLiteral("telegramLink"));
    PrimaryButtonStyle::apply(link_);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on to its end
    // without being awaited.
    connect(link_, &QPushButton::clicked, this, [this] { toggle(); });
    buttons->addWidget(link_);
    check_ = new QPushButton(QStringLiteral("Проверить подключение"), this);
    check_->setObjectName(QStringLiteral("telegramCheck"));
    // Its load belongs to the button, not to the view's appearance.
    connect(check_, &QPushButton::clicked, this, [this] { load(); });
    buttons->addWidget(check_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    column->addWidget(styled(
        community::outsideText(QStringLiteral("В боте нажми «Старт». Отключить уведомления можно здесь или командой /stop."),
                               this),
        DS::captionFont(), DS::secondaryText()));

    // Held as a QLabel but always created as a StatusLine; the cast in setError() depends on it.
    errorLabel_ = new community::StatusLine(this);
    errorLabel_->setObjectName(QStringLiteral("telegramError"));
    column->addWidget(errorLabel_);
}

// Cancels the request that showEvent() started. Those of load() and toggle() carry no cancellation
// and are covered by their QPointer test alone.
TelegramConnectionView::~TelegramConnectionView() { appearance_.cancel(); }

void TelegramConnectionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window
    // returns, and load nothing. The flag is set before the request, so a failed first load is not
    // repeated at the next show; the check button does that.
    if (!event->spontaneous() && !loadedOnce_) {
        loadedOnce_ = true;
        // The view and the cancellation are parameters, not captures: parameters are copied into
        // the coroutine's frame, while captures would live in the temporary lambda, which is gone
        // once this statement ends.
        [](QPointer<TelegramConnectionView> self, Cancellation appearance) -> QCoro::Task<> {
            // No test is needed yet, as the coroutine runs inside showEvent() up to its first
            // suspension.
            CloudAccount* account = &self->account_;
            const auto outcome = co_await community::attempt(account->request<TelegramStatus>(
                CommunityPaths::telegram(), QStringLiteral("GET"), std::nullopt, appearance));
            if (!self)
                co_return;
            if (outcome.succeeded())
                self->setConnected(outcome.value->connected);
            else if (!outcome.cancelled)
                self->setError(outcome.error);
        }(this, appearance_);
    }
}

QCoro::Task<> TelegramConnectionView::load()
{
    // The view may be destroyed while the request is out, so the guard is made before the await.
    const QPointer<TelegramConnectionView> self(this);
    CloudAccount* account = &account_;
    const auto outcome
        = co_await community::attempt(account->request<TelegramStatus>(CommunityPaths::telegram(), QStringLiteral("GET")));
    if (!self)
        co_return;
    if (outcome.succeeded())
        setConnected(outcome.value->connected);
    else if (!outcome.cancelled)
        setError(outcome.error);
}

QCoro::Task<> TelegramConnectionView::toggle()
{
    const QPointer<TelegramConnectionView> self(this);
    CloudAccount* account = &account_;
    // A copy in the coroutine's own frame: the link can still be opened when the view has gone
    // during the POST.
    const OpenURL open = openURL_;
    setBusy(true);
    // Read once, before any await; the branch taken stays the same even if a check changes
    // connected_ meanwhile.
    if (connected_) {
        const auto outcome = co_await community::attempt(
            account->request<OKReply>(CommunityPaths::telegram(), QStringLiteral("DELETE")));
        if (!self)
            co_return;
        if (outcome.succeeded())
            setConnected(false);
        else if (!outcome.cancelled)
            setError(outcome.error);
    } else {
        const auto outcome = co_await community::attempt(
            account->request<TelegramURL>(CommunityPaths::telegram(), QStringLiteral("POST")));
        // Comes before the test of self, as it uses nothing but locals. connected_ stays false,
        // because the user still has to press Start in the bot.
        if (outcome.succeeded()) {
            // A link of another host or scheme is dropped without a word, as the server never sends one.
            if (const std::optional<QUrl> link = startLink(outcome.value->url))
                open(*link);
        }
        if (!self)
            co_return;
        if (!outcome.succeeded() && !outcome.cancelled)
            setError(outcome.error);
    }
    // Reached after success, failure and cancellation alike; the early returns skip it when there
    // is no view left to update.
    setBusy(false);
}

// The flag, the state text and the button's label change together, so the label names what
// toggle() will do next.
void TelegramConnectionView::setConnected(bool connected)
{
    connected_ = connected;
    state_->setText(connected_ ? QStringLiteral("Telegram подключён") : invitation);
    link_->setText(connected_ ? QStringLiteral("Отключить") : QStringLiteral("Подключить Telegram"));
}

void TelegramConnectionView::setBusy(bool busy)
{
    busy_ = busy;
    link_->setEnabled(!busy_);
}

void TelegramConnectionView::setError(const QString& error)
{
    error_ = error;
    static_cast<community::StatusLine*>(errorLabel_)->setMessage(error_);
}

} // namespace zd::ui
