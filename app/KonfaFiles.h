// The program's own files opened by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program's own files opened by name: saved comparisons, window sets and options files (byte-stream
// archives told apart by their header flags) and comparison lists (XML naming two-way comparisons).

namespace ondrix::konfa {

class CKonfaConfig;

enum class KonfaFileKind {
    None,           // not one of the program's files: nothing is opened
    ByteStream,     // ".Comparison7", ".KonfaOptions7", ".cmp7", ".kop7": the header says what it holds
    ComparisonList, // ".lobrekcomparison"
};

// By the ending of the path, in any letter case.
KonfaFileKind KindOfKonfaFile(const std::u16string& path);

// Header flags of the byte-stream files: an options file, one saved comparison, a frame's window set.
inline constexpr uint32_t kOptionsHeaderFlag = 1;
inline constexpr uint32_t kComparisonHeaderFlag = 2;
inline constexpr uint32_t kWindowSetHeaderFlag = 8;

// The namespace the elements of a comparison list belong to.
inline constexpr const char* kComparisonListNamespace = "urn:ondrix:konfa:comparison-list";

struct ComparisonListEntry {
    std::u16string leftTitle;
    std::u16string rightTitle;
    std::u16string leftLocation;
    std::u16string rightLocation;
};

// Every comparison of the list in document order (entries without either location included; the caller
// skips them). Empty when the file cannot be read or parsed; the parser reads nothing from the network
// and expands no entities.
std::vector<ComparisonListEntry> ReadComparisonList(const std::u16string& path);

// Settings read from a file that is handed around (a window set) keep the user's own values where they
// run or name programs, and the user's password; the rest is the file's.
void KeepOwnProgramSettings(CKonfaConfig& loaded, const CKonfaConfig& current);

// Whether two tables hold the same values (a NaN on either side counts as a difference).
bool SettingsTablesEqual(const CKonfaConfig& a, const CKonfaConfig& b);

} // namespace ondrix::konfa
