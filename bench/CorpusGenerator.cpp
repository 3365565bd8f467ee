// The benchmark corpora.
#include "bench/CorpusGenerator.h"

#include "bench/Random.h"
#include "bench/TextShapes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ondrix::konfa::bench {

namespace {

// FindCorpus looks letters up here and GenerateCorpus then switches on the letter found. An entry
// added without a case of its own there would fall to the default branch and get the minified
// texts. The sizes named are those at scale 1.0.
const std::vector<CorpusInfo> kCorpora = {
    {'a', "a-source", "200,000 lines of source with 2,000 scattered line edits"},
    {'b', "b-log", "2,000,000 lines (~100 MB) of log with 1% of lines edited"},
    {'c', "c-blocks", "50,000 lines of moved, repeated and deleted blocks"},
    {'d', "d-unrelated", "two unrelated 100,000-line source files"},
    {'e', "e-minified", "two 5 MB one-line minified scripts differing in 0.1% of characters"},
};

// Rounds to the nearest whole number but never below 1: 2000 at scale 0.0001 is 0.2, which rounds
// to 0 and comes back as 1. GenerateCorpus has already refused a scale that is not positive.
size_t Scaled(double count, double scale) {
    return static_cast<size_t>(std::max(1.0, std::round(count * scale)));
}

// Every line gets a line ending, the last one too, and no lines give an empty text. The first pass
// adds up the exact length so that the large corpora are built in one allocation.
std::string JoinLines(const std::vector<std::string>& lines) {
    size_t total = 0;
    for (const std::string& line : lines) {
        total += line.size() + 1;
    }
    std::string text;
    text.reserve(total);
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// `edits` single-line edits spread evenly at random over the text, one in each stretch of equal length
// and never on the stretch's first line, so no two edits touch: six in ten change a line, two insert a
// new line after it, two delete it.
template <class Writer>
std::vector<std::string> EditLines(const std::vector<std::string>& lines, size_t edits, Writer& writer,
                                   Random& random) {
    std::vector<std::string> out;
    out.reserve(lines.size() + edits);
    const size_t stride = edits == 0 ? 0 : lines.size() / edits;
    if (stride < 3) {
        throw std::invalid_argument("too many edits for the number of lines");
    }
    size_t next = 0;
    size_t at = 1 + random.Below(stride - 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != at) {
            out.push_back(lines[i]);
            continue;
        }
        const uint64_t kind = random.Below(10);
        if (kind < 6) {
            out.push_back(writer.Tweak(lines[i]));
        } else if (kind < 8) {
            out.push_back(lines[i]);
            out.push_back(writer.NewLineNear(lines[i]));
        } // else the line is deleted
        // The next position lies in the following stretch, so it is still ahead of i. After the
        // last edit it stays at a line already passed, and the rest is copied unchanged.
        if (++next < edits) {
            at = next * stride + 1 + random.Below(stride - 1);
        }
    }
    return out;
}

CorpusPair SourceWithEdits(uint64_t seed, double scale) {
    SourceTextWriter writer(seed);
    Random random(seed + 1);
    std::vector<std::string> lines;
    writer.AppendLines(lines, Scaled(200000, scale));
    // The random generator picks the places and kinds of the edits, while the writer supplies the
    // changed and new lines.
    const std::vector<std::string> edited = EditLines(lines, Scaled(2000, scale), writer, random);
    return {JoinLines(lines), JoinLines(edited)};
}

CorpusPair LogWithEdits(uint64_t seed, double scale) {
    LogTextWriter writer(seed);
    Random random(seed + 1);
    std::vector<std::string> lines;
    const size_t count = Scaled(2000000, scale);
    writer.AppendLines(lines, count);
    // One edit per hundred lines, but at least one, because EditLines refuses zero: 20 lines would
    // otherwise give 20 / 100 = 0.
    const std::vector<std::string> edited =
        EditLines(lines, std::max<size_t>(1, count / 100), writer, random);
    return {JoinLines(lines), JoinLines(edited)};
}

// Functions and classes drawn from a pool with a skew, so some blocks occur dozens of times; the second
// file moves runs of blocks, copies, deletes and adds blocks and edits lines inside a few copies, as a
// refactoring does.
CorpusPair MovedBlocks(uint64_t seed, double scale) {
    SourceTextWriter writer(seed);
    Random random(seed + 1);
    using Block = std::vector<std::string>;
    std::vector<Block> pool(std::max<size_t>(8, Scaled(400, scale)));
    for (Block& block : pool) {
        writer.AppendDefinition(block);
        if (random.Percent(30)) {
            writer.AppendDefinition(block);
        }
    }
    std::vector<Block> first;
    const size_t target = Scaled(50000, scale);
    // Stops at the first block that reaches the target, so the file may run over by part of a
    // block. It ends only because blocks hold at least one line, which the line edits further down
    // also rely on.
    for (size_t lines = 0; lines < target;) {
        first.push_back(pool[random.Skewed(pool.size())]);
        lines += first.back().size();
    }

    std::vector<Block> second = first;
    // About one operation for every six blocks. The loop stops early once deletions leave eight
    // blocks, and a first file of eight blocks or fewer gets no operations, so both texts are then
    // equal.
    const size_t operations = std::max<size_t>(1, first.size() / 6);
    for (size_t op = 0; op < operations && second.size() > 8; ++op) {
        // Out of twenty draws, nine move a run, three copy a block, three delete one, two add one
        // from the pool and three edit lines inside one.
        const uint64_t kind = random.Below(20);
        const size_t from = random.Below(second.size());
        if (kind < 9) {
            // The run is cut short at the end of the file, so the iterators below stay in range.
            const size_t run = std::min<size_t>(second.size() - from, random.Between(1, 4));
            std::vector<Block> moved(second.begin() + static_cast<ptrdiff_t>(from),
                                     second.begin() + static_cast<ptrdiff_t>(from + run));
            second.erase(second.begin() + static_cast<ptrdiff_t>(from),
                         second.begin() + static_cast<ptrdiff_t>(from + run));
            // Drawn after the erase, against the shortened list; the + 1 lets the run land at the
            // very end. It may also land where it came from, which changes nothing.
            const size_t to = random.Below(second.size() + 1);
            second.insert(second.begin() + static_cast<ptrdiff_t>(to), moved.begin(), moved.end());
        } else if (kind < 12) {
            const Block copy = second[from];
            second.insert(second.begin() + static_cast<ptrdiff_t>(random.Below(second.size() + 1)), copy);
        } else if (kind < 15) {
            second.erase(second.begin() + static_cast<ptrdiff_t>(from));
        } else if (kind < 17) {
            second.insert(second.begin() + static_cast<ptrdiff_t>(from), pool[random.Below(pool.size())]);
        } else {
            // Blocks are held by value, so only this copy changes. Its twins elsewhere keep their
            // text, which leaves nearly equal blocks in the file.
            Block& block = second[from];
            for (int e = static_cast<int>(random.Between(1, 2)); e > 0; --e) {
                std::string& line = block[random.Below(block.size())];
                line = writer.Tweak(line);
            }
        }
    }
    std::vector<std::string> lines[2];
    for (const Block& block : first) {
        lines[0].insert(lines[0].end(), block.begin(), block.end());
    }
    for (const Block& block : second) {
        lines[1].insert(lines[1].end(), block.begin(), block.end());
    }
    return {JoinLines(lines[0]), JoinLines(lines[1])};
}

CorpusPair UnrelatedSources(uint64_t seed, double scale) {
    std::vector<std::string> lines[2];
    for (int side = 0; side < 2; ++side) {
        // Each side has a writer with a different seed, and no edits link the two texts.
        SourceTextWriter writer(seed + 0x5151 * static_cast<uint64_t>(side + 1));
        writer.AppendLines(lines[side], Scaled(100000, scale));
    }
    return {JoinLines(lines[0]), JoinLines(lines[1])};
}

// One character in a thousand substituted, inserted or deleted, spread evenly at random; no line
// ending is ever introduced, and neither file ends with one, as minified files usually do not.
CorpusPair MinifiedWithEdits(uint64_t seed, double scale) {
    MinifiedTextWriter writer(seed);
    Random random(seed + 1);
    const std::string text = writer.Text(Scaled(5000000, scale));
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789(){};,.=+\"";
    const size_t edits = std::max<size_t>(1, text.size() / 1000);
    // A text of 5,000,000 characters gives 5,000 edits and a stride of 1,000. Unlike in EditLines,
    // an edit may fall on the first character of its stretch, so edits at 999 and 1,000 can be
    // neighbours. The text must not be empty, or the stride would be 0.
    const size_t stride = text.size() / edits;
    std::string edited;
    edited.reserve(text.size() + edits);
    size_t next = 0;
    size_t at = random.Below(stride);
    for (size_t i = 0; i < text.size(); ++i) {
        if (i != at) {
            edited += text[i];
            continue;
        }
        const uint64_t kind = random.Below(10);
        if (kind < 6) {
            char c = text[i];
            // Draws again until the character differs, so a substitution is always a real change.
            // The - 1 keeps the terminating zero of the array out of the draw.
            while (c == text[i]) {
                c = kAlphabet[random.Below(sizeof kAlphabet - 1)];
            }
            edited += c;
        } else if (kind < 8) {
            edited += text[i];
            edited += kAlphabet[random.Below(sizeof kAlphabet - 1)];
        } // else deleted
        if (++next < edits) {
            at = next * stride + random.Below(stride);
        }
    }
    return {text, edited};
}

} // namespace

