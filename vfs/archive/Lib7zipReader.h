#pragma once

// The reader over 7-Zip's library (/usr/lib/p7zip/7z.so), loaded at run time by absolute path. Its
// interface layout is checked when it loads; a layout this reader does not speak is refused, and
// libarchive reads the archives instead.

#include "vfs/archive/ArchiveReaders.h"

#include <memory>
#include <string>

namespace ondrix::konfa {

struct Lib7zFunctions;

// The loaded library (never unloaded) and the entries this reader calls.
class Lib7zLibrary {
public:
    // The library at `path` when it loads and its layout is one this reader speaks; otherwise null with
    // the reason in `refusal`.
    static std::shared_ptr<Lib7zLibrary> Load(const std::string& path, std::u16string& refusal);
    // Where Debian's p7zip-full puts it.
    static constexpr const char* kDefaultPath = "/usr/lib/p7zip/7z.so";

    ~Lib7zLibrary();
    const Lib7zFunctions& Functions() const { return *m_functions; }

private:
    Lib7zLibrary() = default;
    std::unique_ptr<Lib7zFunctions> m_functions;
};

class Lib7zipArchive final : public ArchiveBase {
public:
    explicit Lib7zipArchive(std::shared_ptr<Lib7zLibrary> library);
    ~Lib7zipArchive() override;

    HRESULT Open(IHost* host, VirtualFileSystemRegistryWin32& registry, IUnknown* stream,
                 const std::u16string& localPath) override;
    HRESULT ExtractItem(IHost* host, VirtualFileSystemRegistryWin32& registry, const ArchivePathInfo& path,
                        IFileStream** stream) override;
    bool NeedsFullExtraction() override { return m_solid; }
    HRESULT ExtractAll(IHost* host, VirtualFileSystemRegistryWin32& registry,
                       const ArchivePathInfo& path) override;

private:
    std::shared_ptr<Lib7zLibrary> m_library;
    platform::ComPtr<IUnknown> m_archive;
    bool m_solid = false;
};

} // namespace ondrix::konfa
