/*
 * Provides one process-wide player object, created on first use.
 */
#include "services/AudioPlayerService.h"

namespace zd {

AudioPlayerService& AudioPlayerService::shared()
{
    static AudioPlayerService instance;
    return instance;
}

void AudioPlayerService::stop() { }

} // namespace zd
