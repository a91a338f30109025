#pragma once

// Every refusal text of the server in one place, so docs/SERVER.md and the replies stay in step.
namespace zd::server::texts {

inline constexpr const char* badRequest = "Неверный формат запроса";
inline constexpr const char* tooLargeRequest = "Слишком большой запрос";
inline constexpr const char* notFound = "Не найдено";
inline constexpr const char* methodNotAllowed = "Метод не поддерживается";
inline constexpr const char* internalError = "Внутренняя ошибка сервера";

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

inline constexpr const char* wrongOwnerKey = "Неверный ключ владельца";

inline constexpr const char* workspaceInvalid = "Неверный формат рабочего пространства";
inline constexpr const char* workspaceStale = "Данные на сервере изменились на другом устройстве";

inline constexpr const char* fileTooLarge = "Файл больше 10 МБ";
inline constexpr const char* fileNameRequired = "Укажите имя файла";
inline constexpr const char* unknownPurpose = "Неизвестное назначение файла";
inline constexpr const char* fileNotFound = "Файл не найден";
inline constexpr const char* notUploader = "Удалить файл может только тот, кто его загрузил";

inline constexpr const char* releaseUnavailable = "Сведения о выпуске недоступны";

} // namespace zd::server::texts
