#pragma once

#include "models/RawEnum.h"
#include "services/Cancellation.h"
#include "services/Leads/DiscoveredProfile.h"
#include "services/Leads/YouTubeLeadService.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class CloudAccount;
class ModelContainer;
class ModelContext;

// One run of the lead generator: profiles from the video platform (a video's commenters or the
// channels of a search), kept when they publish an e-mail address or an Instagram link and are
// not stored yet, stored as leads with one search record, in one save, once the provider has
// returned them all.
//
// A run outlives the form that started it: leaving the tab does not stop it. It holds the
// account's store while it works and deletes itself (later) after its end; a form watches it
// through a QPointer and follows only the run it started last, by generation(). A run whose
// account changed (sign-out, another user) ends through its stop path and writes nothing more.
// Main thread only.
class GeneratorRun : public QObject {
    Q_OBJECT

public:
    // The two kinds of run; the raw value is the mode's title and the search record's mode.
    enum class Mode { comments, search };

    struct Parameters {
        Mode mode = Mode::search;
        QString input;   // the video link or the search words; trimmed by start()
        int limit = 100; // the most profiles to collect
        int period = 30; // search only: days back the videos may be published; 0 = any time
    };

    // What a run talks to. The defaults are the application's; tests replace them.
    struct Environment {
        CloudAccount* account = nullptr;  // null: CloudAccount::shared()
        YouTubeLeadService::Environment provider;
        std::function<QDateTime()> now;   // null: the system clock (the publication bound)
    };

    // Starts a run on the account's store as it is now and returns it at once, running. Each
    // start takes a new generation(). Without an open account store the run ends at once through
    // its stop path.
    static GeneratorRun* start(Parameters parameters, Environment environment);
    static GeneratorRun* start(Parameters parameters);

    ~GeneratorRun() override;

    // Unique per start() in this process, increasing.
    quint64 generation() const { return generation_; }
    const Parameters& parameters() const { return parameters_; }

    bool running() const { return running_; }
    int processed() const { return processed_; }  // the provider's running count
    int found() const { return found_; }          // after a completed run: the profiles returned
    const QString& message() const { return message_; }
    // The run has reached its end state; finished() has been emitted.
    bool ended() const { return ended_; }

    // The limit the form shows now; the search record's `requested` is the value at the end.
    void setLimit(int limit) { limit_ = limit; }

    // The form's stop button: cancels the run and clears running() at once. The stop text (or the
    // error of a request cut off) follows when the run ends.
    void stop();

    // Turns the returned profiles into leads and the search record in the run's store, with the
    // form's current limit and the run's count, and saves once. Throws the store's error when
    // the save fails; the inserted records then stay in the context. Throws CancelledError, with
    // nothing stored, when the account left while the profiles' texts were read.
    QCoro::Task<> persist(QList<DiscoveredProfile> profiles, QString mode, QString query, QString url);

    // The same on any context, which must outlive the task, with the two counters given:
    // `requested` and `processed` of the search record. The texts are read on the pool's
    // threads; the duplicate test sees the context's "YouTube" leads as they are when the texts
    // are read. When `wanted` then says no, nothing is stored and CancelledError is thrown.
    static QCoro::Task<> persist(ModelContext& context, QList<DiscoveredProfile> profiles, QString mode, QString query,
                                 QString url, int requested, int processed, std::function<bool()> wanted = {});

Q_SIGNALS:
    // Any of running, processed, found or message changed.
    void changed();
    // The end state is set; the run deletes itself when control returns to the event loop.
    void finished();

private:
    GeneratorRun(Parameters parameters, Environment environment, QObject* parent = nullptr);

    QCoro::Task<> run();
    QCoro::Task<QList<DiscoveredProfile>> collect(YouTubeLeadService& provider);
    std::optional<QDateTime> publicationBound() const;
    void watchAccount();
    bool accountLeft() const;
    void end(const QString& message);
    void setProcessed(int count);

    Parameters parameters_;
    Environment environment_;
    CloudAccount& account_;
    std::shared_ptr<ModelContainer> container_;
    QUuid accountGeneration_;
    quint64 generation_;
    Cancellation cancellation_;
    std::optional<QCoro::Task<>> task_;

    int limit_;
    bool running_ = true;
    int processed_ = 0;
    int found_ = 0;
    QString message_;
    bool ended_ = false;
};

template <> struct RawCases<GeneratorRun::Mode> {
    static constexpr std::array<std::pair<GeneratorRun::Mode, const char*>, 2> cases { {
        { GeneratorRun::Mode::comments, "Артисты из комментариев" },
        { GeneratorRun::Mode::search, "Битмейкеры из поиска" },
    } };
};

} // namespace zd
