#pragma once

#include <QObject>

namespace zd {

// The one audio player of the process. (Placeholder: only what sign-out needs.)
class AudioPlayerService : public QObject {
    Q_OBJECT
public:
    static AudioPlayerService& shared();
    // Stops whatever plays and forgets it; with nothing loaded it changes nothing.
    void stop();
};

} // namespace zd
