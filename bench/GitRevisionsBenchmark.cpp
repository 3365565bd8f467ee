// konfa-bench-gitrevisions: the Git file system timed in one process, as a comparison uses it, against
// git itself. A repository made at run time holds a file with COMMITS commits (default 5000); konfa
// lists the file's revisions through IFileSystemRevisions and reads ten of them through the registry,
// and git does the same work with `git log --format=...` and ten `git show REV:FILE`. Each side runs
// five times; the medians and their ratio are printed.

#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/com/Bstr.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Builds a throwaway repository, then times two ways of listing one file's revisions and reading
// ten of them: through the file system registry in this process and through child git processes.
// Run starts each of those children and drains its output; MakeRepository uses it too. The two
// sides take turns in every round, after the repository and the plug-in list are set up, so that
// work is not in the times. The exit code is 0 only when the last round's revision count equals
// the number of commits asked for.
extern char** environ;

using namespace ondrix;
using konfa::VirtualFileSystemRegistryWin32;
using platform::Bstr;
using platform::ComPtr;

namespace {

// Runs a program with its standard output read whole (kept in `output` when given), standard input
// from `input` when not empty; the number of bytes read.
size_t Run(std::vector<std::string> arguments, const std::filesystem::path& folder,
           const std::string& input = {}, std::string* output = nullptr) {
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) {
        std::exit(1);
    }
    // The child carries these actions out in the order they are added. It must close its copy of
    // in[1], or its own open write end would keep its standard input from ever reaching the end.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    ::posix_spawn_file_actions_addclose(&actions, in[1]);
    ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which is this function's own copy and stays
    // unchanged until the spawn.
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::exit(1);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // in[1] is closed afterwards even when there is no input, so that the child sees the end of
    // its input instead of waiting.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
        std::exit(1);
    }
    ::close(in[1]);
    size_t total = 0;
    char buffer[65536];
    ssize_t n;
    // read returns 0 only once every write end of the pipe is closed, which is why the parent gave
    // up out[1] right after the spawn.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
        total += static_cast<size_t>(n);
        if (output) {
            output->append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(out[0]);
    // Waiting reaps the child and lets Run return only after it has ended; MakeRepository relies
    // on that, as each of its git steps needs the one before.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return total;
}

// A repository whose f.txt changes in every one of `commits` commits, written with fast-import.
void MakeRepository(const std::filesystem::path& folder, int commits) {
    Run({"git", "init", "-q", "-b", "main"}, folder);
    std::string stream;
    std::string content;
    for (int i = 1; i <= commits; ++i) {
        content += "line " + std::to_string(i) + "\n";
        // Keeps the file small however many commits there are. Past 4000 bytes the cut runs
        // through the first newline at or after offset 1000, so whole lines remain, about 3000
        // bytes of them.
        if (content.size() > 4000) {
            content.erase(0, content.find('\n', 1000) + 1);
        }
        std::string message = "change " + std::to_string(i);
        // No parent is named, so fast-import puts each commit on top of the branch's previous one
        // and the history is a single line.
        stream += "commit refs/heads/main\n";
        stream += "author Ann <a@example.org> " + std::to_string(1600000000 + i) + " +0000\n";
        stream += "committer Ann <a@example.org> " + std::to_string(1600000000 + i) + " +0000\n";
        // The count covers the message alone, 8 for "change 1"; the newline after it is the
        // optional one fast-import accepts after data.
        stream += "data " + std::to_string(message.size()) + "\n" + message + "\n";
        stream += "M 100644 inline f.txt\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
    }
    Run({"git", "fast-import", "--quiet"}, folder, stream);
    // fast-import writes objects and the branch but no working files; the checkout creates the
    // f.txt that the benchmark's URL names.
    Run({"git", "checkout", "-q", "main"}, folder);
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For the five rounds this is index 2, the middle value. An even count would give the upper of
    // the two middle values, and the list must not be empty.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int commits = argc > 1 ? std::atoi(argv[1]) : 5000;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("konfa-bench-git-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    MakeRepository(folder, commits);
    std::string file = (folder / "f.txt").string();
    std::u16string url = platform::Utf8ToUtf16("git://" + file);

    base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
    VirtualFileSystemRegistryWin32 registry;
    registry.LoadInstalledPluginList(u"Software\\Ondrix\\Konfa\\7.0");

    std::vector<double> konfaTimes;
    std::vector<double> gitTimes;
    size_t konfaCount = 0;
    size_t konfaBytes = 0;
    size_t gitBytes = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        ComPtr<IFileSystemRevisions> revisions =
            registry.GetFileSystemForUrl(url, 0, nullptr).As<IFileSystemRevisions>();
        Bstr text(url);
        ComPtr<IRevisions> list;
        revisions->GetRevisions(text.Get(), VARIANT_FALSE, &list);
        int32_t count = 0;
        list->get_Count(&count);
        konfaCount = static_cast<size_t>(count);
        // Reset in each round, so the printed figure is one round's bytes and not the sum of five.
        konfaBytes = 0;
        for (int i = 0; i < 10 && count > 0; ++i) {
            ComPtr<IRevision> revision;
            // Spreads the ten reads over the whole list: with 5000 revisions the indexes are 0,
            // 555, 1110 and so on up to 4999. Multiplying before dividing makes the last one
            // exactly count - 1; with fewer than ten revisions some are read twice.
            list->get_Item(i * (count - 1) / 9, &revision);
            Bstr revisionUrl;
            revision->get_URL(&revisionUrl);
            ComPtr<ISequentialStream> stream =
                registry.OpenFileStream(revisionUrl.ToString(), 0x80000000u, 3);
            char buffer[65536];
            uint32_t read = 0;
            do {
                stream->Read(buffer, sizeof buffer, &read);
                konfaBytes += read;
            } while (read > 0);
        }
        konfaTimes.push_back(Seconds(std::chrono::steady_clock::now() - start));

        start = std::chrono::steady_clock::now();
        // The log is read to its end but its size is dropped, so gitBytes, like konfaBytes, covers
        // just the ten contents.
        Run({"git", "log", "--pretty=format:%H%n%an%n%at%n%x09%s%n!", "--", file}, folder);
        gitBytes = 0;
        for (int i = 0; i < 10; ++i) {
            gitBytes +=
                Run({"git", "show", "main~" + std::to_string(i * (commits - 1) / 9) + ":f.txt"}, folder);
        }
        gitTimes.push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
    double konfa = Median(konfaTimes);
    double git = Median(gitTimes);
    std::printf("commits=%d revisions=%zu konfa=%.3fs (%zu bytes) git=%.3fs (%zu bytes) ratio=%.2f\n",
                commits, konfaCount, konfa, konfaBytes, git, gitBytes, konfa / git);
    std::filesystem::remove_all(folder);
    return konfaCount == static_cast<size_t>(commits) ? 0 : 1;
}
