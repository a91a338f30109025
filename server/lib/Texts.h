/*
 * Holds the server's Russian reply texts as compile-time pointers to string literals, in one
 * namespace reopened for each area. Code picks a text by name and pairs it with a status, as the
 * test hook routes do when they throw HttpError. Apart from a few fragments that are completed
 * with a number, a name or a message, each text stands alone. Several state a limit in figures
 * that nothing here ties to a check, so a limit and its sentence have to change together.
 */
#pragma once

// Every refusal text of the server in one place, so docs/SERVER.md and the replies stay in step.
namespace zd::server::texts {

// The test hook routes send this with 400 for a member of the wrong type, a missing name and a
// number out of range alike, so it does not tell which member was at fault.
inline constexpr const char* badRequest = "Неверный формат запроса";
// Handed to Router::add beside the byte bound of the routes that take large bodies.
inline constexpr const char* tooLargeRequest = "Слишком большой запрос";
inline constexpr const char* notFound = "Не найдено";
inline constexpr const char* methodNotAllowed = "Метод не поддерживается";
inline constexpr const char* internalError = "Внутренняя ошибка сервера";
inline constexpr const char* tooLongAddress = "Слишком длинный адрес запроса";
inline constexpr const char* requestTimedOut = "Запрос передавался слишком долго";
inline constexpr const char* serverBusy = "Сервер занят. Повторите запрос через несколько секунд";

inline constexpr const char* signInRequired = "Требуется вход в аккаунт";
inline constexpr const char* accountBlocked = "Аккаунт заблокирован";
// Names email and password together, so the reply does not reveal which of the two was wrong.
inline constexpr const char* wrongCredentials = "Неверный email или пароль";
// The minutes to wait follow signInLimited (and codeRequestsLimited), then minutesUnit.
inline constexpr const char* signInLimited = "Слишком много неудачных попыток входа. Попробуйте через ";
// The leading space is part of the text: "через " + "5" + " мин." reads correctly. The
// abbreviation suits any number, where the full Russian word would change its form between 1, 2
// and 5. SignInGuard reports its wait in seconds, so the number needs converting before it goes
// in.
inline constexpr const char* minutesUnit = " мин.";

inline constexpr const char* invalidEmail = "Укажите корректный email";
inline constexpr const char* emailTaken = "Этот email уже зарегистрирован";
inline constexpr const char* nameRequired = "Укажите ник или имя";
// The wording is inclusive: 10 characters are enough, 9 are not.
inline constexpr const char* shortPassword = "Пароль должен быть не короче 10 символов";
inline constexpr const char* policyNotAccepted = "Нужно согласие на хранение данных на сервере";
inline constexpr const char* invalidProfile = "Неверный формат профиля";
// The limit is in characters, not bytes: 100 Cyrillic letters take 200 bytes in UTF-8, so the size
// of the string would reach the limit at half the length. codePointCount counts them as meant
// here.
inline constexpr const char* nameTooLong = "Ник или имя — не больше 100 символов";
inline constexpr const char* nameHasControl = "Ник или имя не может содержать управляющие символы";
inline constexpr const char* profileValueTooLong = "Поле профиля — не больше 4000 символов";

inline constexpr const char* codeMissing = "Сначала запросите код подтверждения";
// Leaves the user free to type the code again, while codeExpired and codeAttemptsExceeded send him
// for a new one; mixing them up would give the wrong next step.
inline constexpr const char* codeWrong = "Неверный код подтверждения";
inline constexpr const char* codeExpired = "Срок действия кода истёк. Запросите новый код";
inline constexpr const char* codeAttemptsExceeded = "Слишком много неверных попыток. Запросите новый код";
inline constexpr const char* codeRequestsLimited = "Слишком много запросов кода. Попробуйте через ";

inline constexpr const char* wrongOwnerKey = "Неверный ключ владельца";

inline constexpr const char* workspaceInvalid = "Неверный формат рабочего пространства";
// Speaks of a conflict with another device, unlike workspaceInvalid, which speaks of the format.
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
// The space at the end separates the name appended to it and has to stay.
inline constexpr const char* youtubeMissingParameter = "Не хватает параметра ";
inline constexpr const char* youtubeBadMaxResults = "Неверное значение maxResults";
inline constexpr const char* youtubeBadPageToken = "Неверный pageToken";
inline constexpr const char* youtubeTooManyChannels = "Не больше 50 каналов за запрос";
inline constexpr const char* youtubeVideoNotFound = "Видео не найдено";
inline constexpr const char* youtubePlaylistNotFound = "Плейлист не найден";
inline constexpr const char* youtubeNoRecordings = "Нет записанных ответов YouTube";
inline constexpr const char* youtubePlatformUnreachable = "YouTube недоступен";
// A prefix, not a sentence: with nothing appended the user would see only "YouTube: ".
inline constexpr const char* youtubePlatformRefused = "YouTube: ";

} // namespace zd::server::texts

