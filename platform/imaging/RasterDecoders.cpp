// The simple raster formats no Debian library reads for us.
#include "platform/imaging/Decoders.h"

#include <algorithm>

// The simple raster formats no Debian library reads for us: PCX, TGA, the netpbm formats, Sun raster
// and WBMP. Each header is checked against the data before a pixel is read.

namespace ondrix::platform::imaging::detail {

namespace {

// Turns a file image held in memory into one frame of four-byte pixels. The decoders share one
// path: read the header, settle the size and alpha, obtain the frame from sink.NewFrame, then
// unpack the rows in file order and store them through PutPixel, calling sink.PollCancelled before
// each row. Palettes become tables of Colour, and samples that are not eight bits wide go through
// Scale. Where a format packs runs, the run state outlives the row loop, because a run may cross a
// row's end. The code after a call to Fail relies on that call not returning.
struct Colour {
    // Black by default, which is the colour shown by palette slots that the file does not fill.
    uint8_t red = 0, green = 0, blue = 0;
};

// Maps 0..top onto 0..255, rounding to nearest; a sample above top is clamped first. With top 31,
// the value 16 gives (4080 + 15) / 31 = 132. top must not be zero, as it is the divisor.
uint8_t Scale(uint32_t value, uint32_t top) {
    value = std::min(value, top);
    return static_cast<uint8_t>((uint64_t{value} * 255 + top / 2) / top);
}

// ---- PCX ----

// Run-length decoding that carries a run across scanlines, as some writers do.
class PcxRuns {
public:
    explicit PcxRuns(ByteReader& reader) : m_reader(reader) {}
    // Takes bytes from the current run and reads a new code only when that run is used up. A byte
    // with both top bits set holds a length in its low six bits and is followed by the value;
    // other bytes stand for themselves. So C5 07 gives five bytes of 7, and what does not fit in
    // count is left for the next call.
    void Fill(uint8_t* out, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (m_left == 0) {
                const uint8_t code = m_reader.U8();
                if ((code & 0xc0) == 0xc0) {
                    m_left = code & 0x3f;
                    m_value = m_reader.U8();
                } else {
                    m_left = 1;
                    m_value = code;
                }
                // The code C0 is a run of length zero: its value byte is consumed but nothing is
                // written, so i is stepped back to cancel the loop's increment. At i = 0 the
                // unsigned index wraps, and the increment brings it back to 0.
                if (m_left == 0) {
                    --i;
                    continue;
                }
            }
            out[i] = m_value;
            --m_left;
        }
    }

private:
    ByteReader& m_reader;
    // Copies of m_value still to be written; kept between calls to Fill, so one object must serve
    // the whole picture.
    uint32_t m_left = 0;
    uint8_t m_value = 0;
};

} // namespace

