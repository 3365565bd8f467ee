// Reports on jobs: the report of a comparison whose owner let go of it, a cancellation that leaves no file
// and reaches the owner, the bars of the two levels, a worker that cannot start, and the option pages the
// generators ask for.

#include "reports/DiffReport.h"
#include "reports/FolderReport.h"
#include "reports/HtmlReport.h"
#include "reports/ReportJob.h"
#include "reports/XmlReport.h"
#include "reports/tests/ReportTestSupport.h"

#include "documents/UiMailbox.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/SettingDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ondrix::konfa;
using konfa::testing::ExactSettings;
using konfa::testing::TempDir;
using ondrix::platform::Utf16ToUtf8;

namespace {

// A generator whose comparison lives exactly as long as the generator: the shared pointer owns both.
template <class Generator> struct Owned {
    // The parameter is called s so that *source names the member, which is already set; s itself
    // is empty after the move.
    Owned(std::shared_ptr<LocalFileReportSource> s, const CKonfaConfig& settings)
        : source(std::move(s)), generator(*source, settings) {}
    // Must stay declared before the generator: members are built in this order and destroyed in
    // reverse, so the comparison is there for the generator's whole life.
    std::shared_ptr<LocalFileReportSource> source;
    Generator generator;
};

// Uses the aliasing constructor of shared_ptr: the result points at the generator but counts
// references to the whole holder, so dropping the last copy destroys the generator and its
// comparison together. The settings are not part of the holder and must be kept alive by the
// caller.
template <class Generator>
std::shared_ptr<CReportGenerator> MakeOwned(std::shared_ptr<LocalFileReportSource> source,
                                            const CKonfaConfig& settings) {
    auto holder = std::make_shared<Owned<Generator>>(std::move(source), settings);
    return std::shared_ptr<CReportGenerator>(holder, &holder->generator);
}

struct Owner : ComparisonOwner {
    void OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) override {
        ++completions;
        last = info;
    }
    int completions = 0;
    // A strong reference: what the info holds lives on until this is reset.
    std::shared_ptr<ComparisonInfo> last;
};

