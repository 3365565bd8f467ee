// The automation server stands beside the application, not on it: it reaches the program only through
// the host interface the start-up wires, so no source of it includes a header of the application.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(AutomationLayering, NoAutomationSourceIncludesAnApplicationHeader) {
    const char* root = KONFA_SOURCE_TREE;
    const std::filesystem::path folder = std::filesystem::path(root) / "automation";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    size_t sources = 0;
    std::vector<std::string> offending;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".in"))
            continue;
        ++sources;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line.compare(start, 1, "#") != 0)
                continue;
            const size_t include = line.find("include", start);
            const size_t quote = line.find_first_of("\"<", include);
            if (include != std::string::npos && quote != std::string::npos &&
                line.compare(quote + 1, 4, "app/") == 0)
                offending.push_back(entry.path().lexically_relative(root).string() + ":" +
                                    std::to_string(number) + ": " + line);
        }
    }
    EXPECT_GT(sources, 20u);
    EXPECT_TRUE(offending.empty()) << [&] {
        std::string text;
        for (const std::string& found : offending)
            text += found + "\n";
        return text;
    }();
}

} // namespace
