// snapkeeper's command line: the service itself, its installation as a systemd unit and a foreground run.
#include "snapkeeper/ServiceControl.h"

#include "platform/ChildProcess.h"
#include "platform/Errors.h"
#include "snapkeeper/SnapshotService.h"

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace ondrix::snapkeeper {

namespace {

constexpr uint32_t kServiceDoesNotExist = 1060;
// The service was started from a command line, not by the service manager.
constexpr uint32_t kNotStartedAsService = 1063;

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The code of a systemctl run: the Win32 code when it could not start, else its exit status.
uint32_t Systemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"systemctl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    platform::ChildResult child = platform::RunAndWait(argv);
    if (!child.started) {
        return platform::Win32ErrorFromErrno(child.error);
    }
    return static_cast<uint32_t>(child.status);
}

void Fail(const ServiceContext& context, const std::string& what, uint32_t code) {
    *context.err << what << " failed: " << FormatErrorCode(code) << '\n';
    context.err->flush();
}

int Install(const ServiceContext& context) {
    *context.out << "Registering " << kDisplayName << "..." << '\n';
    context.out->flush();
    std::filesystem::path unit = std::filesystem::path(UnitFolder()) / UnitFileName();
    std::error_code error;
    std::filesystem::create_directories(unit.parent_path(), error);
    std::string text = UnitText(context.programPath);
    std::string temporary = unit.string() + ".new";
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = descriptor >= 0 && ::write(descriptor, text.data(), text.size()) == ssize_t(text.size()) &&
                   ::fsync(descriptor) == 0;
    int writeError = errno;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!written || ::rename(temporary.c_str(), unit.c_str()) != 0) {
        ::unlink(temporary.c_str());
        Fail(context, "CreateService", platform::Win32ErrorFromErrno(written ? errno : writeError));
        return 1;
    }
    if (uint32_t code = Systemctl({"daemon-reload"}); code != 0) {
        Fail(context, "OpenSCManager", code);
        return 1;
    }
    // Enabled to start with the machine, and started now: nothing else in the system starts it.
    if (uint32_t code = Systemctl({"enable", "--now", UnitFileName()}); code != 0) {
        Fail(context, "StartService", code);
        return 1;
    }
    return 0;
}

int Uninstall(const ServiceContext& context) {
    *context.out << "Removing " << kDisplayName << "..." << '\n';
    context.out->flush();
    std::filesystem::path unit = std::filesystem::path(UnitFolder()) / UnitFileName();
    std::error_code error;
    if (!std::filesystem::exists(unit, error)) {
        Fail(context, "OpenService", kServiceDoesNotExist);
        return 1;
    }
    // A service that is not running is simply disabled.
    if (uint32_t code = Systemctl({"disable", "--now", UnitFileName()}); code != 0) {
        Fail(context, "ControlService(SERVICE_CONTROL_STOP)", code);
        return 1;
    }
    if (!std::filesystem::remove(unit, error) && error) {
        Fail(context, "DeleteService", platform::Win32ErrorFromErrno(error.value()));
        return 1;
    }
    if (uint32_t code = Systemctl({"daemon-reload"}); code != 0) {
        Fail(context, "OpenSCManager", code);
        return 1;
    }
    return 0;
}

// Runs the worker until SIGTERM (or SIGINT in the foreground), which ends the wait at once. The signals
// are taken by this thread with sigwait, so no handler runs inside the worker.
int RunService(const ServiceContext& context, bool underSystemd) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    WorkerOptions options;
    options.err = context.err;
    // Lines that start with "<3>" reach the journal as errors.
    options.errorPrefix = underSystemd ? "<3>" : "";
    if (const char* minute = std::getenv("KONFA_SNAPKEEPER_MINUTE_MS"); minute && *minute) {
        options.minute = std::chrono::milliseconds(std::strtoll(minute, nullptr, 10));
    }
    platform::Event stop(true, false);
    std::thread worker;
    try {
        worker = std::thread([&] { RunSnapshotWorker(stop, options); });
    } catch (const std::system_error& failure) {
        uint32_t code = platform::Win32ErrorFromErrno(failure.code().value());
        *context.err << options.errorPrefix << "Worker thread creation failed with error code "
                     << FormatErrorCode(code) << "." << '\n';
        context.err->flush();
        return static_cast<int>(code & 0xFF) == 0 ? 1 : static_cast<int>(code & 0xFF);
    }
    if (underSystemd) {
        sd_notify(0, "READY=1");
    }
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    if (underSystemd) {
        sd_notify(0, "STOPPING=1");
    }
    stop.Set();
    worker.join();
    return 0;
}

} // namespace

std::string UnitFolder() {
    const char* folder = std::getenv("KONFA_SYSTEMD_UNIT_DIR");
    return folder && folder[0] == '/' ? std::string(folder) : std::string("/etc/systemd/system");
}

std::string UnitFileName() {
    return std::string(kServiceName) + ".service";
}

std::string UnitText(const std::string& programPath) {
    // ExecStart takes the path in double quotes, with '\' and '"' escaped and '%' doubled.
    std::string quoted = "\"";
    for (char c : programPath) {
        if (c == '\\' || c == '"') {
            quoted.push_back('\\');
        } else if (c == '%') {
            quoted.push_back('%');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return "[Unit]\n"
           "Description=" +
           std::string(kDisplayName) +
           "\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" +
           quoted +
           "\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

int RunSnapkeeper(const std::vector<std::string>& arguments, const ServiceContext& context) {
    if (arguments.empty()) {
        // Only systemd starts the service itself (it names the run and, for Type=notify, the socket).
        if (!std::getenv("INVOCATION_ID") && !std::getenv("NOTIFY_SOCKET")) {
            Fail(context, "StartServiceCtrlDispatcher", kNotStartedAsService);
            return 1;
        }
        return RunService(context, true);
    }
    std::string command = Lower(arguments.front());
    if (command == "-install") {
        return Install(context);
    }
    if (command == "-uninstall") {
        return Uninstall(context);
    }
    if (command == "-interactive") {
        return RunService(context, false);
    }
    return 1;
}

} // namespace ondrix::snapkeeper
