// The picture engine over real image files.
#include "engine/picture/PictureEngine.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/com/Stream.h"
#include "platform/imaging/tests/ToolRunner.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The picture engine over real image files: counts and bit maps of each pair, the larger area of pictures
// of different sizes, failures per file, the limits on sizes, streams that bring their bytes in pieces,
// cancellation, frames picked by number, and the view's bands of rows. Counts of same-size pairs are
// checked against ImageMagick's `compare -metric AE`.

using namespace ondrix::konfa::engine;
using konfa::testing::RunTool;
using konfa::testing::TempDir;

namespace {

struct Rgba {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Rgba&) const = default;
};

struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgba> values;

    Pixels(uint32_t w, uint32_t h, Rgba fill = {}) : width(w), height(h), values(size_t{w} * h, fill) {}
    Rgba& At(uint32_t x, uint32_t y) { return values[size_t{y} * width + x]; }
};

std::u16string U16(const std::string& path) {
    return ondrix::platform::Utf8ToUtf16(path);
}

class PictureEngineTest : public ::testing::Test {
protected:
    void SetUp() override { ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057)); }
    void TearDown() override { ondrix::base::SetCurrentResourceModule(nullptr); }

    // A real PNG of the pixels, written by ImageMagick from a netpbm PAM; with alpha it always has an
    // alpha channel (even when every pixel is opaque), without it never.
    std::string WritePng(const std::string& name, const Pixels& p, bool alpha) {
        std::string pam = "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " + std::to_string(p.height) +
                          "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (const Rgba& v : p.values) {
            pam += static_cast<char>(v.red);
            pam += static_cast<char>(v.green);
            pam += static_cast<char>(v.blue);
            pam += static_cast<char>(alpha ? v.alpha : 255);
        }
        const std::string source = m_dir.Write(name + ".pam", pam).string();
        const std::string out = (m_dir / (name + ".png")).string();
        EXPECT_EQ(RunTool({"convert", source, (alpha ? "PNG32:" : "PNG24:") + out}), 0);
        return out;
    }

    PictureEngine Run(const std::string& first, const std::string& second, const std::string& third = {}) {
        PictureEngine engine;
        engine.SetFiles(U16(first), U16(second), U16(third));
        engine.LoadAndCompare(U16(first), U16(second), U16(third));
        return engine;
    }

    // Pixels set in a pair's bit map, counted one by one.
    static uint64_t SetBits(const PictureEngine::Impl::Results& results) {
        uint64_t count = 0;
        for (uint64_t i = 0; i < results.pixelCount; ++i) {
            count += results.IsSet(i);
        }
        return count;
    }

    konfa::testing::ScopedLocalFileSystem m_fileSystem;
    TempDir m_dir;
};

Pixels Noise(uint32_t w, uint32_t h, std::mt19937& random, bool alpha) {
    Pixels p(w, h);
    static const uint8_t kAlphas[3] = {0, 128, 255};
    for (Rgba& v : p.values) {
        v = Rgba{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                 static_cast<uint8_t>(random()), alpha ? kAlphas[random() % 3] : uint8_t{255}};
    }
    return p;
}

TEST_F(PictureEngineTest, IdenticalPicturesDoNotDiffer) {
    std::mt19937 random(1);
    const Pixels p = Noise(17, 9, random, true);
    PictureEngine engine = Run(WritePng("a", p, true), WritePng("b", p, true));
    const auto& results = *engine.impl->results[0];
    EXPECT_EQ(results.width, 17);
    EXPECT_EQ(results.height, 9);
    EXPECT_EQ(results.pixelCount, 17u * 9u);
    EXPECT_EQ(results.differingPixels, 0u);
    EXPECT_EQ(SetBits(results), 0u);
    EXPECT_EQ(engine.GetErrors(0).size(), 0u);
}

