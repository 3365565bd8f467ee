// How one file is cut into line records.
#pragma once

#include "engine/EngineBase.h"
#include "engine/text/LineStore.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa {
class CharacterEncoding;
class IBufferedFileReader;
} // namespace ondrix::konfa

namespace ondrix::konfa::engine {

// How one file is cut into line records.
struct LineReadingRules {
    // Records longer than this are cut into pieces (soft line breaks).
    uint64_t longestPiece = 2147483647;
    // Search the first 1000 lines (all lines once one was found) for a code-page pragma.
    bool searchDeclarations = false;
    // Where lines may be decoded in any order (past the declaration search, with an encoding whose
    // lines end at single bytes), the input is cut after line ends (LF, CR LF or CR) into slices of
    // about this many bytes (bytes in memory into at least eight slices of at least 128 KiB, when that
    // is fewer), decoded on parallel tasks; 0 reads in order throughout. The records are the same.
    size_t sliceBytes = 0;
    // State bits every record starts with (those of Line::flags above its line ending's length).
    uint16_t stateFlags = 0;
};

// What reading one file counts.
struct LineReadingCounts {
    // Lines ending in CR LF, in CR, in LF.
    std::array<uint64_t, 3> lineEndings{};
    // The longest record, its line ending included.
    uint64_t longestLine = 0;
    // The encoding some bytes of the input did not decode in (the first one, when a declaration
    // changed it), or a UTF-16 or UTF-32 input that ends inside a unit; empty when all bytes decoded.
    std::shared_ptr<CharacterEncoding> undecodableBytes;
    // Whether the declaration search found a code-page pragma.
    bool declarationFound = false;
    // The records, and how many have each length of content (their text less their line ending):
    // lengths below kTabledContentLengths in a table as long as the longest of them plus one, longer
    // ones apart.
    static constexpr uint64_t kTabledContentLengths = uint64_t{1} << 16;
    uint64_t records = 0;
    std::vector<uint64_t> contentLengths;
    std::map<uint64_t, uint64_t> longContentLengths;

    // Counts the record counts of `other` in (not the encoding, the pragma or the longest record).
    void AddRecordCounts(const LineReadingCounts& other);
};

// Reads every line of a reader into line records, exactly as reading line after line with the
// encoding's ReadLine would, but decoding the common encodings in bulk into shared text blocks. A line
// of length 0 ends the file. Polls cancellation every 1024 records.
void ReadLineRecords(IBufferedFileReader& reader, std::shared_ptr<CharacterEncoding> encoding,
                     const LineReadingRules& rules, const Abandonable& engine, LineChunkList& list,
                     LineReadingCounts& counts);

// Shared lines of fewer bytes than this (at both ends together) are decoded with each file: finding
// them and copying their records would cost about what decoding them does.
inline constexpr size_t kLeastSharedLineBytes = size_t{64} << 10;

// How many records two files share at their start and at their end, decoded once.
struct SharedLines {
    uint64_t head = 0;
    uint64_t tail = 0;
};

// Reads two files whose bytes are in memory (the caller's), both in one encoding: the records and
// counts of ReadLineRecords of each. The whole lines the two share at their start and at their end are
// decoded once; the second file's records of them are copies of the first's, sharing their text. The
// second file's records start with secondStateFlags for state bits instead of the rules' (the first's).
void ReadLineRecordsOfPair(const std::array<const uint8_t*, 2>& bytes, const std::array<size_t, 2>& sizes,
                           const std::shared_ptr<CharacterEncoding>& encoding, const LineReadingRules& rules,
                           const Abandonable& engine, const std::array<LineChunkList*, 2>& lists,
                           const std::array<LineReadingCounts*, 2>& counts, SharedLines& shared,
                           uint16_t secondStateFlags = 0);

// Whether the encoding turns each byte below 0x80 into the unit of the same value, whatever bytes of
// that range surround it; such lines are widened without the converter.
bool DecodesAsciiAsItself(const CharacterEncoding& encoding);

// Decodes bytes that are well-formed UTF-8 into out (room for count units); false, with out undefined,
// when any sequence is not well-formed. outCount receives the number of units written.
bool DecodeWellFormedUtf8(const uint8_t* bytes, size_t count, char16_t* out, size_t& outCount);

} // namespace ondrix::konfa::engine
