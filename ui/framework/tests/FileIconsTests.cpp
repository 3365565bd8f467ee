// File icons: the stored bitmap files, one cached image per distinct icon, and the store's keys.
#include "ui/framework/FileIcons.h"

#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cstring>
#include <vector>

namespace ondrix::konfa {
namespace {

// Follows an icon from raw RGBA pixels to the screen. IconInfo::Create packs the pixels as
// compressed bitmap files, Inflate gives those files back byte for byte, and MakeImage turns them
// into a picture. IconCache then merges equal records, IconStore maps a path and an open flag onto
// such records, and FileIconBitmap scales the result for painting. Read32 and Read16 pick
// little-endian header fields out of the inflated bytes, and Pixels supplies the sources. The last
// test uses process-wide state, so it sets that up before asking for icons.
uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened to unsigned before its shift: as a plain int, a byte of 0x80 or more
    // moved up by 24 would not fit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// A 3 by 2 picture whose every pixel differs: red rises along x, green along y, alpha with both.
std::vector<uint8_t> Pixels(int width, int height, uint8_t salt = 0) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Values wrap modulo 256 in larger pictures: at x = 15 red is 10 + 600 = 610, stored
            // as 98. The salt touches red alone, so two pictures of one size with different salts
            // differ in that channel only.
            rgba.push_back(static_cast<uint8_t>(10 + x * 40 + salt));
            rgba.push_back(static_cast<uint8_t>(20 + y * 50));
            rgba.push_back(static_cast<uint8_t>(30));
            rgba.push_back(static_cast<uint8_t>(100 + x + 10 * y));
        }
    return rgba;
}

TEST(IconInfo, AColourIconIsOneBottomUpBitmapFileOfBlueGreenRedAlpha) {
    for (bool hasAlpha : {true, false}) {
        auto rgba = Pixels(3, 2);
        auto info = IconInfo::Create(3, 2, rgba.data(), hasAlpha);
        ASSERT_NE(info, nullptr);
        std::vector<uint8_t> file = info->Inflate();
        // 58 bytes come before the pixels: a 14-byte file header, a 40-byte info header and 4 zero
        // bytes. With 24 bytes of pixels the file is 82 long.
        ASSERT_EQ(file.size(), 58u + 3 * 2 * 4);
        EXPECT_EQ(info->GetUncompressedSize(), file.size()) << "no mask file follows";
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Read32(file, 2), file.size());
        EXPECT_EQ(Read32(file, 6), 0u) << "reserved words";
        EXPECT_EQ(Read32(file, 10), 58u);
        EXPECT_EQ(Read32(file, 14), 40u);
        EXPECT_EQ(Read32(file, 18), 3u);
        EXPECT_EQ(Read32(file, 22), 2u) << "positive height: rows bottom-up";
        EXPECT_EQ(Read16(file, 26), 1);
        EXPECT_EQ(Read16(file, 28), 32);
        EXPECT_EQ(Read32(file, 30), 0u);
        EXPECT_EQ(Read32(file, 34), 24u);
        EXPECT_EQ(Read32(file, 54), 0u) << "four zero bytes before the pixels";
        // The first pixel of the file is the bottom-left one of the picture.
        const size_t bottomLeft = (1 * 3 + 0) * 4;
        // Row 1, column 0 is RGBA 10, 70, 30, 110, so the file holds 30, 70, 10 and then 110, or 0
        // when the icon was created without alpha.
        EXPECT_EQ(file[58], rgba[bottomLeft + 2]);
        EXPECT_EQ(file[59], rgba[bottomLeft + 1]);
        EXPECT_EQ(file[60], rgba[bottomLeft]);
        EXPECT_EQ(file[61], hasAlpha ? rgba[bottomLeft + 3] : 0);

        wxImage image = info->MakeImage();
        ASSERT_TRUE(image.IsOk());
        ASSERT_EQ(image.GetSize(), wxSize(3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const uint8_t* pixel = &rgba[static_cast<size_t>(y * 3 + x) * 4];
                EXPECT_EQ(image.GetRed(x, y), pixel[0]);
                EXPECT_EQ(image.GetGreen(x, y), pixel[1]);
                EXPECT_EQ(image.GetAlpha(x, y), hasAlpha ? pixel[3] : 255) << "no alpha: opaque";
            }
    }
}

