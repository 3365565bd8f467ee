// What the comparison windows ask of the application around them.
#include "ui/framework/ApplicationServices.h"

#include "foundation/Conversions.h"
#include "foundation/ProgramArguments.h"
#include "platform/ToolkitDrawing.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <signal.h>

namespace ondrix::konfa {

namespace {

std::shared_ptr<IApplicationServices>& Installed() {
    static std::shared_ptr<IApplicationServices> services = std::make_shared<NullApplicationServices>();
    return services;
}

// Started programs are not waited for; let the system reap them so none stays a zombie.
void IgnoreChildExits() {
    // The static's initializer runs once, however often programs start. The setting holds for the
    // whole process: a later waitpid for a child finds no exit status and fails with ECHILD.
    static bool done = [] {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        action.sa_flags = SA_NOCLDWAIT;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, nullptr);
        return true;
    }();
    (void)done;
}

// A count, not a flag, so nested objects work: when the inner of two goes, 1 is left and boxes are
// still held back.
int g_messageBoxesAfterward = 0; // user-interface thread only

} // namespace

MessageBoxesAfterward::MessageBoxesAfterward() {
    ++g_messageBoxesAfterward;
}

MessageBoxesAfterward::~MessageBoxesAfterward() {
    --g_messageBoxesAfterward;
}

bool MessageBoxesAfterward::Applies(int flags) {
    // The low four bits hold the buttons, so an icon does not matter: 0x30 masks to 0 and applies,
    // 0x34 masks to 4 and does not.
    return g_messageBoxesAfterward > 0 && (flags & 0xF) == kButtonsOk;
}

IApplicationServices& GetApplicationServices() {
    return *Installed();
}

bool StartChosenProgram(IApplicationServices& services, const RunProgramChoice& choice) {
    std::vector<std::u16string> arguments = base::SplitProgramArguments(choice.arguments);
    if (!choice.oncePerArgument)
        return services.StartProgram(choice.program, arguments);
    // Stops at the first failure; the programs already started keep running.
    for (const std::u16string& argument : arguments)
        if (!services.StartProgram(choice.program, {argument}))
            return false;
    return true;
}

void SetApplicationServices(std::shared_ptr<IApplicationServices> services) {
    // The old object is released here, so a reference from GetApplicationServices must not be kept
    // across this call.
    Installed() = services ? std::move(services) : std::make_shared<NullApplicationServices>();
}

bool NullApplicationServices::StartProgram(const std::u16string& program,
                                           const std::vector<std::u16string>& arguments) {
    return SpawnProgram(program, arguments) == 0;
}

int SpawnProgram(const std::u16string& program, const std::vector<std::u16string>& arguments) {
    if (program.empty())
        return ENOENT;
    IgnoreChildExits();
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(base::ToUtf8(program));
    for (const std::u16string& argument : arguments)
        texts.push_back(base::ToUtf8(argument));
    std::vector<char*> argv;
    // The pointers are taken only once texts is complete, since a growing vector would move the
    // strings they point into.
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    std::vector<char*> environment = platform::ChildEnvironment();
    return posix_spawnp(&pid, texts[0].c_str(), nullptr, nullptr, argv.data(), environment.data());
}

} // namespace ondrix::konfa
