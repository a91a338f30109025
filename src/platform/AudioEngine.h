#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace zd {

// One opened audio file that can be played: what the shared player needs of a platform player.
class AudioEngine {
public:
    virtual ~AudioEngine() = default;

    // Starts or resumes at the current time; answers whether playback started.
    virtual bool play() = 0;
    virtual void pause() = 0;
    // Ends playback and releases the output; the current time stays where playback stopped.
    virtual void stop() = 0;
    virtual double currentTime() const = 0;  // seconds
    virtual void setCurrentTime(double seconds) = 0;
    virtual double duration() const = 0;     // seconds
    virtual bool isPlaying() const = 0;
    virtual void setVolume(float volume) = 0;
};

// Opens a file for playback at once: an engine ready to play, or null when the file cannot be played.
using AudioEngineFactory = std::function<std::unique_ptr<AudioEngine>(const QString& path)>;

} // namespace zd
