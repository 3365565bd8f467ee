// Device-independent bitmaps.
#include "platform/imaging/Decoders.h"

#include <algorithm>
#include <bit>
#include <climits>

// Device-independent bitmaps: BMP files, bare DIBs, and the images inside icons and cursors (which may
// also be PNG). Every header field is checked against the data before a pixel is read.

namespace ondrix::platform::imaging::detail {

namespace {

// Turns bitmap bytes into frames of the sink. The entry points for BMP files, bare bitmaps and
// icons each set up a ByteReader and pass it through ReadDibHeader, ReadColourTable and
// DecodeDibPixels. That order is fixed, because each step starts where the previous one left the
// reader. DecodeDibPixels settles the channel masks, creates the frame, and then either hands over
// to DecodeRle or unpacks padded rows itself. Bad input leaves by an exception from Fail or from
// the reader, so no step returns an error code.
enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

struct Colour {
    uint8_t red, green, blue;
};

// One channel of a bit-field pixel: where it lies and how wide it is.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t top = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (mask) {
            shift = std::countr_zero(mask);
            // The cap at 31 keeps the shift below the width of the type when a mask has all 32
            // bits set. For 0x03e0 the shift is 5, the width 5 and top 31.
            const int bits = std::min(std::popcount(mask >> shift), 31);
            top = (uint32_t{1} << bits) - 1;
        }
    }
    uint8_t Of(uint32_t pixel) const {
        // An absent channel has top 0, so this return also keeps the division below from dividing
        // by zero.
        if (!mask) {
            return 0;
        }
        const uint32_t value = ((pixel & mask) >> shift) & top;
        // Scales 0..top to 0..255, rounding to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The
        // product needs 64 bits because a wide mask can give values near 2^31.
        return static_cast<uint8_t>((uint64_t{value} * 255 + top / 2) / top);
    }
};

struct DibHeader {
    uint32_t headerSize = 0;
    // Wider than the 32-bit fields they are read from, so that negating a height cannot overflow.
    int64_t width = 0;
    int64_t height = 0; // negative: rows from the top
    uint16_t bitCount = 0;
    uint32_t compression = kRgb;
    uint32_t coloursUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    bool hasMasks = false;
};

bool ValidBitCount(uint16_t bits) {
    // The depths up to 8 all divide a byte evenly, so a palette index does not straddle two bytes;
    // the row loop relies on this.
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Reads the header and any masks that follow it; leaves the reader at the colour table.
DibHeader ReadDibHeader(ByteReader& reader) {
    DibHeader header;
    header.headerSize = reader.U32le();
    // The short header has unsigned 16-bit sides and no compression field, so its rows run from
    // the bottom and its pixels count as uncompressed.
    if (header.headerSize == 12) {
        header.width = reader.U16le();
        header.height = reader.U16le();
        reader.U16le();
        header.bitCount = reader.U16le();
    } else if (header.headerSize >= 40 && header.headerSize <= 1024) {
        header.width = static_cast<int32_t>(reader.U32le());
        header.height = static_cast<int32_t>(reader.U32le());
        reader.U16le();
        header.bitCount = reader.U16le();
        header.compression = reader.U32le();
        reader.Skip(12);
        header.coloursUsed = reader.U32le();
        reader.U32le();
        // Headers of 52 bytes or more carry the three colour masks inside them, and from 56 bytes
        // an alpha mask as well.
        if (header.headerSize >= 52) {
            for (int i = 0; i < (header.headerSize >= 56 ? 4 : 3); ++i) {
                header.masks[i] = reader.U32le();
            }
            header.hasMasks = true;
        }
        // Goes back by the bytes consumed so far and forward by the declared size, which skips
        // fields not read here. With a 124-byte header 56 bytes were read, so the reader moves
        // from 56 to 124.
        reader.Seek(reader.Position() -
                    (header.headerSize >= 56   ? 56
                     : header.headerSize >= 52 ? 52
                                               : 40) +
                    header.headerSize);
        // With a 40-byte header the masks lie behind it, 12 or 16 bytes that must be consumed
        // before the colour table is read.
        if (header.headerSize == 40 &&
            (header.compression == kBitFields || header.compression == kAlphaBitFields)) {
            for (int i = 0; i < (header.compression == kAlphaBitFields ? 4 : 3); ++i) {
                header.masks[i] = reader.U32le();
            }
            header.hasMasks = true;
        }
    } else {
        Fail();
    }
    if (!ValidBitCount(header.bitCount) || header.width <= 0 || header.height == 0 ||
        header.height == INT32_MIN) {
        Fail();
    }
    return header;
}

std::vector<Colour> ReadColourTable(ByteReader& reader, const DibHeader& header) {
    std::vector<Colour> table;
    if (header.bitCount > 8) {
        return table;
    }
    const uint32_t full = 1u << header.bitCount;
    const uint32_t count = header.coloursUsed == 0 ? full : std::min(header.coloursUsed, full);
    const int entrySize = header.headerSize == 12 ? 3 : 4;
    // The table has an entry for each index the depth can express, so pixel lookups need no range
    // check. A 4-bit image that declares 10 colours gets 16 entries, the last 6 black.
    table.resize(full, Colour{0, 0, 0});
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = reader.Take(entrySize);
        table[i] = Colour{entry[2], entry[1], entry[0]};
    }
    // Surplus entries are passed over so that the reader ends at the pixels: 20 declared colours
    // at 4 bits skip 4 entries, or 16 bytes.
    if (header.headerSize != 12 && header.coloursUsed > full) {
        reader.Skip(uint64_t{header.coloursUsed - full} * 4);
    }
    return table;
}