// The administration of accounts.
namespace zd::server::texts {

// moderatorsOnly below points to this same text, so an edit here changes the community's refusal
// too.
inline constexpr const char* adminOnly = "Доступно только владельцу и администраторам";
inline constexpr const char* ownerOnlyAccess = "Менять доступ может только владелец";
inline constexpr const char* ownerAccessFixed = "Доступ владельца изменить нельзя";
inline constexpr const char* adminInvalidAccess = "Укажите роль и блокировку";
inline constexpr const char* adminInvalidRole = "Недопустимая роль";
// Quotes the parameter in its Latin spelling, as adminInvalidOffset does, so a rename of the
// parameter has to reach the sentence.
inline constexpr const char* adminInvalidInactive = "Неверное значение inactive";
inline constexpr const char* adminInvalidOffset = "Неверное значение offset";
inline constexpr const char* accountNotFound = "Пользователь не найден";

} // namespace zd::server::texts

// The community.
namespace zd::server::texts {

inline constexpr const char* postNotFound = "Публикация не найдена";
inline constexpr const char* postRemovalForbidden = "Удалить публикацию может только автор или модератор";
inline constexpr const char* newsForbidden = "Публиковать новости могут только владелец и администраторы";
inline constexpr const char* unknownFeed = "Неизвестный раздел ленты";
inline constexpr const char* newsTextRequired = "Напишите текст публикации";
// Either a message or a file is enough here, whereas newsTextRequired asks for text.
inline constexpr const char* forumMessageRequired = "Напишите сообщение или прикрепите файл";
// The limit is spelled out as a word, so a search for the digit 4 does not find it.
inline constexpr const char* tooManyAttachments = "Можно прикрепить до четырёх файлов";
inline constexpr const char* attachmentInvalid = "Вложение не найдено";
inline constexpr const char* attachmentNotOwn = "Прикрепить можно только свои файлы";
inline constexpr const char* beatTitleRequired = "Укажите название бита";
// States two conditions at once: the https scheme and a YouTube video.
inline constexpr const char* beatLinkInvalid = "Укажите ссылку https на видео YouTube";
inline constexpr const char* reportReasonRequired = "Укажите причину жалобы";
inline constexpr const char* postTextTooLong = "Текст публикации — не больше 4000 символов";
inline constexpr const char* beatTitleTooLong = "Название бита — не больше 200 символов";
inline constexpr const char* linkTooLong = "Ссылка — не больше 2048 символов";
inline constexpr const char* reportReasonTooLong = "Причина жалобы — не больше 4000 символов";
inline constexpr const char* moderatorsOnly = adminOnly;

inline constexpr const char* memberRequired = "Укажите участника";
inline constexpr const char* memberNotFound = "Участник не найден";
inline constexpr const char* selfInvitation = "Нельзя пригласить в друзья самого себя";
inline constexpr const char* invitationNotFound = "Приглашение не найдено";
inline constexpr const char* acceptByRecipientOnly = "Принять приглашение может только получатель";
inline constexpr const char* friendshipNotFound = "Дружба или приглашение не найдены";
inline constexpr const char* friendsOnlyChat = "Написать можно только другу";
inline constexpr const char* conversationNotFound = "Диалог не найден";
inline constexpr const char* messageRequired = "Напишите сообщение";
inline constexpr const char* messageTooLong = "Сообщение — не больше 4000 символов";
// A display name rather than a refusal.
inline constexpr const char* supportName = "Поддержка";

// Reads the same as beatTitleRequired but is a literal of its own, so editing one leaves the other
// as it was.
inline constexpr const char* saleTitleRequired = "Укажите название бита";
// Together with saleEvidenceTooLong this describes a range of 10 to 4000 characters, both ends
// included.
inline constexpr const char* saleEvidenceTooShort = "Добавьте подтверждение продажи не короче 10 символов";
// An alias, so sales and beats share the limit of 200 named in that text. A sale limit of its own
// would need a separate literal.
inline constexpr const char* saleTitleTooLong = beatTitleTooLong;
inline constexpr const char* saleEvidenceTooLong = "Подтверждение продажи — не больше 4000 символов";
// Today itself is allowed; only later dates fall outside the wording.
inline constexpr const char* saleDateInvalid = "Укажите дату продажи не позже сегодняшнего дня";
inline constexpr const char* saleReviewOwnerOnly = "Проверять продажи может только владелец";
// The two values are quoted as a client has to send them, so they stay untranslated.
inline constexpr const char* saleStatusInvalid = "Статус проверки: approved или rejected";
inline constexpr const char* saleNotFound = "Продажа не найдена";
inline constexpr const char* saleAlreadyReviewed = "Эта продажа уже проверена";

inline constexpr const char* avatarNotOwn = "Поставить можно только своё фото";
// Covers two cases, a file that is no image and an image uploaded for another purpose.
inline constexpr const char* avatarNotImage = "Фото должно быть изображением, загруженным для профиля";
inline constexpr const char* avatarNotFound = "Фото не найдено";
inline constexpr const char* telegramCodeNotFound = "Код привязки не найден";
inline constexpr const char* xDiscoveryUnavailable = "Источник X недоступен";

} // namespace zd::server::texts
