// The picture and binary jobs run through the controller on real files, with this test as the UI thread.
#include "documents/FileComparisonJobs.h"
#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "engine/binary/BinaryEngine.h"
#include "engine/picture/PictureEngine.h"
#include "engine/text/TextEngineSettings.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The picture and binary jobs run through the controller on real files, with this test as the UI thread.

namespace ondrix::konfa {
namespace {

using namespace std::chrono_literals;
using ::konfa::testing::ScopedLocalFileSystem;
using ::konfa::testing::TempDir;

struct Owner : ComparisonOwner {
    std::vector<std::shared_ptr<ComparisonInfo>> completed;
    void OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) override {
        completed.push_back(info);
    }
};

class FileJobs : public ::testing::Test {
protected:
    std::u16string Write(const std::string& name, const std::string& bytes) {
        return platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }
    // A PNG of w x h grey pixels written by PIL, with the listed pixels red.
    std::u16string WritePng(const std::string& name, int w, int h,
                            const std::vector<std::pair<int, int>>& red) {
        std::string points = "[";
        for (auto [x, y] : red) {
            points += "(" + std::to_string(x) + "," + std::to_string(y) + "),";
        }
        points += "]";
        const std::string path = (dir / name).string();
        const std::string script = "from PIL import Image\n"
                                   "im = Image.new('RGB', (" +
                                   std::to_string(w) + ", " + std::to_string(h) +
                                   "), (90, 90, 90))\n"
                                   "for p in " +
                                   points +
                                   ": im.putpixel(p, (255, 0, 0))\n"
                                   "im.save('" +
                                   path + "')\n";
        const std::string scriptPath = dir.Write(name + ".py", script).string();
        EXPECT_EQ(std::system(("/usr/bin/python3 '" + scriptPath + "'").c_str()), 0);
        return platform::Utf8ToUtf16(path);
    }
    // Runs the job through the controller and drains the mailbox until the controller lists no job.
    int Run(const std::shared_ptr<FileDiffInfo>& job, JobProcedure procedure = RunJobThread) {
        int id = jobs.StartJob(&owner, std::move(procedure), job);
        EXPECT_NE(id, 0);
        DrainUntilIdle();
        return id;
    }
    void DrainUntilIdle() {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (jobs.GetListedJobCount() != 0 && std::chrono::steady_clock::now() < deadline) {
            box.WaitForPost(10ms);
            box.Drain();
        }
        ASSERT_EQ(jobs.GetListedJobCount(), 0u);
    }

    TempDir dir;
    ScopedLocalFileSystem fileSystem;
    TestUiMailbox box;
    JobController jobs{&box};
    Owner owner;
};

std::string Bytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

TEST_F(FileJobs, BinaryJobLoadsComparesAndHandsTheEngineBack) {
    const std::string base = Bytes(4096, 7);
    std::string changed = base;
    changed[100] = static_cast<char>(~changed[100]);
    changed[3000] = static_cast<char>(~changed[3000]);
    std::string third = base + "tail";
    auto a = Write("a.bin", base);
    auto b = Write("b.bin", changed);
    auto c = Write("c.bin", third);

    struct Case {
        std::u16string third;
        int32_t format;
        uint64_t pair1Blocks;
    };
    // A two-file comparison counts the absent third file as one block; the second and third files differ
    // in the two changed bytes and the third file's tail.
    for (const Case& test : {Case{u"", engine::Byte, 1}, Case{c, engine::Word, 3}}) {
        SCOPED_TRACE(test.format);
        owner.completed.clear();
        engine::BinaryOptions options;
        options.elementFormat = test.format;
        auto job = std::make_shared<FileDiffInfo>(std::array<std::u16string, 3>{a, b, test.third},
                                                  std::array<FileDiffInfo::Encoding, 3>{}, options, 0u);
        int id = Run(job);
        ASSERT_EQ(owner.completed.size(), 1u);
        EXPECT_EQ(owner.completed[0]->GetJobId(), id);
        EXPECT_EQ(owner.completed[0]->GetProgress(), 100);
        auto result = job->binaryResult;
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->HasFatalErrors());
        EXPECT_EQ(result->options.elementFormat, test.format);
        EXPECT_EQ(result->data[0].size(), base.size());
        EXPECT_EQ(result->data[1].size(), changed.size());
        EXPECT_EQ(result->data[2].size(), test.third.empty() ? 0u : third.size());
        EXPECT_EQ(result->changedBlocks[0], 2u);
        EXPECT_EQ(result->changedBlocks[1], test.pair1Blocks);
        // The job took its record back from the engine.
        EXPECT_EQ(result->advisor, nullptr);
    }
}