// The pair's area is the larger width by the larger height: whatever lies outside the smaller picture
// differs, whether transparent or not; inside, only pixels that differ count, each once.
TEST_F(PictureEngineTest, LargerAreaCountsWhatLiesOutsideTheSmallerPicture) {
    struct Sizes {
        uint32_t w1, h1, w2, h2;
    };
    for (const Sizes& s : {Sizes{10, 10, 10, 12}, Sizes{10, 12, 10, 10}, Sizes{7, 5, 3, 9},
                           Sizes{1, 20, 20, 1}, Sizes{33, 2, 16, 2}, Sizes{5, 5, 5, 5}}) {
        SCOPED_TRACE(std::to_string(s.w1) + "x" + std::to_string(s.h1) + " against " + std::to_string(s.w2) +
                     "x" + std::to_string(s.h2));
        const Rgba transparent{9, 9, 9, 0};
        Pixels a(s.w1, s.h1, transparent);
        Pixels b(s.w2, s.h2, transparent);
        // One pixel differs inside the common area, where it exists beyond the first row.
        const uint32_t commonW = std::min(s.w1, s.w2), commonH = std::min(s.h1, s.h2);
        const bool inner = commonW > 1 && commonH > 1;
        if (inner) {
            b.At(1, 1) = Rgba{255, 0, 0, 255};
        }
        PictureEngine engine = Run(WritePng("a", a, true), WritePng("b", b, true));
        const auto& results = *engine.impl->results[0];
        const uint32_t width = std::max(s.w1, s.w2), height = std::max(s.h1, s.h2);
        ASSERT_EQ(results.width, static_cast<int32_t>(width));
        ASSERT_EQ(results.height, static_cast<int32_t>(height));
        EXPECT_EQ(results.pixelCount, uint64_t{width} * height);
        EXPECT_EQ(results.differenceBits.size(), (uint64_t{width} * height + 15) / 16);
        const uint64_t outside = uint64_t{width} * height - uint64_t{commonW} * commonH;
        EXPECT_EQ(results.differingPixels, outside + (inner ? 1 : 0));
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const bool expected = x >= commonW || y >= commonH || (inner && x == 1 && y == 1);
                EXPECT_EQ(results.IsSet(uint64_t{y} * width + x), expected) << x << "," << y;
            }
        }
        EXPECT_EQ(SetBits(results), results.differingPixels);
    }
}

TEST_F(PictureEngineTest, TransparentPixelsDifferOnlyFromVisibleOnes) {
    Pixels a(3, 1), b(3, 1);
    a.At(0, 0) = {10, 20, 30, 0}; // transparent against transparent of another colour: equal
    b.At(0, 0) = {200, 100, 0, 0};
    a.At(1, 0) = {10, 20, 30, 0}; // transparent against opaque of the same colour: differs
    b.At(1, 0) = {10, 20, 30, 255};
    a.At(2, 0) = {10, 20, 30, 128}; // half transparent, other colour: differs
    b.At(2, 0) = {11, 20, 30, 128};
    PictureEngine engine = Run(WritePng("a", a, true), WritePng("b", b, true));
    const auto& results = *engine.impl->results[0];
    EXPECT_FALSE(results.IsSet(0));
    EXPECT_TRUE(results.IsSet(1));
    EXPECT_TRUE(results.IsSet(2));
    EXPECT_EQ(results.differingPixels, 2u);
}

TEST_F(PictureEngineTest, OpaqueAlphaChannelEqualsNoAlphaChannel) {
    std::mt19937 random(2);
    const Pixels p = Noise(8, 8, random, false);
    PictureEngine engine = Run(WritePng("plain", p, false), WritePng("alpha", p, true));
    EXPECT_FALSE(engine.impl->images[0]->hasAlpha);
    EXPECT_TRUE(engine.impl->images[1]->hasAlpha);
    EXPECT_EQ(engine.impl->results[0]->differingPixels, 0u);
}

