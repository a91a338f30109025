/*
 * Lets a test drive AudioPlayerService without sound or real time. The service opens players
 * through the library's factory, and each player works on a state object that the library also
 * keeps, so the test can read what was asked of it or move its position. The timer shares its
 * record in the same way and waits for the test to fire it. Paths must be added before the service
 * opens them.
 */
#pragma once

#include "platform/AudioEngine.h"
#include "services/Music/AudioPlayerService.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace zd::test {

// What one fake player was asked to do; shared with the test after the service owns the player.
struct FakeEngineState {
    QString path;
    double duration = 0;
    double currentTime = 0;
    bool playing = false;
    bool startAnswer = true;  // what play() answers
    float volume = 1.0f;
    int playCalls = 0;
    bool stopped = false;
};

// Time does not advance by itself: the position changes through setCurrentTime() or the shared
// state, and reaching the duration does not end playback.
class FakeEngine : public AudioEngine {
public:
    explicit FakeEngine(std::shared_ptr<FakeEngineState> state) : s(std::move(state)) { }
    bool play() override
    {
        ++s->playCalls;
        s->stopped = false;
        // A refused start still counts in playCalls and leaves playing false, even if it was true
        // before.
        s->playing = s->startAnswer;
        return s->playing;
    }
    void pause() override { s->playing = false; }
    void stop() override
    {
        s->playing = false;
        s->stopped = true;
    }
    double currentTime() const override { return s->currentTime; }
    void setCurrentTime(double seconds) override { s->currentTime = seconds; }
    double duration() const override { return s->duration; }
    bool isPlaying() const override { return s->playing; }
    void setVolume(float volume) override { s->volume = volume; }

private:
    std::shared_ptr<FakeEngineState> s;
};

// Files the fake can "open", by path and length; every other path fails to open.
class FakeLibrary {
public:
    void add(const QString& path, double duration, bool startAnswer = true)
    {
        files_[path] = {duration, startAnswer};
    }
    AudioEngineFactory factory()
    {
        // The lambda captures this, so the library must stay at its address for as long as the
        // factory is used.
        return [this](const QString& path) -> std::unique_ptr<AudioEngine> {
            const auto found = files_.find(path);
            if (found == files_.end())
                return nullptr;
            auto state = std::make_shared<FakeEngineState>();
            state->path = path;
            state->duration = found->second.duration;
            state->startAnswer = found->second.startAnswer;
            // Opening a path twice leaves two separate states here, and last() finds the newer one
            // by searching from the back.
            opened.push_back(state);
            return std::make_unique<FakeEngine>(state);
        };
    }
    // The player opened last for a path.
    std::shared_ptr<FakeEngineState> last(const QString& path) const
    {
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            if ((*it)->path == path)
                return *it;
        return nullptr;
    }
    std::vector<std::shared_ptr<FakeEngineState>> opened;

private:
    struct File {
        double duration;
        bool startAnswer;
    };
    std::map<QString, File> files_;
};

// A timer the test fires by hand.
class FakeTimer : public PlaybackTimer {
public:
    struct Shared {
        bool active = false;
        std::chrono::milliseconds interval{0};
        std::function<void()> tick;
        int starts = 0;
    };
    explicit FakeTimer(std::shared_ptr<Shared> shared) : s(std::move(shared)) { }
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override
    {
        s->active = true;
        s->interval = interval;
        s->tick = std::move(tick);
        ++s->starts;
    }
    void stop() override { s->active = false; }
    bool isActive() const override { return s->active; }

private:
    std::shared_ptr<Shared> s;
};

// A service on fake players and a hand-fired timer.
struct FakePlayer {
    // Members are built in declaration order, so library and timer must stay above service, which
    // uses both in its initialiser.
    FakeLibrary library;
    std::shared_ptr<FakeTimer::Shared> timer = std::make_shared<FakeTimer::Shared>();
    AudioPlayerService service{library.factory(), std::make_unique<FakeTimer>(timer)};

    void fire()
    {
        // Needs the active check because stop() keeps the old tick, which would otherwise still
        // run.
        if (timer->active && timer->tick)
            timer->tick();
    }
};

} // namespace zd::test
