// One located file or folder.
#include "foundation/FileSystemItemInfo.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/Url.h"
#include "foundation/VirtualFileSystem.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "platform/com/Stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace ondrix::base {

using platform::Bstr;
using platform::ComPtr;

namespace {

// Copies what a file system item reports into one compact value and answers questions about it.
// Five texts lie end to end in a single UTF-8 string, cut apart by four stored ends, and Location
// and FullPath may leave their common beginning in a shared chain of prefixes. Filling, loading
// and SetFullPath write through ReplaceSegment, which keeps the ends in step; the getters join
// prefix and segment and convert to UTF-16. A folder's FullPathPrefix can be passed, with its URL,
// to the items found in it. Serialize stores whole texts, so a loaded value has no shared prefix.
constexpr HRESULT kCancelledInPlugin = MakeHResult(0x800703E3u);

// A plug-in call's result: the user's cancellation stops the fill, every other failure is passed over.
bool Succeeded(HRESULT hr) {
    if (hr == kCancelledInPlugin) {
        throw Win32Exception(static_cast<uint32_t>(hr));
    }
    return SUCCEEDED(hr);
}

// ReplaceSegment uses this as an index into the stored ends, so the enumerators have to count from
// 0 in the order of the texts.
size_t SegmentIndex(FileSystemItemInfo::Segment segment) {
    return static_cast<size_t>(segment);
}

// The whole text of a prefix: its parents' texts, then its own.
std::string PrefixText(const FileSystemItemPathPrefix* prefix) {
    // The links lead from the innermost node outwards, so the nodes are collected first and joined
    // in reverse.
    std::vector<const FileSystemItemPathPrefix*> chain;
    size_t size = 0;
    for (; prefix; prefix = prefix->parent.get()) {
        chain.push_back(prefix);
        size += prefix->text.size();
    }
    std::string text;
    text.reserve(size);
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        text += (*at)->text;
    }
    return text;
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

} // namespace

FileSystemItemInfo::FileSystemItemInfo(IFileSystemItem* item) {
    if (!item) {
        throw Win32Exception(static_cast<uint32_t>(E_POINTER));
    }
    FillFromItem(item, nullptr, {});
}

// folderPrefix must hold the UTF-8 form of folderUrl. The item's paths are checked against the URL
// only, so a prefix with another text would give wrong paths.
FileSystemItemInfo::FileSystemItemInfo(IFileSystemItem* item, const SharedPathPrefix& folderPrefix,
                                       std::u16string_view folderUrl) {
    if (!item) {
        throw Win32Exception(static_cast<uint32_t>(E_POINTER));
    }
    // The URL's text converts alone to the prefix's bytes only when no character is cut at its end.
    const bool shareable = folderPrefix && !folderUrl.empty() && !IsHighSurrogate(folderUrl.back());
    // If the folder's URL ended in 0xD83D and the item's path went on with 0xDE00, converting the
    // two halves apart would not give the four bytes of that character. Such an item holds its
    // paths in full.
    FillFromItem(item, shareable ? &folderPrefix : nullptr, folderUrl);
}

// Starts a chain, with no parent. The head repeats the first kHeadBytes of the text, so that
// GetFullPathHead can answer short requests without walking the chain.
SharedPathPrefix FileSystemItemInfo::MakePathPrefix(std::u16string_view url) {
    std::string text = platform::Utf16ToUtf8(url);
    std::string head = text.substr(0, FileSystemItemPathPrefix::kHeadBytes);
    return std::make_shared<const FileSystemItemPathPrefix>(
        FileSystemItemPathPrefix{nullptr, std::move(text), std::move(head)});
}

// Makes the prefix for items inside this one. Only this item's own bytes are copied; what comes
// before them stays in the parent node, which the new node keeps alive.
SharedPathPrefix FileSystemItemInfo::FullPathPrefix() const {
    std::string text(SegmentBytes(Segment::FullPath));
    std::string head = prefix ? prefix->head : std::string();
    // Tops the head up to the limit: were kHeadBytes 10, a parent's head of 7 bytes would take 3
    // more. The std::min keeps the unsigned subtraction from going below 0.
    head.append(text, 0,
                FileSystemItemPathPrefix::kHeadBytes -
                    std::min(head.size(), FileSystemItemPathPrefix::kHeadBytes));
    return std::make_shared<const FileSystemItemPathPrefix>(
        FileSystemItemPathPrefix{prefix, std::move(text), std::move(head)});
}

