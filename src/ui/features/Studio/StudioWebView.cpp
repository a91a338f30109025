#include "ui/features/Studio/StudioWebView.h"

#include "ui/design/FileChooser.h"
#include "ui/features/Studio/StudioNavigation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <utility>

namespace zd::ui {

namespace {

// The engine asks for files and download destinations synchronously: the chooser's answer is
// awaited in a local event loop, as the engine's own dialogs would do.
template <class T>
T answerOf(QCoro::Task<T> task)
{
    std::optional<T> answer;
    QEventLoop loop;
    const auto wait = [&]() -> QCoro::Task<> {
        answer = co_await std::move(task);
        loop.quit();
    };
    QCoro::Task<> waiting = wait();
    if (!answer)
        loop.exec();
    return *answer;
}

bool askToContinue(QWidget* parent, const QString& message)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    QPushButton* proceed = box.addButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(proceed);
    box.exec();
    return box.clickedButton() == proceed;
}

} // namespace

StudioPage::StudioPage(QWebEngineProfile* profile, std::optional<QUrl> origin, StudioEnvironment environment,
                       QWidget* view)
    : QWebEnginePage(profile, view)
    , origin_(std::move(origin))
    , environment_(std::move(environment))
    , view_(view)
{
    if (!environment_.openURL)
        environment_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!environment_.confirm)
        environment_.confirm = askToContinue;
}

bool StudioPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const bool clicked = takeUserInput(type, isMainFrame);
    switch (StudioNavigation::decide(url, clicked, isMainFrame, origin_)) {
    case StudioNavigation::Decision::Allow:
        return true;
    case StudioNavigation::Decision::Download:
        download(url);
        return false;
    case StudioNavigation::Decision::OpenOutside:
        environment_.openURL(url);
        return false;
    case StudioNavigation::Decision::Drop:
        return false;
    }
    return false;
}

bool StudioPage::takeUserInput(NavigationType type, bool isMainFrame)
{
    // A frame's link never uses the user's input up: an embedded page cannot take the click that
    // was meant for the studio's own link.
    if (type != NavigationTypeLinkClicked || !isMainFrame)
        return false;
    return std::exchange(inputUnanswered_, false);
}

bool StudioPage::javaScriptConfirm(const QUrl&, const QString& message) { return environment_.confirm(view_, message); }

void StudioPage::javaScriptAlert(const QUrl&, const QString&) {}

QStringList StudioPage::chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList&)
{
    FileRequest request;
    request.kind = FileKind::Attachment;
    request.multiple = mode == FileSelectionMode::FileSelectOpenMultiple;
    // Only files: the studio's inputs never take a folder.
    return answerOf(FileChooser::shared().openFiles(view_, request));
}

StudioWebView::StudioWebView(const std::optional<QString>& token, const QString& serverAddress, const QString& startPage,
                             StudioEnvironment environment, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("studioWebView"));
    // No storage name: the profile is off the record, its data in memory only.
    profile_ = new QWebEngineProfile(this);
    connect(profile_, &QWebEngineProfile::downloadRequested, this, &StudioWebView::download);

    const std::optional<QUrl> origin = StudioNavigation::origin(serverAddress);
    view_ = new QWebEngineView(this);
    page_ = new StudioPage(profile_, origin, std::move(environment), this);
    if (origin && token && StudioNavigation::isWellFormedToken(*token)) {
        QWebEngineScript script;
        script.setName(QStringLiteral("studioSession"));
        script.setSourceCode(StudioNavigation::tokenScript(*token, *origin));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        page_->scripts().insert(script);
    }
    view_->setPage(page_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view_);
    // The engine's input widget is made later and inside the view: the application's events
    // tell when the user clicks or types in it.
    qApp->installEventFilter(this);

    if (origin) {
        address_ = StudioNavigation::pageAddress(*origin, startPage);
        view_->load(address_);
    }
}

StudioWebView::~StudioWebView()
{
    // The page goes before its profile, or the engine complains of a profile released while in use.
    delete view_;
    view_ = nullptr;
    delete page_;
    page_ = nullptr;
}

bool StudioWebView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && view_ && page_ && (widget == view_ || view_->isAncestorOf(widget)))
            page_->noteUserInput();
    }
    return QWidget::eventFilter(watched, event);
}

QString StudioWebView::offeredFileName(const QString& suggested)
{
    QString name = suggested;
    name.replace(u'\\', u'/');
    return name.section(u'/', -1);
}

void StudioWebView::download(QWebEngineDownloadRequest* request)
{
    const QPointer<QWebEngineDownloadRequest> guard(request);
    FileRequest ask;
    ask.kind = FileKind::Download;
    ask.suggestedName = offeredFileName(request->suggestedFileName());
    const std::optional<QString> path = answerOf(FileChooser::shared().chooseSavePath(this, ask));
    if (!guard)
        return;
    if (!path || path->isEmpty()) {
        request->cancel();
        return;
    }
    const QFileInfo target(*path);
    request->setDownloadDirectory(target.absolutePath());
    request->setDownloadFileName(target.fileName());
    request->accept();
}

} // namespace zd::ui
