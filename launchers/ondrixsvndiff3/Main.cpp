// ondrixsvndiff3: Subversion's diff3 command; mine, older and yours in konfa, and the merged result the
// user saves copied to standard output, where svn reads it.
#include "launchers/compareutil/Conversation.h"
#include "launchers/compareutil/LauncherArguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Every failure ends with 2 and nothing on standard output: svn then reports the command's failure and
// leaves the working file as it was (with 1 it would take the empty output as the merge).
constexpr int kFailure = 2;

// The private folder of the merged file: made 0700, so nobody else can plant or read the name, and
// removed with what it holds at exit.
class PrivateFolder {
public:
    PrivateFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/konfa-svndiff3-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~PrivateFolder() {
        if (m_path.empty())
            return;
        unlink(MergedFile().c_str());
        rmdir(m_path.c_str());
    }
    bool Made() const { return !m_path.empty(); }
    std::string MergedFile() const { return m_path + "/merged"; }

private:
    std::string m_path;
};

std::string Code(int error) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x",
                  static_cast<unsigned>(ondrix::platform::Win32ErrorFromErrno(error)));
    return text;
}

int CopyToOutput(const std::string& name) {
    int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        std::fprintf(stderr, "Can't open \"%s\". Error: 0x%s\n", name.c_str(), Code(errno).c_str());
        return kFailure;
    }
    int result = 0;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            std::fprintf(stderr, "Can't read from \"%s\". Error: 0x%s\n", name.c_str(), Code(errno).c_str());
            result = kFailure;
            break;
        }
        if (got == 0)
            break;
        ssize_t done = 0;
        while (done < got) {
            ssize_t wrote = write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0) {
                std::fprintf(stderr, "Can't write to STDOUT. Error: 0x%s\n", Code(errno).c_str());
                result = kFailure;
                break;
            }
            if (wrote == 0) {
                std::fprintf(stderr, "Couldn't write all of the saved merged file to STDOUT.\n");
                result = kFailure;
                break;
            }
            done += wrote;
        }
        if (result != 0)
            break;
    }
    close(file);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    using namespace compareutil;
    DialogReporter reporter;
    LauncherArguments given = ReadLauncherArguments(argc, argv, 6);
    std::vector<std::string>& a = given.arguments;
    if (given.help || a.size() < 6) {
        reporter.Usage("Usage:\n\nondrixsvndiff3 [-? | -h] <mineTitle> <olderTitle> <yoursTitle> <mineFile> "
                       "<olderFile> <yoursFile>\n");
        return given.help ? 0 : kFailure;
    }
    PrivateFolder folder;
    if (!folder.Made()) {
        std::fprintf(stderr, "Can't make a private folder for the merged file. Error: 0x%s\n",
                     Code(errno).c_str());
        return kFailure;
    }
    Conversation conversation(reporter);
    if (!conversation.EnsureAutomationObjects() || !conversation.MakeAbsolutePaths(a))
        return kFailure;
    ComparisonOptions options;
    options.twoWay = false;
    options.items = {a[3], a[4], a[5], folder.MergedFile()};
    options.hasTitles = true;
    options.titles = {a[0], a[1], a[2]};
    options.wait = true;
    if (conversation.RunComparison(options) != 0)
        return kFailure;
    return CopyToOutput(folder.MergedFile());
}