void DecodeRle(ByteReader& reader, const DibHeader& header, const std::vector<Colour>& table, Picture& frame,
               FrameSink& sink) {
    const bool four = header.compression == kRle4;
    const uint32_t width = frame.Width();
    const uint32_t height = frame.Height();
    // The stream may jump over pixels or end early; those keep colour 0, so the frame is filled
    // with it first.
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            PutPixel(frame.Row(y) + x * 4, table[0].red, table[0].green, table[0].blue);
        }
    }
    uint64_t x = 0;
    uint64_t row = 0; // counted from the bottom
    auto put = [&](uint8_t index) {
        // Runs and jumps may leave the picture. Such pixels are dropped while x still advances, so
        // the position stays in step with the stream.
        if (x < width && row < height) {
            const Colour& colour = table[index];
            PutPixel(frame.Row(static_cast<uint32_t>(height - 1 - row)) + x * 4, colour.red, colour.green,
                     colour.blue);
        }
        ++x;
    };
    for (;;) {
        const uint8_t count = reader.U8();
        const uint8_t value = reader.U8();
        if (count > 0) {
            for (uint8_t i = 0; i < count; ++i) {
                // In 4-bit data the run alternates between the two halves of the byte, high half
                // first: count 5 with 0x3A gives 3, 10, 3, 10, 3.
                put(four ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 15) : value);
            }
        } else if (value == 0) {
            x = 0;
            ++row;
            sink.PollCancelled();
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            x += reader.U8();
            row += reader.U8();
        } else {
            // A literal run of 3 to 255 pixels. Five 4-bit pixels take 3 bytes, and the padding
            // byte below brings the run to an even length.
            const uint64_t bytes = four ? (value + 1u) / 2 : value;
            const uint8_t* run = reader.Take(bytes);
            for (uint8_t i = 0; i < value; ++i) {
                put(four ? static_cast<uint8_t>(i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 15) : run[i]);
            }
            if (bytes % 2) {
                reader.Skip(1);
            }
        }
        // A row equal to the height is still allowed, since the last line may have its own end
        // mark before the end of the bitmap.
        if (row > height) {
            return;
        }
    }
}

