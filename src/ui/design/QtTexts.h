#pragma once

#include <QString>

class QCoreApplication;

namespace zd::ui::QtTexts {

// Qt's own texts (the file dialog's "Перейти к:", the standard "Отмена", a folder's type) in the
// application's language: Qt's catalogue for the application's locale (Debian:
// qt6-translations-l10n; without it they stay Qt's English), and the Russian of the texts that
// catalogue lacks. Installed once per process, whatever the system's locale.
void install(QCoreApplication& application);

// The Russian for a text of Qt's that its catalogue leaves in English; empty for any other text.
QString missing(const char* context, const char* sourceText);

} // namespace zd::ui::QtTexts
