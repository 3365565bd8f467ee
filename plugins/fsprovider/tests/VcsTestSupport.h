// Helpers for tests of the version-control file systems.
#pragma once

// Helpers for tests of the version-control file systems: running the real clients to make repositories
// with history in a temporary folder, and reading files and revision lists through the plug-in objects.

#include "plugins/fsprovider/tests/LocalTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>

extern char** environ;

namespace ondrix::fsprovider::testing {

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// Runs a tool with an argument vector in `folder`, with `environment` (NAME=value) added; standard
// output is collected, standard error passes through to the test's log.
inline ToolRun RunTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                       const std::vector<std::string>& environment = {}) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ToolRun run;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (spawned == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// Runs a tool that must succeed; its output.
inline std::string MustRun(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                           const std::vector<std::string>& environment = {}) {
    ToolRun run = RunTool(arguments, folder, environment);
    EXPECT_EQ(run.exitCode, 0) << arguments[0] << " " << (arguments.size() > 1 ? arguments[1] : "");
    return run.output;
}

template <class FileSystem> ComPtr<IFileSystem> MakeFileSystem(FakeHost* host = nullptr) {
    void* raw = nullptr;
    EXPECT_EQ(platform::CreateComInstance<FileSystem>(nullptr, IID_IFileSystem, &raw), S_OK);
    ComPtr<IFileSystem> fileSystem;
    fileSystem.Attach(static_cast<IFileSystem*>(raw));
    if (host) {
        EXPECT_EQ(fileSystem.As<IFileSystemInit>()->Connect(host), S_OK);
    }
    return fileSystem;
}

// Reads a file of a URL whole; the HRESULT of the first failure (bind or open) in `result`.
inline std::string ReadUrl(IFileSystem* fs, const std::u16string& url, HRESULT& result) {
    ComPtr<IFile> file;
    result = BindFile(fs, url, false, file);
    if (FAILED(result)) {
        return {};
    }
    ComPtr<IFileStream> stream;
    result = Open(file.Get(), kGenericRead, kOpenExisting, stream);
    if (FAILED(result) || !stream) {
        return {};
    }
    return ReadAll(stream.Get());
}

struct RevisionRow {
    std::u16string number, comment, name, url;
    uint64_t date = 0;
};

inline std::vector<RevisionRow> RevisionsOf(IFileSystem* fs, const std::u16string& url) {
    std::vector<RevisionRow> rows;
    auto revisions = ComPtr<IFileSystem>(fs).As<IFileSystemRevisions>();
    EXPECT_TRUE(revisions);
    Bstr text(url);
    ComPtr<IRevisions> list;
    EXPECT_EQ(revisions->GetRevisions(text.Get(), VARIANT_FALSE, &list), S_OK);
    if (!list) {
        return rows;
    }
    int32_t count = 0;
    list->get_Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IRevision> revision;
        EXPECT_EQ(list->get_Item(i, &revision), S_OK);
        RevisionRow row;
        Bstr number, comment, name, revisionUrl;
        revision->get_Number(&number);
        revision->get_Comment(&comment);
        revision->get_Name(&name);
        revision->get_URL(&revisionUrl);
        FILETIME date{};
        revision->get_ModificationDate(&date);
        row.number = number.ToString();
        row.comment = comment.ToString();
        row.name = name.ToString();
        row.url = revisionUrl.ToString();
        row.date = (static_cast<uint64_t>(date.dwHighDateTime) << 32) | date.dwLowDateTime;
        rows.push_back(std::move(row));
    }
    return rows;
}

inline bool HasRevisions(IFileSystem* fs, const std::u16string& url) {
    auto revisions = ComPtr<IFileSystem>(fs).As<IFileSystemRevisions>();
    Bstr text(url);
    VARIANT_BOOL answer = VARIANT_TRUE;
    EXPECT_EQ(revisions->HasRevisions(text.Get(), VARIANT_FALSE, &answer), S_OK);
    return answer != VARIANT_FALSE;
}

// FILETIME count of seconds since 1970.
inline uint64_t TicksOfUnixSeconds(int64_t seconds) {
    return static_cast<uint64_t>(seconds + 11644473600ll) * 10000000ull;
}

// A descriptor reading `text` (for the output parsers).
inline int DescriptorOver(const std::string& text) {
    int fd = ::memfd_create("output", 0);
    size_t written = 0;
    WriteFully(fd, text.data(), text.size(), written);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

} // namespace ondrix::fsprovider::testing
