// File icons: compressed icon images, the cache that keeps one of each, the store the painting code reads.
#include "ui/framework/FileIcons.h"

#include "ui/framework/GlobalResources.h"

#include <wx/image.h>

#include <zlib.h>

#include <cstring>
#include <utility>

namespace ondrix::konfa {

namespace {

// Packs icon pixels into Windows bitmap files, compresses them, shares equal results, and turns
// them back into pictures for painting. Create and MakeImage agree on one byte layout, a colour
// file and then an optional mask file, so a change to one needs the same change in the other. New
// images pass through the store into the cache, and the key ends up on the cached copy; the
// store's mutex covers both, while the cache does no locking itself. Painting asks the installed
// source for an icon and hands the answer to FileIconBitmap, which keeps finished bitmaps in its
// own unlocked map.
constexpr uint32_t kColourPixelOffset = 58; // file header, information header, four zero bytes
// The two headers take 14 and 40 bytes and the palette 2 * 4, which gives 62.
constexpr uint32_t kMaskPixelOffset = 62;   // file header, information header, two palette entries

// Low byte first, as bitmap headers require; the upper half of the value is dropped.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}
// The bytes are widened to unsigned before shifting, because a promoted int shifted left by 24
// could run into its sign bit.
uint32_t Get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Appends 54 bytes, so the caller must add what lies between them and pixelOffset: four zero bytes
// for the colour file, eight palette bytes for the mask.
void PutHeaders(std::vector<uint8_t>& out, uint32_t fileSize, uint32_t pixelOffset, int width, int height,
                uint32_t bitCount, uint32_t imageSize, uint32_t colours) {
    out.push_back('B');
    out.push_back('M');
    Put32(out, fileSize);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, pixelOffset);
    // The information header states its own length first.
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height)); // positive: rows run bottom-up
    Put16(out, 1);
    Put16(out, bitCount);
    Put32(out, 0); // no compression
    Put32(out, imageSize);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, colours);
    Put32(out, colours);
}

// Rounds a row of bits up to whole 32-bit words: width 17 gives 48 / 32 * 4 = 4 bytes, width 33
// gives 64 / 32 * 4 = 8.
uint32_t MaskRowBytes(int width) {
    return static_cast<uint32_t>((width + 31) / 32 * 4);
}

std::mutex g_sourceMutex;
std::shared_ptr<IFileIconSource> g_source;

} // namespace

std::shared_ptr<IconInfo> IconInfo::Create(int width, int height, const uint8_t* rgba, bool hasAlpha,
                                           const uint8_t* mask) {
    // The limit of 1024 also keeps the sizes below within 32 bits: the largest image has 1024 *
    // 1024 * 4 = 4194304 pixel bytes.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || rgba == nullptr)
        return nullptr;
    const uint32_t pixelBytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    const uint32_t colourSize = kColourPixelOffset + pixelBytes;
    const uint32_t maskBytes = MaskRowBytes(width) * static_cast<uint32_t>(height);
    const uint32_t maskSize = mask != nullptr ? kMaskPixelOffset + maskBytes : 0;
    std::vector<uint8_t> files;
    files.reserve(colourSize + maskSize);
    PutHeaders(files, colourSize, kColourPixelOffset, width, height, 32, pixelBytes, 0);
    Put32(files, 0);
    // The caller's rows are top-down and the file's bottom-up, so the last row is written first.
    for (int row = height - 1; row >= 0; --row) {
        const uint8_t* pixel = rgba + static_cast<size_t>(row) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x, pixel += 4) {
            // Bitmap files store blue, green, red, the reverse of the input order.
            files.push_back(pixel[2]);
            files.push_back(pixel[1]);
            files.push_back(pixel[0]);
            // Without alpha this byte is zero throughout, which is how MakeImage later knows to
            // use the mask or full opacity.
            files.push_back(hasAlpha ? pixel[3] : 0);
        }
    }
    if (mask != nullptr) {
        PutHeaders(files, maskSize, kMaskPixelOffset, width, height, 1, maskBytes, 2);
        Put32(files, 0x00000000);
        Put32(files, 0x00FFFFFF);
        for (int row = height - 1; row >= 0; --row) {
            // Rows are copied whole, since the caller's padding to 32 bits is the same as the
            // file's.
            const uint8_t* bits = mask + static_cast<size_t>(row) * MaskRowBytes(width);
            files.insert(files.end(), bits, bits + MaskRowBytes(width));
        }
    }
    auto info = std::make_shared<IconInfo>();
    // compress2 reads the available room from this variable and writes the used length back;
    // output that does not fit makes it fail, and Create then returns null.
    uLongf compressedSize = static_cast<uLongf>(files.size() + 128);
    info->m_compressed.resize(compressedSize);
    if (compress2(info->m_compressed.data(), &compressedSize, files.data(), static_cast<uLong>(files.size()),
                  9) != Z_OK)
        return nullptr;
    info->m_compressed.resize(compressedSize);
    info->m_compressed.shrink_to_fit();
    info->m_uncompressedSize = static_cast<uint32_t>(files.size());
    info->m_checksum = 0;
    // Summed over the trimmed bytes, so equal compressed data gives equal sums. Bytes 3 and 5 give
    // 3, which rotates to 0x80000001, and then 0x80000006.
    for (uint8_t byte : info->m_compressed)
        info->m_checksum = ((info->m_checksum >> 1) | (info->m_checksum << 31)) + byte;
    return info;
}