// Accepts a file or an item that does not exist; an existing folder is refused with 0x80070003 and
// its path as the subject.
FileSystemItemInfo FileSystemItemInfo::FromFile(IUnknown* file) {
    ComPtr<IFileSystemItem> item;
    if (!file || FAILED(file->QueryInterface(IID_IFileSystemItem, reinterpret_cast<void**>(&item))) ||
        !item) {
        throw Win32Exception(static_cast<uint32_t>(E_NOINTERFACE), u"The file offers no item information.");
    }
    FileSystemItemInfo info(item.Get());
    // Exists has to be asked as well: the attribute word of a missing item is 0xFFFFFFFF, which
    // has the directory bit set.
    if (info.Exists() && (static_cast<uint32_t>(info.attributes) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw FileException(0x80070003u, info.GetFullPath(), std::u16string());
    }
    return info;
}

// Each property is asked for on its own, and a failure leaves normal attributes, a time or size of
// 0, or the text as it was. A cancellation ends the fill by throwing, so a constructor then yields
// no object. A null folderPrefix makes both paths be held in full.
void FileSystemItemInfo::FillFromItem(IFileSystemItem* item, const SharedPathPrefix* folderPrefix,
                                      std::u16string_view folderUrl) {
    reservedFlag = false;
    uint32_t attributeWord = FILE_ATTRIBUTE_NORMAL;
    if (!Succeeded(item->get_Attributes(&attributeWord))) {
        attributeWord = FILE_ATTRIBUTE_NORMAL;
    }
    attributes = static_cast<int32_t>(attributeWord);

    Bstr value;
    if (Succeeded(item->get_Basename(&value))) {
        ReplaceSegment(Segment::Basename, value.View());
    }
    ComPtr<IFileSystemItemVersionInformation> versionInformation;
    if (SUCCEEDED(item->QueryInterface(IID_IFileSystemItemVersionInformation,
                                       reinterpret_cast<void**>(&versionInformation))) &&
        versionInformation && Succeeded(versionInformation->get_Version(&value))) {
        ReplaceSegment(Segment::Version, value.View());
    }
    Bstr location;
    Bstr fullPath;
    const bool hasLocation = Succeeded(item->get_Location(&location));
    const bool hasFullPath = Succeeded(item->get_FullPath(&fullPath));
    // Both start with the folder's URL: only what follows it is held, after the folder's shared prefix.
    // Compared as bytes: the URL may be long, and equal units are equal bytes.
    auto startsWithFolder = [&](std::u16string_view text) {
        return text.size() >= folderUrl.size() &&
               std::memcmp(text.data(), folderUrl.data(), folderUrl.size() * sizeof(char16_t)) == 0;
    };
    // One prefix pointer serves both paths, so they share it together or not at all; otherwise the
    // path that does not start with the folder's URL would gain a beginning it never had.
    const bool share = folderPrefix && hasLocation && hasFullPath && startsWithFolder(location.View()) &&
                       startsWithFolder(fullPath.View());
    // With the folder URL "dir/" this is 4, and the full path "dir/a.txt" is held as "a.txt"; 0
    // keeps the whole text.
    const size_t shared = share ? folderUrl.size() : 0;
    if (hasLocation) {
        ReplaceSegment(Segment::Location, location.View().substr(shared));
    }
    if (hasFullPath) {
        ReplaceSegment(Segment::FullPath, fullPath.View().substr(shared));
    }
    // Set only after both segments are in place: ReplaceSegment first writes an existing prefix
    // back into the text, which would undo the sharing.
    if (share) {
        prefix = *folderPrefix;
    }

    modificationTime = 0;
    FILETIME time{};
    if (Succeeded(item->get_ModificationTime(&time))) {
        // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
        modificationTime = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    }

    ComPtr<IFileSystemItemComparableUrl> comparable;
    if (SUCCEEDED(
            item->QueryInterface(IID_IFileSystemItemComparableUrl, reinterpret_cast<void**>(&comparable))) &&
        comparable && Succeeded(comparable->get_ComparableBasename(&value))) {
        ReplaceSegment(Segment::ComparableBasename, value.View());
    }

    ComPtr<IFile> file;
    size = 0;
    if (SUCCEEDED(item->QueryInterface(IID_IFile, reinterpret_cast<void**>(&file))) && file) {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!Succeeded(file->get_Size(&low))) {
            low = 0;
        }
        if (!Succeeded(file->get_SizeHigh(&high))) {
            high = 0;
        }
        // A high part of 1 and a low part of 5 give 4294967301. An item without IFile keeps the
        // size 0.
        size = (uint64_t{high} << 32) | low;
    }
}

