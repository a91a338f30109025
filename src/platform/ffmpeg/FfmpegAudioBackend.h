#pragma once

#include "platform/AudioBackend.h"

namespace zd {

// FFmpeg's decoder with a Qt Multimedia output: the backend the application loads as a module
// and the tests link in.
const AudioBackend& ffmpegAudioBackend();

} // namespace zd

// The module's one entry point, looked up by name when the application loads it.
extern "C" const zd::AudioBackend* zd_audio_backend();