Picture& DecodeDibPixels(ByteReader& reader, const DibHeader& header, const std::vector<Colour>& table,
                         FrameSink& sink, bool iconImage) {
    const uint64_t width = static_cast<uint64_t>(header.width);
    uint64_t height = static_cast<uint64_t>(header.height < 0 ? -header.height : header.height);
    if (iconImage) {
        // The stored height covers the colour rows and the mask rows, so 64 stands for a picture
        // 32 high.
        height /= 2;
    }
    const bool topDown = header.height < 0;
    const uint32_t compression = header.compression;
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields &&
        !((compression == kRle8 && header.bitCount == 8) || (compression == kRle4 && header.bitCount == 4))) {
        Fail(DecodeStatus::Unrecognised);
    }
    if ((compression == kBitFields || compression == kAlphaBitFields) && header.bitCount != 16 &&
        header.bitCount != 32) {
        Fail();
    }
    // 16- and 32-bit pixels: the masks given, else 5-5-5 and 8-8-8 with the fourth byte unused.
    uint32_t masks[4] = {header.masks[0], header.masks[1], header.masks[2], header.masks[3]};
    // Masks in a longer header also apply to uncompressed pixels of 16 bits or more, provided that
    // at least one colour mask is set.
    const bool useMasks = compression == kBitFields || compression == kAlphaBitFields ||
                          (header.hasMasks && (masks[0] | masks[1] | masks[2]) != 0 && compression == kRgb &&
                           header.bitCount >= 16);
    if (!useMasks) {
        masks[0] = header.bitCount == 16 ? 0x7c00 : 0xff0000;
        masks[1] = header.bitCount == 16 ? 0x03e0 : 0x00ff00;
        masks[2] = header.bitCount == 16 ? 0x001f : 0x0000ff;
        masks[3] = iconImage && header.bitCount == 32 ? 0xff000000 : (header.hasMasks ? header.masks[3] : 0);
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    // An icon starts out with alpha because its mask is read after the pixels; the flag is settled
    // at the end.
    const bool hasAlpha = iconImage || (header.bitCount >= 16 && masks[3] != 0);
    Picture& frame = sink.NewFrame(width, height, hasAlpha);
    if (compression == kRle8 || compression == kRle4) {
        if (table.empty()) {
            Fail();
        }
        DecodeRle(reader, header, table, frame, sink);
        return frame;
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which gives 151 / 32 * 4 = 16
    // bytes.
    const uint64_t stride = (width * header.bitCount + 31) / 32 * 4;
    const uint64_t start = reader.Position();
    bool anyAlpha = false;
    for (uint64_t row = 0; row < height; ++row) {
        sink.PollCancelled();
        reader.Seek(start + row * stride);
        // Taking the whole row checks its bounds once, which covers the unchecked reads of the
        // pixels below.
        const uint8_t* in = reader.Take(stride);
        uint8_t* out = frame.Row(static_cast<uint32_t>(topDown ? row : height - 1 - row));
        for (uint64_t x = 0; x < width; ++x, out += 4) {
            if (header.bitCount <= 8) {
                const uint32_t bits = header.bitCount;
                const uint64_t bit = x * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const uint32_t index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                const Colour& colour = table[index];
                PutPixel(out, colour.red, colour.green, colour.blue);
            } else if (header.bitCount == 24) {
                PutPixel(out, in[x * 3 + 2], in[x * 3 + 1], in[x * 3]);
            } else {
                const uint32_t pixel = header.bitCount == 16 ? ReadU16le(in + x * 2) : ReadU32le(in + x * 4);
                const uint8_t a = masks[3] ? alpha.Of(pixel) : 255;
                anyAlpha = anyAlpha || a != 0;
                PutPixel(out, red.Of(pixel), green.Of(pixel), blue.Of(pixel), a);
            }
        }
    }
    reader.Seek(start + height * stride);
    if (iconImage) {
        // The AND mask: a set bit is a transparent pixel. A 32-bit image whose alpha is zero everywhere
        // was written for systems that knew only the mask.
        const bool maskGivesAlpha = header.bitCount != 32 || !anyAlpha;
        const uint64_t maskStride = (width + 31) / 32 * 4;
        // A missing mask is accepted only if a 32-bit image brought alpha of its own; otherwise
        // nothing would say which pixels show.
        if (reader.Remaining() >= maskStride * height) {
            const uint64_t maskStart = reader.Position();
            for (uint64_t row = 0; row < height; ++row) {
                const uint8_t* in = reader.Take(maskStride);
                uint8_t* out = frame.Row(static_cast<uint32_t>(topDown ? row : height - 1 - row));
                for (uint64_t x = 0; x < width; ++x) {
                    const bool transparent = (in[x / 8] >> (7 - x % 8)) & 1;
                    if (maskGivesAlpha) {
                        out[x * 4 + 3] = transparent ? 0 : 255;
                    }
                }
            }
            reader.Seek(maskStart + maskStride * height);
        } else if (maskGivesAlpha) {
            Fail();
        }
        // Every icon has a mask; it has transparency only when some pixel is not opaque.
        bool transparent = false;
        for (size_t i = 3; i < frame.Pixels().size() && !transparent; i += 4) {
            transparent = frame.Pixels()[i] != 255;
        }
        frame.SetHasAlpha(transparent);
    } else if (masks[3] != 0 && !anyAlpha && compression == kRgb) {
        // The fourth byte of a plain 32-bit bitmap that is zero everywhere is padding, not transparency.
        for (uint32_t y = 0; y < frame.Height(); ++y) {
            for (uint32_t x = 0; x < frame.Width(); ++x) {
                frame.Row(y)[x * 4 + 3] = 255;
            }
        }
        frame.SetHasAlpha(false);
    }
    return frame;
}

} // namespace

