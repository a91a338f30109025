#pragma once

#include <QString>

#include <optional>

namespace zd {

class ModelContext;

// The name the library gives an audio file: the title of the beat, the name of the loop or the
// title of the drum sample whose file it is (the first found, in that order), read now, so that a
// rename shows at once. None when no record holds the file. One pass over those records.
std::optional<QString> libraryTitle(ModelContext& context, const QString& path);

} // namespace zd