TEST(IconInfo, AMaskFollowsAsAOneBitFileAndMakesItsPixelsTransparent) {
    auto rgba = Pixels(3, 2);
    // Row 0: the middle pixel masked; row 1: the first. Rows are padded to four bytes.
    const uint8_t mask[] = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
    // With hasAlpha false the source alpha plays no part, so the transparency found below comes
    // from the mask bits.
    auto info = IconInfo::Create(3, 2, rgba.data(), false, mask);
    ASSERT_NE(info, nullptr);
    std::vector<uint8_t> files = info->Inflate();
    // The mask file starts at 82. Its 62 leading bytes are the 14 and 40 byte headers plus two
    // 4-byte palette entries; two rows of 4 bytes make it 70 long, 152 for both files.
    const size_t colour = 58 + 24;
    ASSERT_EQ(files.size(), colour + 62 + 8);
    EXPECT_EQ(files[colour], 'B');
    EXPECT_EQ(Read32(files, colour + 2), 70u);
    EXPECT_EQ(Read32(files, colour + 10), 62u);
    EXPECT_EQ(Read16(files, colour + 28), 1) << "one bit per pixel";
    EXPECT_EQ(Read32(files, colour + 34), 8u);
    EXPECT_EQ(Read32(files, colour + 46), 2u) << "two colours used";
    EXPECT_EQ(Read32(files, colour + 50), 2u);
    EXPECT_EQ(Read32(files, colour + 54), 0u) << "black";
    EXPECT_EQ(Read32(files, colour + 58), 0x00FFFFFFu) << "white";
    EXPECT_EQ(files[colour + 62], 0x80) << "the bottom row first";
    EXPECT_EQ(files[colour + 66], 0x40);

    wxImage image = info->MakeImage();
    ASSERT_TRUE(image.IsOk());
    // The highest bit is the leftmost pixel and a set bit hides it: 0x40 in row 0 clears x = 1,
    // and 0x80 in row 1 clears x = 0.
    EXPECT_EQ(image.GetAlpha(1, 0), 0);
    EXPECT_EQ(image.GetAlpha(0, 0), 255);
    EXPECT_EQ(image.GetAlpha(0, 1), 0);
    EXPECT_EQ(image.GetAlpha(2, 1), 255);
}

TEST(IconInfo, TheChecksumRotatesRightAndAddsEachCompressedByte) {
    auto rgba = Pixels(4, 4);
    auto info = IconInfo::Create(4, 4, rgba.data(), true);
    ASSERT_NE(info, nullptr);
    // The sum is kept in 64 bits so that shifting left by 31 loses nothing before the mask cuts it
    // to 32. A sum of 3 rotates to 0x80000001, and then the byte is added modulo 2^32.
    uint64_t sum = 0;
    for (uint8_t byte : info->GetCompressed())
        sum = ((((sum >> 1) | (sum << 31)) & 0xFFFFFFFFu) + byte) & 0xFFFFFFFFu;
    EXPECT_EQ(info->GetChecksum(), static_cast<uint32_t>(sum));
    EXPECT_NE(info->GetCompressedSize(), 0u);
    EXPECT_LT(info->GetCompressedSize(), info->GetUncompressedSize());
}

TEST(IconInfo, DamagedOrImpossibleImagesGiveNone) {
    EXPECT_EQ(IconInfo::Create(0, 4, Pixels(1, 1).data(), true), nullptr);
    EXPECT_EQ(IconInfo::Create(4, 4, nullptr, true), nullptr);
    EXPECT_FALSE(IconInfo().MakeImage().IsOk());
}