// A file that cannot be read compares as an empty picture; a two-picture comparison misses file 2.
TEST_F(PictureEngineTest, FailuresAreRecordedPerFileAndTheFileComparesEmpty) {
    std::mt19937 random(3);
    const std::string good = WritePng("good", Noise(6, 4, random, false), false);
    const std::string notAPicture = m_dir.Write("text.png", "this is text, not a picture\n").string();
    const std::string empty = m_dir.Write("empty.png", "").string();
    struct Case {
        std::string path;
        HRESULT code;
    };
    for (const Case& c :
         {Case{notAPicture, E_FAIL}, Case{empty, E_FAIL}, Case{std::string(), HRESULT(0x80070002)},
          Case{(m_dir / "missing.png").string(), HRESULT(0x80070002)}}) {
        SCOPED_TRACE(c.path);
        PictureEngine engine = Run(c.path, good);
        const ErrorList errors = engine.GetErrors(0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, c.code);
        EXPECT_FALSE(errors[0].text.empty());
        EXPECT_EQ(engine.impl->results[0]->differingPixels, 24u);
        EXPECT_EQ(engine.impl->results[0]->width, 6);
        EXPECT_EQ(engine.impl->images[0]->GetFrame(0)->Width(), 0u);
        // File 2 was not given: pair 1 counts every pixel of picture 1.
        const ErrorList third = engine.GetErrors(2);
        ASSERT_EQ(third.size(), 1u);
        EXPECT_EQ(third[0].code, HRESULT(0x80070002));
        EXPECT_EQ(engine.impl->results[1]->differingPixels, 24u);
        EXPECT_FALSE(engine.HasFatalErrors() && c.code == HRESULT(0x80070002));
    }
}

TEST_F(PictureEngineTest, TwoEmptyPicturesMakeAnEmptyMap) {
    PictureEngine engine = Run(std::string(), std::string());
    const auto& results = *engine.impl->results[0];
    EXPECT_EQ(results.pixelCount, 0u);
    EXPECT_EQ(results.differingPixels, 0u);
    EXPECT_TRUE(results.differenceBits.empty());
    EXPECT_EQ(engine.GetMissingFileStatus(), 2);
}

TEST(PictureEngineResults, NewResultsAndEmptyImages) {
    const PictureEngine engine;
    const auto& results = *engine.impl->results[0];
    EXPECT_EQ(results.differenceBits, std::u16string(2, u'\0'));
    EXPECT_EQ(results.pixelCount, 32u);
    EXPECT_EQ(results.width, 0);
    EXPECT_EQ(results.differingPixels, 0u);
    EXPECT_FALSE(engine.impl->images[2]->hasAlpha);
    EXPECT_EQ(engine.GetFrameCount(2), 1u);
}

// 1 × 60,000 against 60,000 × 1: each picture is small, but laid over each other they would need a map
// of 3.6 thousand million bits. The pair is refused; the other pair is compared.
TEST_F(PictureEngineTest, PairWhoseOverlaidAreaIsTooLargeIsRefused) {
    const std::string tall = (m_dir / "tall.png").string();
    const std::string wide = (m_dir / "wide.png").string();
    // Pillow, since ImageMagick's policy here stops at 16,000 pixels a side.
    const std::string make =
        "import sys; from PIL import Image; Image.new('RGB', (int(sys.argv[1]), int(sys.argv[2])), "
        "'red').save(sys.argv[3])";
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", make, "1", "60000", tall}), 0);
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", make, "60000", "1", wide}), 0);
    PictureEngine engine = Run(tall, wide, wide);
    EXPECT_EQ(engine.GetErrors(0).size(), 0u);
    EXPECT_EQ(engine.GetErrors(1).size(), 0u);
    const ErrorList group = engine.GetErrors(-2);
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].side, -1);
    EXPECT_EQ(group[0].code, E_FAIL);
    EXPECT_NE(group[0].text.find(u"60000"), std::u16string::npos);
    EXPECT_TRUE(engine.HasFatalErrors());
    EXPECT_LE(engine.impl->results[0]->differenceBits.size(), 2u);
    EXPECT_EQ(engine.impl->results[0]->differingPixels, 0u);
    EXPECT_EQ(engine.impl->results[1]->differingPixels, 0u);
    EXPECT_EQ(engine.impl->results[1]->width, 60000);
}