// The text, the prefix and the ends only make sense together, so they must change hands together.
// Serialize uses this as its last step, which cannot throw; a field added to the class has to be
// added here too.
void FileSystemItemInfo::swap(FileSystemItemInfo& other) noexcept {
    using std::swap;
    swap(text, other.text);
    swap(prefix, other.prefix);
    swap(basenameEnd, other.basenameEnd);
    swap(comparableBasenameEnd, other.comparableBasenameEnd);
    swap(versionEnd, other.versionEnd);
    swap(locationEnd, other.locationEnd);
    swap(attributes, other.attributes);
    swap(modificationTime, other.modificationTime);
    swap(reservedTime, other.reservedTime);
    swap(size, other.size);
    swap(reservedFlag, other.reservedFlag);
}

// A segment starts where the one before it ends, so only ends are stored. With the basename
// "a.txt", no comparable name and the version "1", the ends are 5, 5 and 6, and the version is the
// one byte at 5.
uint32_t FileSystemItemInfo::SegmentStart(Segment segment) const {
    switch (segment) {
    case Segment::Basename:
        return 0;
    case Segment::ComparableBasename:
        return basenameEnd;
    case Segment::Version:
        return comparableBasenameEnd;
    case Segment::Location:
        return versionEnd;
    case Segment::FullPath:
        return locationEnd;
    }
    return 0;
}

uint32_t FileSystemItemInfo::SegmentEnd(Segment segment) const {
    switch (segment) {
    case Segment::Basename:
        return basenameEnd;
    case Segment::ComparableBasename:
        return comparableBasenameEnd;
    case Segment::Version:
        return versionEnd;
    case Segment::Location:
        return locationEnd;
    // The last segment has no stored end; it runs to the end of the text.
    case Segment::FullPath:
        return static_cast<uint32_t>(text.size());
    }
    return 0;
}

// The view points into text and holds only until the text changes. For Location and FullPath it
// lacks the shared prefix, which WholeSegmentBytes adds.
std::string_view FileSystemItemInfo::SegmentBytes(Segment segment) const {
    uint32_t start = SegmentStart(segment);
    return std::string_view(text).substr(start, SegmentEnd(segment) - start);
}

std::string FileSystemItemInfo::WholeSegmentBytes(Segment segment) const {
    if (!prefix || (segment != Segment::Location && segment != Segment::FullPath)) {
        return std::string(SegmentBytes(segment));
    }
    std::string whole = PrefixText(prefix.get());
    whole += SegmentBytes(segment);
    return whole;
}

std::u16string FileSystemItemInfo::SegmentText(Segment segment) const {
    if (prefix && (segment == Segment::Location || segment == Segment::FullPath)) {
        return platform::Utf8ToUtf16(WholeSegmentBytes(segment));
    }
    return platform::Utf8ToUtf16(SegmentBytes(segment));
}

// With the same prefix node, or none on either side, comparing the own bytes is enough. The ends
// must match too, because "ab" followed by "" and "a" followed by "b" make the same text.
bool FileSystemItemInfo::HasSameText(const FileSystemItemInfo& other) const {
    if (prefix == other.prefix) {
        return text == other.text && basenameEnd == other.basenameEnd &&
               comparableBasenameEnd == other.comparableBasenameEnd && versionEnd == other.versionEnd &&
               locationEnd == other.locationEnd;
    }
    // Different nodes can still spell the same path: "dir/" with "sub/a" equals "dir/sub/" with
    // "a". Whole texts are compared for that reason.
    for (Segment segment : {Segment::Basename, Segment::ComparableBasename, Segment::Version,
                            Segment::Location, Segment::FullPath}) {
        if (WholeSegmentBytes(segment) != other.WholeSegmentBytes(segment)) {
            return false;
        }
    }
    return true;
}

// Writes the shared prefix back into both paths, so that one can be replaced without changing the
// other. The texts the getters return stay the same.
void FileSystemItemInfo::TakeOwnPrefix() {
    if (!prefix) {
        return;
    }
    const std::string shared = PrefixText(prefix.get());
    // The prefix is counted twice because each of the two paths gets its own copy.
    if (text.size() + 2 * shared.size() > std::numeric_limits<uint32_t>::max()) {
        throw OutOfMemoryException(u"The item's name is too long.");
    }
    // The later position is filled first, so that versionEnd is still right for the second insert.
    // With the text "xLF", versionEnd 1, locationEnd 2 and the prefix "PP", the steps give "xLPPF"
    // and "xPPLPPF", and locationEnd becomes 4.
    text.insert(locationEnd, shared);
    text.insert(versionEnd, shared);
    locationEnd += static_cast<uint32_t>(shared.size());
    prefix.reset();
}

