#pragma once

#include "models/Models.h"

#include <QString>

#include <memory>
#include <vector>

namespace zd {

class ModelContext;

// A contact's conversation log: its comments, the comment bar's send, the correction of one
// comment and the move of an old free-text note into the first comment. The saves after these
// are best effort: a failed save leaves the change in the context for the next save, which
// reports its own failure.
namespace ContactComments {

// The newest comment; among equal newest times the first in the contact's list. None without comments.
std::shared_ptr<LeadComment> latest(const Contact& contact);
// Oldest first; equal times keep the order of the contact's list.
std::vector<std::shared_ptr<LeadComment>> oldestFirst(const Contact& contact);

// Text with white space and line breaks removed at both ends, as comments are stored.
QString trimmed(const QString& text);

// Adds the trimmed draft as the newest comment of the contact and saves. Nothing for a blank
// draft: returns null then.
std::shared_ptr<LeadComment> send(ModelContext& context, const std::shared_ptr<Contact>& contact, const QString& draft);

// Replaces the comment's text by the trimmed text and marks it edited now (also when the text is
// the same), then saves. Nothing for a blank text; returns whether it wrote.
bool saveEdit(ModelContext& context, LeadComment& comment, const QString& text);

// A contact without comments whose note holds text gets that text as its first comment, dated
// when the contact was created, and an empty note. Returns whether it moved a note.
bool migrateLegacyNote(ModelContext& context, const std::shared_ptr<Contact>& contact);

} // namespace ContactComments

} // namespace zd
