/*
 * Turns a flat list of samples into nested folders by the parts of their relative paths. Each
 * level groups the samples by first part, strips that part and recurses into what remains, so the
 * depth is bounded by the longest path.
 */
#include "ui/features/Music/DrumTreeNode.h"

#include "models/Models.h"
#include "store/Value.h"

#include <QStringList>

#include <map>
#include <string>

namespace zd {

namespace {

struct PathPair {
    QStringList parts;
    std::shared_ptr<DrumSample> sample;
};

struct Group {
    QString key;
    std::vector<PathPair> pairs;
};

std::vector<DrumTreeNode> build(const std::vector<PathPair>& pairs, const QString& prefix)
{
    // Keyed by code points of the normalised text: QString's own order is by UTF-16 units.
    std::map<std::u32string, Group> groups;
    for (const PathPair& pair : pairs) {
        // A sample without a path is placed by its title. Normalising lets composed and decomposed
        // spellings of one folder name share a group.
        const QString key = (pair.parts.isEmpty() ? pair.sample->title() : pair.parts.first()).normalized(QString::NormalizationForm_C);
        const QList<uint> codes = key.toUcs4();
        Group& group = groups[std::u32string(codes.begin(), codes.end())];
        group.key = key;
        group.pairs.push_back(pair);
    }

    std::vector<DrumTreeNode> nodes;
    nodes.reserve(groups.size());
    for (const auto& [code, group] : groups) {
        std::vector<PathPair> rest;
        for (const PathPair& pair : group.pairs)
            if (pair.parts.size() >= 2)
                rest.push_back({ pair.parts.mid(1), pair.sample });
        // Any longer path makes the group a folder. "Kicks/Acoustic/a.wav" gives "Kicks", then
        // "Kicks/Acoustic" through the prefix.
        if (!rest.empty()) {
            nodes.push_back({ prefix + group.key, group.key, build(rest, prefix + group.key + u'/'), nullptr });
            continue;
        }
        // A group is created together with its first pair, so `front()` exists.
        const std::shared_ptr<DrumSample>& first = group.pairs.front().sample;
        nodes.push_back({ uuidText(first->id()), first->title(), std::nullopt, first });
    }
    return nodes;
}

} // namespace

std::vector<DrumTreeNode> DrumTreeNode::make(const std::vector<std::shared_ptr<DrumSample>>& samples)
{
    std::vector<PathPair> pairs;
    pairs.reserve(samples.size());
    // Empty parts are skipped, so "/Kicks//a.wav" lands beside "Kicks/a.wav".
    for (const auto& sample : samples)
        pairs.push_back({ sample->relativePath().split(u'/', Qt::SkipEmptyParts), sample });
    return build(pairs, QString());
}

} // namespace zd