// Exchanges one segment's bytes inside the common text and moves its own end and the later ones by
// the difference in length, so the other segments keep their contents.
void FileSystemItemInfo::ReplaceSegment(Segment segment, std::u16string_view value) {
    // The shared prefix starts the old value, not the new one.
    if (segment == Segment::Location || segment == Segment::FullPath) {
        TakeOwnPrefix();
    }
    std::string bytes = platform::Utf16ToUtf8(value);
    uint32_t start = SegmentStart(segment);
    uint32_t end = SegmentEnd(segment);
    // The ends are 32-bit: a text that would not fit is refused before anything changes.
    if (text.size() - (end - start) + bytes.size() > std::numeric_limits<uint32_t>::max()) {
        throw OutOfMemoryException(u"The item's name is too long.");
    }
    text.replace(start, end - start, bytes);
    uint32_t* ends[] = {&basenameEnd, &comparableBasenameEnd, &versionEnd, &locationEnd};
    // Wraps in 32 bits; the sum stays in range because the whole text fits.
    uint32_t delta = static_cast<uint32_t>(bytes.size()) - (end - start);
    // Shortening a segment from 5 bytes to 3 gives a delta of 0xFFFFFFFE, which takes an end of 12
    // to 10. For FullPath the loop does nothing, since its end is the size of the text.
    for (size_t i = SegmentIndex(segment); i < std::size(ends); ++i) {
        *ends[i] += delta;
    }
}

// Location and the names keep their old texts, even when the new URL lies in another folder.
void FileSystemItemInfo::SetFullPath(std::u16string_view url) {
    ReplaceSegment(Segment::FullPath, url);
}

std::u16string FileSystemItemInfo::GetRawBasename() const {
    return SegmentText(Segment::Basename);
}

// Empty for a missing item, while GetRawBasename still gives the stored name.
std::u16string FileSystemItemInfo::GetBasename() const {
    return Exists() ? GetRawBasename() : std::u16string();
}

std::u16string FileSystemItemInfo::GetLocation() const {
    return SegmentText(Segment::Location);
}

std::u16string FileSystemItemInfo::DecodeLocation() const {
    return Exists() ? GetLocation() : std::u16string();
}

std::u16string FileSystemItemInfo::GetFullPath() const {
    return SegmentText(Segment::FullPath);
}

// The limit counts UTF-8 bytes, not UTF-16 units. Requests up to kHeadBytes are served from the
// head of the nearest prefix node, longer ones by walking the chain.
std::u16string FileSystemItemInfo::GetFullPathHead(size_t bytes) const {
    if (prefix && bytes <= FileSystemItemPathPrefix::kHeadBytes) {
        // The prefix's head is all of its text when it is shorter than that.
        std::string head = prefix->head.substr(0, bytes);
        if (head.size() < bytes) {
            head += SegmentBytes(Segment::FullPath).substr(0, bytes - head.size());
        }
        return platform::Utf8ToUtf16(head);
    }
    std::vector<const FileSystemItemPathPrefix*> chain;
    for (const FileSystemItemPathPrefix* at = prefix.get(); at; at = at->parent.get()) {
        chain.push_back(at);
    }
    std::string head;
    // Runs from the outermost node inwards and stops once enough bytes are there. Without a prefix
    // the chain is empty, and the segment alone supplies the bytes.
    for (auto at = chain.rbegin(); at != chain.rend() && head.size() < bytes; ++at) {
        head.append((*at)->text, 0, bytes - head.size());
    }
    if (head.size() < bytes) {
        head += SegmentBytes(Segment::FullPath).substr(0, bytes - head.size());
    }
    return platform::Utf8ToUtf16(head);
}

// This is the whole path when the item holds no prefix.
std::u16string FileSystemItemInfo::GetFullPathAfterSharedPrefix() const {
    return platform::Utf8ToUtf16(SegmentBytes(Segment::FullPath));
}

std::u16string FileSystemItemInfo::GetVersion() const {
    return SegmentText(Segment::Version);
}

std::u16string FileSystemItemInfo::GetVersionAndFullPath() const {
    return GetFullPath() + GetVersion();
}

// An item that offered no comparable name, or an empty one, is compared by its plain basename.
std::u16string FileSystemItemInfo::GetComparableBasenameRaw() const {
    if (!SegmentBytes(Segment::ComparableBasename).empty()) {
        return SegmentText(Segment::ComparableBasename);
    }
    return GetRawBasename();
}

