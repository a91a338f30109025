/*
 * Checks that the program's different exceptions can be handled through one base type and give the
 * same text whichever way it is read. A table pairs an action that throws with the expected
 * message; the loop runs the action, catches the base by reference and compares message(), what()
 * and describe(). A second test gives describe() an exception from outside that family and expects
 * a fixed sentence.
 */
#include "base/Error.h"
#include "core/StorageError.h"
#include "platform/Archive.h"
#include "platform/FileSystem.h"
#include "platform/SecureCredentialStore.h"
#include "services/Cancellation.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/WireFormat.h"
#include "services/Leads/LeadFileImportService.h"
#include "services/Leads/YouTubeLeadService.h"
#include "services/Music/MediaLibraryService.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using namespace zd;

namespace {

// The action must throw something derived from Error; the message is the full text expected, not a
// part of it.
struct Case {
    const char* name;
    std::function<void()> raise;
    QString message;
};

} // namespace

// Every error of the system is caught as Error, and its what() is its message() in UTF-8, also
// for those whose text is made from a code or a kind.
TEST(ErrorBase, EveryErrorCarriesItsTextOneWay)
{
    using Import = LeadFileImportService::ImportError;
    // Two rows reach their error through the wire functions, with a NaN time and an object cut off
    // after its opening brace. The others throw directly. Where the text is built from a code the
    // number has to show: -25293 ends up in the brackets of the Keychain message.
    const std::vector<Case> cases {
        { "StoreError", [] { throw StoreError(QStringLiteral("Не удалось сохранить данные: диск")); },
          QStringLiteral("Не удалось сохранить данные: диск") },
        { "FileError", [] { throw FileError(QStringLiteral("Нет доступа к «Проекты»")); },
          QStringLiteral("Нет доступа к «Проекты»") },
        { "ArchiveError", [] { throw ArchiveError(QStringLiteral("запись «../x» ведёт наружу")); },
          QStringLiteral("запись «../x» ведёт наружу") },
        { "KeychainError", [] { throw KeychainError(-25293); }, QStringLiteral("Ошибка Keychain (-25293)") },
        { "StorageError", [] { throw StorageError::snapshotFailed(QStringLiteral("диск полон")); },
          QStringLiteral("диск полон") },
        { "MediaLibraryError", [] { throw MediaLibraryError::noAudio(); },
          QStringLiteral("В выбранном источнике не найдено аудиофайлов.") },
        { "CancelledError", [] { throw CancelledError(); }, QStringLiteral("Операция отменена") },
        { "ProviderError", [] { throw ProviderError::missingArtistQuery(); },
          QStringLiteral("Укажите стиль или поисковые слова.") },
        { "ImportError", [] { throw Import(Import::Kind::InvalidEncoding); },
          QStringLiteral("Файл должен быть в UTF-8 или Windows-1251.") },
        { "FileReadError", [] { throw LeadFileImportService::FileReadError(QStringLiteral("Отказано в доступе")); },
          QStringLiteral("Отказано в доступе") },
        { "EncodingError", [] { wire::timestamp(std::numeric_limits<double>::quiet_NaN()); },
          QStringLiteral("Не удалось записать данные: время не является числом") },
        { "DecodingError", [] { wire::parse("{"); }, QStringLiteral("Не удалось прочитать данные: это не JSON") },
        { "CloudError", [] { throw CloudError(409, QStringLiteral("Версия устарела")); }, QStringLiteral("Версия устарела") },
        { "TransferError", [] { throw TransferError(QNetworkReply::TimeoutError); },
          QStringLiteral("Сервер недоступен: нет ответа") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            // Without this line an action that returned normally would pass unnoticed. An
            // exception outside the Error family is not caught below, and GoogleTest reports it as
            // a failure.
            ADD_FAILURE() << "nothing was thrown";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), c.message);
            // Compared as bytes, since what() has no encoding of its own and the Russian texts
            // would show a wrong one.
            EXPECT_EQ(QByteArray(error.what()), c.message.toUtf8());
            EXPECT_EQ(describe(error), c.message);
        }
    }
}

// A library's exception that escaped its wrapper never shows its own text.
TEST(ErrorBase, AForeignExceptionIsDescribedWithoutItsText)
{
    // The text given here names a JSON key, which would mean nothing to a user, so none of it may
    // come through.
    EXPECT_EQ(describe(std::runtime_error("[json.exception.out_of_range.403] key 'ok' not found")),
              "Внутренняя ошибка приложения");
}
