// The file-type filters the in-process library runs itself: registered classes and filter libraries.
#include "konfaip/InProcessFilters.h"

#include "foundation/TextHelpers.h"
#include "interfaces/Konfa70IP.h"
#include "konfaip/LibraryState.h"
#include "platform/TrustedPaths.h"
#include "platform/Utf.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Guid.h"
#include "platform/com/ModuleHandle.h"
#include "vfs/FilterPrograms.h"

#include <map>
#include <mutex>

namespace ondrix::konfa::inprocess {

namespace {

// Runs a file filter inside the process, chosen by the form of a text field: a braced class id
// goes to a COM object, a name ending in ".so" to a library's exported function. Any other field
// gives an empty optional, which is different from a failing HRESULT: no filter was tried at all.
// Library functions are kept in a table shared by all threads, while a class is looked up and its
// object created anew for each run.
constexpr HRESULT kFilterNotTrusted = E_ACCESSDENIED;
// ERROR_PROC_NOT_FOUND: the library has no Transform.
constexpr HRESULT kNoTransform = MakeHResult(0x8007007Fu);
// ERROR_MOD_NOT_FOUND: the library does not load.
constexpr HRESULT kNoModule = MakeHResult(0x8007007Eu);

// Filter libraries stay loaded once used, as registered modules do.
std::mutex g_modulesLock;
// Keyed by the path after the folder has been added. Only successful look-ups are entered, so a
// library that failed to load is tried again on the next call.
std::map<std::string, KonfaInProcessFilterFunction> g_modules;

// The class's objects are another module's, maybe written in C: plain pointers, released here.
KONFA_CALLS_FOREIGN_OBJECTS HRESULT RunRegisteredClass(const CLSID& clsid, const std::u16string& input,
                                                       const std::u16string& output) {
    std::string modulePath;
    HRESULT hr = platform::GetInprocServerPath(clsid, modulePath);
    if (FAILED(hr)) {
        return hr;
    }
    IClassFactory* factory = nullptr;
    hr = platform::GetClassObjectFromModule(modulePath, {}, clsid, IID_IClassFactory,
                                            reinterpret_cast<void**>(&factory));
    // A success code with a null pointer also counts as failure, so the factory can be used below
    // without another test.
    if (FAILED(hr) || !factory) {
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    IInProcessFilter* filter = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IInProcessFilter, reinterpret_cast<void**>(&filter));
    // Released before the result is tested, so the failing return below does not leak the factory.
    factory->Release();
    if (FAILED(hr) || !filter) {
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    platform::Bstr inputText(input);
    platform::Bstr outputText(output);
    hr = filter->Transform(inputText.Get(), outputText.Get(), nullptr);
    filter->Release();
    return hr;
}

HRESULT RunLibrary(const std::u16string& field, const std::u16string& input, const std::u16string& output) {
    std::string path = platform::Utf16ToUtf8(field);
    // Without a slash, "a.so" becomes "<library folder>/Filters/a.so"; "sub/a.so" has one and
    // stays as it is.
    if (path.find('/') == std::string::npos) {
        path = GetModuleFolderPath() + "/Filters/" + path;
    }
    // Tested on each call, ahead of the table, so a library already loaded is refused once its
    // file no longer passes.
    if (!platform::IsTrustedFile(path)) {
        return kFilterNotTrusted;
    }
    KonfaInProcessFilterFunction transform = nullptr;
    {
        // Held over look-up, load and insertion, so two threads cannot both load one path; it is
        // let go before the filter runs.
        std::lock_guard<std::mutex> lock(g_modulesLock);
        auto found = g_modules.find(path);
        if (found != g_modules.end()) {
            transform = found->second;
        } else {
            platform::ModuleHandle module = platform::ModuleHandle::Load(path);
            if (!module) {
                return kNoModule;
            }
            transform = module.Find<KonfaInProcessFilterFunction>("Transform");
            if (!transform) {
                return kNoTransform;
            }
            // The table keeps a bare function pointer, so the module must outlast this local
            // handle.
            module.KeepLoaded();
            g_modules[path] = transform;
        }
    }
    return transform(input.c_str(), output.c_str(), nullptr);
}

} // namespace

std::optional<HRESULT> RunInProcessFilter(const std::u16string& field, const std::string& input,
                                          const std::string& output) {
    const std::u16string inputText = platform::Utf8ToUtf16(input);
    const std::u16string outputText = platform::Utf8ToUtf16(output);
    // 38 is the 36 characters of a GUID text plus its two braces. A text of this shape that does
    // not parse falls through and ends as nullopt.
    if (field.size() == 38 && field.front() == u'{' && field.back() == u'}') {
        GUID clsid{};
        if (platform::GuidFromString(field, clsid)) {
            return RunRegisteredClass(clsid, inputText, outputText);
        }
    }
    // The suffix test is case-sensitive, and ".so" alone, with no name before it, is not taken.
    if (field.size() > 3 && field.ends_with(u".so")) {
        return RunLibrary(field, inputText, outputText);
    }
    return std::nullopt;
}

void InstallInProcessFilters() {
    SetInProcessFilterRunner(RunInProcessFilter);
}

void RemoveInProcessFilters() {
    SetInProcessFilterRunner(nullptr);
}

} // namespace ondrix::konfa::inprocess
