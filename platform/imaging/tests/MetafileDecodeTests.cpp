// Metafiles written record by record at test time and drawn into bitmaps.
#include "platform/imaging/Image.h"
#include "platform/imaging/tests/MetafileFixtures.h"

#include <gtest/gtest.h>

#include <string>

// Metafiles written record by record: the drawing has the size its header gives, the rectangle its brush's
// colour, and a file cut short or claiming a huge drawing is refused.

namespace imaging = ondrix::platform::imaging;
using imaging::DecodeStatus;

namespace {

imaging::DecodeResult DecodeBytes(const std::string& bytes) {
    return imaging::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void ExpectRectangle(const imaging::DecodeResult& result, uint32_t width, uint32_t height) {
    ASSERT_EQ(result.status, DecodeStatus::Decoded);
    ASSERT_EQ(result.image->frames.size(), 1u);
    const imaging::Picture& frame = *result.image->frames[0];
    EXPECT_EQ(frame.Width(), width);
    EXPECT_EQ(frame.Height(), height);
    // Inside the rectangle: the brush's red (blue, green, red, alpha in memory).
    const uint8_t* inside = frame.Row(height / 2) + (width / 2) * 4;
    EXPECT_EQ(inside[0], 0);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[2], 255);
    EXPECT_EQ(inside[3], 255);
    // Outside it: not the brush.
    const uint8_t* corner = frame.Row(1) + 1 * 4;
    EXPECT_FALSE(corner[0] == 0 && corner[1] == 0 && corner[2] == 255 && corner[3] == 255);
}

TEST(MetafileDecode, WmfRectangle) {
    const int16_t rect[4] = {10, 5, 30, 15};
    const std::string wmf = konfa::testing::MakeWmf(40, 20, 72, rect, 0x0000FF);
    EXPECT_EQ(imaging::DetectFormat(reinterpret_cast<const uint8_t*>(wmf.data()), wmf.size()),
              imaging::ImageFormat::Wmf);
    ExpectRectangle(DecodeBytes(wmf), 40, 20);
}

TEST(MetafileDecode, EmfRectangle) {
    const int32_t rect[4] = {10, 5, 30, 15};
    const std::string emf = konfa::testing::MakeEmf(40, 20, rect, 0x0000FF);
    EXPECT_EQ(imaging::DetectFormat(reinterpret_cast<const uint8_t*>(emf.data()), emf.size()),
              imaging::ImageFormat::Emf);
    ExpectRectangle(DecodeBytes(emf), 40, 20);
}

TEST(MetafileDecode, CutMetafilesAreRefused) {
    const int16_t wmfRect[4] = {10, 5, 30, 15};
    const int32_t emfRect[4] = {10, 5, 30, 15};
    for (const std::string& file : {konfa::testing::MakeWmf(40, 20, 72, wmfRect, 0x0000FF),
                                    konfa::testing::MakeEmf(40, 20, emfRect, 0x0000FF)}) {
        for (size_t cut = 0; cut < file.size(); cut += 7) {
            EXPECT_NE(DecodeBytes(file.substr(0, cut)).status, DecodeStatus::Decoded) << "cut at " << cut;
        }
    }
}

} // namespace

namespace {

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// Offsets and sizes inside the records that the drawing libraries would follow without looking.
TEST(MetafileDecode, ContradictoryMetafileHeadersAreRefused) {
    const int32_t emfRect[4] = {10, 5, 30, 15};
    const std::string emf = konfa::testing::MakeEmf(40, 20, emfRect, 0x0000FF);
    std::string descriptionOutside = emf;
    PutLe32(descriptionOutside, 64, static_cast<uint32_t>(emf.size())); // empty, but past the header record
    std::string descriptionTooLong = emf;
    PutLe32(descriptionTooLong, 60, 1000);
    PutLe32(descriptionTooLong, 64, 80);
    std::string recordPastEnd = emf;
    PutLe32(recordPastEnd, 88 + 4, 4096); // the brush record claims 4 KiB
    std::string rectangleTooShort = emf;
    PutLe32(rectangleTooShort, 88 + 24 + 12 + 12 + 4, 12); // a rectangle record without its rectangle
    const int16_t wmfRect[4] = {10, 5, 30, 15};
    std::string wmf = konfa::testing::MakeWmf(40, 20, 72, wmfRect, 0x0000FF);
    PutLe32(wmf, 22 + 12, 0x6a000000); // largest record: 3.5 GiB
    for (const std::string& bytes :
         {descriptionOutside, descriptionTooLong, recordPastEnd, rectangleTooShort, wmf}) {
        EXPECT_NE(DecodeBytes(bytes).status, DecodeStatus::Decoded);
    }
}

} // namespace
