#include "vfs/archive/Lib7zipReader.h"

#include "vfs/VirtualFileSystemRegistry.h"

namespace ondrix::konfa {

struct Lib7zFunctions {};

std::shared_ptr<Lib7zLibrary> Lib7zLibrary::Load(const std::string&, std::u16string& refusal) {
    refusal = u"not supported";
    return nullptr;
}

Lib7zLibrary::~Lib7zLibrary() = default;

Lib7zipArchive::Lib7zipArchive(std::shared_ptr<Lib7zLibrary> library) : m_library(std::move(library)) {}
Lib7zipArchive::~Lib7zipArchive() = default;

HRESULT Lib7zipArchive::Open(IHost*, VirtualFileSystemRegistryWin32&, IUnknown*, const std::u16string&) {
    return E_NOTIMPL;
}

HRESULT Lib7zipArchive::ExtractItem(IHost*, VirtualFileSystemRegistryWin32&, const ArchivePathInfo&,
                                    IFileStream**) {
    return E_NOTIMPL;
}

HRESULT Lib7zipArchive::ExtractAll(IHost* host, VirtualFileSystemRegistryWin32& registry,
                                   const ArchivePathInfo& path) {
    return ArchiveBase::ExtractAll(host, registry, path);
}

} // namespace ondrix::konfa
