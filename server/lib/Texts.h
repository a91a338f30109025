#pragma once

// Every refusal text of the server in one place, so docs/SERVER.md and the replies stay in step.
namespace zd::server::texts {

inline constexpr const char* badRequest = "Неверный формат запроса";
inline constexpr const char* tooLargeRequest = "Слишком большой запрос";
inline constexpr const char* notFound = "Не найдено";
inline constexpr const char* methodNotAllowed = "Метод не поддерживается";
inline constexpr const char* internalError = "Внутренняя ошибка сервера";
inline constexpr const char* tooLongAddress = "Слишком длинный адрес запроса";

inline constexpr const char* signInRequired = "Требуется вход в аккаунт";
inline constexpr const char* accountBlocked = "Аккаунт заблокирован";
inline constexpr const char* wrongCredentials = "Неверный email или пароль";

inline constexpr const char* invalidEmail = "Укажите корректный email";
inline constexpr const char* emailTaken = "Этот email уже зарегистрирован";
inline constexpr const char* nameRequired = "Укажите ник или имя";
inline constexpr const char* shortPassword = "Пароль должен быть не короче 10 символов";
inline constexpr const char* policyNotAccepted = "Нужно согласие на хранение данных на сервере";
inline constexpr const char* invalidProfile = "Неверный формат профиля";

inline constexpr const char* codeMissing = "Сначала запросите код подтверждения";
inline constexpr const char* codeWrong = "Неверный код подтверждения";
inline constexpr const char* codeExpired = "Срок действия кода истёк. Запросите новый код";
inline constexpr const char* codeAttemptsExceeded = "Слишком много неверных попыток. Запросите новый код";
inline constexpr const char* codeRequestsLimited = "Слишком много запросов кода. Попробуйте через час";
inline constexpr const char* codeTriesLimited = "Слишком много неверных попыток. Попробуйте через час";

inline constexpr const char* wrongOwnerKey = "Неверный ключ владельца";

inline constexpr const char* workspaceInvalid = "Неверный формат рабочего пространства";
inline constexpr const char* workspaceStale = "Данные на сервере изменились на другом устройстве";

inline constexpr const char* fileTooLarge = "Файл больше 10 МБ";
inline constexpr const char* fileNameRequired = "Укажите имя файла";
inline constexpr const char* unknownPurpose = "Неизвестное назначение файла";
inline constexpr const char* fileNotFound = "Файл не найден";
inline constexpr const char* notUploader = "Удалить файл может только тот, кто его загрузил";

inline constexpr const char* releaseUnavailable = "Сведения о выпуске недоступны";

// The relay of the video platform; the missing parameter's name follows youtubeMissingParameter,
// the platform's own message follows youtubePlatformRefused.
inline constexpr const char* youtubeUnknownEndpoint = "Неизвестный метод YouTube";
inline constexpr const char* youtubeMissingParameter = "Не хватает параметра ";
inline constexpr const char* youtubeBadMaxResults = "Неверное значение maxResults";
inline constexpr const char* youtubeBadPageToken = "Неверный pageToken";
inline constexpr const char* youtubeTooManyChannels = "Не больше 50 каналов за запрос";
inline constexpr const char* youtubeVideoNotFound = "Видео не найдено";
inline constexpr const char* youtubePlaylistNotFound = "Плейлист не найден";
inline constexpr const char* youtubeNoRecordings = "Нет записанных ответов YouTube";
inline constexpr const char* youtubePlatformUnreachable = "YouTube недоступен";
inline constexpr const char* youtubePlatformRefused = "YouTube: ";

} // namespace zd::server::texts
