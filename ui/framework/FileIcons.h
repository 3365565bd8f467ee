// File icons: compressed icon images, the cache that keeps one of each, the store the painting code reads.
#pragma once

#include <wx/bitmap.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Painting never waits for the desktop's icons: it asks the application's icon source, which answers at
// once from the store or with the generic picture while a worker thread fetches the real one. Icons are
// kept zlib-compressed as Windows bitmap files and de-duplicated by content, so the thousands of files of
// one type in a folder comparison cost one small image.

namespace ondrix::konfa {

// The folder bit of an item's attributes.
inline constexpr uint32_t kAttributeFolder = 0x10;

// A location and whether the open-folder form is asked for; ordered by location, then by the flag.
struct IconKey {
    std::u16string location;
    uint8_t open = 0;
    bool operator==(const IconKey& other) const = default;
    bool operator<(const IconKey& other) const {
        return location != other.location ? location < other.location : open < other.open;
    }
};

// One icon image: a colour bitmap file of 32-bit pixels, and a 1-bit mask file when the source had a
// mask, back to back and compressed at zlib level 9.
class IconInfo {
public:
    virtual ~IconInfo() = default;

    // From pixels given top-down as red, green, blue, alpha; alpha is kept when hasAlpha (else 0). The
    // mask, when given, is 1-bit rows top-down, each padded to 32 bits, a set bit marking a transparent
    // pixel. Null when the image cannot be made.
    static std::shared_ptr<IconInfo> Create(int width, int height, const uint8_t* rgba, bool hasAlpha,
                                            const uint8_t* mask = nullptr);

    uint32_t GetCompressedSize() const { return static_cast<uint32_t>(m_compressed.size()); }
    uint32_t GetUncompressedSize() const { return m_uncompressedSize; }
    const std::vector<uint8_t>& GetCompressed() const { return m_compressed; }
    // The bitmap files; empty when the data does not inflate.
    std::vector<uint8_t> Inflate() const;
    // The image; an invalid bitmap when the data is damaged.
    wxImage MakeImage() const;
    // The sum the cache groups images by: rotate right by one bit, add the next compressed byte.
    uint32_t GetChecksum() const;

private:
    uint32_t m_uncompressedSize = 0;
    uint32_t m_checksum = 0;
    std::vector<uint8_t> m_compressed;
};

// Spreads keys over a hash table: a folder's locations share a long prefix, which an ordered map compares
// again at every level of its tree.
struct IconKeyHash {
    size_t operator()(const IconKey& key) const {
        return std::hash<std::u16string>()(key.location) * 31 + key.open;
    }
};

// Every icon image made so far, each distinct image once.
class IconCache {
public:
    virtual ~IconCache() = default;
    // The cached image equal to the given one (which is then dropped), else the given one, now cached.
    std::shared_ptr<IconInfo> Lookup(std::shared_ptr<IconInfo> made);
    size_t GetImageCount() const { return m_all.size(); }
    // The compressed bytes of all images.
    size_t GetImageBytes() const;
    void Clear();

private:
    std::vector<std::shared_ptr<IconInfo>> m_all;
    std::unordered_multimap<uint32_t, std::shared_ptr<IconInfo>> m_byChecksum;
};

// The application's icons by location, filled by the icon thread and read by the painting code.
class IconStore {
public:
    // The image is looked up in the cache and the key made to refer to the cached one; false without an
    // image.
    bool Add(const IconKey& key, std::shared_ptr<IconInfo> made);
    // The same, answering the record the key now refers to (null without an image).
    std::shared_ptr<IconInfo> AddAndFind(const IconKey& key, std::shared_ptr<IconInfo> made);
    // Empty when the key is not stored.
    std::shared_ptr<IconInfo> Find(const IconKey& key) const;
    // Forgets every icon (the desktop's theme changed); they are fetched again when asked for.
    void Clear();
    size_t GetKeyCount() const;
    size_t GetImageCount() const;
    size_t GetImageBytes() const;

private:
    mutable std::recursive_mutex m_mutex;
    std::unordered_map<IconKey, std::shared_ptr<IconInfo>, IconKeyHash> m_icons;
    IconCache m_cache;
};

// What the painting code gets: a stored icon, or, without one, the generic picture of the artwork
// (index 0 closed folder, 1 open folder, 2 file of the folder comparison images).
struct FileIcon {
    std::shared_ptr<const IconInfo> info;
    int genericIndex = 2;
    bool IsGeneric() const { return info == nullptr; }
};

// The generic icon for the attributes.
FileIcon GetDefaultFileIcon(uint32_t attributes, bool open);

// The application's icons for the windows; without one installed every answer is generic.
class IFileIconSource {
public:
    virtual ~IFileIconSource() = default;
    // At once: the stored icon, or the generic one while the real one is fetched.
    virtual FileIcon GetCachedFileIcon(const std::u16string& location, uint32_t attributes, bool open) = 0;
    // Whether the real icon is stored (painting that got a generic one repaints later while it is not).
    virtual bool IsFileIconStored(const std::u16string& location, bool open) = 0;
};

void SetFileIconSource(std::shared_ptr<IFileIconSource> source);
std::shared_ptr<IFileIconSource> GetFileIconSource();
// Through the installed source, generic without one.
FileIcon GetCachedFileIcon(const std::u16string& location, uint32_t attributes, bool open);

// The icon's picture side pixels square for a window of the content scale, made once per image and size
// on the user-interface thread; an invalid bitmap when there is none.
wxBitmap FileIconBitmap(const FileIcon& icon, int side, double contentScale);

} // namespace ondrix::konfa
