// The picture engine.
#pragma once

#include "engine/EngineBase.h"
#include "platform/imaging/Image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The picture engine: two or three images compared pixel by pixel, each pair's result a bit map over the
// larger of its two areas; and the decoded images handed to the picture view.
namespace ondrix::konfa::engine {

// The decoded image of one file: every frame of it, each an immutable picture picked by its number, so
// any number of readers on any threads may share it.
class IMImage {
public:
    // An empty image: one picture of 0 × 0 pixels without alpha channel.
    IMImage();
    explicit IMImage(std::shared_ptr<const platform::imaging::DecodedImage> decoded);
    virtual ~IMImage() = default;

    uint64_t GetFrameCount() const;
    // The frame of that number; an empty picture for a number past the last frame.
    std::shared_ptr<const platform::imaging::Picture> GetFrame(uint64_t frameNumber) const;

    // Whether the decoded image has an alpha channel.
    bool hasAlpha = false;

private:
    std::shared_ptr<const platform::imaging::DecodedImage> m_decoded;
};

// What the picture view holds to draw an image.
class IImage {
public:
    virtual ~IImage() = default;
    virtual std::shared_ptr<const IMImage> GetImage() const = 0;
};

class CImage : public IImage {
public:
    explicit CImage(std::shared_ptr<const IMImage> image) : m_image(std::move(image)) {}
    std::shared_ptr<const IMImage> GetImage() const override { return m_image; }

private:
    std::shared_ptr<const IMImage> m_image;
};

// A band of rows of one frame, for the picture view.
class IImageRows {
public:
    virtual ~IImageRows() = default;
    // Blue, green, red and alpha of the pixel in column x of row y, counted from the band's first row;
    // alpha is 255 for a picture without alpha channel. False, with a zero pixel, outside the picture.
    virtual bool GetPixel(uint8_t pixel[4], int32_t x, int32_t y) const = 0;
};

class CImageRows : public IImageRows {
public:
    CImageRows(std::shared_ptr<const IMImage> image, int32_t firstRow, int32_t rowCount,
               uint64_t frameNumber);
    bool GetPixel(uint8_t pixel[4], int32_t x, int32_t y) const override;

    int32_t GetWidth() const { return width; }
    int32_t GetRowCount() const { return rowCount; }

private:
    std::shared_ptr<const IMImage> image;
    int32_t xOffset = 0;
    int32_t firstRow = 0;
    int32_t width = 0;
    int32_t rowCount = 0;
    uint64_t frameNumber = 0;
    // The frame the band reads, picked once: readers never write into the shared image.
    std::shared_ptr<const platform::imaging::Picture> frame;
};

class PictureEngine : public DiffEngineBase {
public:
    // The most pixels all frames of one image may hold together once decoded.
    static constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;
    // The most pixels the overlaid area of a pair may cover: its bit map then takes at most 128 MiB.
    static constexpr uint64_t kMaxDifferencePixels = uint64_t{1} << 30;
    // The longest image file read: an uncompressed picture of the largest size with room for its headers.
    static constexpr uint64_t kMaxImageFileBytes = kMaxImagePixels * 4 + (uint64_t{64} << 20);

    struct Impl {
        struct Results {
            // Bit i is bit (i mod 16) of word i / 16; the pixel in column x of row y (from the top) is bit
            // y × width + x; set where the pixels differ.
            std::u16string differenceBits = std::u16string(2, u'\0');
            uint64_t pixelCount = 32;
            int32_t width = 0;
            int32_t height = 0;
            uint64_t differingPixels = 0;

            bool IsSet(uint64_t bit) const { return (differenceBits[bit / 16] >> (bit % 16)) & 1u; }
        };

        Impl();

        std::array<std::shared_ptr<IMImage>, 3> images;
        // Per image, the number of the frame compared and shown.
        std::array<uint64_t, 3> frameNumbers = {0, 0, 0};
        std::array<std::shared_ptr<Results>, 2> results;
    };

    PictureEngine();

    // Looks up each path's item through the file-system registry; loads nothing.
    void SetFiles(const std::u16string& path0, const std::u16string& path1, const std::u16string& path2);
    // Loads the three images (an empty path for a two-image comparison) and compares both pairs. Failures
    // of a file are recorded and the file compares as an empty image.
    void LoadAndCompare(const std::u16string& path0, const std::u16string& path1,
                        const std::u16string& path2);
    // Compares image a with image b into entry r of the results. A pair whose overlaid area passes
    // kMaxDifferencePixels is refused: an error of the inputs as a group, and an empty result.
    void Compare(int r, int a, int b);

    std::shared_ptr<IImage> GetImage(int file) const;
    std::shared_ptr<IImageRows> GetImageRows(int file, int32_t firstRow, int32_t rowCount) const;

    uint64_t GetFrameCount(int file) const;
    // Picks the frame that the next comparison and the next bands of rows of the file use.
    void SetFrameNumber(int file, uint64_t frameNumber);

    // Reads the URL's stream to its end and decodes it; throws FileException (0x80004005 with message
    // 723 for an empty, oversized or undecodable file), ExAbandoned when the comparison is abandoned.
    std::shared_ptr<IMImage> LoadImage(const std::u16string& url) const;

    std::shared_ptr<Impl> impl;
    // The longest image file LoadImage reads before refusing it (tests lower it).
    uint64_t maxImageFileBytes = kMaxImageFileBytes;
};

} // namespace ondrix::konfa::engine