TEST_F(FileJobs, ABinaryJobThatRunsOutOfMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit this test sets";
#endif
    auto small = Write("small.bin", "abc");
    // In a child whose address space ends a little above what it holds now, with no limit of devices
    // below it: reading /dev/zero runs out of memory first.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        SetNonRegularFileReadLimitSource([] { return uint64_t{1} << 40; });
        // One file after another on the job's thread: no task threads to start inside the small space.
        engine::SetEngineParallelTasks(false);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) {
                pages = 0;
            }
            std::fclose(statm);
        }
        const rlim_t limit =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{768} << 20);
        rlimit address{limit, limit};
        ::setrlimit(RLIMIT_AS, &address);
        auto job = std::make_shared<FileDiffInfo>(std::array<std::u16string, 3>{u"/dev/zero", small, u""},
                                                  std::array<FileDiffInfo::Encoding, 3>{},
                                                  engine::BinaryOptions{}, 0u);
        Run(job);
        std::string text = job->binaryResult
                               ? platform::Utf16ToUtf8(job->binaryResult->GetErrorText(u"; ", -1))
                               : std::string("no engine");
        (void)!::write(ends[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_NE(text.find("There is not enough memory to finish this operation."), std::string::npos) << text;
}

TEST_F(FileJobs, BinaryJobWithAnEngineReloadsOnlyWhatMovedOrIsForced) {
    const std::string base = Bytes(2048, 3);
    std::string changed = base;
    changed[500] = static_cast<char>(~changed[500]);
    auto a = Write("a.bin", base);
    auto b = Write("b.bin", changed);
    auto first =
        std::make_shared<FileDiffInfo>(std::array<std::u16string, 3>{a, b, u""},
                                       std::array<FileDiffInfo::Encoding, 3>{}, engine::BinaryOptions{}, 0u);
    Run(first);
    ASSERT_TRUE(first->binaryResult);
    ASSERT_EQ(first->binaryResult->changedBlocks[0], 1u);

    // The second file gains a change on disk; the same URLs without a reload bit read nothing.
    changed[1500] = static_cast<char>(~changed[1500]);
    Write("b.bin", changed);
    auto engine = first->binaryResult;
    auto same = std::make_shared<FileDiffInfo>(engine, first->paths, std::array<FileDiffInfo::Encoding, 3>{},
                                               0u, engine::BinaryOptions{});
    Run(same);
    ASSERT_EQ(same->binaryResult, engine);
    EXPECT_EQ(engine->changedBlocks[0], 1u);

    // Forcing side 1 reads it again and compares.
    auto forced =
        std::make_shared<FileDiffInfo>(engine, first->paths, std::array<FileDiffInfo::Encoding, 3>{},
                                       request::ReloadSide0 << 1, engine::BinaryOptions{});
    Run(forced);
    ASSERT_EQ(forced->binaryResult, engine);
    EXPECT_EQ(engine->changedBlocks[0], 2u);

    // A re-comparison runs the engine on the bytes it holds: a later change on disk is not read.
    const std::string loaded(engine->data[1].begin(), engine->data[1].end());
    Write("b.bin", base);
    engine->changedBlocks[0] = 99;
    auto rerun = std::make_shared<FileDiffInfo>(engine, first->paths, std::array<FileDiffInfo::Encoding, 3>{},
                                                request::Recompare, engine::BinaryOptions{});
    Run(rerun);
    ASSERT_EQ(rerun->binaryResult, engine);
    EXPECT_EQ(engine->changedBlocks[0], 2u);
    EXPECT_EQ(std::string(engine->data[1].begin(), engine->data[1].end()), loaded);

    // A missing file is recorded on its side, and the job still completes with the engine.
    auto missing = std::make_shared<FileDiffInfo>(
        std::array<std::u16string, 3>{a, platform::Utf8ToUtf16((dir / "none.bin").string()), u""},
        std::array<FileDiffInfo::Encoding, 3>{}, engine::BinaryOptions{}, 0u);
    owner.completed.clear();
    Run(missing);
    ASSERT_EQ(owner.completed.size(), 1u);
    ASSERT_TRUE(missing->binaryResult);
    EXPECT_FALSE(missing->binaryResult->GetErrors(1).empty());
}

TEST_F(FileJobs, PictureJobComparesTheImagesAndComparesAgainWithAnEngine) {
    auto a = WritePng("a.png", 5, 4, {});
    auto b = WritePng("b.png", 5, 4, {{0, 0}, {4, 3}, {2, 1}});
    auto job =
        std::make_shared<FileDiffInfo>(std::array<std::u16string, 3>{a, b, u""},
                                       std::array<FileDiffInfo::Encoding, 3>{}, ComparisonKind::Image, 0u);
    Run(job);
    ASSERT_EQ(owner.completed.size(), 1u);
    auto result = job->imageResult;
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->impl->results[0]);
    EXPECT_EQ(result->impl->results[0]->width, 5);
    EXPECT_EQ(result->impl->results[0]->height, 4);
    EXPECT_EQ(result->impl->results[0]->differingPixels, 3u);
    EXPECT_TRUE(result->impl->results[0]->IsSet(1 * 5 + 2));
    EXPECT_FALSE(result->impl->results[0]->IsSet(1));
    EXPECT_EQ(result->advisor, nullptr);
    EXPECT_EQ(result->urls[0].GetFullPath(), a);
    EXPECT_TRUE(result->GetErrors(0).empty());
    EXPECT_TRUE(result->GetErrors(1).empty());

    // With the engine in the request the loaded images are compared again, nothing read.
    auto again = std::make_shared<FileDiffInfo>(job->paths, std::array<FileDiffInfo::Encoding, 3>{},
                                                ComparisonKind::Image, 0u);
    again->imageResult = result;
    result->impl->results[0].reset();
    Run(again);
    ASSERT_EQ(again->imageResult, result);
    ASSERT_TRUE(result->impl->results[0]);
    EXPECT_EQ(result->impl->results[0]->differingPixels, 3u);
}

