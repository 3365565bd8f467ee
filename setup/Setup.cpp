// The setup utility: registration for one user or all, the snapshot switch, and rights through pkexec.
#include "setup/Setup.h"

#include "platform/ChildProcess.h"
#include "platform/Utf.h"
#include "platform/registry/Registry.h"
#include "setup/DesktopRegistration.h"
#include "setup/EmbeddedFiles.h"
#include "setup/RegistryScript.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace ondrix::setup {

using platform::ExitStatusOfResult;

namespace {

// Parses setup's command line, picks one action and carries it out, first starting itself again
// with administrator rights when the action needs them. RunSetup drives this: RunElevated hands
// the same command line to a second copy through pkexec, and that copy does the work while the
// first only passes its exit status on. Registering for all users is allowed only after
// IsTrustedInstallFolder accepts the program folder. The registration steps run one after another
// even when one fails, and Combine keeps the first failure. The context's output stream has to be
// set, while its error stream may be null.
constexpr const char16_t* kSettingsKey = u"Software\\Ondrix\\Konfa\\7.0";

// The programs and modules the registration names, each checked before it is registered for all users.
constexpr const char* kRegisteredFiles[] = {"setup",    "konfa",   "fsprovider.so", "libkonfaip.so",
                                            "tbassist", "compare", "snapkeeper",    "shellcompare"};

void WriteErrorLine(std::ostream* err, HRESULT code, const std::string& message) {
    if (!err) {
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(code));
    *err << "error: 0x" << text << ' ' << message << '\n';
    err->flush();
}

std::string SystemText(HRESULT code) {
    std::optional<std::u16string> text = platform::SystemErrorText(static_cast<uint32_t>(code));
    if (!text) {
        return "Unknown error";
    }
    std::string utf8 = platform::Utf16ToUtf8(*text);
    // System messages may end in a line break, which would split the single error line that the
    // text is put into.
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) {
        utf8.pop_back();
    }
    return utf8;
}

void WriteUsage(std::ostream& out) {
    out << "usage: setup [OPTION] [ARG ...]\n"
           "  where OPTION is one of:\n"
           "    -enable-snapshots : Enable (ARG = true) or disable (ARG = false)\n"
           "                        periodic System Restore snapshots. (UAC)\n"
           "    -register-objects : Register all automation objects and built-in\n"
           "                        filesystem plugins, for all users. (UAC)\n"
           "     -setup-all-users : Register all automation objects and built-in\n"
           "                        filesystem plugins, and create a Start Menu\n"
           "                        shortcut, for all users. (UAC)\n"
           "        -setup-for-me : Register all automation objects and built-in\n"
           "                        filesystem plugins and create a Start Menu\n"
           "                        shortcut, for the current user.\n"
           "\n";
}

// Waits only when the context asks for it and has an input stream, so a run without a terminal
// does not hang on a read.
void PromptToQuit(const SetupContext& context) {
    if (!context.promptToQuit || !context.in) {
        return;
    }
    *context.out << "Press Enter to quit." << '\n';
    context.out->flush();
    context.in->get();
}

// Keeps the first failure.
void Combine(HRESULT& result, HRESULT next) {
    // The comparison is with S_OK itself rather than a test for success, so the S_FALSE that the
    // script engine returns for a skipped element counts as a failure.
    if (result == S_OK && next != S_OK) {
        result = next;
    }
}

