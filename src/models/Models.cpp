/*
 * Builds the one schema that holds all seventeen record types, generates their out-of-line members
 * from the field and link lists, and supplies the factories and the few computed values. Each
 * factory makes a record with its defaults and then overwrites what its arguments name, so the
 * remaining fields keep the defaults from the lists. Enum values go into records as raw text
 * through rawValue and come back through fromRawValue, with a fallback chosen here for text that
 * matches no case. Money flows from a sale's stored amounts through Sale::total into
 * SalesCalculator::revenue.
 */
#include "models/LeadGeneratorModels.h"
#include "models/Models.h"

namespace zd {

const Schema& librarySchema()
{
    // A function-local static is built on the first call, once even when threads race for it, and
    // never depends on the start-up order of other files. It keeps the order written here, so a
    // new record type has to be added to this list as well as defined below.
    static const Schema schema("1.0.0", {
        &Contact::entityInfo(), &LeadComment::entityInfo(), &Beat::entityInfo(), &BeatLicense::entityInfo(),
        &LicenseTemplate::entityInfo(), &Sale::entityInfo(), &Loop::entityInfo(), &MusicProject::entityInfo(),
        &ProducerTask::entityInfo(), &Trackout::entityInfo(), &DrumKit::entityInfo(), &DrumSample::entityInfo(),
        &AssetLink::entityInfo(), &Credit::entityInfo(), &GeneratedLead::entityInfo(),
        &LeadSearchSession::entityInfo(), &LeadBlacklistEntry::entityInfo(),
    });
    return schema;
}

const EntityInfo& schemaEntity(const EntityInfo& entity)
{
    // Called only for its effect of building the schema; the result is dropped and the entity
    // passed in is returned unchanged, which lets the call stand inside an expression that needs
    // the entity.
    librarySchema();
    return entity;
}

// The link lists hand their callback the link's own arguments but not the owning class, so one
// wrapper per class and direction puts it in front. For example,
// ZD_COMMENT_TO_ONE(ZD_TO_ONE_DEFINE_LeadComment) becomes ZD_TO_ONE_DEFINE(LeadComment, contact,
// setContact, Contact, comments). A class that gains its first link in a direction needs a wrapper
// here and a matching line below.
#define ZD_TO_ONE_DEFINE_LeadComment(...) ZD_TO_ONE_DEFINE(LeadComment, __VA_ARGS__)
#define ZD_TO_ONE_DEFINE_BeatLicense(...) ZD_TO_ONE_DEFINE(BeatLicense, __VA_ARGS__)
#define ZD_TO_ONE_DEFINE_Trackout(...) ZD_TO_ONE_DEFINE(Trackout, __VA_ARGS__)
#define ZD_TO_ONE_DEFINE_DrumSample(...) ZD_TO_ONE_DEFINE(DrumSample, __VA_ARGS__)
#define ZD_TO_ONE_DEFINE_AssetLink(...) ZD_TO_ONE_DEFINE(AssetLink, __VA_ARGS__)
#define ZD_TO_MANY_DEFINE_Contact(...) ZD_TO_MANY_DEFINE(Contact, __VA_ARGS__)
#define ZD_TO_MANY_DEFINE_Beat(...) ZD_TO_MANY_DEFINE(Beat, __VA_ARGS__)
#define ZD_TO_MANY_DEFINE_Loop(...) ZD_TO_MANY_DEFINE(Loop, __VA_ARGS__)
#define ZD_TO_MANY_DEFINE_MusicProject(...) ZD_TO_MANY_DEFINE(MusicProject, __VA_ARGS__)
#define ZD_TO_MANY_DEFINE_DrumKit(...) ZD_TO_MANY_DEFINE(DrumKit, __VA_ARGS__)
#define ZD_TO_MANY_DEFINE_Credit(...) ZD_TO_MANY_DEFINE(Credit, __VA_ARGS__)

// Each record type is defined once here, and a type with links has a second line that expands its
// link list through the wrapper above. The lists must be the same ones its ZD_RECORD_BODY names in
// the class, or declarations and definitions drift apart.
ZD_RECORD_DEFINE(Contact, ZD_CONTACT_FIELDS, ZD_CONTACT_TO_ONE, ZD_CONTACT_TO_MANY)
ZD_CONTACT_TO_MANY(ZD_TO_MANY_DEFINE_Contact)
ZD_RECORD_DEFINE(LeadComment, ZD_COMMENT_FIELDS, ZD_COMMENT_TO_ONE, ZD_COMMENT_TO_MANY)
ZD_COMMENT_TO_ONE(ZD_TO_ONE_DEFINE_LeadComment)
ZD_RECORD_DEFINE(Beat, ZD_BEAT_FIELDS, ZD_BEAT_TO_ONE, ZD_BEAT_TO_MANY)
ZD_BEAT_TO_MANY(ZD_TO_MANY_DEFINE_Beat)
ZD_RECORD_DEFINE(BeatLicense, ZD_LICENSE_FIELDS, ZD_LICENSE_TO_ONE, ZD_LICENSE_TO_MANY)
ZD_LICENSE_TO_ONE(ZD_TO_ONE_DEFINE_BeatLicense)
ZD_RECORD_DEFINE(LicenseTemplate, ZD_TEMPLATE_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
ZD_RECORD_DEFINE(Sale, ZD_SALE_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
ZD_RECORD_DEFINE(Loop, ZD_LOOP_FIELDS, ZD_NO_TO_ONE, ZD_LOOP_TO_MANY)
ZD_LOOP_TO_MANY(ZD_TO_MANY_DEFINE_Loop)
ZD_RECORD_DEFINE(MusicProject, ZD_PROJECT_FIELDS, ZD_NO_TO_ONE, ZD_PROJECT_TO_MANY)
ZD_PROJECT_TO_MANY(ZD_TO_MANY_DEFINE_MusicProject)
ZD_RECORD_DEFINE(ProducerTask, ZD_TASK_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
ZD_RECORD_DEFINE(Trackout, ZD_TRACKOUT_FIELDS, ZD_TRACKOUT_TO_ONE, ZD_NO_TO_MANY)
ZD_TRACKOUT_TO_ONE(ZD_TO_ONE_DEFINE_Trackout)
ZD_RECORD_DEFINE(DrumKit, ZD_DRUMKIT_FIELDS, ZD_NO_TO_ONE, ZD_DRUMKIT_TO_MANY)
ZD_DRUMKIT_TO_MANY(ZD_TO_MANY_DEFINE_DrumKit)
ZD_RECORD_DEFINE(DrumSample, ZD_SAMPLE_FIELDS, ZD_SAMPLE_TO_ONE, ZD_NO_TO_MANY)
ZD_SAMPLE_TO_ONE(ZD_TO_ONE_DEFINE_DrumSample)
ZD_RECORD_DEFINE(AssetLink, ZD_LINK_FIELDS, ZD_LINK_TO_ONE, ZD_NO_TO_MANY)
ZD_LINK_TO_ONE(ZD_TO_ONE_DEFINE_AssetLink)
ZD_RECORD_DEFINE(Credit, ZD_CREDIT_FIELDS, ZD_NO_TO_ONE, ZD_CREDIT_TO_MANY)
ZD_CREDIT_TO_MANY(ZD_TO_MANY_DEFINE_Credit)
ZD_RECORD_DEFINE(GeneratedLead, ZD_LEAD_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
ZD_RECORD_DEFINE(LeadSearchSession, ZD_SESSION_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
ZD_RECORD_DEFINE(LeadBlacklistEntry, ZD_BLACKLIST_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)

// Designated initialisers: every field has its default already; set what the arguments name.

std::shared_ptr<Contact> Contact::create(const QString& name, ContactKind kind, const QString& email, const QString& genre,
                                         LeadStatus status)
{
    auto contact = std::make_shared<Contact>();
    contact->setName(name);
    // Anything but Producer is stored as the artist text. kind() compares with
    // rawValue(ContactKind::Producer), so the producer literal here has to stay identical to that
    // raw text, or a new producer would read back as an artist.
    contact->setKindRaw(kind == ContactKind::Producer ? QStringLiteral("Продюсер") : QStringLiteral("Артист"));
    contact->setEmail(email);
    contact->setGenre(genre);
    // rawValue gives an empty text for a value that has no entry in its RawCases, so a new status
    // needs its entry there before it can be stored.
    contact->setStatusRaw(rawValue(status));
    return contact;
}

// Both read the stored text in place: lists ask every contact for its kind and status, and a
// copy of each text costs a reference count taken and dropped on every record.
ContactKind Contact::kind() const
{
    // Looked up once and kept, since rawValue searches the cases and returns a copy on each call.
    static const QString producer = rawValue(ContactKind::Producer);
    const auto* raw = valueAs<QString>(f_kindRaw);
    return raw && *raw == producer ? ContactKind::Producer : ContactKind::Artist;
}

// A missing value and a text that matches no case both end as New. The stored text is left as it
// is, so an unknown status survives being read.
LeadStatus Contact::leadStatus() const
{
    const auto* raw = valueAs<QString>(f_statusRaw);
    return raw ? fromRawValue<LeadStatus>(*raw).value_or(LeadStatus::New) : LeadStatus::New;
}

std::shared_ptr<LeadComment> LeadComment::create(const QString& text, const std::shared_ptr<Contact>& contact)
{
    auto comment = std::make_shared<LeadComment>();
    comment->setText(text);
    // Sets the to-one side of the link whose other side is the contact's comments.
    comment->setContact(contact);
    return comment;
}

// Every argument replaces its default, even an empty one: an empty key leaves musicalKey empty
// rather than "C min", and bpm is stored as given. The status stays at the draft text from the
// field list.
std::shared_ptr<Beat> Beat::create(const QString& title, qint64 bpm, const QString& key, const QString& genre,
                                   const OptText& audioPath)
{
    auto beat = std::make_shared<Beat>();
    beat->setTitle(title);
    beat->setBpm(bpm);
    beat->setMusicalKey(key);
    beat->setGenre(genre);
    beat->setAudioPath(audioPath);
    return beat;
}

// Only the flag records exclusivity. The stream limit, currency and included formats keep their
// defaults whatever isExclusive says, so a caller who wants other terms sets them afterwards.
std::shared_ptr<BeatLicense> BeatLicense::create(const QString& name, const Decimal& price, const std::shared_ptr<Beat>& beat,
                                                 bool isExclusive)
{
    auto license = std::make_shared<BeatLicense>();
    license->setName(name);
    license->setPrice(price);
    license->setBeat(beat);
    license->setIsExclusive(isExclusive);
    return license;
}

// The included formats stay at the template defaults, MP3 alone, until the caller changes them.
std::shared_ptr<LicenseTemplate> LicenseTemplate::create(const QString& name, const Decimal& price, qint64 streams)
{
    auto item = std::make_shared<LicenseTemplate>();
    item->setName(name);
    item->setPrice(price);
    item->setStreamLimit(streams);
    return item;
}

// Customer, beat and license are stored as texts, not links, so later changes to a beat or license
// record do not alter the sale. Status, currency and date keep their defaults; statusRaw decides
// whether the sale counts as revenue.
std::shared_ptr<Sale> Sale::create(const QString& customer, const QString& beat, const QString& license,
                                   const Decimal& subtotal, const Decimal& discount, const Decimal& taxRate)
{
    auto sale = std::make_shared<Sale>();
    sale->setCustomerName(customer);
    sale->setBeatTitle(beat);
    sale->setLicenseName(license);
    sale->setSubtotal(subtotal);
    sale->setDiscount(discount);
    sale->setTaxRate(taxRate);
    return sale;
}

// With subtotal 100, discount 20 and tax rate 19, the base is 80, the tax 80 * 19 / 100 = 15.2 and
// the total 95.2. The tax is worked out after the discount.
Decimal Sale::total() const
{
    Decimal base = subtotal() - discount();
    // A discount larger than the subtotal gives a total of zero, not a negative one: 50 less 60
    // becomes 0, and so does its tax.
    if (base < 0)
        base = 0;
    const Decimal tax = (base * taxRate()) / 100;
    return base + tax;
}

bool SalesCalculator::countsAsRevenue(const Sale& sale)
{
    // fromRawValue gives an empty optional for unknown text, and an empty optional equals neither
    // case, so such a sale is left out.
    const auto status = fromRawValue<SaleStatus>(sale.statusRaw());
    return status == SaleStatus::Paid || status == SaleStatus::Completed;
}

Decimal SalesCalculator::revenue(const std::vector<std::shared_ptr<Sale>>& sales)
{
    // An empty list gives zero. Every pointer in the list must be set, since each is dereferenced
    // without a check.
    Decimal sum = 0;
    for (const auto& sale : sales) {
        if (countsAsRevenue(*sale))
            sum += sale->total();
    }
    return sum;
}

std::shared_ptr<Loop> Loop::create(const QString& name, const OptText& audioPath)
{
    auto loop = std::make_shared<Loop>();
    loop->setName(name);
    loop->setAudioPath(audioPath);
    return loop;
}

std::shared_ptr<MusicProject> MusicProject::create(const QString& name, const OptText& filePath)
{
    auto project = std::make_shared<MusicProject>();
    project->setName(name);
    project->setFilePath(filePath);
    return project;
}

std::shared_ptr<ProducerTask> ProducerTask::create(const QString& title, const Timestamp& dueDate)
{
    auto task = std::make_shared<ProducerTask>();
    task->setTitle(title);
    task->setDueDate(dueDate);
    return task;
}

// Only the path is stored; the file is not opened here, so fileSize stays 0 until someone sets it.
std::shared_ptr<Trackout> Trackout::create(const QString& name, const QString& path, const std::shared_ptr<Beat>& beat)
{
    auto trackout = std::make_shared<Trackout>();
    trackout->setName(name);
    trackout->setFilePath(path);
    trackout->setBeat(beat);
    return trackout;
}

std::shared_ptr<DrumKit> DrumKit::create(const QString& name)
{
    auto kit = std::make_shared<DrumKit>();
    kit->setName(name);
    return kit;
}

// The descriptive fields are not filled from the audio file: year stays at the current year, bpm
// at 0 and relativePath empty until set.
std::shared_ptr<DrumSample> DrumSample::create(const QString& title, const QString& path, const std::shared_ptr<DrumKit>& kit)
{
    auto sample = std::make_shared<DrumSample>();
    sample->setTitle(title);
    sample->setFilePath(path);
    sample->setKit(kit);
    return sample;
}

// None of the five possible owners is set here; the caller attaches the link to its beat, loop,
// project, drum kit or credit.
std::shared_ptr<AssetLink> AssetLink::create(const QString& title, const QString& url)
{
    auto link = std::make_shared<AssetLink>();
    link->setTitle(title);
    link->setUrl(url);
    return link;
}

std::shared_ptr<Credit> Credit::create(const QString& trackTitle)
{
    auto credit = std::make_shared<Credit>();
    credit->setTrackTitle(trackTitle);
    return credit;
}

// Provider and external ID are stored in the same form as in LeadBlacklistEntry::create, so the
// two records can be compared field by field. typeRaw is not set here and keeps its default.
std::shared_ptr<GeneratedLead> GeneratedLead::create(const QString& name, LeadProvider provider, const QString& externalID)
{
    auto lead = std::make_shared<GeneratedLead>();
    lead->setName(name);
    lead->setProviderRaw(rawValue(provider));
    lead->setExternalID(externalID);
    return lead;
}

DiscoveredLeadType GeneratedLead::type() const
{
    // Text that matches no case reads as Unknown, so callers need not handle a missing type.
    return fromRawValue<DiscoveredLeadType>(typeRaw()).value_or(DiscoveredLeadType::Unknown);
}

std::shared_ptr<LeadSearchSession> LeadSearchSession::create(LeadProvider provider, const QString& mode, const QString& query,
                                                             const QString& sourceURL)
{
    auto session = std::make_shared<LeadSearchSession>();
    session->setProviderRaw(rawValue(provider));
    session->setMode(mode);
    session->setQuery(query);
    session->setSourceURL(sourceURL);
    return session;
}

std::shared_ptr<LeadBlacklistEntry> LeadBlacklistEntry::create(LeadProvider provider, const QString& externalID,
                                                               const QString& name)
{
    auto entry = std::make_shared<LeadBlacklistEntry>();
    entry->setProviderRaw(rawValue(provider));
    entry->setExternalID(externalID);
    entry->setName(name);
    return entry;
}

} // namespace zd