void DecodePcx(const uint8_t* data, size_t size, FrameSink& sink) {
    ByteReader reader(data, size);
    const uint8_t* header = reader.Take(128);
    const bool compressed = header[2] == 1;
    const uint8_t bits = header[3];
    const uint16_t xMin = ReadU16le(header + 4), yMin = ReadU16le(header + 6);
    const uint16_t xMax = ReadU16le(header + 8), yMax = ReadU16le(header + 10);
    const uint8_t planes = header[65];
    const uint16_t bytesPerLine = ReadU16le(header + 66);
    if (xMax < xMin || yMax < yMin) {
        Fail();
    }
    // The corners are inclusive: 0 to 639 is 640 pixels. The sum is done in 32 bits because 0 to
    // 65535 gives 65536, which 16 bits cannot hold.
    const uint32_t width = uint32_t{xMax} - xMin + 1;
    const uint32_t height = uint32_t{yMax} - yMin + 1;
    // One-bit pixels may be spread over up to four planes, giving an index of at most 15, which
    // the 16 colours of the header cover.
    const bool planar1 = bits == 1 && planes >= 1 && planes <= 4;
    const bool supported =
        planar1 || (bits == 4 && planes == 1) || (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
    if (!supported) {
        Fail(DecodeStatus::Unrecognised);
    }
    // A line may be padded but must cover the width: 10 pixels of 1 bit need 2 bytes, as 8 < 10 <=
    // 16. The pixel loop indexes the line by x without another test, so it depends on this.
    if (uint64_t{bytesPerLine} * 8 < uint64_t{width} * bits || bytesPerLine == 0) {
        Fail();
    }
    Colour palette[256];
    for (int i = 0; i < 16; ++i) {
        palette[i] = Colour{header[16 + i * 3], header[17 + i * 3], header[18 + i * 3]};
    }
    // A single one-bit plane ignores the header's colours: a clear bit is black and a set bit
    // white.
    if (bits == 1 && planes == 1) {
        palette[0] = Colour{0, 0, 0};
        palette[1] = Colour{255, 255, 255};
    }
    if (bits == 8 && planes == 1) {
        // The 256-colour table follows the pixels behind a byte 12. Files of version 5 always have it (one
        // without it was cut short); in older ones the pixels are grey levels.
        const bool hasTable = size >= 128 + 769 && data[size - 769] == 12;
        if (!hasTable && header[1] >= 5) {
            Fail();
        }
        // The table ends with the file's last byte, three bytes an entry: entry 0 starts at size -
        // 768 and entry 255 at size - 3.
        for (int i = 0; i < 256; ++i) {
            palette[i] =
                hasTable
                    ? Colour{data[size - 768 + i * 3], data[size - 767 + i * 3], data[size - 766 + i * 3]}
                    : Colour{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
        }
    }
    const bool hasAlpha = bits == 8 && planes == 4;
    Picture& frame = sink.NewFrame(width, height, hasAlpha);
    // A scanline holds its planes one after another, so byte x of plane p is at p * bytesPerLine +
    // x. The whole line is unpacked, padding included, or the next one would start in the wrong
    // place.
    std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine) * planes);
    PcxRuns runs(reader);
    for (uint32_t y = 0; y < height; ++y) {
        sink.PollCancelled();
        if (compressed) {
            runs.Fill(line.data(), line.size());
        } else {
            std::memcpy(line.data(), reader.Take(line.size()), line.size());
        }
        uint8_t* out = frame.Row(y);
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            if (planar1) {
                uint32_t index = 0;
                for (uint32_t p = 0; p < planes; ++p) {
                    // Plane p supplies bit p of the index, and the leftmost pixel is the top bit
                    // of its byte. Bits 1, 0, 1, 0 from planes 0 to 3 give 1 + 4 = index 5.
                    index |= ((line[p * bytesPerLine + x / 8] >> (7 - x % 8)) & 1u) << p;
                }
                PutPixel(out, palette[index].red, palette[index].green, palette[index].blue);
            } else if (bits == 4) {
                // Two pixels share a byte, the left one in the high half.
                const uint32_t index = (line[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                PutPixel(out, palette[index].red, palette[index].green, palette[index].blue);
            } else if (planes == 1) {
                const Colour& colour = palette[line[x]];
                PutPixel(out, colour.red, colour.green, colour.blue);
            } else {
                // The planes come in the order red, green, blue and, if there is a fourth, alpha.
                PutPixel(out, line[x], line[bytesPerLine + x], line[2u * bytesPerLine + x],
                         planes == 4 ? line[3u * bytesPerLine + x] : 255);
            }
        }
    }
}

// ---- TGA ----

namespace {

// The low three bits give the kind of image, so the run-length types 9, 10 and 11 fall on the same
// cases as 1, 2 and 3 (10 & 7 = 2): colour-mapped, true colour and grey.
bool TgaDepthFits(uint8_t type, uint8_t depth) {
    switch (type & 7) {
    case 1:
        return depth == 8 || depth == 16;
    case 2:
        return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    case 3:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// Serves both pixels and map entries. At 15 and 16 bits each channel has five bits with red
// highest: 0x7C00 gives red 31, scaled to 255. The top bit counts as alpha at 16 bits but not at
// 15. Wider colours are stored blue, green, red, with alpha fourth at 32 bits.
Colour TgaColour(const uint8_t* p, uint8_t depth, uint8_t& alpha) {
    alpha = 255;
    if (depth == 15 || depth == 16) {
        const uint16_t v = ReadU16le(p);
        if (depth == 16) {
            alpha = (v & 0x8000) ? 255 : 0;
        }
        return Colour{Scale((v >> 10) & 31, 31), Scale((v >> 5) & 31, 31), Scale(v & 31, 31)};
    }
    if (depth == 32) {
        alpha = p[3];
    }
    return Colour{p[2], p[1], p[0]};
}

} // namespace

// Judges by whether the header's fields agree with one another, since TGA has no signature at its
// start. DecodeTga does not test type or depth again, so a combination let through here is one it
// must be able to handle.
bool LooksLikeTga(const uint8_t* data, size_t size) {
    if (size < 18) {
        return false;
    }
    const uint8_t mapType = data[1], type = data[2], entrySize = data[7], depth = data[16];
    const bool typeKnown = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    if (!typeKnown || mapType > 1 || !TgaDepthFits(type, depth) || ReadU16le(data + 12) == 0 ||
        ReadU16le(data + 14) == 0 || (data[17] & 0xc0) != 0) {
        return false;
    }
    // Pixels that are map indices make no sense without a map.
    if ((type & 7) == 1 && mapType != 1) {
        return false;
    }
    if (mapType == 1 && entrySize != 15 && entrySize != 16 && entrySize != 24 && entrySize != 32) {
        return false;
    }
    return true;
}

void DecodeTga(const uint8_t* data, size_t size, FrameSink& sink) {
    ByteReader reader(data, size);
    const uint8_t* header = reader.Take(18);
    const uint8_t idLength = header[0], mapType = header[1], type = header[2];
    const uint16_t mapFirst = ReadU16le(header + 3), mapLength = ReadU16le(header + 5);
    const uint8_t entrySize = header[7];
    const uint16_t width = ReadU16le(header + 12), height = ReadU16le(header + 14);
    const uint8_t depth = header[16], descriptor = header[17];
    reader.Skip(idLength);
    std::vector<Colour> map;
    std::vector<uint8_t> mapAlpha;
    // The map is read even if the pixels do not use it, because the reader must get past it to
    // reach them.
    if (mapType == 1) {
        const uint32_t entryBytes = (entrySize + 7u) / 8;
        // Indices count from zero, not from mapFirst, so the table has room for the slots below
        // it: mapFirst 16 and mapLength 240 make 256 slots, the first 16 of them opaque black.
        map.resize(uint32_t{mapFirst} + mapLength);
        mapAlpha.resize(map.size(), 255);
        for (uint32_t i = 0; i < mapLength; ++i) {
            map[mapFirst + i] = TgaColour(reader.Take(entryBytes), entrySize, mapAlpha[mapFirst + i]);
        }
    }
    const uint8_t alphaBits = descriptor & 15;
    const bool mapped = (type & 7) == 1;
    const bool grey = (type & 7) == 3;
    // Colour pixels and map entries have alpha only if the descriptor also announces alpha bits; a
    // 16-bit grey pixel has its second byte as alpha regardless. Otherwise the alpha that
    // TgaColour returns is dropped when the pixel is stored.
    const bool hasAlpha = (depth == 32 && alphaBits > 0) ||
                          (depth == 16 && !mapped && !grey && alphaBits > 0) || (grey && depth == 16) ||
                          (mapped && entrySize == 32 && alphaBits > 0);
    Picture& frame = sink.NewFrame(width, height, hasAlpha);
    // Rounded up to whole bytes: 15-bit pixels take (15 + 7) / 8 = 2.
    const uint32_t pixelBytes = (depth + 7u) / 8;
    const bool rle = type >= 9;
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    // Declared outside the row loop so that a packet can continue on the next row.
    uint32_t runLeft = 0;
    bool runRepeats = false;
    const uint8_t* runPixel = nullptr;
    for (uint32_t row = 0; row < height; ++row) {
        sink.PollCancelled();
        uint8_t* out = frame.Row(topDown ? row : height - 1 - row);
        for (uint32_t column = 0; column < width; ++column) {
            const uint8_t* p = nullptr;
            if (!rle) {
                p = reader.Take(pixelBytes);
            } else {
                if (runLeft == 0) {
                    const uint8_t packet = reader.U8();
                    // The low seven bits hold the count less one: 0x83 is one pixel shown four
                    // times, 0x03 is four separate pixels.
                    runLeft = (packet & 0x7fu) + 1;
                    runRepeats = (packet & 0x80) != 0;
                    if (runRepeats) {
                        // Only the position of the repeated pixel is kept; it is read again for
                        // each pixel of the run.
                        runPixel = reader.Take(pixelBytes);
                    }
                }
                p = runRepeats ? runPixel : reader.Take(pixelBytes);
                --runLeft;
            }
            uint8_t alpha = 255;
            Colour colour;
            if (mapped) {
                const uint32_t index = depth == 8 ? p[0] : ReadU16le(p);
                // An index can be up to 65535 with 16-bit pixels, while the map may be shorter or
                // even empty.
                if (index >= map.size()) {
                    Fail();
                }
                colour = map[index];
                alpha = mapAlpha[index];
            } else if (grey) {
                colour = Colour{p[0], p[0], p[0]};
                alpha = depth == 16 ? p[1] : 255;
            } else {
                colour = TgaColour(p, depth, alpha);
            }
            // Pixels are placed by column rather than by advancing out, so both directions share
            // one loop.
            const uint32_t x = rightToLeft ? width - 1 - column : column;
            PutPixel(out + x * 4, colour.red, colour.green, colour.blue, hasAlpha ? alpha : 255);
        }
    }
}

// ---- PNM (PBM, PGM, PPM in plain and raw form) ----

namespace {

// Reads the textual parts: the header's numbers and, in plain files, the samples. It moves the
// caller's own reader, so raw rows can be taken from where the last token ended.
class PnmTokens {
public:
    explicit PnmTokens(ByteReader& reader) : m_reader(reader) {}

    // A comment from # to the end of its line counts as white space. Running out of data is no
    // error here; the caller finds nothing to read and fails then.
    void SkipSpace() {
        while (m_reader.Remaining() > 0) {
            const uint8_t c = m_reader.Data()[m_reader.Position()];
            if (c == '#') {
                while (m_reader.Remaining() > 0 && m_reader.U8() != '\n') {
                }
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                m_reader.Skip(1);
            } else {
                return;
            }
        }
    }
    // Leaves the reader on the first character that is not a digit, which DecodePnm relies on when
    // it skips a single byte before raw data.
    uint32_t Number() {
        SkipSpace();
        uint64_t value = 0;
        size_t digits = 0;
        while (m_reader.Remaining() > 0) {
            const uint8_t c = m_reader.Data()[m_reader.Position()];
            if (c < '0' || c > '9') {
                break;
            }
            m_reader.Skip(1);
            value = value * 10 + (c - '0');
            // Tested after each digit, so value is at most UINT32_MAX before the next
            // multiplication by ten and cannot wrap in 64 bits, however many digits there are.
            if (value > UINT32_MAX) {
                Fail();
            }
            ++digits;
        }
        if (digits == 0) {
            Fail();
        }
        return static_cast<uint32_t>(value);
    }
    // A plain bitmap's digits may stand without spaces between them.
    uint32_t Bit() {
        SkipSpace();
        const uint8_t c = m_reader.U8();
        if (c != '0' && c != '1') {
            Fail();
        }
        return c - '0';
    }

private:
    ByteReader& m_reader;
};

} // namespace

void DecodePnm(const uint8_t* data, size_t size, FrameSink& sink) {
    ByteReader reader(data, size);
    reader.Skip(1);
    const int kind = reader.U8() - '0';
    PnmTokens tokens(reader);
    const uint32_t width = tokens.Number();
    const uint32_t height = tokens.Number();
    const bool bitmap = kind == 1 || kind == 4;
    // Bitmaps have no maximum in their header; reading one would swallow the first pixels of a
    // plain file.
    const uint32_t top = bitmap ? 1 : tokens.Number();
    // Zero would be a divisor in Scale, and 65535 is the most that two-byte samples can hold.
    if (top == 0 || top > 65535) {
        Fail();
    }
    const bool plain = kind <= 3;
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;
    if (!plain) {
        // SkipSpace would not do here: the first pixel byte may itself have the value of a space
        // or of #.
        reader.Skip(1); // the one white-space character before the raster
    }
    Picture& frame = sink.NewFrame(width, height, false);
    const uint32_t sampleBytes = top > 255 ? 2 : 1;
    // Bitmap rows are padded to whole bytes, so 10 pixels take 2. Ten colour pixels with a maximum
    // above 255 take 10 * 3 * 2 = 60.
    const uint64_t rawRowBytes =
        bitmap ? (uint64_t{width} + 7) / 8 : uint64_t{width} * channels * sampleBytes;
    for (uint32_t y = 0; y < height; ++y) {
        sink.PollCancelled();
        uint8_t* out = frame.Row(y);
        const uint8_t* row = plain ? nullptr : reader.Take(rawRowBytes);
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            uint8_t v[3];
            if (bitmap) {
                const uint32_t bit = plain ? tokens.Bit() : (row[x / 8] >> (7 - x % 8)) & 1u;
                v[0] = v[1] = v[2] = bit ? 0 : 255; // 1 is black
            } else {
                for (int c = 0; c < channels; ++c) {
                    uint32_t sample = 0;
                    if (plain) {
                        sample = tokens.Number();
                    } else {
                        const uint8_t* at = row + (uint64_t{x} * channels + c) * sampleBytes;
                        // Two-byte samples have the high byte first.
                        sample = sampleBytes == 2 ? uint32_t{at[0]} << 8 | at[1] : at[0];
                    }
                    v[c] = Scale(sample, top);
                }
                if (channels == 1) {
                    v[1] = v[2] = v[0];
                }
            }
            PutPixel(out, v[0], v[1], v[2]);
        }
    }
}

// ---- Sun raster ----

void DecodeRas(const uint8_t* data, size_t size, FrameSink& sink) {
    ByteReader reader(data, size);
    reader.Skip(4);
    const uint32_t width = reader.U32be();
    const uint32_t height = reader.U32be();
    const uint32_t depth = reader.U32be();
    reader.U32be(); // length of the pixel data; zero in old files
    const uint32_t type = reader.U32be();
    const uint32_t mapType = reader.U32be();
    const uint32_t mapLength = reader.U32be();
    if ((depth != 1 && depth != 8 && depth != 24 && depth != 32) || type > 3 || mapType > 2) {
        Fail();
    }
    std::vector<Colour> map;
    // Taken whatever the map's type, so that the reader stands at the pixels; only type 1 is used
    // as colours.
    const uint8_t* mapBytes = reader.Take(mapLength);
    if (mapType == 1) {
        const uint32_t entries = mapLength / 3;
        if (entries == 0 || entries > 256) {
            Fail();
        }
        // Always 256 slots, so any 8-bit index is in range even if the file lists fewer colours.
        // An empty map therefore means that there are no colours at all.
        map.resize(256);
        for (uint32_t i = 0; i < entries; ++i) {
            // The map stores all reds, then all greens, then all blues: with 2 entries, colour 1
            // is made of bytes 1, 3 and 5.
            map[i] = Colour{mapBytes[i], mapBytes[entries + i], mapBytes[2 * entries + i]};
        }
    }
    Picture& frame = sink.NewFrame(width, height, false);
    // Rows are padded to 16 bits: 3 pixels of 24 bits are 72 bits, (72 + 15) / 16 = 5 units, 10
    // bytes.
    const uint64_t stride = (uint64_t{width} * depth + 15) / 16 * 2;
    std::vector<uint8_t> line(static_cast<size_t>(stride));
    // Byte-encoded runs: 0x80 0 is one 0x80; 0x80 n v is n + 1 copies of v.
    uint32_t runLeft = 0;
    uint8_t runValue = 0;
    const bool rgbOrder = type == 3;
    for (uint32_t y = 0; y < height; ++y) {
        sink.PollCancelled();
        if (type == 2) {
            // Runs are unpacked over the padding as well, and what is left of a run carries on
            // into the next line.
            for (uint8_t& byte : line) {
                if (runLeft == 0) {
                    const uint8_t code = reader.U8();
                    if (code != 0x80) {
                        runLeft = 1;
                        runValue = code;
                    } else {
                        const uint8_t count = reader.U8();
                        runLeft = count == 0 ? 1 : count + 1u;
                        runValue = count == 0 ? 0x80 : reader.U8();
                    }
                }
                byte = runValue;
                --runLeft;
            }
        } else {
            std::memcpy(line.data(), reader.Take(stride), line.size());
        }
        uint8_t* out = frame.Row(y);
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            if (depth == 1) {
                const bool set = (line[x / 8] >> (7 - x % 8)) & 1;
                if (!map.empty()) {
                    const Colour& colour = map[set ? 1 : 0];
                    PutPixel(out, colour.red, colour.green, colour.blue);
                } else {
                    const uint8_t v = set ? 0 : 255; // 1 is black
                    PutPixel(out, v, v, v);
                }
            } else if (depth == 8) {
                const uint8_t index = line[x];
                if (map.empty()) {
                    PutPixel(out, index, index, index);
                } else {
                    PutPixel(out, map[index].red, map[index].green, map[index].blue);
                }
            } else {
                // A 32-bit pixel starts with an unused byte, which is stepped over; the three
                // colour bytes follow in the order that type decides.
                const uint8_t* p = line.data() + uint64_t{x} * (depth / 8) + (depth == 32 ? 1 : 0);
                if (rgbOrder) {
                    PutPixel(out, p[0], p[1], p[2]);
                } else {
                    PutPixel(out, p[2], p[1], p[0]);
                }
            }
        }
    }
}

// ---- WBMP ----

namespace {

// A multi-byte integer: seven bits a byte, the top bit set on every byte but the last.
bool ReadMultiByte(const uint8_t* data, size_t size, size_t& position, uint32_t& value) {
    // The bytes 0x81 0x20 give 1 * 128 + 32 = 160.
    value = 0;
    for (int i = 0; i < 5; ++i) {
        if (position >= size) {
            return false;
        }
        const uint8_t byte = data[position++];
        // Five bytes carry 35 bits, so the value is tested before each shift: above UINT32_MAX >>
        // 7, the shift would lose its top bits.
        if (value > (UINT32_MAX >> 7)) {
            return false;
        }
        value = value << 7 | (byte & 0x7fu);
        if (!(byte & 0x80)) {
            return true;
        }
    }
    return false;
}

// Accepts only type 0 followed by a zero byte, then a width and height that are not zero. On
// success position is the offset of the first row.
bool ReadWbmpHeader(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height, size_t& position) {
    position = 0;
    uint32_t type = 0;
    if (!ReadMultiByte(data, size, position, type) || type != 0 || position >= size || data[position] != 0) {
        return false;
    }
    ++position;
    return ReadMultiByte(data, size, position, width) && ReadMultiByte(data, size, position, height) &&
           width > 0 && height > 0;
}

} // namespace

// Trailing bytes are refused as well as missing ones. A 10 by 4 picture needs 2 bytes a row, so
// exactly 8 bytes must follow the header. The product is taken in 64 bits, which holds it for any
// 32-bit width and height.
bool LooksLikeWbmp(const uint8_t* data, size_t size) {
    uint32_t width = 0, height = 0;
    size_t position = 0;
    if (!ReadWbmpHeader(data, size, width, height, position)) {
        return false;
    }
    // No signature: the data must be exactly the rows the header announces.
    return (uint64_t{width} + 7) / 8 * height == size - position;
}

void DecodeWbmp(const uint8_t* data, size_t size, FrameSink& sink) {
    uint32_t width = 0, height = 0;
    size_t position = 0;
    if (!ReadWbmpHeader(data, size, width, height, position)) {
        Fail();
    }
    ByteReader reader(data, size);
    // The header was parsed from the raw block, so the reader has to be moved past it.
    reader.Seek(position);
    Picture& frame = sink.NewFrame(width, height, false);
    // Each row starts on a new byte; the spare low bits of its last byte are ignored.
    const uint64_t stride = (uint64_t{width} + 7) / 8;
    for (uint32_t y = 0; y < height; ++y) {
        sink.PollCancelled();
        const uint8_t* row = reader.Take(stride);
        uint8_t* out = frame.Row(y);
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const uint8_t v = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0; // 1 is white
            PutPixel(out, v, v, v);
        }
    }
}

} // namespace ondrix::platform::imaging::detail