// Starts setup again through pkexec with "-elevated" added and waits for it.
HRESULT RunElevated(const CommandLine& line, const SetupContext& context, int& status) {
    std::set<std::string> options = line.options;
    // The added option tells the second copy not to ask for rights again. For "-enable-snapshots
    // true" the command becomes pkexec, the program's path, -elevated, -enable-snapshots and true.
    // The set sorts the options, which does no harm because ParseCommandLine tells options from
    // arguments by their first character and not by their place.
    options.insert("elevated");
    std::vector<std::string> argv{"pkexec", context.programPath};
    for (const auto& option : options) {
        argv.push_back("-" + option);
    }
    argv.insert(argv.end(), line.arguments.begin(), line.arguments.end());
    platform::ChildResult child = platform::RunAndWait(argv);
    if (!child.started) {
        HRESULT code = platform::HResultFromErrno(child.error);
        WriteErrorLine(context.err, code, std::string("Can't start pkexec: ") + std::strerror(child.error));
        status = ExitStatusOfResult(code);
        return code;
    }
    // pkexec ends with 126 when the user dismissed its question and 127 when it refused.
    if (child.status == platform::kExitStatusDeclined) {
        // The user's own refusal gets no error line, only its exit status.
        status = platform::kExitStatusDeclined;
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    if (child.status == 127) {
        WriteErrorLine(context.err, E_ACCESSDENIED, "pkexec refused to run setup with administrator rights");
        status = ExitStatusOfResult(E_ACCESSDENIED);
        return E_ACCESSDENIED;
    }
    // Any other status is the second copy's own and is passed on unchanged; that copy has already
    // written its messages.
    status = child.status;
    return platform::ResultOfExitStatus(child.status);
}

HRESULT RegisterObjects(bool perUser, const SetupContext& context) {
    RegistryScriptRun run;
    run.perUser = perUser;
    // The script engine expects the folder with its closing slash, so that "[TARGETDIR]konfa"
    // names a file inside it; the desktop's registration below takes the same folder without one.
    run.targetFolder = platform::Utf8ToUtf16(context.programFolder + "/");
    run.out = context.out;
    run.err = context.err;
    // The engine keeps quiet about success because the D-Bus file is still to be written; the line
    // is printed below once both halves have succeeded.
    run.reportSuccess = false;
    std::vector<std::span<const uint8_t>> scripts;
    for (const EmbeddedFile& file : RegistryScriptFiles()) {
        scripts.push_back(file.bytes);
    }
    HRESULT result = RegistryScriptEngine(run).ProcessRegistryScript(scripts);
    // Automation clients find konfa's service through its D-Bus activation file.
    DesktopRegistrationRun desktop;
    desktop.dataFolder = perUser ? UserDataFolder() : SharedDataFolder();
    desktop.programFolder = context.programFolder;
    desktop.parts = DesktopParts::Automation;
    desktop.err = context.err;
    // The activation file is written even when the scripts failed; the result still names the
    // scripts' failure.
    Combine(result, WriteDesktopRegistration(desktop));
    if (result == S_OK) {
        *context.out << "Success!" << '\n';
    }
    context.out->flush();
    return result;
}

// The menu's shortcut is konfa's desktop entry, written with the rest of the desktop's registration.
HRESULT CreateStartMenuShortcut(bool perUser, const SetupContext& context) {
    *context.out << "Creating shortcut to Ondrix Konfa in the Start Menu..." << '\n';
    context.out->flush();
    DesktopRegistrationRun desktop;
    desktop.dataFolder = perUser ? UserDataFolder() : SharedDataFolder();
    desktop.programFolder = context.programFolder;
    // This covers the activation file as well, so after RegisterObjects it is written a second
    // time, simply replacing the first.
    desktop.parts = DesktopParts::Everything;
    desktop.out = context.out;
    desktop.err = context.err;
    HRESULT result = WriteDesktopRegistration(desktop);
    if (result == S_OK) {
        *context.out << "Success!" << '\n';
    }
    // Out before the next step's program writes its own lines, so a success never reads as that step's.
    context.out->flush();
    return result;
}

// The snapshot service is installed, enabled and started by its own program.
HRESULT InstallSnapshotService(const SetupContext& context) {
    platform::ChildResult child = platform::RunAndWait({context.programFolder + "/snapkeeper", "-install"});
    if (!child.started) {
        HRESULT code = platform::HResultFromErrno(child.error);
        WriteErrorLine(context.err, code,
                       "Can't install the snapshot service: can't start " + context.programFolder +
                           "/snapkeeper: " + std::strerror(child.error));
        return code;
    }
    // The status appears only in the message; whatever it was, the caller gets E_FAIL.
    if (child.status != 0) {
        WriteErrorLine(context.err, E_FAIL,
                       "Can't install the snapshot service: snapkeeper -install failed with exit status " +
                           std::to_string(child.status));
        return E_FAIL;
    }
    return S_OK;
}

bool IsOwnedByRootAndClosed(const std::string& path, bool allowSticky, std::string* why) {
    struct stat info {};
    // A symbolic link is judged by its own owner and mode, not by those of its target.
    if (::lstat(path.c_str(), &info) != 0) {
        if (why) {
            *why = path + ": " + std::strerror(errno);
        }
        return false;
    }
    if (info.st_uid != 0) {
        if (why) {
            *why = path + " does not belong to root";
        }
        return false;
    }
    // In a folder with the sticky bit other users can add entries but can't rename or remove those
    // of root. Mode 1777 therefore passes for a folder above the installation when the caller
    // allows it, while a plain 0775 is refused everywhere.
    bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(allowSticky && sticky)) {
        if (why) {
            *why = path + " can be changed by users other than root";
        }
        return false;
    }
    return true;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& words) {
    CommandLine line;
    for (const auto& word : words) {
        if (word.empty()) {
            continue;
        }
        if (word.front() == '-') {
            // A lone "-" is dropped like an empty word. Just one dash is cut off, so "--x" becomes
            // the option "-x"; a repeated option is kept once.
            if (word.size() > 1) {
                line.options.insert(word.substr(1));
            }
        } else {
            line.arguments.push_back(word);
        }
    }
    return line;
}

HRESULT WriteSnapshotSwitch(bool enabled) {
    HKEY key = nullptr;
    // The key is opened and not created, so the switch can be set only where the settings key
    // already exists; otherwise the error goes back to the caller.
    LSTATUS error = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_WRITE, &key);
    if (error != ERROR_SUCCESS) {
        return HRESULT_FROM_WIN32(error);
    }
    // The number is written as four bytes with the lowest first, so enabled is 01 00 00 00.
    uint8_t data[4] = {static_cast<uint8_t>(enabled ? 1 : 0), 0, 0, 0};
    error = RegSetValueEx(key, u"EnableSnapshots", 0, REG_DWORD, data, sizeof data);
    RegCloseKey(key);
    // A Win32 error of 0 converts to S_OK, so this one return serves success and failure.
    return HRESULT_FROM_WIN32(error);
}