// A header that claims 60,000 × 60,000 pixels: the file is refused with the decode failure before any
// pixel memory is taken.
TEST_F(PictureEngineTest, PictureLargerThanTheLimitIsRefused) {
    std::mt19937 random(4);
    const std::string small = WritePng("small", Noise(4, 4, random, false), false);
    std::string bytes = TempDir::Read(small);
    for (int i = 0; i < 2; ++i) {
        bytes[16 + i * 4] = 0;
        bytes[17 + i * 4] = 0;
        bytes[18 + i * 4] = static_cast<char>(60000 >> 8);
        bytes[19 + i * 4] = static_cast<char>(60000 & 0xff);
    }
    uint32_t crc = 0xffffffffu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) {
        bytes[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    }
    const std::string huge = m_dir.Write("huge.png", bytes).string();
    PictureEngine engine = Run(huge, small);
    const ErrorList errors = engine.GetErrors(0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, E_FAIL);
    EXPECT_EQ(engine.impl->results[0]->differingPixels, 16u);
}

// Streams that bring a few bytes at a time, as pipes and network file systems do: the file is read to the
// stream's end, not cut at the first short read. An endless stream is cut off at the size limit.
class PiecemealStream final : public ondrix::platform::ComObject<IStream> {
public:
    PiecemealStream(std::string bytes, bool endless, HRESULT failure)
        : m_bytes(std::move(bytes)), m_endless(endless), m_failure(failure) {}
    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        *read = 0;
        if (m_failure != S_OK && m_position * 2 >= m_bytes.size()) {
            return m_failure;
        }
        // 1 to 1000 bytes a read, never all that was asked.
        uint32_t step = std::min<uint32_t>(count, 1 + static_cast<uint32_t>(m_random() % 1000));
        if (m_endless) {
            std::memset(buffer, 'x', step);
            *read = step;
            return S_OK;
        }
        step = static_cast<uint32_t>(std::min<uint64_t>(step, m_bytes.size() - m_position));
        std::memcpy(buffer, m_bytes.data() + m_position, step);
        m_position += step;
        *read = step;
        return step == 0 ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
    HRESULT Commit(uint32_t) override { return S_OK; }
    HRESULT Stat(STATSTG*, uint32_t) override { return E_NOTIMPL; }

private:
    std::string m_bytes;
    bool m_endless;
    HRESULT m_failure;
    uint64_t m_position = 0;
    std::mt19937 m_random{5};
};

class PiecemealFileSystem : public konfa::testing::LocalFileSystemFake {
public:
    bool endless = false;
    HRESULT failure = S_OK;
    void OpenFileStream(const std::u16string& url, uint32_t, uint32_t, IStream** stream) override {
        std::string path;
        for (char16_t c : url) {
            path += static_cast<char>(c);
        }
        auto* piecemeal =
            new PiecemealStream(endless ? std::string() : TempDir::Read(path), endless, failure);
        piecemeal->AddRef();
        *stream = piecemeal;
    }
};

