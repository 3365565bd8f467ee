// One entry of the file-type table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa {

// Kinds of comparison a file-type entry chooses.
enum FileTypeKind : int32_t {
    FileTypeText = 0, // also when no entry matches
    FileTypeBinary = 1,
    FileTypeImage = 2,
    FileTypeXml = 3,              // text, reformatted after reading
    FileTypeNumericTolerance = 4, // text compared with the numeric tolerance
    FileTypeRecordPrefix = 5,     // text paired by the record-prefix expression
};

// One entry of the file-type table: which names it covers, how such files are compared, and which
// conversion filter program turns them into text first. The filter is only a name here: running it
// belongs to the file systems.
struct FileType {
    FileType() = default;
    FileType(int32_t enabled, int32_t kind, std::u16string wildcards, std::u16string filterCommand);
    virtual ~FileType() = default;
    FileType(const FileType&) = default;
    FileType& operator=(const FileType&) = default;

    // Record version 1: enabled and kind (sign-extended 64-bit integers), wildcards, filterCommand.
    virtual base::ByteStream& Serialize(base::ByteStream& archive);

    bool operator==(const FileType& other) const {
        return enabled == other.enabled && kind == other.kind && wildcards == other.wildcards &&
               filterCommand == other.filterCommand;
    }

    int32_t enabled = 0;          // 0: kept in the table but ignored
    int32_t kind = FileTypeText;  // a FileTypeKind; other values are kept as they are
    std::u16string wildcards;     // patterns separated by ';' or ',', matched without case
    std::u16string filterCommand; // empty for none
};

// The program the default table is built for: the in-process library adds its own filter entry.
enum class FileTypeTableOwner { Program, InProcessLibrary };

// Stores or loads the table (record version 1, count, entries); loading replaces it.
void SerializeFileTypes(base::ByteStream& archive, std::vector<FileType>& table);

std::vector<FileType> GetDefaultFileTypes(FileTypeTableOwner owner = FileTypeTableOwner::Program);
// The stored form of the default table: the default of the Win32ComparisonFileTypes setting.
std::u16string GetDefaultFileTypesText(FileTypeTableOwner owner = FileTypeTableOwner::Program);
// The stored form of a table, as the preferences keep it.
std::u16string FormatFileTypes(const std::vector<FileType>& table);

// Reads a stored table. A text that is not a valid archive raises the archive's failure; nothing of the
// table is returned then.
std::vector<FileType> LoadFileTypes(const std::u16string& text);

// Where LoadFileTypesFromPreferences reads the stored table: the settings store installs the reader of
// its Win32ComparisonFileTypes value. Until one is installed the default table's text is used.
using FileTypesTextSource = std::function<std::u16string()>;
void SetFileTypesTextSource(FileTypesTextSource source);
std::vector<FileType> LoadFileTypesFromPreferences();
// The table comparisons choose their kind by: LoadFileTypesFromPreferences, or the default table when
// the stored text cannot be read.
std::vector<FileType> FileTypesInForce();

// The names under which one path is matched: its comparable full path and base name.
struct FileTypeMatchNames {
    std::u16string fullPath;
    std::u16string baseName;
};

// Whether an entry's wildcards cover the name.
bool FileTypeMatches(const FileType& entry, const std::u16string& name);

// The kind of comparison for up to three paths: every enabled entry counts the paths it matches (by
// full path, else base name); the entry that first reaches the highest count gives the kind. Text
// when no entry matches.
int32_t ChooseFileTypeKind(const std::vector<FileType>& table, const std::vector<FileTypeMatchNames>& paths);

// The conversion filter for a file: the filterCommand of the first enabled entry that matches the base
// name and has one; empty when none does.
std::u16string FindConversionFilter(const std::vector<FileType>& table, const std::u16string& baseName);

} // namespace ondrix::konfa
