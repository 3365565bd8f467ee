// Small metafiles written record by record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small metafiles written record by record: a filled rectangle on a drawing of known size. They stand in
// for files from drawing programs, which no tool on this system writes.
namespace konfa::testing {

class LittleEndianBytes {
public:
    LittleEndianBytes& U16(uint32_t value) {
        m_bytes.push_back(static_cast<char>(value & 0xff));
        m_bytes.push_back(static_cast<char>((value >> 8) & 0xff));
        return *this;
    }
    LittleEndianBytes& U32(uint32_t value) {
        U16(value & 0xffff);
        return U16(value >> 16);
    }
    std::string& Bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

// A placeable WMF of width × height units at `unitsPerInch`, filled with nothing, holding one rectangle
// (left, top, right, bottom) painted with a solid brush of colour 0x00BBGGRR and no outline.
inline std::string MakeWmf(uint16_t width, uint16_t height, uint16_t unitsPerInch, const int16_t rect[4],
                           uint32_t colour) {
    LittleEndianBytes records;
    auto record = [&records](uint16_t function, std::vector<uint16_t> parameters) {
        records.U32(static_cast<uint32_t>(3 + parameters.size())).U16(function);
        for (uint16_t p : parameters) {
            records.U16(p);
        }
    };
    record(0x020B, {0, 0});          // window origin (y, x)
    record(0x020C, {height, width}); // window extent (y, x)
    record(0x02FC,
           {0, static_cast<uint16_t>(colour & 0xffff), static_cast<uint16_t>(colour >> 16), 0}); // brush
    record(0x012D, {0});             // select the brush
    record(0x02FA, {5, 0, 0, 0, 0}); // a null pen
    record(0x012D, {1});             // select the pen
    record(0x041B,
           {static_cast<uint16_t>(rect[3]), static_cast<uint16_t>(rect[2]), static_cast<uint16_t>(rect[1]),
            static_cast<uint16_t>(rect[0])}); // rectangle (bottom, right, top, left)
    record(0x0000, {});                       // end of file
    const std::string body = records.Bytes();

    LittleEndianBytes file;
    file.U32(0x9AC6CDD7).U16(0).U16(0).U16(0).U16(width).U16(height).U16(unitsPerInch).U32(0);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) {
        checksum ^= static_cast<uint16_t>(static_cast<uint8_t>(file.Bytes()[i]) |
                                          static_cast<uint8_t>(file.Bytes()[i + 1]) << 8);
    }
    file.U16(checksum);
    const uint32_t words = static_cast<uint32_t>((18 + body.size()) / 2);
    file.U16(1).U16(9).U16(0x0300).U32(words).U16(2).U32(8).U16(0);
    return file.Bytes() + body;
}

// An EMF of width × height device pixels holding one rectangle painted with a solid brush of colour
// 0x00BBGGRR and the null pen.
inline std::string MakeEmf(uint32_t width, uint32_t height, const int32_t rect[4], uint32_t colour) {
    LittleEndianBytes records;
    records.U32(39).U32(24).U32(1).U32(0).U32(colour).U32(0); // brush 1
    records.U32(37).U32(12).U32(1);                           // select it
    records.U32(37).U32(12).U32(0x80000008);                  // select the stock null pen
    records.U32(43).U32(24);                                  // rectangle
    for (int i = 0; i < 4; ++i) {
        records.U32(static_cast<uint32_t>(rect[i]));
    }
    records.U32(14).U32(20).U32(0).U32(16).U32(20); // end of file
    const std::string body = records.Bytes();

    LittleEndianBytes header;
    const uint32_t total = static_cast<uint32_t>(88 + body.size());
    header.U32(1).U32(88);
    header.U32(0).U32(0).U32(width - 1).U32(height - 1); // bounds, inclusive, in pixels
    // The frame in hundredths of a millimetre at 96 pixels an inch.
    header.U32(0).U32(0).U32(width * 2540 / 96).U32(height * 2540 / 96);
    header.U32(0x464D4520).U32(0x10000).U32(total).U32(6).U16(2).U16(0);
    header.U32(0).U32(0).U32(0);                  // description, palette
    header.U32(1920).U32(1080).U32(508).U32(286); // device in pixels and millimetres
    return header.Bytes() + body;
}

} // namespace konfa::testing