std::vector<uint8_t> IconInfo::Inflate() const {
    std::vector<uint8_t> files(m_uncompressedSize);
    uLongf size = m_uncompressedSize;
    // A record that Create did not fill has size 0 and stops here; a stream that inflates to
    // another length than recorded counts as damaged.
    if (m_uncompressedSize == 0 ||
        uncompress(files.data(), &size, m_compressed.data(), static_cast<uLong>(m_compressed.size())) !=
            Z_OK ||
        size != m_uncompressedSize)
        return {};
    return files;
}

wxImage IconInfo::MakeImage() const {
    const std::vector<uint8_t> files = Inflate();
    // The length is tested before the header fields are read, as they all lie within the first 58
    // bytes.
    if (files.size() < kColourPixelOffset || files[0] != 'B' || files[1] != 'M')
        return {};
    const uint32_t colourSize = Get32(&files[2]);
    const int width = static_cast<int>(Get32(&files[18]));
    const int height = static_cast<int>(Get32(&files[22]));
    // The order matters: the range tests come first so that width * height * 4 cannot overflow an
    // int in the size test.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 ||
        colourSize != kColourPixelOffset + static_cast<uint32_t>(width * height * 4) ||
        colourSize > files.size())
        return {};
    const uint8_t* mask = nullptr;
    if (files.size() > colourSize) {
        // Whatever follows the colour file must be exactly one mask file of the same dimensions,
        // so the mask reads below stay inside the buffer.
        if (files.size() !=
            colourSize + kMaskPixelOffset + MaskRowBytes(width) * static_cast<uint32_t>(height))
            return {};
        mask = &files[colourSize + kMaskPixelOffset];
    }
    const uint8_t* pixels = &files[kColourPixelOffset];
    // One nonzero alpha byte makes the alpha channel count for the whole image, and the mask is
    // then ignored.
    bool anyAlpha = false;
    for (int i = 0; i < width * height && !anyAlpha; ++i)
        anyAlpha = pixels[i * 4 + 3] != 0;
    // The memory is left uncleared because the loops below write every colour and alpha byte.
    wxImage image(width, height, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (int y = 0; y < height; ++y) {
        // Bottom-up rows in the files, top-down in the image.
        const int fileRow = height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel =
                pixels + (static_cast<size_t>(fileRow) * static_cast<size_t>(width) + x) * 4;
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            rgb[at * 3] = pixel[2];
            rgb[at * 3 + 1] = pixel[1];
            rgb[at * 3 + 2] = pixel[0];
            unsigned char opacity = 255;
            if (anyAlpha) {
                opacity = pixel[3];
            } else if (mask != nullptr) {
                const uint8_t bits = mask[static_cast<size_t>(fileRow) * MaskRowBytes(width) + x / 8];
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 and tests 0x80 >> 2 =
                // 0x20. A set bit gives opacity 0.
                opacity = (bits & (0x80 >> (x % 8))) != 0 ? 0 : 255;
            }
            alpha[at] = opacity;
        }
    }
    return image;
}

uint32_t IconInfo::GetChecksum() const {
    return m_checksum;
}

std::shared_ptr<IconInfo> IconCache::Lookup(std::shared_ptr<IconInfo> made) {
    if (!made)
        return nullptr;
    const uint32_t checksum = made->GetChecksum();
    auto [first, last] = m_byChecksum.equal_range(checksum);
    // Different images can share a checksum, so the bytes decide; the pointer test spares that
    // comparison when the same record is added again.
    for (auto at = first; at != last; ++at)
        if (at->second == made || at->second->GetCompressed() == made->GetCompressed())
            return at->second;
    m_all.push_back(made);
    m_byChecksum.emplace(checksum, made);
    return made;
}

size_t IconCache::GetImageBytes() const {
    size_t bytes = 0;
    for (const auto& info : m_all)
        bytes += info->GetCompressedSize();
    return bytes;
}