bool LooksLikeDib(const uint8_t* data, size_t size) {
    // The furthest field read below ends at byte 16. With no signature to go by, the probe accepts
    // fewer header sizes than ReadDibHeader does and also wants a plane count of 1.
    if (size < 16) {
        return false;
    }
    const uint32_t headerSize = ReadU32le(data);
    if (headerSize == 12) {
        return ReadU16le(data + 8) == 1 && ValidBitCount(ReadU16le(data + 10));
    }
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 && headerSize != 108 &&
        headerSize != 124) {
        return false;
    }
    return ReadU16le(data + 12) == 1 && ValidBitCount(ReadU16le(data + 14));
}

Picture& DecodeDib(const uint8_t* data, size_t size, FrameSink& sink, bool iconImage) {
    ByteReader reader(data, size);
    const DibHeader header = ReadDibHeader(reader);
    const std::vector<Colour> table = ReadColourTable(reader, header);
    return DecodeDibPixels(reader, header, table, sink, iconImage);
}

void DecodeBmp(const uint8_t* data, size_t size, FrameSink& sink) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        ByteReader file(data, size);
        file.Skip(10);
        const uint32_t pixelOffset = file.U32le();
        // The bitmap starts behind the 14-byte file header. Reading the offset above already
        // failed for anything shorter, so the subtraction cannot wrap.
        ByteReader reader(data + 14, size - 14);
        const DibHeader header = ReadDibHeader(reader);
        const std::vector<Colour> table = ReadColourTable(reader, header);
        // An offset that points into the header or colour table is ignored and the pixels are
        // taken from right behind the table. A larger one skips the gap.
        if (pixelOffset >= 14 + reader.Position()) {
            reader.Seek(pixelOffset - 14);
        }
        DecodeDibPixels(reader, header, table, sink, false);
        return;
    }
    DecodeDib(data, size, sink, false);
}

void DecodeIco(const uint8_t* data, size_t size, FrameSink& sink) {
    ByteReader reader(data, size);
    reader.Skip(4);
    const uint16_t count = reader.U16le();
    for (uint16_t i = 0; i < count; ++i) {
        sink.PollCancelled();
        // Directory entries are 16 bytes each from byte 6, with length and offset in the last 8;
        // entry 1 is read at 30. The sides given in the directory are not used, as the image has
        // its own.
        reader.Seek(6 + uint64_t{i} * 16 + 8);
        const uint32_t length = reader.U32le();
        const uint32_t offset = reader.U32le();
        // Testing the offset first keeps size - offset from wrapping, and the minimum of 8 bytes
        // covers the signature comparison below.
        if (offset > size || length > size - offset || length < 8) {
            Fail();
        }
        const uint8_t* image = data + offset;
        if (std::memcmp(image, "\x89PNG\r\n\x1a\n", 8) == 0) {
            DecodePng(image, length, sink);
            continue;
        }
        DecodeDib(image, length, sink, true);
    }
}

} // namespace ondrix::platform::imaging::detail
