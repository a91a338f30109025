/*
 * Declares the library's record types through macro lists: each type has a list of fields and,
 * where it has relations, lists of its to-one and to-many links. ZD_RECORD_BODY takes the three
 * lists inside the class, and Models.cpp passes the same lists to ZD_RECORD_DEFINE, so a change to
 * a list reaches both places. Links are written twice, once on each side, and the two entries must
 * name each other. Each class adds a create factory that fills the main fields, while Contact and
 * Sale also derive values from what they store. SalesCalculator works on finished sales and keeps
 * no state of its own.
 */
#pragma once

// The fourteen library and CRM record types. Each is declared once as a field list; the store
// builds its table, its defaults and its accessors from that list.

#include "models/Enums.h"
#include "store/Record.h"

#include <QDate>

namespace zd {

using OptText = std::optional<QString>;
using OptInt = std::optional<qint64>;
using OptDate = std::optional<Timestamp>;
using OptUuid = std::optional<QUuid>;

// Makes sure the library schema (and so every inverse link) is built before a record exists.
const EntityInfo& schemaEntity(const EntityInfo& entity);
// The library schema: the seventeen types in their fixed order, version 1.0.0.
const Schema& librarySchema();

// These three helpers serve as default expressions in the field lists below; being inline, they
// can be defined in a header that several source files include.
inline QUuid newId() { return QUuid::createUuid(); }
inline Timestamp now() { return Timestamp::now(); }
// The year by the machine's local date, widened from int to match the qint64 year fields it fills.
inline qint64 currentYear() { return QDate::currentDate().year(); }

// Linked types name each other in both directions, as Contact names LeadComment and LeadComment
// names Contact, so no order of the classes would do without these declarations. Types without
// links need none.
class Contact;
class LeadComment;
class Beat;
class BeatLicense;
class Trackout;
class Loop;
class MusicProject;
class DrumKit;
class DrumSample;
class AssetLink;
class Credit;

// Each entry gives X the value type, the getter, the setter and the default, in that order. A line
// comment must not be put inside such a list: the backslashes join the lines first, so it would
// swallow every entry after it. Models.cpp also reads kindRaw and statusRaw through f_kindRaw and
// f_statusRaw, so renaming either field means changing kind() or leadStatus() too. lastContact
// starts empty, which keeps "no date" apart from any real date.
#define ZD_CONTACT_FIELDS(X)                                        \
    X(QString, contactChannelsJSON, setContactChannelsJSON, QStringLiteral("[]")) \
    X(QUuid, id, setId, newId())                                    \
    X(QString, name, setName, QString())                            \
    X(QString, realName, setRealName, QString())                    \
    X(QString, email, setEmail, QString())                          \
    X(QString, instagram, setInstagram, QString())                  \
    X(QString, country, setCountry, QString())                      \
    X(QString, city, setCity, QString())                            \
    X(QString, genre, setGenre, QString())                          \
    X(QString, notes, setNotes, QString())                          \
    X(QString, tags, setTags, QString())                            \
    X(QString, kindRaw, setKindRaw, QStringLiteral("Артист"))       \
    X(QString, typeRaw, setTypeRaw, QStringLiteral("Не определено")) \
    X(QString, statusRaw, setStatusRaw, QStringLiteral("New"))      \
    X(qint64, leadScore, setLeadScore, 50)                          \
    X(Timestamp, createdAt, setCreatedAt, now())                    \
    X(OptDate, lastContact, setLastContact, std::nullopt)
// Empty on purpose: the record macros expect a list for each direction, and this one expands to
// nothing.
#define ZD_CONTACT_TO_ONE(Y)
// A to-many entry gives Z the getter, the append and remove methods, the linked class and the name
// of that class's link back. Here LeadComment's contact is the other side, so renaming it there
// means renaming it here.
#define ZD_CONTACT_TO_MANY(Z) Z(comments, appendComment, removeComment, LeadComment, contact)

// Kind and status are kept as text and interpreted on reading. Neither reader writes anything
// back, so text that no case matches stays in the record.
class Contact final : public Record {
    ZD_RECORD_BODY(Contact, ZD_CONTACT_FIELDS, ZD_CONTACT_TO_ONE, ZD_CONTACT_TO_MANY)
    static std::shared_ptr<Contact> create(const QString& name, ContactKind kind, const QString& email,
                                           const QString& genre, LeadStatus status);
    // "Продюсер" exactly reads as a producer; every other text as an artist.
    ContactKind kind() const;
    // The status whose raw value equals statusRaw exactly, else New.
    LeadStatus leadStatus() const;
};

// editedAt starts empty and create leaves it so, which lets an unedited comment be told from one
// whose edit time has been set.
#define ZD_COMMENT_FIELDS(X)                                        \
    X(QUuid, id, setId, newId())                                    \
    X(QString, text, setText, QString())                            \
    X(Timestamp, createdAt, setCreatedAt, now())                    \
    X(OptDate, editedAt, setEditedAt, std::nullopt)
// A to-one entry gives Y the getter, the setter, the linked class and the collection on the other
// side. It mirrors ZD_CONTACT_TO_MANY: contact here answers to comments there.
#define ZD_COMMENT_TO_ONE(Y) Y(contact, setContact, Contact, comments)
#define ZD_COMMENT_TO_MANY(Z)

// Belongs to one contact at most, since its only link is a to-one link.
class LeadComment final : public Record {
    ZD_RECORD_BODY(LeadComment, ZD_COMMENT_FIELDS, ZD_COMMENT_TO_ONE, ZD_COMMENT_TO_MANY)
    static std::shared_ptr<LeadComment> create(const QString& text, const std::shared_ptr<Contact>& contact);
};

// audioPath is optional, so a beat without audio holds no value rather than an empty path. The
// tempo of 120 and the key "C min" are starting values that create replaces; Loop repeats them in
// its own list, so changing one does not change the other.
#define ZD_BEAT_FIELDS(X)                                           \
    X(QUuid, id, setId, newId())                                    \
    X(QString, title, setTitle, QString())                          \
    X(qint64, bpm, setBpm, 120)                                     \
    X(QString, musicalKey, setMusicalKey, QStringLiteral("C min"))  \
    X(QString, genre, setGenre, QString())                          \
    X(QString, mood, setMood, QString())                            \
    X(QString, tags, setTags, QString())                            \
    X(QString, statusRaw, setStatusRaw, QStringLiteral("Черновик")) \
    X(OptText, audioPath, setAudioPath, std::nullopt)               \
    X(double, duration, setDuration, 0.0)                           \
    X(Timestamp, createdAt, setCreatedAt, now())                    \
    X(QString, notes, setNotes, QString())
#define ZD_BEAT_TO_ONE(Y)
// Three separate collections, and each linked class calls its way back beat. The fifth argument
// has to match the first argument of the to-one entry in ZD_LICENSE_TO_ONE, ZD_TRACKOUT_TO_ONE and
// ZD_LINK_TO_ONE.
#define ZD_BEAT_TO_MANY(Z)                                          \
    Z(licenses, appendLicense, removeLicense, BeatLicense, beat)    \
    Z(trackouts, appendTrackout, removeTrackout, Trackout, beat)    \
    Z(links, appendLink, removeLink, AssetLink, beat)

// A beat reaches its licenses, trackouts and links through collections only; it has no to-one link
// of its own.
class Beat final : public Record {
    ZD_RECORD_BODY(Beat, ZD_BEAT_FIELDS, ZD_BEAT_TO_ONE, ZD_BEAT_TO_MANY)
    static std::shared_ptr<Beat> create(const QString& title, qint64 bpm, const QString& key, const QString& genre,
                                        const OptText& audioPath);
};

// The price is a Decimal, so amounts such as 59.90 are not bent by binary rounding as in a double.
// create replaces the name, price and exclusive flag; the currency, the stream limit of 250000 and
// the formats stay until set.
#define ZD_LICENSE_FIELDS(X)                                        \
    X(QUuid, id, setId, newId())                                    \
    X(QString, name, setName, QStringLiteral("WAV"))                \
    X(Decimal, price, setPrice, Decimal(59))                        \
    X(QString, currency, setCurrency, QStringLiteral("EUR"))        \
    X(bool, isActive, setIsActive, true)                            \
    X(qint64, streamLimit, setStreamLimit, 250000)                  \
    X(bool, includesMP3, setIncludesMP3, true)                      \
    X(bool, includesWAV, setIncludesWAV, true)                      \
    X(bool, includesStems, setIncludesStems, false)                 \
    X(bool, isExclusive, setIsExclusive, false)                     \
    X(QString, notes, setNotes, QString())
// The other side is the licenses collection in ZD_BEAT_TO_MANY.
#define ZD_LICENSE_TO_ONE(Y) Y(beat, setBeat, Beat, licenses)
#define ZD_LICENSE_TO_MANY(Z)

// Terms offered for one beat. They are held in the record itself and have no link to a
// LicenseTemplate, so editing a template leaves existing licenses as they are.
class BeatLicense final : public Record {
    ZD_RECORD_BODY(BeatLicense, ZD_LICENSE_FIELDS, ZD_LICENSE_TO_ONE, ZD_LICENSE_TO_MANY)
    static std::shared_ptr<BeatLicense> create(const QString& name, const Decimal& price, const std::shared_ptr<Beat>& beat,
                                               bool isExclusive);
};

// Shares its field names with BeatLicense but not all its defaults: the stream limit starts at 0
// instead of 250000 and WAV is off instead of on. It has no currency, isActive or notes, so a
// license filled from a template must get those elsewhere.
#define ZD_TEMPLATE_FIELDS(X)                                       \
    X(QUuid, id, setId, newId())                                    \
    X(QString, name, setName, QString())                            \
    X(Decimal, price, setPrice, Decimal(0))                         \
    X(qint64, streamLimit, setStreamLimit, 0)                       \
    X(bool, includesMP3, setIncludesMP3, true)                      \
    X(bool, includesWAV, setIncludesWAV, false)                     \
    X(bool, includesStems, setIncludesStems, false)                 \
    X(bool, isExclusive, setIsExclusive, false)
// Empty lists shared by the types that have no links in one direction. If such a type gains a
// link, give it a list of its own rather than filling these, which would add the link to every
// type that uses them.
#define ZD_NO_TO_ONE(Y)
#define ZD_NO_TO_MANY(Z)

// Stands alone, with no link to a beat or to licenses.
class LicenseTemplate final : public Record {
    ZD_RECORD_BODY(LicenseTemplate, ZD_TEMPLATE_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
    static std::shared_ptr<LicenseTemplate> create(const QString& name, const Decimal& price, qint64 streams);
};

// taxRate is a percentage, since Sale::total divides by 100: 19 means 19 percent, while 0.19 would
// mean less than a fifth of one percent. The discount is an amount of money taken off the
// subtotal, not a percentage. The beat and license are held as texts, so a sale stays readable
// without those records.
#define ZD_SALE_FIELDS(X)                                           \
    X(QUuid, id, setId, newId())                                    \
    X(QString, customerName, setCustomerName, QString())            \
    X(QString, customerEmail, setCustomerEmail, QString())          \
    X(QString, beatTitle, setBeatTitle, QString())                  \
    X(QString, licenseName, setLicenseName, QString())              \
    X(Decimal, subtotal, setSubtotal, Decimal(0))                   \
    X(Decimal, discount, setDiscount, Decimal(0))                   \
    X(Decimal, taxRate, setTaxRate, Decimal(0))                     \
    X(QString, currency, setCurrency, QStringLiteral("EUR"))        \
    X(QString, source, setSource, QStringLiteral("VELMORA CRM"))    \
    X(QString, statusRaw, setStatusRaw, QStringLiteral("Оплачено")) \
    X(Timestamp, date, setDate, now())                              \
    X(QString, notes, setNotes, QString())

// The total is worked out from the stored amounts at each call and is not a field, so it follows
// any change to subtotal, discount or tax rate.
class Sale final : public Record {
    ZD_RECORD_BODY(Sale, ZD_SALE_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
    static std::shared_ptr<Sale> create(const QString& customer, const QString& beat, const QString& license,
                                        const Decimal& subtotal, const Decimal& discount, const Decimal& taxRate);
    // max(subtotal - discount, 0), plus that times taxRate / 100; never rounded.
    Decimal total() const;
};

// Unlike Beat, the status text is in a field called status, not statusRaw, so code written for one
// does not compile for the other unchanged.
#define ZD_LOOP_FIELDS(X)                                           \
    X(QUuid, id, setId, newId())                                    \
    X(QString, name, setName, QString())                            \
    X(qint64, bpm, setBpm, 120)                                     \
    X(QString, musicalKey, setMusicalKey, QStringLiteral("C min"))  \
    X(QString, genre, setGenre, QString())                          \
    X(QString, mood, setMood, QString())                            \
    X(QString, status, setStatus, QStringLiteral("Черновик"))       \
    X(OptText, audioPath, setAudioPath, std::nullopt)               \
    X(double, duration, setDuration, 0.0)                           \
    X(QString, notes, setNotes, QString())                          \
    X(Timestamp, createdAt, setCreatedAt, now())

// The only relation of a loop; its other side is the loop entry in ZD_LINK_TO_ONE.
#define ZD_LOOP_TO_MANY(Z) Z(links, appendLink, removeLink, AssetLink, loop)
class Loop final : public Record {
    ZD_RECORD_BODY(Loop, ZD_LOOP_FIELDS, ZD_NO_TO_ONE, ZD_LOOP_TO_MANY)
    static std::shared_ptr<Loop> create(const QString& name, const OptText& audioPath);
};

// deadline and filePath are optional because a project may have neither; create takes the path but
// leaves the deadline empty.
#define ZD_PROJECT_FIELDS(X)                                        \
    X(QUuid, id, setId, newId())                                    \
    X(QString, name, setName, QString())                            \
    X(QString, artist, setArtist, QString())                        \
    X(QString, status, setStatus, QStringLiteral("В работе"))       \
    X(OptDate, deadline, setDeadline, std::nullopt)                 \
    X(QString, notes, setNotes, QString())                          \
    X(OptText, filePath, setFilePath, std::nullopt)                 \
    X(Timestamp, createdAt, setCreatedAt, now())
// The other side is called project in ZD_LINK_TO_ONE, not musicProject.
#define ZD_PROJECT_TO_MANY(Z) Z(links, appendLink, removeLink, AssetLink, project)

// Reaches other records through its links collection alone; artist is plain text, not a link to a
// Contact.
class MusicProject final : public Record {
    ZD_RECORD_BODY(MusicProject, ZD_PROJECT_FIELDS, ZD_NO_TO_ONE, ZD_PROJECT_TO_MANY)
    static std::shared_ptr<MusicProject> create(const QString& name, const OptText& filePath);
};

// contactID is plain text and not a link, so the contact has no collection of its tasks and a
// reader must look the contact up by that text. dueDate is not optional: a task without an
// explicit date gets the current time. create leaves priority at 1 and reminderMinutes at -1.
#define ZD_TASK_FIELDS(X)                                           \
    X(QString, notes, setNotes, QString())                          \
    X(QString, contactID, setContactID, QString())                  \
    X(qint64, priority, setPriority, 1)                             \
    X(qint64, reminderMinutes, setReminderMinutes, -1)              \
    X(QUuid, id, setId, newId())                                    \
    X(QString, title, setTitle, QString())                          \
    X(Timestamp, dueDate, setDueDate, now())                        \
    X(bool, isCompleted, setIsCompleted, false)                     \
    X(bool, isRecurring, setIsRecurring, false)

// Completion and recurrence are independent flags; nothing in this class makes a following task
// when one is completed.
class ProducerTask final : public Record {
    ZD_RECORD_BODY(ProducerTask, ZD_TASK_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
    static std::shared_ptr<ProducerTask> create(const QString& title, const Timestamp& dueDate);
};

// filePath is a plain text here, not optional as in Beat, so a missing path shows as an empty
// text. fileSize is a stored number and does not follow the file on disk.
#define ZD_TRACKOUT_FIELDS(X)                                       \
    X(QUuid, id, setId, newId())                                    \
    X(QString, name, setName, QString())                            \
    X(QString, category, setCategory, QStringLiteral("Other"))      \
    X(QString, filePath, setFilePath, QString())                    \
    X(qint64, fileSize, setFileSize, 0)                             \
    X(Timestamp, createdAt, setCreatedAt, now())
// The other side is the trackouts collection in ZD_BEAT_TO_MANY.
#define ZD_TRACKOUT_TO_ONE(Y) Y(beat, setBeat, Beat, trackouts)

class Trackout final : public Record {
    ZD_RECORD_BODY(Trackout, ZD_TRACKOUT_FIELDS, ZD_TRACKOUT_TO_ONE, ZD_NO_TO_MANY)
    static std::shared_ptr<Trackout> create(const QString& name, const QString& path, const std::shared_ptr<Beat>& beat);
};

// The archive, workspace and cover paths are optional and create sets none of them, so code that
// reads them must handle the absence of a value. version is text, which means comparing two of
// them orders "10.0" before "9.0".
#define ZD_DRUMKIT_FIELDS(X)                                        \
    X(QUuid, id, setId, newId())                                    \
    X(QString, name, setName, QString())                            \
    X(QString, version, setVersion, QStringLiteral("1.0"))          \
    X(QString, genre, setGenre, QString())                          \
    X(Decimal, price, setPrice, Decimal(0))                         \
    X(QString, status, setStatus, QStringLiteral("Черновик"))       \
    X(QString, copyrightOwner, setCopyrightOwner, QString())        \
    X(qint64, copyrightYear, setCopyrightYear, currentYear())       \
    X(QString, composer, setComposer, QString())                    \
    X(QString, publisher, setPublisher, QString())                  \
    X(QString, contactEmail, setContactEmail, QString())            \
    X(QString, licenseURL, setLicenseURL, QString())                \
    X(QString, notes, setNotes, QString())                          \
    X(Timestamp, createdAt, setCreatedAt, now())                    \
    X(OptText, sourceArchivePath, setSourceArchivePath, std::nullopt) \
    X(OptText, workspacePath, setWorkspacePath, std::nullopt)       \
    X(OptText, coverPath, setCoverPath, std::nullopt)
// The two ways back have different names: a sample calls its kit kit, while a link calls it
// drumKit. Each name must match the entry in ZD_SAMPLE_TO_ONE or ZD_LINK_TO_ONE.
#define ZD_DRUMKIT_TO_MANY(Z)                                       \
    Z(samples, appendSample, removeSample, DrumSample, kit)         \
    Z(links, appendLink, removeLink, AssetLink, drumKit)

// Has its own genre, composer, publisher and contact e-mail apart from those of its samples, and
// nothing here copies them from one to the other.
class DrumKit final : public Record {
    ZD_RECORD_BODY(DrumKit, ZD_DRUMKIT_FIELDS, ZD_NO_TO_ONE, ZD_DRUMKIT_TO_MANY)
    static std::shared_ptr<DrumKit> create(const QString& name);
};

// comments is a plain text here, unlike the collection of the same name in Contact. Tempo and key
// start at 0 and empty, not at the 120 and "C min" of a beat, so an unset sample does not look
// like one with a known tempo.
#define ZD_SAMPLE_FIELDS(X)                                         \
    X(QUuid, id, setId, newId())                                    \
    X(QString, title, setTitle, QString())                          \
    X(QString, category, setCategory, QStringLiteral("Other"))      \
    X(QString, filePath, setFilePath, QString())                    \
    X(QString, relativePath, setRelativePath, QString())            \
    X(QString, artist, setArtist, QString())                        \
    X(QString, producer, setProducer, QString())                    \
    X(QString, album, setAlbum, QString())                          \
    X(QString, genre, setGenre, QString())                          \
    X(qint64, year, setYear, currentYear())                         \
    X(qint64, bpm, setBpm, 0)                                       \
    X(QString, musicalKey, setMusicalKey, QString())                \
    X(QString, composer, setComposer, QString())                    \
    X(QString, publisher, setPublisher, QString())                  \
    X(QString, copyright, setCopyright, QString())                  \
    X(QString, contactEmail, setContactEmail, QString())            \
    X(QString, instagram, setInstagram, QString())                  \
    X(QString, telegram, setTelegram, QString())                    \
    X(QString, website, setWebsite, QString())                      \
    X(QString, comments, setComments, QString())
// The other side is the samples collection in ZD_DRUMKIT_TO_MANY.
#define ZD_SAMPLE_TO_ONE(Y) Y(kit, setKit, DrumKit, samples)

class DrumSample final : public Record {
    ZD_RECORD_BODY(DrumSample, ZD_SAMPLE_FIELDS, ZD_SAMPLE_TO_ONE, ZD_NO_TO_MANY)
    static std::shared_ptr<DrumSample> create(const QString& title, const QString& path, const std::shared_ptr<DrumKit>& kit);
};

// create always writes the title, so the default title shows only on a link made without it.
#define ZD_LINK_FIELDS(X)                                           \
    X(QUuid, id, setId, newId())                                    \
    X(QString, title, setTitle, QStringLiteral("Ссылка"))           \
    X(QString, url, setUrl, QString())                              \
    X(Timestamp, createdAt, setCreatedAt, now())
// One link class serves five kinds of owner, each through a link of its own, and every owner calls
// its collection links. The list itself does not limit a link to one owner. A new kind of owner
// needs an entry here and a matching to-many entry in its own list.
#define ZD_LINK_TO_ONE(Y)                                           \
    Y(beat, setBeat, Beat, links)                                   \
    Y(loop, setLoop, Loop, links)                                   \
    Y(project, setProject, MusicProject, links)                     \
    Y(drumKit, setDrumKit, DrumKit, links)                          \
    Y(credit, setCredit, Credit, links)

// Takes no owner in create, unlike BeatLicense, Trackout and DrumSample, because the owner can be
// any of five types.
class AssetLink final : public Record {
    ZD_RECORD_BODY(AssetLink, ZD_LINK_FIELDS, ZD_LINK_TO_ONE, ZD_NO_TO_MANY)
    static std::shared_ptr<AssetLink> create(const QString& title, const QString& url);
};

// releaseDate is optional, so a track with no known date holds no value; createdAt is when the
// record was made and says nothing about the release.
#define ZD_CREDIT_FIELDS(X)                                         \
    X(QUuid, id, setId, newId())                                    \
    X(QString, trackTitle, setTrackTitle, QString())                \
    X(QString, artist, setArtist, QString())                        \
    X(QString, role, setRole, QStringLiteral("Producer"))           \
    X(OptDate, releaseDate, setReleaseDate, std::nullopt)           \
    X(QString, notes, setNotes, QString())                          \
    X(QString, artworkURL, setArtworkURL, QString())                \
    X(Timestamp, createdAt, setCreatedAt, now())
// The other side is the credit entry in ZD_LINK_TO_ONE.
#define ZD_CREDIT_TO_MANY(Z) Z(links, appendLink, removeLink, AssetLink, credit)

// The track is named by text only, with no link to a Beat or MusicProject; create sets that title
// and leaves role at "Producer".
class Credit final : public Record {
    ZD_RECORD_BODY(Credit, ZD_CREDIT_FIELDS, ZD_NO_TO_ONE, ZD_CREDIT_TO_MANY)
    static std::shared_ptr<Credit> create(const QString& trackTitle);
};

// The one money rule: revenue counts only sales whose status is exactly paid or completed.
namespace SalesCalculator {
// Whether the sale's status is exactly paid or completed.
bool countsAsRevenue(const Sale& sale);
// Adds up Sale::total of the counted sales, so discounts are already taken off and tax is
// included. Two counted sales of 95.2 and 40 with a third of another status give 135.2.
Decimal revenue(const std::vector<std::shared_ptr<Sale>>& sales);
}

} // namespace zd