const std::vector<CorpusInfo>& ListCorpora() {
    return kCorpora;
}

// The reference points into the constant table, so it stays valid while the program runs.
const CorpusInfo& FindCorpus(char letter) {
    for (const CorpusInfo& info : kCorpora) {
        if (info.letter == letter) {
            return info;
        }
    }
    // The std::string is needed: adding a char to a bare literal would move the pointer instead of
    // appending the letter.
    throw std::invalid_argument(std::string("unknown corpus '") + letter + "'");
}

CorpusPair GenerateCorpus(char letter, uint64_t seed, double scale) {
    // Written as a negation so that a NaN scale, for which every comparison is false, is refused
    // too.
    if (!(scale > 0) || scale > 100) {
        throw std::invalid_argument("scale must be in (0, 100]");
    }
    // Each corpus has a seed of its own, so making one alone gives the same files as making all.
    const uint64_t own = Random(seed * 131 + static_cast<uint64_t>(letter)).Next();
    // FindCorpus throws for an unknown letter before any case is chosen, so with the present table
    // only 'e' reaches the default.
    switch (FindCorpus(letter).letter) {
    case 'a':
        return SourceWithEdits(own, scale);
    case 'b':
        return LogWithEdits(own, scale);
    case 'c':
        return MovedBlocks(own, scale);
    case 'd':
        return UnrelatedSources(own, scale);
    default:
        return MinifiedWithEdits(own, scale);
    }
}

// Undoes JoinLines. "a\n\nb" gives "a", "" and "b", "\n" gives one empty line, and an empty text
// gives none.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without an ending runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

} // namespace ondrix::konfa::bench
