// The desktop's registration of konfa: launcher entry, MIME types, D-Bus activation, icons, file managers.
#include "setup/DesktopRegistration.h"

#include "platform/ChildProcess.h"
#include "setup/EmbeddedFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrix::setup {

namespace {

// Writes a set of embedded files below one data folder and refreshes two caches built from them.
// WriteDesktopRegistration walks the embedded files, fills in the tokens of the text files through
// Instantiate and hands each result to WriteFileReplacing. RunCacheTool comes last because the
// tools read what the walk has just written. A failure does not stop the run: ReportError keeps
// the first failure's code in the result that the steps share, and writes a line for every failure
// when there is an error stream.
void ReportError(const DesktopRegistrationRun& run, HRESULT code, const std::string& message,
                 HRESULT& result) {
    if (SUCCEEDED(result)) {
        result = code;
    }
    if (run.err) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(code));
        *run.err << "error: 0x" << text << ' ' << message << '\n';
        run.err->flush();
    }
}

void ReplaceAll(std::string& text, const std::string& token, const std::string& replacement) {
    // The search resumes behind the inserted text, so a replacement that holds the token itself is
    // not expanded again and the loop ends.
    for (size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + replacement.size())) {
        text.replace(at, token.size(), replacement);
    }
}

// Escapes for a desktop entry's string value: a backslash stands for itself only when doubled.
std::string DesktopStringValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

// Images are copied byte for byte; every other file is treated as text whose tokens Instantiate
// replaces.
bool IsTemplate(std::string_view path) {
    return !path.ends_with(".svg") && !path.ends_with(".png");
}

bool WriteWhole(int descriptor, const std::string& bytes) {
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from what was accepted, and a
    // call interrupted by a signal is simply repeated.
    while (done < bytes.size()) {
        ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Writes the file through a temporary file beside it, so a reader never sees half of it. Returns 0 or
// the errno value.
int WriteFileReplacing(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return error.value();
    }
    // The temporary file lies in the target's own folder because rename replaces a file in one
    // step only within one file system. For "a.svg" the pattern is ".a.svg.XXXXXX"; mkstemp
    // overwrites the X's in place, so the string then names the real file for the rename and the
    // unlink below.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return errno;
    }
    int failure = 0;
    // mkstemp creates the file with mode 0600, so without fchmod other users could not read the
    // registration. The fsync comes before the rename so that the new name does not reach the disk
    // ahead of its content.
    if (!WriteWhole(descriptor, bytes) || ::fchmod(descriptor, mode) != 0 || ::fsync(descriptor) != 0) {
        failure = errno != 0 ? errno : EIO;
    }
    // Closing can still report a write error; it counts only when no earlier step failed, so the
    // first cause is the one returned.
    if (::close(descriptor) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
    }
    return failure;
}

// The tokens of the registration files: each program as an Exec argument, and the program folder. A
// desktop entry's values take one more escape (a backslash is written twice); D-Bus reads its Exec as is.
std::string Instantiate(std::string text, const DesktopRegistrationRun& run, bool desktopEntry) {
    // Quoting for Exec comes first and the entry's own escape second, as a reader undoes them in
    // the opposite order. The folder /opt/a$b gives "/opt/a\$b/konfa" with its quotes for D-Bus,
    // and "/opt/a\\$b/konfa" in a desktop entry.
    auto value = [&](const std::string& raw) { return desktopEntry ? DesktopStringValue(raw) : raw; };
    std::string folder = run.programFolder;
    ReplaceAll(text, "@KONFA_EXEC@", value(QuoteExecArgument(folder + "/konfa")));
    ReplaceAll(text, "@TBASSIST_EXEC@", value(QuoteExecArgument(folder + "/tbassist")));
    ReplaceAll(text, "@COMPARE_EXEC@", value(QuoteExecArgument(folder + "/compare")));
    ReplaceAll(text, "@SHELLCOMPARE_EXEC@", value(QuoteExecArgument(folder + "/shellcompare")));
    ReplaceAll(text, "@PROGRAM_FOLDER@", value(folder));
    return text;
}

void RunCacheTool(const DesktopRegistrationRun& run, const std::string& tool, const std::string& folder,
                  HRESULT& result) {
    std::error_code error;
    // A folder that does not exist has nothing to cache, so this counts as success.
    if (!std::filesystem::is_directory(folder, error)) {
        return;
    }
    platform::ChildResult child = platform::RunAndWait({tool, folder});
    if (!child.started) {
        ReportError(run, platform::HResultFromErrno(child.error),
                    "Can't start " + tool + ": " + std::strerror(child.error), result);
    } else if (child.status != 0) {
        ReportError(run, E_FAIL,
                    tool + " " + folder + " failed with exit status " + std::to_string(child.status), result);
    }
}

} // namespace

std::string QuoteExecArgument(const std::string& path) {
    // Reserved characters make the argument quoted; inside quotes '"', '`', '$' and '\' take a backslash.
    const std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    if (path.find_first_of(reserved) == std::string::npos) {
        return path;
    }
    std::string quoted = "\"";
    // The path /opt/my app/konfa only gains the surrounding quotes, since a space needs no
    // backslash inside them.
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string UserDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
        return data;
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/share";
}

std::string SharedDataFolder() {
    const char* folder = std::getenv("KONFA_SHARED_DATA_DIR");
    if (folder && folder[0] == '/') {
        return folder;
    }
    return "/usr/local/share";
}

HRESULT WriteDesktopRegistration(const DesktopRegistrationRun& run) {
    HRESULT result = S_OK;
    std::filesystem::path data(run.dataFolder);
    for (const EmbeddedFile& file : DesktopFiles()) {
        if (run.parts == DesktopParts::Automation && !file.path.starts_with("dbus-1/")) {
            continue;
        }
        std::string bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        if (IsTemplate(file.path)) {
            bytes = Instantiate(std::move(bytes), run, file.path.ends_with(".desktop"));
        }
        // The embedded path has to be relative: joining an absolute path with this operator would
        // drop the data folder.
        std::filesystem::path target = data / std::string(file.path);
        // Dolphin runs a service menu only when its file may be run.
        const mode_t mode = file.path.starts_with("kio/servicemenus/") ? 0755 : 0644;
        if (int error = WriteFileReplacing(target, bytes, mode); error != 0) {
            ReportError(run, platform::HResultFromErrno(error),
                        "Can't write " + target.string() + ": " + std::strerror(error), result);
        }
    }
    // An automation-only run writes nothing below mime or applications, so neither cache changes.
    if (run.parts == DesktopParts::Everything) {
        RunCacheTool(run, "update-mime-database", (data / "mime").string(), result);
        RunCacheTool(run, "update-desktop-database", (data / "applications").string(), result);
    }
    return result;
}

} // namespace ondrix::setup
