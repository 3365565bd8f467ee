// Archives read through 7-Zip's library, loaded at run time.
#pragma once

// The reader over 7-Zip's library (/usr/lib/p7zip/7z.so), loaded at run time by absolute path. Its
// interface layout is checked when it loads; a layout this reader does not speak is refused, and
// libarchive reads the archives instead.

#include "vfs/archive/ArchiveReaders.h"
#include "vfs/archive/ArchiveStreamInterfaces.h"

#include <memory>
#include <string>

namespace ondrix::konfa {

// The library's property value (16 bytes: the type, three reserved words, the value).
struct Lib7zPropVariant {
    uint16_t vt = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint16_t reserved3 = 0;
    union {
        int32_t i4;
        uint32_t u4;
        int64_t i8;
        uint64_t u8;
        int16_t boolean;
        wchar_t* bstr;
        FILETIME filetime;
    };
};
static_assert(sizeof(Lib7zPropVariant) == 16, "the library's property value is 16 bytes");

inline constexpr IID IID_ILib7zInArchive = platform::GuidLiteral("23170F69-40C1-278A-0000-000600600000");

// The archive object of the library: only the slots this reader calls are named.
struct ILib7zInArchive : IUnknown {
    static constexpr IID Iid = IID_ILib7zInArchive;
    virtual HRESULT Open(ILib7zInStream* stream, const uint64_t* maxCheckStartPosition,
                         ILib7zArchiveOpenCallback* callback) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
    virtual HRESULT GetProperty(uint32_t index, uint32_t propertyId, Lib7zPropVariant* value) = 0;
    virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                            ILib7zArchiveExtractCallback* callback) = 0;
    virtual HRESULT GetArchiveProperty(uint32_t propertyId, Lib7zPropVariant* value) = 0;

protected:
    ~ILib7zInArchive() = default;
};

// The library's archive object, owned (one reference). The calls go through our declaration of its
// interface, not through the library's own classes, so the sanitizers' dynamic-type check is switched off
// for exactly these calls.
class Lib7zArchiveObject {
public:
    explicit Lib7zArchiveObject(ILib7zInArchive* adopted) : m_object(adopted) {}
    ~Lib7zArchiveObject();
    Lib7zArchiveObject(const Lib7zArchiveObject&) = delete;
    Lib7zArchiveObject& operator=(const Lib7zArchiveObject&) = delete;

    HRESULT Open(ILib7zInStream* stream, const uint64_t* maxCheckStartPosition,
                 ILib7zArchiveOpenCallback* callback);
    HRESULT GetNumberOfItems(uint32_t* count);
    HRESULT GetProperty(uint32_t index, uint32_t propertyId, Lib7zPropVariant* value);
    HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                    ILib7zArchiveExtractCallback* callback);
    HRESULT GetArchiveProperty(uint32_t propertyId, Lib7zPropVariant* value);

private:
    ILib7zInArchive* m_object;
};

// The loaded library (never unloaded) and the entries this reader calls.
class Lib7zLibrary {
public:
    // The library at `path` when it loads and its layout is one this reader speaks; otherwise null with
    // the reason in `refusal`.
    static std::shared_ptr<Lib7zLibrary> Load(const std::string& path, std::u16string& refusal);
    // Where Debian's p7zip-full puts it.
    static constexpr const char* kDefaultPath = "/usr/lib/p7zip/7z.so";

    // A new archive object of the format handler.
    HRESULT CreateArchive(const CLSID& handler, std::unique_ptr<Lib7zArchiveObject>& archive) const;
    // Frees what a property value holds, with the library's own functions.
    void Clear(Lib7zPropVariant& value) const;
    // The library's version as major << 16 | minor.
    uint32_t Version() const { return m_version; }

private:
    using CreateObjectFunction = HRESULT (*)(const GUID*, const GUID*, void**);
    using VariantClearFunction = HRESULT (*)(Lib7zPropVariant*);

    CreateObjectFunction m_createObject = nullptr;
    VariantClearFunction m_variantClear = nullptr;
    uint32_t m_version = 0;
};

class Lib7zipArchive final : public ArchiveBase {
public:
    explicit Lib7zipArchive(std::shared_ptr<Lib7zLibrary> library);
    ~Lib7zipArchive() override;

    HRESULT Open(IHost* host, VirtualFileSystemRegistryWin32& registry, IUnknown* stream,
                 const std::u16string& localPath) override;
    HRESULT ExtractItem(IHost* host, VirtualFileSystemRegistryWin32& registry, const ArchivePathInfo& path,
                        IFileStream** stream) override;
    // A solid archive is extracted whole when it fits; beyond that members are extracted one at a time.
    bool NeedsFullExtraction() override { return m_solid && FullExtractionFits(); }
    HRESULT ExtractAll(IHost* host, VirtualFileSystemRegistryWin32& registry,
                       const ArchivePathInfo& path) override;

    // Lists an archive held in memory as the given format (for the fuzzing of the listing path).
    static size_t ListForTesting(const std::shared_ptr<Lib7zLibrary>& library, const CLSID& handler,
                                 const uint8_t* data, size_t size);

private:
    HRESULT OpenWith(IHost* host, IUnknown* stream, const CLSID& handler, const std::u16string& localPath);
    void ReadListing();

    std::shared_ptr<Lib7zLibrary> m_library;
    std::unique_ptr<Lib7zArchiveObject> m_archive;
    bool m_solid = false;
};

} // namespace ondrix::konfa
