// Options files hold all of a user's settings, to load on another machine or later.
#include "settings/OptionsFile.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/FileType.h"
#include "settings/SettingIds.h"

#include <bit>
#include <cmath>
#include <set>

namespace ondrix::konfa {

namespace {

constexpr int kOptionsFileVersion = 1;
constexpr int kSettingsRecordVersion = 1;
constexpr uint32_t kBadFormat = 0x8007000B; // HRESULT of ERROR_BAD_FORMAT

// The entry count of a section: its low 32 bits as a signed number, none when 0 or less.
uint64_t ReadEntryCount(base::ByteStream& archive) {
    uint64_t stored = 0;
    archive.ReadInt64(stored);
    int32_t count = static_cast<int32_t>(static_cast<uint32_t>(stored));
    return count > 0 ? static_cast<uint64_t>(count) : 0;
}

bool DoublesDiffer(double a, double b) {
    return std::isnan(a) || std::isnan(b) || a != b;
}

// The commands of the enabled entries of a file-type list that name a conversion filter.
std::set<std::u16string> EnabledFilterCommands(const std::u16string& storedText) {
    std::set<std::u16string> commands;
    for (const auto& type : LoadFileTypes(storedText)) {
        if (type.enabled != 0 && !type.filterCommand.empty()) {
            commands.insert(type.filterCommand);
        }
    }
    return commands;
}

// Whether taking `candidate` for the file-type list would make konfa run a filter program the user's
// own list does not run. A list that cannot be read is not taken either.
bool FileTypesRunNewPrograms(const std::u16string& candidate, const std::u16string& current) {
    if (candidate == current) {
        return false;
    }
    std::set<std::u16string> proposed;
    try {
        proposed = EnabledFilterCommands(candidate);
    } catch (const base::Win32Exception&) {
        return true;
    }
    std::set<std::u16string> known;
    try {
        known = EnabledFilterCommands(current);
    } catch (const base::Win32Exception&) {
        // The user's own list is unreadable: every proposed command is new.
    }
    for (const auto& command : proposed) {
        if (!known.count(command)) {
            return true;
        }
    }
    return false;
}

bool TablesEqual(const CKonfaConfig& a, const CKonfaConfig& b) {
    if (a.longs != b.longs || a.strings != b.strings) {
        return false;
    }
    for (int i = 0; i < kDoubleSettingCount; ++i) {
        if (DoublesDiffer(a.doubles[i], b.doubles[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

void CKonfaConfig::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(kSettingsRecordVersion);
    if (archive.IsStoring()) {
        archive.WriteInt64(kLongSettingCount);
        for (int i = 0; i < kLongSettingCount; ++i) {
            // Zero-extended: -1 is stored as 4294967295.
            archive.WriteString(GetLongName(i)).WriteInt64(static_cast<uint32_t>(longs[i]));
        }
        archive.WriteInt64(kStringSettingCount);
        for (int i = 0; i < kStringSettingCount; ++i) {
            // The firewall password never leaves the program in the clear.
            archive.WriteString(GetStringName(i))
                .WriteString(i == stringsetting::kFirewallPassword ? std::u16string() : strings[i]);
        }
        archive.WriteInt64(kDoubleSettingCount);
        for (int i = 0; i < kDoubleSettingCount; ++i) {
            archive.WriteString(GetDoubleName(i)).WriteInt64(std::bit_cast<uint64_t>(doubles[i]));
        }
        return;
    }

    // Entries are looked up by name, so files of versions with more or fewer settings load; unknown
    // names, reserved slots (empty names) and the firewall password are skipped.
    std::u16string name;
    uint64_t count = ReadEntryCount(archive);
    for (uint64_t k = 0; k < count; ++k) {
        uint64_t value = 0;
        archive.ReadString(name).ReadInt64(value);
        try {
            longs.at(static_cast<size_t>(GetLongIndex(name))) =
                static_cast<int32_t>(static_cast<uint32_t>(value));
        } catch (const ExNameNotFound&) {
        }
    }
    count = ReadEntryCount(archive);
    std::u16string text;
    for (uint64_t k = 0; k < count; ++k) {
        archive.ReadString(name).ReadString(text);
        try {
            int index = GetStringIndex(name);
            if (index != stringsetting::kFirewallPassword) {
                strings.at(static_cast<size_t>(index)) = text;
            }
        } catch (const ExNameNotFound&) {
        }
    }
    count = ReadEntryCount(archive);
    for (uint64_t k = 0; k < count; ++k) {
        uint64_t bits = 0;
        archive.ReadString(name).ReadInt64(bits);
        try {
            double& target = doubles.at(static_cast<size_t>(GetDoubleIndex(name)));
            double value = std::bit_cast<double>(bits);
            if (DoublesDiffer(value, target)) {
                target = value;
            }
        } catch (const ExNameNotFound&) {
        }
    }
    RepairFontSettings();
}

bool NamesProgramsToRun(int stringIndex) {
    return (stringIndex >= stringsetting::kRunProgram0 && stringIndex <= stringsetting::kRunProgram9) ||
           stringIndex == stringsetting::kWin32ComparisonFileTypes ||
           (stringIndex >= stringsetting::kP4Path && stringIndex <= stringsetting::kGITPath);
}

void SaveOptionsFile(const std::u16string& path, const CKonfaConfig& config) {
    // Storing does not change the table; a copy would force MergingEnabled to 1.
    CKonfaConfig& table = const_cast<CKonfaConfig&>(config);
    base::ByteStream archive(path, true, kOptionsFileFlag);
    archive.SerializeVersion(kOptionsFileVersion);
    table.Serialize(archive);
    archive.Close();
}

OptionsFileLoadResult LoadOptionsFile(const std::u16string& path, CKonfaConfig& config,
                                      bool allowProgramSettings, const std::function<bool()>& takeOver) {
    // Everything is read into a fresh table first; the caller's table changes only once the whole file
    // has been read.
    CKonfaConfig loaded;
    {
        base::ByteStream archive(path, false, 0);
        if ((archive.GetFlags() & kOptionsFileFlag) == 0) {
            throw base::FileException(kBadFormat, path, u"");
        }
        archive.SerializeVersion(kOptionsFileVersion);
        loaded.Serialize(archive);
        archive.Close();
    }

    OptionsFileLoadResult result;
    loaded.strings[stringsetting::kFirewallPassword] = config.strings[stringsetting::kFirewallPassword];
    for (int i = 0; i < kStringSettingCount; ++i) {
        if (!NamesProgramsToRun(i) || loaded.strings[i] == config.strings[i]) {
            continue;
        }
        bool runsNewPrograms = i == stringsetting::kWin32ComparisonFileTypes
                                   ? FileTypesRunNewPrograms(loaded.strings[i], config.strings[i])
                                   : true;
        if (runsNewPrograms && !allowProgramSettings) {
            loaded.strings[i] = config.strings[i];
            result.withheldSettings.push_back(config.GetStringName(i));
        }
    }

    if (TablesEqual(loaded, config)) {
        return result;
    }
    if (takeOver && !takeOver()) {
        return {};
    }
    config = loaded;
    result.changes = kEverythingChanged;
    return result;
}

} // namespace ondrix::konfa
