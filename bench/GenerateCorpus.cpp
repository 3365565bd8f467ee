// konfa-gencorpus: writes the benchmark corpora, each pair as <folder>/<name>/first.txt and second.txt.

#include "bench/CorpusGenerator.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace ondrix::konfa::bench;

namespace {

// Parses the command line into a seed, a scale, a folder and a string of corpus letters, then
// generates and writes one pair per letter and prints its line and byte counts. Both texts of a
// pair are complete in memory before the first is written. Bad usage ends with exit code 2 before
// any file is made. An exception while generating or writing ends with 1, and pairs written
// earlier stay on disk.
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: konfa-gencorpus [--seed N] [--scale F] FOLDER [LETTERS]\n"
                 "Writes the corpora LETTERS (default: all) into FOLDER/<name>/first.txt and second.txt.\n"
                 "The same seed and scale always give the same files (default seed 1, scale 1).\n");
    for (const CorpusInfo& info : ListCorpora()) {
        std::fprintf(to, "  %c  %-12s %s\n", info.letter, info.name, info.description);
    }
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    }
    const size_t written = std::fwrite(text.data(), 1, text.size(), file);
    // fwrite may only have filled the stdio buffer, so a full disk can first show up in fclose;
    // its result counts as much as the byte count.
    const bool closed = std::fclose(file) == 0;
    if (written != text.size() || !closed) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

size_t CountLines(const std::string& text) {
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    // A last line without its newline still counts: "a\nb" gives 1 + 1 = 2, "a\n" gives 1 and
    // empty text 0. The empty test must come first, since back() needs at least one character.
    return lines + (!text.empty() && text.back() != '\n');
}

} // namespace

int main(int argc, char** argv) {
    uint64_t seed = 1;
    double scale = 1.0;
    std::string folder;
    std::string letters;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // As the last argument, either option has no value and falls through to the '-' branch,
        // which prints the usage and returns 2.
        if ((arg == "--seed" || arg == "--scale") && i + 1 < argc) {
            const std::string_view value = argv[++i];
            bool ok;
            if (arg == "--seed") {
                ok = std::from_chars(value.data(), value.data() + value.size(), seed).ec == std::errc{};
            } else {
                char* end = nullptr;
                scale = std::strtod(argv[i], &end);
                // The first test rejects a value with no number in it, the second one with
                // trailing characters, such as "1.5x".
                ok = end != argv[i] && *end == '\0';
            }
            if (!ok) {
                std::fprintf(stderr, "konfa-gencorpus: bad value for %s: %s\n", argv[i - 1], argv[i]);
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            Usage(stderr);
            return 2;
        } else if (folder.empty()) {
            folder = arg;
        } else if (letters.empty()) {
            letters = arg;
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (folder.empty()) {
        Usage(stderr);
        return 2;
    }
    if (letters.empty()) {
        for (const CorpusInfo& info : ListCorpora()) {
            letters += info.letter;
        }
    }
    try {
        for (char letter : letters) {
            const CorpusInfo& info = FindCorpus(letter);
            const CorpusPair pair = GenerateCorpus(letter, seed, scale);
            const std::filesystem::path dir = std::filesystem::path(folder) / info.name;
            std::filesystem::create_directories(dir);
            WriteFile(dir / "first.txt", pair.first);
            WriteFile(dir / "second.txt", pair.second);
            std::printf("%s: %zu + %zu lines, %zu + %zu bytes\n", info.name, CountLines(pair.first),
                        CountLines(pair.second), pair.first.size(), pair.second.size());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "konfa-gencorpus: %s\n", error.what());
        return 1;
    }
    return 0;
}
