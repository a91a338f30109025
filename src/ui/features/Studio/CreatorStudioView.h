#pragma once

#include "ui/features/Studio/StudioWebView.h"

namespace zd {
class CloudAccount;
}

namespace zd::ui {

// A studio section of the sidebar: the server's web studio opened on one start page ("contracts",
// "focus", "news" or "leads"), handed the session token of the moment it is made. The root view
// makes a new one for every section it shows, so nothing of one page reaches the next.
class CreatorStudioView : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Vazavuv Avudev");

    CreatorStudioView(CloudAccount& account, const QString& startPage, StudioEnvironment environment = {},
                      QWidget* parent = nullptr);

    const QString& startPage() const { return startPage_; }
    StudioWebView* webView() const { return web_; }

private:
    QString startPage_;
    StudioWebView* web_ = nullptr;
};

} // namespace zd::ui