std::u16string FileSystemItemInfo::GetComparableBasename() const {
    return Exists() ? GetComparableBasenameRaw() : std::u16string();
}

std::u16string FileSystemItemInfo::BuildComparableFullPath() const {
    std::u16string location = DecodeLocation();
    Url::EnsureTrailingSeparator(location);
    return location + GetComparableBasenameRaw();
}

std::u16string FileSystemItemInfo::GetComparableFullPath() const {
    return Exists() ? BuildComparableFullPath() : std::u16string();
}

// "a.tar.gz" gives ".gz", with the dot, and "README" gives the whole name, so the result is empty
// only when the name is.
std::u16string FileSystemItemInfo::GetExtensionOrName() const {
    std::u16string name = GetComparableBasename();
    size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(dot);
}

// "a.tar.gz" gives "gz"; "README" and "name." both give an empty text.
std::u16string FileSystemItemInfo::GetExtension() const {
    std::u16string name = GetComparableBasename();
    size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

// A failure is returned as an HRESULT with a message in errorText, which is left alone on success
// and for a null stream. Only FileException is turned into a result here; other exceptions pass
// through to the caller.
HRESULT FileSystemItemInfo::OpenStream(IStream** stream, std::u16string& errorText) const {
    if (stream) {
        *stream = nullptr;
    }
    std::u16string url = GetFullPath();
    // A missing item that has a URL is still tried, so the file system itself reports what is
    // wrong with it.
    if (!Exists() && url.empty()) {
        errorText = MessageFormatter(stringid::kItemHasNoUrl).Arg(url).Str();
        return E_FAIL;
    }
    ComPtr<IStream> opened;
    try {
        RequireVirtualFileSystemRegistry()->OpenFileStream(url, GENERIC_READ, OPEN_EXISTING, &opened);
    } catch (const FileException& e) {
        errorText = e.GetShortMessage(stringid::kErrorShortTitled);
        return static_cast<HRESULT>(e.GetErrorCode());
    }
    // Checked after the open, so an error of the file comes before E_POINTER; the opened stream is
    // then released with its ComPtr.
    if (!stream) {
        return E_POINTER;
    }
    *stream = opened.Detach();
    return S_OK;
}

// The order of the calls is the record's layout, so the storing and loading halves have to be
// changed together.
void FileSystemItemInfo::Serialize(ByteStream& archive) {
    constexpr Segment kOrder[] = {Segment::Basename, Segment::ComparableBasename, Segment::Version,
                                  Segment::Location, Segment::FullPath};
    if (archive.IsStoring()) {
        archive.SerializeVersion(kRecordVersion);
        for (Segment segment : kOrder) {
            archive.WriteString(SegmentText(segment));
        }
        // The attribute word zero-extended: a missing item stores 0x00000000FFFFFFFF.
        archive.WriteInt64(static_cast<uint32_t>(attributes));
        archive.WriteInt64(modificationTime)
            .WriteInt64(reservedTime)
            .WriteInt64(size)
            .WriteBool(reservedFlag);
        return;
    }
    // Everything is read before anything changes, so a record cut short leaves the value as it was.
    archive.SerializeVersion(kRecordVersion);
    std::u16string segments[std::size(kOrder)];
    for (std::u16string& text : segments) {
        archive.ReadString(text);
    }
    uint64_t attributeWord = 0;
    uint64_t loadedModificationTime = 0;
    uint64_t loadedReservedTime = 0;
    uint64_t loadedSize = 0;
    bool loadedReservedFlag = false;
    archive.ReadInt64(attributeWord)
        .ReadInt64(loadedModificationTime)
        .ReadInt64(loadedReservedTime)
        .ReadInt64(loadedSize)
        .ReadBool(loadedReservedFlag);

    FileSystemItemInfo loaded;
    // Only the low 32 bits count: the stored 0x00000000FFFFFFFF of a missing item becomes -1
    // again.
    loaded.attributes = static_cast<int32_t>(static_cast<uint32_t>(attributeWord));
    loaded.modificationTime = loadedModificationTime;
    loaded.reservedTime = loadedReservedTime;
    loaded.size = loadedSize;
    loaded.reservedFlag = loadedReservedFlag;
    // May throw for texts that are too long together, which is why it works on the separate value
    // and not on this one.
    for (size_t i = 0; i < std::size(kOrder); ++i) {
        loaded.ReplaceSegment(kOrder[i], segments[i]);
    }
    swap(loaded);
}

} // namespace ondrix::base
