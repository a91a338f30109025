/*
 * Looks up a display title for an audio path by scanning beats, then loops, then drum samples,
 * going on to the next kind only while nothing has matched.
 */
#include "services/Music/AudioTitles.h"

#include "models/Models.h"
#include "store/ModelContext.h"

namespace zd {

std::optional<QString> libraryTitle(ModelContext& context, const QString& path)
{
    std::optional<QString> found;
    context.forEach<Beat>([&](const Beat& beat) {
        // Testing `found` keeps the first match when several beats share a file.
        if (!found && beat.audioPath() == path)
            found = beat.title();
    });
    if (!found)
        context.forEach<Loop>([&](const Loop& loop) {
            if (!found && loop.audioPath() == path)
                found = loop.name();
        });
    if (!found)
        context.forEach<DrumSample>([&](const DrumSample& sample) {
            if (!found && sample.filePath() == path)
                found = sample.title();
        });
    return found;
}

} // namespace zd