TEST(PictureEngineStreams, ShortReadsAreNotTheEnd) {
    TempDir dir;
    std::mt19937 random(6);
    Pixels a(40, 30), b(40, 30);
    for (size_t i = 0; i < a.values.size(); ++i) {
        a.values[i] = b.values[i] =
            Rgba{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 7, 255};
    }
    b.At(39, 29).red ^= 1; // the very last pixel
    auto write = [&dir](const std::string& name, const Pixels& p) {
        std::string ppm = "P6\n40 30\n255\n";
        for (const Rgba& v : p.values) {
            ppm += static_cast<char>(v.red);
            ppm += static_cast<char>(v.green);
            ppm += static_cast<char>(v.blue);
        }
        const std::string source = dir.Write(name + ".ppm", ppm).string();
        const std::string bmp = (dir / (name + ".bmp")).string();
        EXPECT_EQ(RunTool({"convert", source, "BMP3:" + bmp}), 0); // uncompressed: 3,600 bytes of pixels
        return bmp;
    };
    const std::string first = write("a", a), second = write("b", b);
    auto fileSystem = std::make_shared<PiecemealFileSystem>();
    ondrix::base::SetVirtualFileSystemRegistry(fileSystem);
    {
        PictureEngine engine;
        engine.LoadAndCompare(U16(first), U16(second), u"");
        EXPECT_EQ(engine.GetErrors(0).size(), 0u);
        EXPECT_EQ(engine.GetErrors(1).size(), 0u);
        EXPECT_EQ(engine.impl->results[0]->differingPixels, 1u);
        EXPECT_TRUE(engine.impl->results[0]->IsSet(29 * 40 + 39));
    }
    {
        fileSystem->endless = true;
        PictureEngine engine;
        engine.maxImageFileBytes = 1 << 20;
        engine.LoadAndCompare(U16(first), U16(second), u"");
        const ErrorList errors = engine.GetErrors(0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, E_FAIL);
        fileSystem->endless = false;
    }
    {
        fileSystem->failure = HRESULT(0x8007001F); // a device error half-way through
        PictureEngine engine;
        engine.LoadAndCompare(U16(first), U16(second), u"");
        const ErrorList errors = engine.GetErrors(0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, HRESULT(0x8007001F));
    }
    ondrix::base::SetVirtualFileSystemRegistry(nullptr);
}

class CountingAdvisor : public AbandonedAdvisor {
public:
    explicit CountingAdvisor(int allowedPolls) : m_allowed(allowedPolls) {}
    bool IsAbandoned() override { return ++polls > m_allowed; }
    void ReportProgress(int) override {}
    void Abandon() override { m_allowed = 0; }
    std::atomic<int> polls{0};

private:
    std::atomic<int> m_allowed;
};

// The comparison asks between rows whether it was abandoned; so does loading. Neither records it as an
// error: the caller learns it from the exception.
TEST_F(PictureEngineTest, CancellationIsPolledBetweenRows) {
    std::mt19937 random(7);
    const std::string a = WritePng("a", Noise(5, 50, random, false), false);
    const std::string b = WritePng("b", Noise(5, 50, random, false), false);
    PictureEngine engine = Run(a, b);
    CountingAdvisor advisor(10);
    engine.advisor = &advisor;
    EXPECT_THROW(engine.Compare(0, 0, 1), ExAbandoned);
    EXPECT_EQ(advisor.polls.load(), 11); // stopped at the eleventh row, not after the last
    CountingAdvisor stopAtOnce(0);
    PictureEngine loading;
    loading.advisor = &stopAtOnce;
    EXPECT_THROW(loading.LoadAndCompare(U16(a), U16(b), u""), ExAbandoned);
    EXPECT_EQ(loading.GetErrors(-1).size(), 0u);
}

