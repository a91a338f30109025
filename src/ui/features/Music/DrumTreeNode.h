#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

class DrumSample;

// One row of a kit's sample outline: a folder of the samples' paths, or one sample.
struct DrumTreeNode {
    // A folder's path inside the kit ("Kicks/Acoustic"); a sample's record id, upper case.
    QString id;
    // A folder's own name; a sample's title.
    QString name;
    // Present and non-empty for a folder, absent for a sample.
    std::optional<std::vector<DrumTreeNode>> children;
    std::shared_ptr<DrumSample> sample;

    bool isFolder() const { return children.has_value(); }

    // The outline of the samples' relative paths. Names are NFC-normalised and ordered by code
    // point (so "Kicks" before "hats", "10" before "9", Latin before Cyrillic); folders and
    // samples mix in one order, a sample placed by its file name. Where several samples end at
    // one place, or a sample's path is also a folder of another, only the first sample or the
    // folder is shown.
    static std::vector<DrumTreeNode> make(const std::vector<std::shared_ptr<DrumSample>>& samples);
};

} // namespace zd