// The job is cancelled through the controller before its engine looks: it ends without a result, the
// owner hears nothing, and the completion is still reaped.
TEST_F(FileJobs, CancelledJobsCompleteWithoutAResult) {
    auto a = Write("a.bin", Bytes(1 << 16, 1));
    auto b = Write("b.bin", Bytes(1 << 16, 2));
    auto pa = WritePng("a.png", 3, 3, {});
    auto pb = WritePng("b.png", 3, 3, {{1, 1}});
    std::vector<std::shared_ptr<FileDiffInfo>> cases = {
        std::make_shared<FileDiffInfo>(std::array<std::u16string, 3>{a, b, u""},
                                       std::array<FileDiffInfo::Encoding, 3>{}, engine::BinaryOptions{}, 0u),
        std::make_shared<FileDiffInfo>(std::array<std::u16string, 3>{pa, pb, u""},
                                       std::array<FileDiffInfo::Encoding, 3>{}, ComparisonKind::Image, 0u),
    };
    for (auto& job : cases) {
        SCOPED_TRACE(static_cast<int>(job->kind));
        JobProcedure waitForCancel = [](const std::shared_ptr<ComparisonInfo>& info) {
            auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!info->IsAbandoned() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            RunJobThread(info);
        };
        int id = jobs.StartJob(&owner, waitForCancel, job);
        ASSERT_NE(id, 0);
        jobs.CancelJob(id);
        DrainUntilIdle();
        EXPECT_TRUE(owner.completed.empty());
        EXPECT_FALSE(job->binaryResult);
        EXPECT_FALSE(job->imageResult);
    }
}

} // namespace
} // namespace ondrix::konfa