// Both containers hold references to the same images and must be emptied together.
void IconCache::Clear() {
    m_byChecksum.clear();
    m_all.clear();
}

bool IconStore::Add(const IconKey& key, std::shared_ptr<IconInfo> made) {
    return AddAndFind(key, std::move(made)) != nullptr;
}

std::shared_ptr<IconInfo> IconStore::AddAndFind(const IconKey& key, std::shared_ptr<IconInfo> made) {
    std::lock_guard lock(m_mutex);
    std::shared_ptr<IconInfo> cached = m_cache.Lookup(std::move(made));
    // A null image leaves an earlier entry for the key in place. A replaced image stays in the
    // cache until Clear.
    if (cached)
        m_icons.insert_or_assign(key, cached);
    return cached;
}

std::shared_ptr<IconInfo> IconStore::Find(const IconKey& key) const {
    std::lock_guard lock(m_mutex);
    auto found = m_icons.find(key);
    return found != m_icons.end() ? found->second : nullptr;
}

// Keys and images go under one lock, so no reader sees one without the other. Icons already handed
// out live on through their shared pointers.
void IconStore::Clear() {
    std::lock_guard lock(m_mutex);
    m_icons.clear();
    m_cache.Clear();
}

size_t IconStore::GetKeyCount() const {
    std::lock_guard lock(m_mutex);
    return m_icons.size();
}

size_t IconStore::GetImageCount() const {
    std::lock_guard lock(m_mutex);
    return m_cache.GetImageCount();
}

size_t IconStore::GetImageBytes() const {
    std::lock_guard lock(m_mutex);
    return m_cache.GetImageBytes();
}

FileIcon GetDefaultFileIcon(uint32_t attributes, bool open) {
    FileIcon icon;
    // The open flag matters for folders alone; a file gets index 2 either way.
    icon.genericIndex = (attributes & kAttributeFolder) == 0 ? 2 : open ? 1 : 0;
    return icon;
}

void SetFileIconSource(std::shared_ptr<IFileIconSource> source) {
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

// Returns a copy of the pointer, so the source stays alive for the caller even if another one is
// installed meanwhile.
std::shared_ptr<IFileIconSource> GetFileIconSource() {
    std::lock_guard lock(g_sourceMutex);
    return g_source;
}

FileIcon GetCachedFileIcon(const std::u16string& location, uint32_t attributes, bool open) {
    // The lock is already released when the source is called, so a slow answer does not block
    // SetFileIconSource.
    if (auto source = GetFileIconSource())
        return source->GetCachedFileIcon(location, attributes, open);
    return GetDefaultFileIcon(attributes, open);
}

wxBitmap FileIconBitmap(const FileIcon& icon, int side, double contentScale) {
    // Rounds to the nearest pixel, at least one: side 15 at scale 1.5 is 22.5 + 0.5, so 23.
    const int pixels = std::max(1, static_cast<int>(side * contentScale + 0.5));
    if (icon.IsGeneric()) {
        auto resources = GetGlobalResources();
        if (!resources)
            return {};
        const ImageList& images = resources->GetImpl().folderCompareImages;
        if (icon.genericIndex < 0 || icon.genericIndex >= images.GetImageCount())
            return {};
        return images.GetBitmap(icon.genericIndex, contentScale);
    }
    // Pictures made on this thread only: one per image and size, kept while the image lives. A row of a
    // hundred files of one type inflates its icon once.
    struct Made {
        // Tells a live image from a new one that was later allocated at the same address, which
        // the raw pointer in the key cannot do.
        std::weak_ptr<const IconInfo> info;
        wxBitmap bitmap;
    };
    static std::map<std::pair<const IconInfo*, int>, Made> made;
    const auto key = std::make_pair(icon.info.get(), pixels);
    if (auto found = made.find(key); found != made.end()) {
        if (found->second.info.lock() == icon.info)
            return found->second.bitmap;
        made.erase(found);
    }
    // Drops bitmaps whose images are gone. Those of live images stay, so the map can grow past
    // 512.
    if (made.size() >= 512) {
        for (auto at = made.begin(); at != made.end();)
            at = at->second.info.expired() ? made.erase(at) : std::next(at);
    }
    wxImage image = icon.info->MakeImage();
    if (!image.IsOk())
        return {};
    if (image.GetWidth() != pixels || image.GetHeight() != pixels)
        image.Rescale(pixels, pixels, wxIMAGE_QUALITY_HIGH);
    wxBitmap bitmap(image);
    if (contentScale != 1.0)
        bitmap.SetScaleFactor(contentScale);
    made[key] = Made{icon.info, bitmap};
    return bitmap;
}

} // namespace ondrix::konfa