class ReportJobTests : public ::testing::Test {
protected:
    // The page titles and file filters checked in the last test come from these strings.
    static void SetUpTestSuite() {
        ondrix::base::SetCurrentResourceModule(
            ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    }

    // Two-way, so the third path stays empty. The file names are fixed, and a second call in the
    // same test would overwrite the first pair.
    std::shared_ptr<LocalFileReportSource> Compare(const std::string& left, const std::string& right) {
        const std::u16string paths[3] = {dir.Write("left.txt", left).u16string(),
                                         dir.Write("right.txt", right).u16string(), u""};
        return std::make_shared<LocalFileReportSource>(paths, false, *settings);
    }

    // Drains the mailbox until the owner heard of the job.
    void WaitForCompletion(Owner& owner) {
        // On timeout the function just returns, so callers must check completions themselves. The
        // steady clock keeps the limit independent of changes to the system time.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (owner.completions == 0 && std::chrono::steady_clock::now() < limit) {
            // Sleeps only when nothing was run, so waiting messages are handled one after another
            // without a pause.
            if (!mailbox.RunOne())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    TempDir dir;
    std::unique_ptr<CKonfaConfig> settings = ExactSettings();
    TestUiMailbox mailbox;
    // Declared last because it is given the mailbox's address: it is built after the mailbox and
    // destroyed before it and before the settings.
    JobController jobs{&mailbox};
};

TEST_F(ReportJobTests, TheReportIsWrittenAfterItsOwnerLetGoOfTheComparison) {
    auto generator =
        MakeOwned<CReportGenerator_FileComparison_Diff>(Compare("a\nb\nc\n", "a\nx\nc\n"), *settings);
    // Style 2 ends lines in a bare LF, as the expected text below shows.
    generator->SetLineEndingStyle(2);
    generator->SetWriter(
        std::make_shared<ReportFileWriter_RAW>((dir / "r.diff").u16string(), u"text/plain", u""));
    auto progress = std::make_shared<ReportJobProgress>();
    Owner owner;
    ASSERT_NE(StartReportJob(jobs, &owner, generator, progress), 0);
    // The window that asked is gone: only the job holds the generator and its comparison now.
    std::weak_ptr<CReportGenerator> alive = generator;
    // The weak pointer shares the holder's count, so it expires only when the comparison is gone
    // as well. Dropping this reference before the wait leaves the job to keep both alive.
    generator.reset();
    WaitForCompletion(owner);
    ASSERT_EQ(owner.completions, 1);
    EXPECT_TRUE(progress->IsFinished());
    EXPECT_TRUE(progress->Succeeded());
    EXPECT_TRUE(progress->TakeErrors().empty());
    // Only the second of three lines differs, hence "2c2" with the old and the new text.
    EXPECT_EQ(TempDir::Read(dir / "r.diff"), "2c2\n< b\n---\n> x\n");
    // The info kept by the owner may still hold the generator. Once it is dropped, nothing else,
    // such as the controller or the mailbox, may do so.
    owner.last.reset();
    EXPECT_TRUE(alive.expired());
}

TEST_F(ReportJobTests, ACancelledReportLeavesNoFileAndStillReachesItsOwner) {
    std::string left, right;
    for (int i = 0; i < 20000; ++i) {
        left += "line " + std::to_string(i) + "\n";
        right += (i % 7 == 0 ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    auto generator = MakeOwned<CReportGenerator_FileComparison_XML>(Compare(left, right), *settings);
    generator->SetWriter(
        std::make_shared<ReportFileWriter_RAW>((dir / "r.xml").u16string(), u"text/xml", u""));
    auto progress = std::make_shared<ReportJobProgress>();
    // Cancel before the worker looks: the generator meets it at its first check, whatever the machine's load.
    progress->Cancel();
    Owner owner;
    ASSERT_NE(StartReportJob(jobs, &owner, generator, progress), 0);
    WaitForCompletion(owner);
    ASSERT_EQ(owner.completions, 1);
    EXPECT_TRUE(progress->IsFinished());
    EXPECT_FALSE(progress->Succeeded());
    auto errors = progress->TakeErrors();
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(errors.size(), 1u);
    // A cancellation is reported as an error with the code E_ABORT, so it can be told from other
    // failures.
    EXPECT_EQ(errors[0].code, E_ABORT);
    EXPECT_FALSE(std::filesystem::exists(dir / "r.xml"));
}

TEST_F(ReportJobTests, TheOverallBarStartsTheDetailBarAgain) {
    ReportJobProgress progress;
    EXPECT_FALSE(progress.IsDetailShown());
    // Level 0 is the detail bar and level 1 the overall one. The detail bar counts as shown from
    // its first progress on.
    progress.SetProgress(0, 40, u"");
    EXPECT_TRUE(progress.IsDetailShown());
    EXPECT_EQ(progress.GetPercent(0), 40);
    progress.SetProgress(1, 60, u"a.txt");
    EXPECT_EQ(progress.GetPercent(1), 60);
    // Moving the overall bar put the detail bar back from 40 to 0, ready for the next step.
    EXPECT_EQ(progress.GetPercent(0), 0);
    EXPECT_EQ(Utf16ToUtf8(progress.GetText()), "a.txt");
    // An empty text keeps the last; percentages stay within the bar.
    progress.SetProgress(0, 140, u"");
    // 140 is cut to 100.
    EXPECT_EQ(progress.GetPercent(0), 100);
    EXPECT_EQ(Utf16ToUtf8(progress.GetText()), "a.txt");
}

TEST_F(ReportJobTests, AWorkerThatCannotStartFinishesTheProgressWithAnError) {
    auto generator = MakeOwned<CReportGenerator_FileComparison_Diff>(Compare("a\n", "b\n"), *settings);
    generator->SetWriter(
        std::make_shared<ReportFileWriter_RAW>((dir / "r.diff").u16string(), u"text/plain", u""));
    auto progress = std::make_shared<ReportJobProgress>();
    // Has to come before the start, as it affects only the next thread the controller creates.
    jobs.FailNextThreadCreation();
    Owner owner;
    // Zero means that no job was started. There is no wait here: the progress must already be
    // finished, with its error recorded, when the call returns.
    EXPECT_EQ(StartReportJob(jobs, &owner, generator, progress), 0);
    EXPECT_TRUE(progress->IsFinished());
    EXPECT_FALSE(progress->Succeeded());
    EXPECT_EQ(progress->TakeErrors().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "r.diff"));
}

// The pages the report options dialog is asked for.
struct Pages : IReportOptionsPages {
    // Notes the type key with the page id in the order of the calls, so the test can compare the
    // whole list at once.
    void AddReportPage(CReportGenerator& generator, uint32_t pageId) override {
        added.emplace_back(Utf16ToUtf8(generator.GetTypeKey()), pageId);
    }
    std::vector<std::pair<std::string, uint32_t>> added;
};

TEST_F(ReportJobTests, EachFileTypeAsksForItsPageAndTheDiffOnlyForTwoFiles) {
    const std::u16string two[3] = {dir.Write("a", "a\n").u16string(), dir.Write("b", "b\n").u16string(), u""};
    // Reuses the first two files, so the two rounds differ only in the third side.
    const std::u16string three[3] = {two[0], two[1], dir.Write("c", "c\n").u16string()};
    for (bool threeWay : {false, true}) {
        LocalFileReportSource source(threeWay ? three : two, threeWay, *settings);
        CReportGenerator_FileComparison_Diff diff(source, *settings);
        CReportGenerator_FileComparison_HTML html(source, *settings);
        CReportGenerator_FileComparison_XML xml(source, *settings);
        Pages pages;
        // The list type is written out because pointers to three different classes give the
        // compiler no common type to deduce.
        for (CReportGenerator* generator : std::initializer_list<CReportGenerator*>{&diff, &html, &xml})
            generator->AddOptionsPage(pages);
        std::vector<std::pair<std::string, uint32_t>> expected;
        // With three files the diff generator must add no page at all, so the expected list starts
        // with html.
        if (!threeWay)
            expected.emplace_back("diff", 84);
        expected.emplace_back("html", 87);
        expected.emplace_back("xml", 89);
        EXPECT_EQ(pages.added, expected) << threeWay;
        // Titles and filters come from the language table; the filters name what the types write.
        EXPECT_EQ(Utf16ToUtf8(diff.GetPageTitle()), "Diff Report");
        EXPECT_EQ(Utf16ToUtf8(html.GetPageTitle()), "HTML Report");
        EXPECT_EQ(Utf16ToUtf8(xml.GetPageTitle()), "XML Report");
        EXPECT_NE(Utf16ToUtf8(ondrix::base::LoadResourceString(diff.GetFileFilterId())).find("*.diff"),
                  std::string::npos);
        // The HTML type must offer single-file web pages in its filter as well.
        EXPECT_NE(Utf16ToUtf8(ondrix::base::LoadResourceString(html.GetFileFilterId())).find("*.mht"),
                  std::string::npos);
        EXPECT_NE(Utf16ToUtf8(ondrix::base::LoadResourceString(xml.GetFileFilterId())).find("*.xml"),
                  std::string::npos);
    }
}

} // namespace
