// One located file or folder.
#pragma once

#include "platform/Errors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct IUnknown;
struct IStream;
struct IFileSystemItem;

namespace ondrix::base {

class ByteStream;

// The text the items of one folder share at the start of their Location and FullPath: the folder's URL,
// each folder holding only its part after its parent's (UTF-8). Immutable once made, so items of any
// thread share it.
struct FileSystemItemPathPrefix {
    // The bytes of the whole text kept in `head`: enough for a URL's scheme.
    static constexpr size_t kHeadBytes = 64;

    std::shared_ptr<const FileSystemItemPathPrefix> parent;
    std::string text;
    // The first kHeadBytes bytes of the whole text up to the end of this part (all of it when shorter), so
    // that reading a URL's scheme does not walk the chain of a deep folder.
    std::string head;
};
using SharedPathPrefix = std::shared_ptr<const FileSystemItemPathPrefix>;

// One located file or folder: its URL in five parts with the attributes, time and size its file system
// reported when the value was made. A snapshot: it never reads its file system again.
//
// The five text segments live one after another in one UTF-8 buffer (Basename, ComparableBasename,
// Version, Location, FullPath) with four end offsets; accessors convert their segment to UTF-16 on
// every call. An item exists exactly when attributes is not -1; a value for a missing item still
// carries its URL. An item listed in a folder may hold its folder's URL as a shared prefix instead of a
// copy of it at the start of its Location and FullPath, so that the items of a folder n levels deep do
// not each hold n names twice; every accessor gives the whole text either way.
class FileSystemItemInfo {
public:
    enum class Segment { Basename, ComparableBasename, Version, Location, FullPath };

    // A value that names nothing: empty text, attributes -1, times and size 0.
    FileSystemItemInfo() = default;
    // Fills from a plug-in item. Throws Win32Exception (0x800703E3) when the user cancels inside the
    // plug-in; any other failure of a call leaves that property at its starting value.
    explicit FileSystemItemInfo(IFileSystemItem* item);
    // The same for an item listed in the folder whose URL is folderUrl and whose prefix (FullPathPrefix
    // of the folder's item, or MakePathPrefix of the URL) is folderPrefix: the item shares the prefix
    // when its Location and FullPath both start with the URL.
    FileSystemItemInfo(IFileSystemItem* item, const SharedPathPrefix& folderPrefix,
                       std::u16string_view folderUrl);

    // The prefix of a URL of its own.
    static SharedPathPrefix MakePathPrefix(std::u16string_view url);
    // A prefix that holds this item's FullPath, for the items listed in it.
    SharedPathPrefix FullPathPrefix() const;

    // Fills from a bound file object (through its IFileSystemItem). Throws FileException (0x80070003,
    // FullPath as subject) when the item is an existing folder, and Win32Exception (E_NOINTERFACE) when
    // the object offers no item information.
    static FileSystemItemInfo FromFile(IUnknown* file);

    void swap(FileSystemItemInfo& other) noexcept;

    bool Exists() const { return attributes != -1; }

    // The forms without the existence test give the segment whatever the attributes; the others give
    // empty text for a missing item.
    std::u16string GetRawBasename() const;
    std::u16string GetBasename() const;
    std::u16string GetLocation() const;
    std::u16string DecodeLocation() const;
    std::u16string GetFullPath() const;
    // The first `bytes` bytes of FullPath's UTF-8 (all of it when shorter) as UTF-16, without making the
    // rest: enough to read a URL's scheme. A character cut at the end is not whole.
    std::u16string GetFullPathHead(size_t bytes) const;
    // FullPath after the shared prefix (the URL of the folder the item was listed in); all of it without
    // one.
    std::u16string GetFullPathAfterSharedPrefix() const;
    std::u16string GetVersion() const;
    // FullPath immediately followed by Version.
    std::u16string GetVersionAndFullPath() const;
    // ComparableBasename when the file system gave one, else Basename.
    std::u16string GetComparableBasenameRaw() const;
    std::u16string GetComparableBasename() const;
    // DecodeLocation with a trailing separator of its file system, then the comparable name.
    std::u16string BuildComparableFullPath() const;
    std::u16string GetComparableFullPath() const;
    // The comparable name from its last '.' on ("gz" for archive.tar.gz gives ".gz"); the whole name
    // when it has no '.'.
    std::u16string GetExtensionOrName() const;
    // The characters after the last '.' of the comparable name; empty without a '.'.
    std::u16string GetExtension() const;

    // Replaces the URL only; nothing is read again.
    void SetFullPath(std::u16string_view url);
    // Replaces one segment, moving the ends of the segments after it.
    void ReplaceSegment(Segment segment, std::u16string_view value);

    // Opens the item's bytes for reading through the file-system registry. File-system failures come
    // back as the HRESULT with a message in errorText, never as an exception; *stream is null then.
    HRESULT OpenStream(IStream** stream, std::u16string& errorText) const;

    // Stores or loads the item record (record version 1): the five segments as strings, the attribute
    // word zero-extended to 64 bits, the two times, the size and the flag. Loading reads the whole record
    // before it changes anything; a record cut short or of a newer version throws FileException.
    void Serialize(ByteStream& archive);

    // The stored UTF-8 text and its segment ends (for checks of the layout); Location and FullPath
    // without the shared prefix, when the item has one.
    const std::string& Text() const { return text; }
    bool HasSharedPrefix() const { return prefix != nullptr; }
    // Every segment holds the same text in both, however each holds it.
    bool HasSameText(const FileSystemItemInfo& other) const;

    // FILE_ATTRIBUTE_* as reported; -1 when the item does not exist.
    int32_t attributes = -1;
    // Carried and stored only; false in every item the program builds.
    bool reservedFlag = false;
    // FILETIME count (100 ns since 1601-01-01 UTC); 0 when not reported.
    uint64_t modificationTime = 0;
    // Carried and stored only; 0 in every item the program builds.
    uint64_t reservedTime = 0;
    // Bytes for files; 0 for folders and when the file system gives none.
    uint64_t size = 0;

private:
    static constexpr int kRecordVersion = 1;

    // folderPrefix (null: none) and folderUrl as for the constructor that takes them.
    void FillFromItem(IFileSystemItem* item, const SharedPathPrefix* folderPrefix,
                      std::u16string_view folderUrl);
    std::string_view SegmentBytes(Segment segment) const;
    // The segment's whole UTF-8 text: the shared prefix first for Location and FullPath.
    std::string WholeSegmentBytes(Segment segment) const;
    // Copies the shared prefix into the text and lets it go.
    void TakeOwnPrefix();
    std::u16string SegmentText(Segment segment) const;
    uint32_t SegmentStart(Segment segment) const;
    uint32_t SegmentEnd(Segment segment) const;

    std::string text;
    uint32_t basenameEnd = 0;
    uint32_t comparableBasenameEnd = 0;
    uint32_t versionEnd = 0;
    uint32_t locationEnd = 0;
    // Shared text before Location and FullPath (both start with it); null when the text holds them whole.
    SharedPathPrefix prefix;
};

inline void swap(FileSystemItemInfo& a, FileSystemItemInfo& b) noexcept {
    a.swap(b);
}

} // namespace ondrix::base
