#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace zd::ui {

// What the studio asks of the desktop; tests answer in place of the system and the dialogs.
// Files are chosen through the shared FileChooser.
struct StudioEnvironment {
    // Hands an address to the system's browser or mail program; null: the desktop's handler.
    std::function<void(const QUrl&)> openURL;
    // The page's confirm(): true for "Продолжить"; null: a modal question with both buttons.
    std::function<bool(QWidget* parent, const QString& message)> confirm;
};

// The page of the studio: the navigation policy, confirm(), alert() and the file input.
class StudioPage : public QWebEnginePage {
    Q_OBJECT
public:
    StudioPage(QWebEngineProfile* profile, std::optional<QUrl> origin, StudioEnvironment environment, QWidget* view);

    // A click or key press of the user in the view. The engine reports a script's navigation as
    // a link click too, so each input of the user lets one link of the main frame count as
    // clicked: the next one, however long a busy engine takes to report it.
    void noteUserInput() { inputUnanswered_ = true; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    // alert() shows nothing: the studio's pages tell their news in the page.
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;

private:
    bool takeUserInput(NavigationType type, bool isMainFrame);

    std::optional<QUrl> origin_;
    StudioEnvironment environment_;
    QWidget* view_;
    bool inputUnanswered_ = false;
};

// The web view of one studio page, with its own in-memory profile: cookies, storage and caches
// live exactly as long as this view. The token is read once, here, and reaches only the studio's
// own origin.
class StudioWebView : public QWidget {
    Q_OBJECT
public:
    StudioWebView(const std::optional<QString>& token, const QString& serverAddress, const QString& startPage,
                  StudioEnvironment environment = {}, QWidget* parent = nullptr);
    ~StudioWebView() override;

    QWebEngineView* webView() const { return view_; }
    QWebEnginePage* page() const { return page_; }
    QWebEngineProfile* profile() const { return profile_; }
    // The address loaded first; empty when the server address is no studio's.
    const QUrl& address() const { return address_; }

    // The last path component of a name the server suggests for a download.
    static QString offeredFileName(const QString& suggested);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void download(QWebEngineDownloadRequest* request);

    QWebEngineProfile* profile_ = nullptr;
    StudioPage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QUrl address_;
};

} // namespace zd::ui
