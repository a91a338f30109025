#pragma once

#include "platform/AudioEngine.h"
#include "platform/AudioFileProbe.h"

#include <functional>

namespace zd {

// What the system reads and plays audio files with. The decoder (FFmpeg) and the output (Qt
// Multimedia) bring some hundred libraries with them, most of a start-up's loading time, so the
// application loads them from a module of their own the first time a file is probed or played;
// test programs link them in.
struct AudioBackend {
    std::optional<AudioFileInfo> (*probe)(const QString& path) = nullptr;
    std::unique_ptr<AudioEngine> (*open)(const QString& path) = nullptr;
};

// Where the backend comes from: asked each time a file is probed or opened, so that it may load
// the backend on first use. It answers null when there is none: nothing reads as audio then.
using AudioBackendSource = std::function<const AudioBackend*()>;
void setAudioBackendSource(AudioBackendSource source);

// Opens a file for playback through the backend: the shared player's engine factory.
std::unique_ptr<AudioEngine> openAudioEngine(const QString& path);

} // namespace zd
