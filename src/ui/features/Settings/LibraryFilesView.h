#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace zd::ui {

// Where the local music library lives and the choice of another folder for new imports.
// Nothing already imported moves; the stores and backups never follow.
class LibraryFilesView : public QWidget {
    Q_OBJECT
public:
    static inline const QString initialPath = QStringLiteral("~/Documents/VELMORA CRM Library");

    struct Environment {
        // Shows a folder in the file manager; null: the desktop's opener.
        std::function<void(const QString& folder)> openFolder;
    };

    explicit LibraryFilesView(QWidget* parent = nullptr);
    LibraryFilesView(QWidget* parent, Environment environment);

    const QString& path() const { return path_; }
    const QString& folderError() const { return folderError_; }

    // "Открыть в файловом менеджере": the library root in the file manager; a failure is silent.
    void openLibraryFolder();
    // "Изменить папку библиотеки": asks for a folder (the shared chooser) and makes it the root.
    void changeFolder();

Q_SIGNALS:
    // A folder change ended: chosen, refused or cancelled.
    void folderChangeFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void resolvePath();
    void adopt(const QString& folder);
    void setPath(const QString& path);
    void setFolderError(const QString& error);

    Environment environment_;
    QString path_ = initialPath;
    QString folderError_;
    QLabel* pathLabel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};

} // namespace zd::ui
