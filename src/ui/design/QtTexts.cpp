#include "ui/design/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <cstring>

namespace zd::ui::QtTexts {

namespace {

struct Text {
    const char* context;
    const char* source;
    const char* russian;
};

// Qt 6 moved the file types out of the file dialog into a context of their own, which Qt's Russian
// catalogue does not have: the dialog's Type column said "Folder".
constexpr Text missingTexts[] = {
    { "QAbstractFileIconProvider", "Folder", "Папка" },
    { "QAbstractFileIconProvider", "File Folder", "Папка" },
    { "QAbstractFileIconProvider", "Drive", "Диск" },
    { "QAbstractFileIconProvider", "Shortcut", "Ярлык" },
    { "QAbstractFileIconProvider", "Alias", "Ярлык" },
    { "QAbstractFileIconProvider", "Unknown", "Неизвестно" },
};

// Asked after Qt's catalogue (the last translator installed is asked first, and answers only
// what it knows).
class MissingTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        return missing(context, sourceText);
    }
    bool isEmpty() const override { return false; }
};

} // namespace

QString missing(const char* context, const char* sourceText)
{
    if (!context || !sourceText)
        return {};
    for (const Text& text : missingTexts) {
        if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, sourceText) == 0)
            return QString::fromUtf8(text.russian);
    }
    return {};
}

void install(QCoreApplication& application)
{
    static QPointer<QTranslator> installed;
    if (installed)
        return;
    auto* catalogue = new QTranslator(&application);
    if (catalogue->load(QLocale(QStringLiteral("ru_RU")), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(catalogue);
    else
        delete catalogue;
    installed = new MissingTexts(&application);
    QCoreApplication::installTranslator(installed);
}

} // namespace zd::ui::QtTexts
