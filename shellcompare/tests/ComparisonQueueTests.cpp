// The file managers' queue across processes, the menu for a selection and the items of a comparison.
#include "shellcompare/ComparisonQueue.h"

#include "foundation/StringIds.h"
#include "foundation/StringTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace shellcompare {
namespace {

// Checks the queue through real processes and the menu through tables of expected results. The
// fixture gives each queue test a fresh temporary folder, and forked children write to the same
// queue as the parent, which reads the result after waiting for them. The menu tests need no
// folder, but BuildMenu takes its texts from the process-wide string table, so a test sets that
// table before it builds a menu. ComparisonItems and ResolveSelection are checked by their results
// alone.
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/konfa-queue-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        // Only the parent exists at this point; the queue has to make this folder itself, and the
        // first test checks the permissions it gets.
        m_folder = m_base + "/konfa";
    }
    void TearDown() override { std::filesystem::remove_all(m_base); }
    std::string m_base;
    std::string m_folder;
};

TEST_F(QueueTest, HoldsTwoWholePathsAcrossProcessesAndClears) {
    std::string longName = "/data/" + std::string(300, 'n') + "/file";
    // The byte E9 followed by a space is not valid UTF-8, and the newline and tab would split the
    // path in a store that separated entries by them.
    std::string notUtf8 = "/data/caf\xe9 \n tab\t.txt";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ComparisonQueue(m_folder).Append({longName});
        // Leaves without running the exit handlers or flushing the stream buffers the child
        // inherited from the test process.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ComparisonQueue queue(m_folder);
    EXPECT_EQ(queue.Read(), std::vector<std::string>{longName});
    // One place is left after the child's path, so the first of these three goes in and the other
    // two are dropped.
    queue.Append({notUtf8, "/third", "/fourth"});
    EXPECT_EQ(ComparisonQueue(m_folder).Read(), (std::vector<std::string>{longName, notUtf8}));
    EXPECT_EQ(std::filesystem::status(m_folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // Take both returns the paths and empties the queue, as the next line confirms.
    EXPECT_EQ(queue.Take(), (std::vector<std::string>{longName, notUtf8}));
    EXPECT_TRUE(queue.Read().empty());
    queue.Append({"/a"});
    queue.Clear();
    EXPECT_TRUE(ComparisonQueue(m_folder).Read().empty());
}

// Eight processes compete for two places. Without a lock around reading and writing, several could
// see a free place at once, and the final count could differ from two.
TEST_F(QueueTest, ConcurrentAppendsNeverExceedTwo) {
    std::vector<pid_t> children;
    for (int i = 0; i < 8; ++i) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ComparisonQueue(m_folder).Append({"/p" + std::to_string(i)});
            _exit(0);
        }
        children.push_back(child);
    }
    // Every child must have ended before the count is read, or the queue could still be filling.
    for (pid_t child : children)
        waitpid(child, nullptr, 0);
    EXPECT_EQ(ComparisonQueue(m_folder).Read().size(), 2u);
}

TEST(Menu, ItemsFollowTheSelectionTheQueueAndTheSetting) {
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    // No selection, or the setting switched off, gives an empty menu even with a path queued. A
    // full queue of two keeps the queue item visible but insensitive, and the clear item appears
    // only when something is queued.
    struct Case {
        size_t selected, queued;
        bool enabled;
        std::vector<std::string> labels;
        std::vector<bool> sensitive;
    } cases[] = {
        {0, 0, true, {}, {}},
        {1, 1, false, {}, {}},
        {1, 0, true, {"Compare with Ondrix Konfa", "Queue for Comparison"}, {true, true}},
        {2,
         1,
         true,
         {"Compare with Ondrix Konfa (+ 1 in queue)", "Queue for Comparison", "Clear Comparison Queue"},
         {true, true, true}},
        {1,
         2,
         true,
         {"Compare with Ondrix Konfa (+ 2 in queue)", "Queue for Comparison", "Clear Comparison Queue"},
         {true, false, true}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> labels;
        std::vector<bool> sensitive;
        for (const MenuItem& item : BuildMenu(c.selected, c.queued, c.enabled)) {
            labels.push_back(item.label);
            sensitive.push_back(item.sensitive);
        }
        EXPECT_EQ(labels, c.labels) << c.selected << " " << c.queued;
        EXPECT_EQ(sensitive, c.sensitive) << c.selected << " " << c.queued;
    }
}

TEST(Menu, ComparisonItemsTakeTheQueueFirst) {
    using List = std::vector<std::string>;
    // Queued paths come first and the result stops at three: two queued and two selected drop
    // "/b". A single path is doubled, whether it was queued or selected, so that there are two
    // sides to compare; no path at all stays empty.
    struct Case {
        List queued, selection, items;
    } cases[] = {
        {{}, {"/a"}, {"/a", "/a"}},
        {{"/q"}, {"/a"}, {"/q", "/a"}},
        {{"/q1", "/q2"}, {"/a", "/b"}, {"/q1", "/q2", "/a"}},
        {{}, {"/a", "/b", "/c", "/d"}, {"/a", "/b", "/c"}},
        {{"/q"}, {}, {"/q", "/q"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComparisonItems(c.queued, c.selection), c.items);
}

TEST(Menu, OnlyExistingItemsAreSelected) {
    // The missing path is dropped and the others keep their order. The test relies on
    // /etc/hostname existing on the machine.
    std::vector<std::string> selected = ResolveSelection({"/etc/hostname", "/no/such/file", "/"});
    EXPECT_EQ(selected, (std::vector<std::string>{"/etc/hostname", "/"}));
}

TEST(Menu, TextsComeFromTheLanguageTable) {
    auto table = std::make_shared<ondrix::base::StringTable>();
    table->Set(ondrix::stringid::kShellCompareCommand, u"Vergleichen");
    table->Set(ondrix::stringid::kShellQueuedCount, u" [%1 wartend]");
    table->Set(ondrix::stringid::kShellQueueCommand, u"Einreihen");
    table->Set(ondrix::stringid::kShellClearQueueCommand, u"Leeren");
    table->Set(ondrix::stringid::kShellClearQueueTip, u"Leert die Warteschlange.");
    ondrix::base::SetCurrentResourceModule(table);
    std::vector<MenuItem> items = BuildMenu(1, 1, true);
    // English is put back before the first assertion, since a failed ASSERT leaves the test at
    // once and later tests would then see the German table.
    ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    ASSERT_EQ(items.size(), 3u);
    // The count text is joined to the command's label, with %1 replaced by the number of queued
    // paths, here 1.
    EXPECT_EQ(items[0].label, "Vergleichen [1 wartend]");
    EXPECT_EQ(items[1].label, "Einreihen");
    EXPECT_EQ(items[2].label, "Leeren");
    EXPECT_EQ(items[2].tip, "Leert die Warteschlange.");
    // The verbs are the file managers' names for the commands, never translated.
    EXPECT_EQ(items[0].verb, "CompareWithOndrixKonfa7");
}

} // namespace
} // namespace shellcompare
