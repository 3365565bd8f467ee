// Feeds arbitrary bytes as a compared file: the encoding is detected from the bytes (a mark, a declaration,
// the shape of UTF-8) or taken from the first byte, and the lines are read in bulk through the buffered
// reader, in order and in small slices. Whatever the bytes, every way of reading must give exactly the
// records that reading line after line with the encoding's own ReadLine gives.
#include "engine/SequentialStreamOnMemory.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/LineReading.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageTable.h"
#include "foundation/EncodingDetection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

namespace {

struct Record {
    std::u16string text;
    unsigned ending = 0;
    bool operator==(const Record&) const = default;
};

class NoAdvisor : public Abandonable {};

// 0 stands for "detect from the bytes, else the default encoding".
constexpr uint32_t kCodePages[] = {0,     0,     0,    0,     65001, 1252,  1200,  1201,  12000,
                                   12001, 932,   936,  949,   950,   437,   51932, 50220, 65000,
                                   28591, 20127, 1251, 54936, 52936, 51949, 37};

std::shared_ptr<CharacterEncoding> ChooseEncoding(uint32_t codePage, IBufferedFileReader& reader) {
    if (codePage == 0) {
        return DetectStreamEncoding(GetEncoding(1252, false), reader);
    }
    return GetEncoding(codePage, false);
}

// What reading line after line with the encoding's ReadLine gives, cut into pieces as the rules say.
std::vector<Record> ReferenceRead(const std::string& bytes, uint32_t codePage, uint64_t longestPiece) {
    CBufferedFileReaderOnMemory reader(bytes.data(), bytes.size());
    const std::shared_ptr<CharacterEncoding> encoding = ChooseEncoding(codePage, reader);
    std::vector<Record> records;
    for (;;) {
        std::u16string text;
        size_t ending = 0;
        encoding->ReadLine(reader, text, ending);
        if (text.empty()) {
            return records;
        }
        size_t position = 0;
        while (position < text.size()) {
            const size_t remaining = text.size() - position;
            size_t piece = remaining <= longestPiece ? remaining : static_cast<size_t>(longestPiece);
            if (remaining - piece <= ending) {
                piece = remaining;
            }
            records.push_back(
                {text.substr(position, piece), position + piece == text.size() ? unsigned(ending) : 0u});
            position += piece;
        }
    }
}

// The bulk reading, through the buffered reader over a stream as compared files are read.
std::vector<Record> BulkRead(const std::string& bytes, uint32_t codePage, const LineReadingRules& rules,
                             LineReadingCounts& counts) {
    ondrix::platform::ComPtr<ISequentialStream> stream(
        new SequentialStreamOnMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false));
    CBufferedFileReader reader(stream.Get(), u"fuzz input");
    const std::shared_ptr<CharacterEncoding> encoding = ChooseEncoding(codePage, reader);
    LineChunkList list;
    NoAdvisor engine;
    ReadLineRecords(reader, encoding, rules, engine, list, counts);
    std::vector<Record> records;
    for (Line& line : list) {
        records.push_back({line.text.str(), line.GetLineEndingLength()});
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint32_t codePage = kCodePages[data[0] % std::size(kCodePages)];
    if (codePage != 0 && !ondrix::base::IsCodePageAvailable(codePage)) {
        return 0;
    }
    // The second byte: pieces of 1 to 63 units or none, and slices of 16 to 64 bytes.
    const uint64_t longestPiece = (data[1] & 63) == 0 ? 2147483647 : (data[1] & 63);
    const size_t sliceBytes = 16 + (data[1] >> 6) * 16;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::vector<Record> expected = ReferenceRead(bytes, codePage, longestPiece);
    LineReadingRules rules;
    rules.longestPiece = longestPiece;
    LineReadingCounts inOrder;
    if (BulkRead(bytes, codePage, rules, inOrder) != expected) {
        abort();
    }
    rules.sliceBytes = sliceBytes;
    LineReadingCounts sliced;
    if (BulkRead(bytes, codePage, rules, sliced) != expected || sliced.lineEndings != inOrder.lineEndings ||
        sliced.longestLine != inOrder.longestLine ||
        (sliced.undecodableBytes == nullptr) != (inOrder.undecodableBytes == nullptr)) {
        abort();
    }
    uint64_t endings = 0;
    for (const Record& record : expected) {
        endings += record.ending != 0 ? 1 : 0;
        if (record.text.size() > inOrder.longestLine) {
            abort();
        }
    }
    // Only CR LF, CR and LF are counted; other line ends (NEL, for one) are not.
    if (endings < inOrder.lineEndings[0] + inOrder.lineEndings[1] + inOrder.lineEndings[2]) {
        abort();
    }
    // Declarations are looked for only in the bulk reading; it must still end and keep every byte's text.
    rules.searchDeclarations = true;
    LineReadingCounts declared;
    BulkRead(bytes, codePage, rules, declared);
    return 0;
}