// Each frame is its own picture, picked by number: bands of rows taken for one frame keep reading it
// while the engine moves on to another, from any number of threads.
TEST_F(PictureEngineTest, FramesArePickedByNumberAndReadWithoutSharing) {
    std::mt19937 random(8);
    const Pixels first = Noise(6, 6, random, false);
    const Pixels second = Noise(6, 6, random, false);
    const std::string f1 = WritePng("f1", first, false), f2 = WritePng("f2", second, false);
    const std::string animated = (m_dir / "two.gif").string();
    ASSERT_EQ(RunTool({"convert", "-delay", "10", f1, f2, "+dither", "-colors", "256", animated}), 0);
    const std::string still = (m_dir / "still.gif").string();
    ASSERT_EQ(RunTool({"convert", animated + "[1]", still}), 0);
    PictureEngine engine = Run(animated, still);
    ASSERT_EQ(engine.GetFrameCount(0), 2u);
    EXPECT_GT(engine.impl->results[0]->differingPixels, 0u); // frame 0 against the second frame's still
    const std::shared_ptr<IImageRows> frameZero = engine.GetImageRows(0, 0, 6);
    engine.SetFrameNumber(0, 1);
    engine.Compare(0, 0, 1);
    EXPECT_EQ(engine.impl->results[0]->differingPixels, 0u);
    const std::shared_ptr<IImageRows> frameOne = engine.GetImageRows(0, 2, 4);

    std::vector<std::thread> readers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                uint8_t zero[4], one[4], direct[4];
                for (int32_t y = 0; y < 4; ++y) {
                    frameZero->GetPixel(zero, 3, y + 2);
                    frameOne->GetPixel(one, 3, y);
                    engine.GetImageRows(1, y + 2, 1)->GetPixel(direct, 3, 0);
                    mismatches += std::memcmp(one, direct, 4) != 0;
                }
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        engine.Compare(1, 1, 2); // the job thread compares again while the view reads
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    uint8_t pixel[4];
    EXPECT_FALSE(frameOne->GetPixel(pixel, 6, 0));
    EXPECT_FALSE(frameOne->GetPixel(pixel, 0, 4));
    EXPECT_FALSE(frameOne->GetPixel(pixel, -1, 0));
    engine.SetFrameNumber(0, 7); // past the last frame: an empty picture
    EXPECT_EQ(engine.GetImageRows(0, 0, 1)->GetPixel(pixel, 0, 0), false);
}

TEST_F(PictureEngineTest, BandsOfRowsReadFromTheTopWithOpaqueAlpha) {
    Pixels p(3, 4);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            p.At(x, y) = Rgba{static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 60), 9, 255};
        }
    }
    PictureEngine engine = Run(WritePng("p", p, false), std::string());
    const auto rows = engine.GetImageRows(0, 1, 2);
    uint8_t pixel[4];
    ASSERT_TRUE(rows->GetPixel(pixel, 2, 1)); // column 2 of row 2
    EXPECT_EQ(pixel[0], 9);
    EXPECT_EQ(pixel[1], 120);
    EXPECT_EQ(pixel[2], 100);
    EXPECT_EQ(pixel[3], 255);
    EXPECT_EQ(std::static_pointer_cast<CImageRows>(rows)->GetWidth(), 3);
    EXPECT_EQ(engine.GetImage(0)->GetImage(), engine.impl->images[0]);
}

// ImageMagick's count of differing pixels (`compare -metric AE`, no fuzz) for same-size pairs, opaque and
// with transparency (it compares colours weighted by alpha, so fully transparent pixels agree too).
TEST_F(PictureEngineTest, CountsAgreeWithImageMagick) {
    std::mt19937 random(9);
    for (int round = 0; round < 6; ++round) {
        const bool alpha = round % 2 == 1;
        const uint32_t w = 1 + random() % 40, h = 1 + random() % 30;
        const Pixels a = Noise(w, h, random, alpha);
        Pixels b = a;
        const int changes = static_cast<int>(random() % (w * h + 1));
        for (int i = 0; i < changes; ++i) {
            Rgba& v = b.values[random() % b.values.size()];
            switch (random() % 3) {
            case 0:
                v.red ^= static_cast<uint8_t>(1 + random() % 255);
                break;
            case 1:
                v.blue ^= 1;
                break;
            default:
                if (alpha) {
                    v.alpha = static_cast<uint8_t>(v.alpha == 0 ? 255 : 0);
                } else {
                    v.green ^= 2;
                }
            }
        }
        const std::string pa = WritePng("a" + std::to_string(round), a, alpha);
        const std::string pb = WritePng("b" + std::to_string(round), b, alpha);
        const std::string metric = (m_dir / "metric.txt").string();
        const int status = RunTool({"compare", "-metric", "AE", pa, pb, "null:"}, {}, {}, metric);
        ASSERT_TRUE(status == 0 || status == 1);
        const uint64_t magick = std::strtoull(TempDir::Read(metric).c_str(), nullptr, 10);
        PictureEngine engine = Run(pa, pb);
        EXPECT_EQ(engine.impl->results[0]->differingPixels, magick) << w << "x" << h << " alpha " << alpha;
    }
}

} // namespace
