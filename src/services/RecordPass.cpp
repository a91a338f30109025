/*
 * Runs queued stages over ranges of positions, giving the event loop a turn whenever the record or
 * time budget is spent. over() and then() append stages in the order run() walks them, and a stage
 * ends when its slice sets `enough` or the range reaches the count the slice returned. After each
 * yield run() compares the revisions with those last seen, and a difference sends it back to the
 * first stage.
 */
#include "services/RecordPass.h"

#include "platform/FileWork.h"

#include <QElapsedTimer>

#include <algorithm>

namespace zd {

namespace {

    // Positions worked between two readings of the clock.
    constexpr std::size_t betweenReadings = 64;

} // namespace

RecordPass::RecordPass(Turn turn)
    : turn_(turn)
{
    // With a budget of 0 each turn would take no positions, and run() would never leave a stage
    // that has some.
    turn_.records = std::max<std::size_t>(turn_.records, 1);
}

RecordPass& RecordPass::over(const EntityInfo& entity, Slice slice)
{
    stages_.push_back({ &entity, std::move(slice) });
    return *this;
}

RecordPass& RecordPass::then(Slice slice)
{
    stages_.push_back({ nullptr, std::move(slice) });
    return *this;
}

std::vector<quint64> RecordPass::revisions(ModelContext& context) const
{
    std::vector<quint64> revisions;
    revisions.reserve(stages_.size());
    for (const Stage& stage : stages_) {
        // A then() stage has no revision of its own: it is begun again when a type's revision
        // moves.
        if (stage.entity)
            revisions.push_back(context.contentRevision(*stage.entity));
    }
    return revisions;
}

QCoro::Task<bool> RecordPass::run(RecordPass pass, ModelContext& context, std::function<void()> restart,
                                  std::function<bool()> wanted)
{
    std::vector<quint64> seen = pass.revisions(context);
    std::size_t stage = 0;
    std::size_t next = 0;
    std::size_t positions = 0;
    std::size_t left = pass.turn_.records;
    QElapsedTimer turn;
    turn.start();
    while (stage < pass.stages_.size()) {
        if (left == 0 || turn.elapsed() >= pass.turn_.time.count()) {
            QCoro::Task<bool> yielding = FileWork::yieldTurn();
            const bool running = co_await yielding;
            if (!running || !wanted())
                co_return false;
            left = pass.turn_.records;
            turn.restart();
            if (std::vector<quint64> now = pass.revisions(context); now != seen) {
                seen = std::move(now);
                restart();
                stage = 0;
                next = 0;
            }
        }
        const Slice& slice = pass.stages_[stage].slice;
        bool enough = false;
        // A slice over no position tells how many there are.
        if (next == 0)
            positions = slice(context, 0, 0, enough);
        // At most 64 positions pass between clock readings, so a turn overruns its time by one
        // such chunk at most. With 200 positions, 192 done and budget to spare, this takes 8.
        const std::size_t taken = std::min({ left, betweenReadings, positions - std::min(next, positions) });
        positions = slice(context, next, next + taken, enough);
        next += taken;
        left -= taken;
        if (enough || next >= positions) {
            ++stage;
            next = 0;
        }
    }
    co_return true;
}

} // namespace zd
