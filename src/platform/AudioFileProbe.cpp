/*
 * Passes probing and opening of audio files to a backend obtained from an installed source
 * function. Without a source, a backend or the needed function in it, a probe answers none and an
 * open answers null.
 */
#include "platform/AudioFileProbe.h"

#include "platform/AudioBackend.h"

#include <mutex>

namespace zd {

namespace {

// Imports probe from worker threads while the main thread may be setting the source up.
std::mutex sourceLock;

// Call only with sourceLock held.
AudioBackendSource& source()
{
    static AudioBackendSource current;
    return current;
}

const AudioBackend* backend()
{
    // The source is copied under the lock and called outside it, so a slow first load does not
    // block a thread that is setting the source.
    AudioBackendSource current;
    {
        const std::lock_guard lock(sourceLock);
        current = source();
    }
    return current ? current() : nullptr;
}

} // namespace

void setAudioBackendSource(AudioBackendSource newSource)
{
    const std::lock_guard lock(sourceLock);
    source() = std::move(newSource);
}

std::optional<AudioFileInfo> probeAudioFile(const QString& path)
{
    const AudioBackend* audio = backend();
    return audio && audio->probe ? audio->probe(path) : std::nullopt;
}

std::unique_ptr<AudioEngine> openAudioEngine(const QString& path)
{
    const AudioBackend* audio = backend();
    return audio && audio->open ? audio->open(path) : nullptr;
}

} // namespace zd
