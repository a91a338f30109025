// docs/SERVER.md is what client developers build against: every refusal text the server can
// answer with must be in it, word for word.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path sourceDir = ZD_SOURCE_DIR;

std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The document as one line: a text may be wrapped anywhere in the Markdown source.
std::string documentation()
{
    static const std::regex whiteSpace(R"(\s+)");
    return std::regex_replace(readText(sourceDir / "docs/SERVER.md"), whiteSpace, " ");
}

// The texts of server/lib/Texts.h, where every refusal text of the server is kept.
std::vector<std::string> refusalTexts()
{
    const std::string header = readText(sourceDir / "server/lib/Texts.h");
    static const std::regex constant(R"re(constexpr const char\* \w+ = "([^"]*)";)re");
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), constant); it != std::sregex_iterator(); ++it) {
        std::string text = (*it)[1].str();
        // A text that a name or a message follows ("Не хватает параметра <name>") is documented
        // without the space.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        texts.push_back(text);
    }
    return texts;
}

} // namespace

TEST(ServerDocumentation, EveryRefusalTextIsDocumented)
{
    const std::string documented = documentation();
    ASSERT_FALSE(documented.empty());
    const std::vector<std::string> texts = refusalTexts();
    ASSERT_GT(texts.size(), 30u);
    for (const std::string& text : texts)
        EXPECT_NE(documented.find(text), std::string::npos) << "docs/SERVER.md lacks \"" << text << "\"";
}

TEST(ServerDocumentation, TheRelayAndItsKeyFileAreDocumented)
{
    const std::string documented = documentation();
    for (const char* needle : { "GET `/youtube/<endpoint>", "`youtube-api-key`", "429" }) {
        SCOPED_TRACE(needle);
        EXPECT_NE(documented.find(needle), std::string::npos);
    }
}
