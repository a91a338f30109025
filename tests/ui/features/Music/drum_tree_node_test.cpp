/*
 * Checks how DrumTreeNode::make turns a flat list of drum samples into a tree of folders and
 * samples by their relative paths. One test looks into the nodes directly, at ids, samples and
 * children. The other runs a table of awkward paths and titles, flattens each tree to a line of
 * text and compares that. Samples are built by a helper from just a path and a title.
 */
#include "ui/features/Music/DrumTreeNode.h"

#include "models/Models.h"
#include "store/Value.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Without a title the part after the last slash is used, so "Kicks/k2.wav" is titled "k2.wav". A
// path that ends in a slash would get an empty title this way, so the table test works out its
// own.
std::shared_ptr<DrumSample> sample(const QString& path, const QString& title = {})
{
    auto made = DrumSample::create(title.isEmpty() ? path.section(u'/', -1) : title, QStringLiteral("/kit/") + path, nullptr);
    made->setRelativePath(path);
    return made;
}

// "Name" for a sample, "Name/" with its children for a folder: the shape a user sees.
QString outline(const std::vector<DrumTreeNode>& nodes)
{
    QStringList parts;
    // Recurses into folders and joins siblings in the order make() gave them, so a wrong order
    // shows up as different text. Children are dereferenced for folders alone, since a sample has
    // none.
    for (const DrumTreeNode& node : nodes)
        parts << (node.isFolder() ? node.name + QStringLiteral("/[") + outline(*node.children) + u']' : node.name);
    return parts.join(QStringLiteral(", "));
}

TEST(DrumTreeNodeTest, FoldersAndSamplesMixInCodePointOrder)
{
    const auto k1 = sample(QStringLiteral("Kicks/Acoustic/k1.wav"));
    const auto k2 = sample(QStringLiteral("Kicks/k2.wav"));
    const auto hat = sample(QStringLiteral("hat.wav"));
    // The input runs opposite to the expected order, so the result cannot come from insertion
    // order. "Kicks" (K is 0x4B) goes before "hat.wav" (h is 0x68), and inside it "Acoustic" goes
    // before "k2.wav".
    const std::vector<DrumTreeNode> tree = DrumTreeNode::make({ hat, k2, k1 });

    ASSERT_EQ(tree.size(), 2u);
    // A folder is identified by its path from the root, a sample by its uuid.
    EXPECT_EQ(tree[0].id, QStringLiteral("Kicks"));
    EXPECT_EQ(tree[1].id, uuidText(hat->id()));
    EXPECT_EQ(tree[1].sample, hat);
    EXPECT_FALSE(tree[1].children);
    const std::vector<DrumTreeNode>& kicks = *tree[0].children;
    ASSERT_EQ(kicks.size(), 2u);
    EXPECT_EQ(kicks[0].id, QStringLiteral("Kicks/Acoustic"));
    EXPECT_EQ(kicks[0].name, QStringLiteral("Acoustic"));
    EXPECT_EQ((*kicks[0].children)[0].sample, k1);
    EXPECT_EQ(kicks[1].sample, k2);
}

TEST(DrumTreeNodeTest, OutlineCases)
{
    struct Case {
        const char* what;
        std::vector<std::pair<QString, QString>> samples;  // relative path, title
        const char* expected;
    };
    // Stands for "no title given" in the table; the loop below then takes the file name.
    const QString e;
    const Case cases[] = {
        { "slashes do not count", { { "//Kicks///k.wav/", e } }, "Kicks/[k.wav]" },
        { "no path sorts by title", { { "", "Zed" }, { "///", "Alpha" }, { "b.wav", e } }, "Alpha, Zed, b.wav" },
        { "same path shows the first", { { "a.wav", "First" }, { "a.wav", "Second" } }, "First" },
        { "a folder hides a sample of its path", { { "Kicks", "Lone" }, { "Kicks/k.wav", e } }, "Kicks/[k.wav]" },
        { "title shown, file name sorts", { { "b.wav", "Aaa" }, { "a.wav", "Zzz" } }, "Zzz, Aaa" },
        { "digits as characters", { { "9.wav", e }, { "10.wav", e } }, "10.wav, 9.wav" },
        { "upper case before lower, Latin before Cyrillic", { { "бочка.wav", e }, { "hat.wav", e }, { "Snare.wav", e } },
          "Snare.wav, hat.wav, бочка.wav" },
        // U+FF21 (fullwidth A) is below U+1F600 by code point, above it by UTF-16 units.
        { "code points, not UTF-16 units", { { QString::fromUtf8("\xF0\x9F\x98\x80.wav"), e }, { QString::fromUtf8("\xEF\xBC\xA1.wav"), e } },
          "\xEF\xBC\xA1.wav, \xF0\x9F\x98\x80.wav" },
        // "é" composed and decomposed is one folder.
        { "normalised keys", { { QString::fromUtf8("Caf\xC3\xA9/a.wav"), e }, { QString::fromUtf8("Cafe\xCC\x81/b.wav"), e } },
          "Caf\xC3\xA9/[a.wav, b.wav]" },
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<DrumSample>> samples;
        // Empty parts are skipped, so "//Kicks///k.wav/" gives "k.wav", where the helper's own
        // fallback would find nothing after the last slash.
        for (const auto& [path, title] : c.samples)
            samples.push_back(sample(path, title.isEmpty() ? path.section(u'/', -1, -1, QString::SectionSkipEmpty) : title));
        EXPECT_EQ(outline(DrumTreeNode::make(samples)), QString::fromUtf8(c.expected)) << c.what;
    }
    EXPECT_TRUE(DrumTreeNode::make({}).empty());
}

} // namespace