TEST(IconCache, IdenticalImagesShareOneRecordAndOthersAreKeptApart) {
    IconCache cache;
    auto a = Pixels(16, 16);
    auto b = Pixels(16, 16, 1);
    auto first = cache.Lookup(IconInfo::Create(16, 16, a.data(), true));
    auto again = cache.Lookup(IconInfo::Create(16, 16, a.data(), true));
    auto other = cache.Lookup(IconInfo::Create(16, 16, b.data(), true));
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(cache.GetImageCount(), 2u);
    // Bytes are counted once per distinct record and in compressed form, so the repeated lookup of
    // the first picture adds nothing.
    EXPECT_EQ(cache.GetImageBytes(), first->GetCompressedSize() + other->GetCompressedSize());
    EXPECT_EQ(cache.Lookup(nullptr), nullptr);
}

TEST(IconStore, KeysTellLocationAndOpenFormApartAndClearForgetsAll) {
    IconStore store;
    auto pixels = Pixels(16, 16);
    EXPECT_TRUE(store.Add({u"/a/one.c", 0}, IconInfo::Create(16, 16, pixels.data(), true)));
    EXPECT_TRUE(store.Add({u"/a/two.c", 0}, IconInfo::Create(16, 16, pixels.data(), true)));
    // A null icon is refused and leaves no key behind, which is why the count below is 2 after
    // three calls.
    EXPECT_FALSE(store.Add({u"/a/none", 0}, nullptr));
    EXPECT_EQ(store.Find({u"/a/one.c", 0}), store.Find({u"/a/two.c", 0})) << "one image for both";
    EXPECT_EQ(store.Find({u"/a/one.c", 1}), nullptr) << "the open form is another key";
    EXPECT_EQ(store.Find({u"/a/none", 0}), nullptr);
    EXPECT_EQ(store.GetKeyCount(), 2u);
    EXPECT_EQ(store.GetImageCount(), 1u);
    store.Clear();
    EXPECT_EQ(store.GetKeyCount(), 0u);
    EXPECT_EQ(store.GetImageCount(), 0u);
    EXPECT_EQ(store.Find({u"/a/one.c", 0}), nullptr);
}

TEST(FileIcons, WithoutASourceEveryIconIsGenericAndPicturesFollowTheContentScale) {
    if (!GetGlobalResources())
        SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
    SetFileIconSource(nullptr);
    EXPECT_EQ(GetCachedFileIcon(u"/x/file.c", 0x20, false).genericIndex, 2);
    EXPECT_EQ(GetCachedFileIcon(u"/x", kAttributeFolder, false).genericIndex, 0);
    EXPECT_EQ(GetCachedFileIcon(u"/x", kAttributeFolder, true).genericIndex, 1);
    EXPECT_TRUE(GetCachedFileIcon(u"/x", kAttributeFolder, true).IsGeneric());
    const int side = ScaleSize(16);
    for (double scale : {1.0, 2.0}) {
        wxBitmap generic = FileIconBitmap(GetDefaultFileIcon(0, false), side, scale);
        ASSERT_TRUE(generic.IsOk());
        EXPECT_EQ(generic.GetWidth(), static_cast<int>(side * scale)) << "device pixels";

        auto pixels = Pixels(32, 32);
        FileIcon real;
        real.info = IconInfo::Create(32, 32, pixels.data(), true);
        wxBitmap picture = FileIconBitmap(real, side, scale);
        ASSERT_TRUE(picture.IsOk());
        // The half rounds to the nearest device pixel; at the whole scales used here it changes
        // nothing, so a side of 16 gives 16 and 32.
        EXPECT_EQ(picture.GetWidth(), static_cast<int>(side * scale + 0.5));
        EXPECT_DOUBLE_EQ(picture.GetScaleFactor(), scale);
        // Painted again, the same picture comes back without inflating the icon anew.
        EXPECT_TRUE(FileIconBitmap(real, side, scale).IsSameAs(picture));
    }
}

} // namespace
} // namespace ondrix::konfa
