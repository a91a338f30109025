/*
 * Reads and changes the comments attached to a contact. The changing functions trim their text
 * first, return early when there is nothing to write, alter the models in the context and finish
 * with one shared save step. That step swallows store errors, so their return values tell whether
 * a change was made, not whether it reached the disk.
 */
#include "services/CRM/ContactComments.h"

#include "store/ModelContext.h"

#include <algorithm>

namespace zd::ContactComments {

namespace {

// A failed save keeps the change in the context: the autosave and the application's flush write
// it later and report their own failure.
void saveLeavingFailuresToLaterSaves(ModelContext& context)
{
    // Only StoreError is absorbed; any other exception still reaches the caller.
    try {
        context.save();
    } catch (const StoreError&) {
    }
}

} // namespace

std::shared_ptr<LeadComment> latest(const Contact& contact)
{
    std::shared_ptr<LeadComment> kept;
    for (const auto& comment : contact.comments()) {
        // The strict < keeps the earlier list entry on a tie: with times 5, 7, 7 the second
        // comment wins.
        if (!kept || kept->createdAt() < comment->createdAt())
            kept = comment;
    }
    return kept;
}

std::vector<std::shared_ptr<LeadComment>> oldestFirst(const Contact& contact)
{
    // Sorts a copy, so the contact's own list keeps its order.
    auto comments = contact.comments();
    std::stable_sort(comments.begin(), comments.end(),
                     [](const auto& a, const auto& b) { return a->createdAt() < b->createdAt(); });
    return comments;
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

std::shared_ptr<LeadComment> send(ModelContext& context, const std::shared_ptr<Contact>& contact, const QString& draft)
{
    const QString text = trimmed(draft);
    if (text.isEmpty() || !contact)
        return nullptr;
    auto comment = LeadComment::create(text, nullptr);
    context.insert(comment);
    contact->appendComment(comment);
    saveLeavingFailuresToLaterSaves(context);
    return comment;
}

bool saveEdit(ModelContext& context, LeadComment& comment, const QString& text)
{
    const QString cleaned = trimmed(text);
    if (cleaned.isEmpty())
        return false;
    comment.setText(cleaned);
    comment.setEditedAt(Timestamp::now());
    saveLeavingFailuresToLaterSaves(context);
    return true;
}

// Requires a non-null contact. Repeating the call is harmless, since the first move leaves an
// empty note and a comment, and either one stops the next.
bool migrateLegacyNote(ModelContext& context, const std::shared_ptr<Contact>& contact)
{
    const QString note = trimmed(contact->notes());
    if (note.isEmpty() || !contact->comments().empty())
        return false;
    auto comment = LeadComment::create(note, nullptr);
    // Dates the text back to the contact's creation, so that latest() and oldestFirst() place it
    // before comments written later.
    comment->setCreatedAt(contact->createdAt());
    context.insert(comment);
    contact->appendComment(comment);
    contact->setNotes(QString());
    saveLeavingFailuresToLaterSaves(context);
    return true;
}

} // namespace zd::ContactComments
