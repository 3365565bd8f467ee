#pragma once

// The file-system plug-in interfaces of the type library Konfa70VFS that the foundation calls. Every
// member returns an HRESULT; out parameters are written by the callee, interface pointers arrive with
// a reference the caller releases and BSTRs are freed by the caller (a null BSTR is the empty text).
// 0x800703E3 (the HRESULT of ERROR_OPERATION_ABORTED) means the user cancelled inside the plug-in.

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

#include <cstdint>

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// The 16-bit automation boolean of the library: true is -1, false 0; readers take any non-zero as true.
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// FILE_ATTRIBUTE_* bits that file systems report.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
// What the host uses for an item that does not exist or whose attributes are unknown.
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr IID IID_IFileSystemItem =
    ondrix::platform::GuidLiteral("4ED8F093-8EDB-4F15-8618-66E4791AA450");
inline constexpr IID IID_IFileSystemItemVersionInformation =
    ondrix::platform::GuidLiteral("0A4B4D31-E014-408D-897A-262E2238947C");
inline constexpr IID IID_IFileSystemItemComparableUrl =
    ondrix::platform::GuidLiteral("71EA2D4B-10FF-404B-B150-D727BC648D6B");
inline constexpr IID IID_IFile = ondrix::platform::GuidLiteral("BA899B96-8BFF-4C92-AEAF-F287D1FC1F0D");
inline constexpr IID IID_IFileStream = ondrix::platform::GuidLiteral("CEFCBC7C-178B-4A2E-BA44-6FDF2E0A0468");

struct IFileStream;

// Common to files and folders.
struct IFileSystemItem : IUnknown {
    static constexpr IID Iid = IID_IFileSystemItem;
    virtual HRESULT get_ModificationTime(FILETIME* fileTime) = 0;
    virtual HRESULT get_Attributes(uint32_t* attributes) = 0;
    virtual HRESULT put_Attributes(uint32_t attributes) = 0;
    // The name without path.
    virtual HRESULT get_Basename(BSTR* basename) = 0;
    // The URL of the parent folder.
    virtual HRESULT get_Location(BSTR* location) = 0;
    // The item's own URL.
    virtual HRESULT get_FullPath(BSTR* fullPath) = 0;
    virtual HRESULT Delete(VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) = 0;

protected:
    ~IFileSystemItem() = default;
};

// Optional version text shown with the item in folder comparison results.
struct IFileSystemItemVersionInformation : IUnknown {
    static constexpr IID Iid = IID_IFileSystemItemVersionInformation;
    virtual HRESULT get_Version(BSTR* version) = 0;

protected:
    ~IFileSystemItemVersionInformation() = default;
};

// The names under which a bound item is matched against items of other sides.
struct IFileSystemItemComparableUrl : IUnknown {
    static constexpr IID Iid = IID_IFileSystemItemComparableUrl;
    virtual HRESULT get_ComparableBasename(BSTR* basename) = 0;
    virtual HRESULT get_ComparableFullPath(BSTR* fullPath) = 0;

protected:
    ~IFileSystemItemComparableUrl() = default;
};

struct IFile : IUnknown {
    static constexpr IID Iid = IID_IFile;
    // The low and the high 32 bits of the size.
    virtual HRESULT get_Size(uint32_t* size) = 0;
    virtual HRESULT get_SizeHigh(uint32_t* sizeHigh) = 0;
    // Access and disposition as for CreateFile: readers pass GENERIC_READ and OPEN_EXISTING.
    virtual HRESULT Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) = 0;

protected:
    ~IFile() = default;
};

// An open stream; the same object offers ISequentialStream (or IStream) for the bytes.
struct IFileStream : IUnknown {
    static constexpr IID Iid = IID_IFileStream;
    // Flushes pending writes and closes; called before the last release.
    virtual HRESULT Close() = 0;

protected:
    ~IFileStream() = default;
};