bool IsTrustedInstallFolder(const std::string& folder, std::string* why) {
    // The walk upwards below needs an absolute path; an empty or relative folder is refused here.
    if (folder.empty() || folder.front() != '/') {
        if (why) {
            *why = "the program's folder is unknown";
        }
        return false;
    }
    if (!IsOwnedByRootAndClosed(folder, false, why)) {
        return false;
    }
    // Every folder above counts, because whoever can rename one of them can put another tree in
    // its place. From /opt/konfa the loop checks /opt and then "/": the lower bound of 1 keeps the
    // leading slash, and a length of 1 ends the loop.
    for (std::string above = folder; above.size() > 1;) {
        above = above.substr(0, std::max<size_t>(above.rfind('/'), 1));
        if (!IsOwnedByRootAndClosed(above, true, why)) {
            return false;
        }
    }
    for (const char* name : kRegisteredFiles) {
        std::string path = folder + "/" + name;
        struct stat info {};
        // A name that can't be found in the folder is passed over, so a partial installation can
        // still be registered.
        if (::lstat(path.c_str(), &info) == 0 && !IsOwnedByRootAndClosed(path, false, why)) {
            return false;
        }
    }
    return true;
}

int RunSetup(const std::vector<std::string>& words, const SetupContext& context) {
    CommandLine line = ParseCommandLine(words);
    if (line.options.contains("elevated") && !context.elevated) {
        // Only a copy started with rights may say it has them; it never starts a further copy.
        WriteErrorLine(context.err, E_FAIL, "-elevated needs administrator rights");
        return ExitStatusOfResult(E_FAIL);
    }
    enum class Action { None, EnableSnapshots, RegisterObjects, SetupAllUsers, SetupForMe };
    Action action = Action::None;
    // The order of these tests decides when several options are given. -enable-snapshots counts
    // only with exactly one argument; without one it falls through to the other options, and with
    // none of those the usage is shown.
    if (line.options.contains("enable-snapshots") && line.arguments.size() == 1) {
        action = Action::EnableSnapshots;
    } else if (line.options.contains("register-objects")) {
        action = Action::RegisterObjects;
    } else if (line.options.contains("setup-all-users")) {
        action = Action::SetupAllUsers;
    } else if (line.options.contains("setup-for-me")) {
        action = Action::SetupForMe;
    }

    bool needsRights = action == Action::EnableSnapshots || action == Action::RegisterObjects ||
                       action == Action::SetupAllUsers;
    // Returning here keeps the first copy from doing any of the work itself. RunElevated has
    // already reported its failures, so only the exit status is needed.
    if (needsRights && !context.elevated) {
        int status = 0;
        RunElevated(line, context, status);
        return status;
    }
    // This runs in the process that holds the rights, just before it registers anything. The
    // snapshot switch is left out because it registers no program.
    if ((action == Action::RegisterObjects || action == Action::SetupAllUsers)) {
        // Code registered for every user runs for every user: it must come from where only root can put it.
        std::string why;
        if (!IsTrustedInstallFolder(context.programFolder, &why)) {
            WriteErrorLine(context.err, E_ACCESSDENIED,
                           "Can't register " + context.programFolder + " for all users: " + why);
            return ExitStatusOfResult(E_ACCESSDENIED);
        }
    }

    HRESULT result = S_OK;
    switch (action) {
    case Action::EnableSnapshots:
        // Only the exact word "true" enables the snapshots; any other argument, "TRUE" included,
        // disables them.
        result = WriteSnapshotSwitch(line.arguments.front() == "true");
        if (result != S_OK) {
            WriteErrorLine(context.err, result, "Can't set EnableSnapshots: " + SystemText(result));
        }
        return ExitStatusOfResult(result);
    case Action::RegisterObjects:
        result = RegisterObjects(false, context);
        break;
    case Action::SetupAllUsers:
        result = RegisterObjects(false, context);
        // The call is an argument of Combine and so runs whatever the result so far. The order
        // matters for the exit status, which comes from the first step that failed.
        Combine(result, CreateStartMenuShortcut(false, context));
        Combine(result, InstallSnapshotService(context));
        break;
    case Action::SetupForMe:
        // The current user's setup needs no rights and leaves out the snapshot service, which is
        // installed only with the setup for all users.
        result = RegisterObjects(true, context);
        Combine(result, CreateStartMenuShortcut(true, context));
        break;
    case Action::None:
        WriteUsage(*context.out);
        context.out->flush();
        PromptToQuit(context);
        // No recognised action counts as a failed run, even when no words were given at all.
        return 1;
    }
    PromptToQuit(context);
    return ExitStatusOfResult(result);
}

} // namespace ondrix::setup
