// The scans the binary comparison spends its time in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The scans the binary comparison spends its time in: how far two byte ranges stay equal, forward or
// backward, and how far two state vectors stay zero together. 32 bytes at a time where the processor
// has AVX2, a machine word at a time elsewhere; the answers are the same.

namespace ondrix::konfa::engine {

// How many bytes from the start of a and b are equal, of n.
size_t EqualPrefixBytes(const uint8_t* a, const uint8_t* b, size_t n);
// How many bytes before aEnd and bEnd are equal, of n.
size_t EqualSuffixBytes(const uint8_t* aEnd, const uint8_t* bEnd, size_t n);
// How many bytes from the start of a and b are zero in both, of n.
size_t ZeroPrefixBytes(const uint8_t* a, const uint8_t* b, size_t n);
// How many bytes from the start of a are not zero, of n.
size_t NonZeroPrefixBytes(const uint8_t* a, size_t n);
// Exchanges the values 2 and 3 in n bytes of states (0 to 3).
void SwapInsertedRemovedStates(uint8_t* states, size_t n);

// Which blocks of 512 states of a state vector may hold a state other than 0. A state vector starts
// zeroed and untouched; a block nobody wrote is known to hold zeros without being read, so its memory
// is never mapped in. Everything that writes a non-zero state marks its block. (Blocks of a page each
// made the refinement passes read a whole page around every scattered change.)
class WrittenBlocks {
public:
    static constexpr unsigned kShift = 9;
    static constexpr uint64_t kBlock = uint64_t{1} << kShift;

    WrittenBlocks() = default;
    explicit WrittenBlocks(uint64_t states) : m_words(static_cast<size_t>((states >> kShift) / 64 + 1), 0) {}

    void Mark(uint64_t i) { m_words[i >> kShift >> 6] |= uint64_t{1} << ((i >> kShift) & 63); }
    void MarkRange(uint64_t from, uint64_t to);
    bool IsWritten(uint64_t i) const { return (m_words[i >> kShift >> 6] >> ((i >> kShift) & 63)) & 1u; }
    // How many states from i on, before end, lie in blocks nobody wrote: 0 when i's block was written.
    uint64_t ZerosFrom(uint64_t i, uint64_t end) const;
    // The first state at or after i in a written block, or end.
    uint64_t NextWritten(uint64_t i, uint64_t end) const { return i + ZerosFrom(i, end); }
    // The end of the run of written blocks holding state i, at most end.
    uint64_t WrittenRunEnd(uint64_t i, uint64_t end) const;

private:
    std::vector<uint64_t> m_words;
};

// States from i on, before end, that are 0, read only from written blocks (written may be null: all).
uint64_t ZeroStatesFrom(const uint8_t* states, const WrittenBlocks* written, uint64_t i, uint64_t end);
// States from i on, before end, that are not 0, which only written blocks hold (written may be null: all).
uint64_t NonZeroStatesFrom(const uint8_t* states, const WrittenBlocks* written, uint64_t i, uint64_t end);
// States from i on in a and from j on in b (n at most) that are 0 in both, read likewise.
uint64_t ZeroStatesBoth(const uint8_t* a, const WrittenBlocks* aWritten, uint64_t i, const uint8_t* b,
                        const WrittenBlocks* bWritten, uint64_t j, uint64_t n);

} // namespace ondrix::konfa::engine
