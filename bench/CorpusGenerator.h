// The benchmark corpora.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The benchmark corpora: pairs of texts of the shapes that stress a line comparison in different ways.
// A corpus depends only on its letter, the seed and the scale, never on which other corpora are made.

namespace ondrix::konfa::bench {

struct CorpusInfo {
    char letter;
    const char* name;        // folder name, e.g. "a-source"
    const char* description; // one line for listings
};

// (a) source with scattered line edits, (b) a large log with 1% edits, (c) moved and repeated blocks,
// (d) unrelated files, (e) one-line minified files differing in 0.1% of their characters.
const std::vector<CorpusInfo>& ListCorpora();
// Throws std::invalid_argument for an unknown letter.
const CorpusInfo& FindCorpus(char letter);

struct CorpusPair {
    std::string first;
    std::string second;
};

// scale multiplies the sizes (1.0 gives the sizes above); outside (0, 100] throws std::invalid_argument.
CorpusPair GenerateCorpus(char letter, uint64_t seed, double scale);

// The lines of a text split at '\n' (a final line ending adds no empty line).
std::vector<std::string> SplitLines(const std::string& text);

} // namespace ondrix::konfa::bench
