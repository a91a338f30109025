#pragma once

#include <QLocale>
#include <QString>

#include <memory>
#include <vector>

namespace zd {

class LicenseTemplate;
class ModelContext;

// The standard licence offers and how a template's limit reads.
namespace LicenseTemplateSet {

// Inserts "MP3 Lease", "WAV Lease", "Trackout", "Unlimited" and "Exclusive", in that order, when
// the context holds no template at all; otherwise does nothing. Returns how many it inserted.
// Saving is left to the context's autosave.
int seed(ModelContext& context);

// "До " + the limit grouped in the locale's notation + " streams".
QString streamCaption(qint64 streamLimit, const QLocale& locale);

} // namespace LicenseTemplateSet

} // namespace zd
