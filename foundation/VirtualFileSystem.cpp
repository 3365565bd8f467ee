// What the foundation needs of the application's file-system registry.
#include "foundation/VirtualFileSystem.h"

#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace ondrix::base {

namespace {
std::mutex g_registryLock;
std::shared_ptr<IVirtualFileSystemRegistry> g_registry;
std::atomic<FileErrorDelayProvider> g_delayProvider{nullptr};
} // namespace

std::shared_ptr<IVirtualFileSystemRegistry> GetVirtualFileSystemRegistry() {
    std::lock_guard lock(g_registryLock);
    return g_registry;
}

void SetVirtualFileSystemRegistry(std::shared_ptr<IVirtualFileSystemRegistry> registry) {
    std::lock_guard lock(g_registryLock);
    g_registry = std::move(registry);
}

std::shared_ptr<IVirtualFileSystemRegistry> RequireVirtualFileSystemRegistry() {
    auto registry = GetVirtualFileSystemRegistry();
    if (!registry) {
        throw Win32Exception(static_cast<uint32_t>(REGDB_E_CLASSNOTREG),
                             u"No file-system registry is installed.");
    }
    return registry;
}

void SetFileErrorDelayProvider(FileErrorDelayProvider provider) {
    g_delayProvider.store(provider);
}

void ThrowFileExceptionFromErrorInfo(HRESULT hr, const std::u16string& name, const std::u16string& callerText,
                                     IUnknown* object, const GUID& interfaceId) {
    const uint32_t code = static_cast<uint32_t>(hr);
    std::optional<std::u16string> detail = TakeComErrorDescription(object, interfaceId);
    // An empty description tells the user nothing; the composed text at least names the file.
    if (!detail || detail->empty()) {
        std::u16string systemText = GetSystemErrorMessage(code);
        detail = MessageFormatter(callerText).Arg(name).Arg(systemText).Str();
        if (detail->empty()) {
            detail = std::move(systemText);
        }
    }
    if (FileErrorDelayProvider provider = g_delayProvider.load()) {
        if (uint32_t milliseconds = provider()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }
    throw FileException(code, name, std::move(*detail));
}

} // namespace ondrix::base
