// One entry of the file-type table.
#include "foundation/FileType.h"

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/Wildcard.h"

#include <mutex>

namespace ondrix::konfa {

namespace {

// Record version, enabled, kind and two empty strings: a stored count that needs more than the data
// left is refused before anything is read.
constexpr uint64_t kSmallestStoredEntry = 8 + 8 + 8 + 16 + 16;

// Guards g_source alone. The function object is copied or replaced under the lock and called after
// the lock is released.
std::mutex g_sourceMutex;
FileTypesTextSource g_source;

// The 32-bit fields are stored as 64-bit integers. Only the low half counts on loading: -1 comes
// back as -1, and a stored 0x100000001 gives 1.
int64_t ReadLow32(base::ByteStream& archive) {
    int64_t value = 0;
    archive.ReadInt64(value);
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

} // namespace

FileType::FileType(int32_t enabled, int32_t kind, std::u16string wildcards, std::u16string filterCommand)
    : enabled(enabled), kind(kind), wildcards(std::move(wildcards)), filterCommand(std::move(filterCommand)) {
}

// Both branches must keep the same field order, since the record carries no field names. Loading
// writes straight into this entry, so a read that throws midway leaves the earlier fields already
// changed.
base::ByteStream& FileType::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(enabled).WriteInt64(kind).WriteString(wildcards).WriteString(filterCommand);
    } else {
        enabled = static_cast<int32_t>(ReadLow32(archive));
        kind = static_cast<int32_t>(ReadLow32(archive));
        archive.ReadString(wildcards).ReadString(filterCommand);
    }
    return archive;
}

// The table has a version of its own, then the count, and each entry writes its own version again.
// The parameter is not const because the archive's direction decides whether the table is read or
// filled.
void SerializeFileTypes(base::ByteStream& archive, std::vector<FileType>& table) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(static_cast<int64_t>(table.size()));
        for (FileType& entry : table) {
            entry.Serialize(archive);
        }
        return;
    }
    uint64_t count = 0;
    // An entry takes at least 56 bytes, so with 112 bytes left a count of 3 is refused.
    archive.ReadCount(count, kSmallestStoredEntry);
    // Cleared only once the version and count are accepted. A failure in a later entry leaves the
    // table with the entries read before it.
    table.clear();
    for (uint64_t i = 0; i < count; ++i) {
        FileType entry;
        entry.Serialize(archive);
        table.push_back(std::move(entry));
    }
}

// Order matters to both lookups, which favour earlier entries. Were both *.html entries enabled, a
// lone page.html would get the kind FileTypeXml from the first, while FindConversionFilter would
// pass over that entry, which names no filter, and return html2TextFilter.cmd from the later one.
std::vector<FileType> GetDefaultFileTypes(FileTypeTableOwner owner) {
    std::vector<FileType> table = {
        {1, FileTypeBinary,
         u"*.exe;*.dll;*.raw;*.bin;*.pdb;*.obj;*.tlb;*.suo;*.ipch;*.so;*.so.*;*.o;*.a;*.ko", u""},
        {1, FileTypeBinary, u"*.wav;*.mp3;*.flac;*.mp4;*.wmv;*.avi", u""},
        {1, FileTypeImage,
         u"*.gif;*.jif;*.jpeg;*.jpg;*.j2c;*.j2k;*.jp2;*.jpc;*.jpx;*.pbm;*.pgm;*.png;*.ppm;*.ras;*.tif;*.tiff;"
         u"*.tga;*.emf;*.wmf;*.bmp;*.dib;*.pcx;*.ico",
         u""},
        {1, FileTypeXml, u"*.xml;*.xslt;*.xsl;*.wixobj;*.wix", u""},
        {0, FileTypeXml, u"*.xhtml;*.html;*.htm", u""},
        {1, FileTypeNumericTolerance, u"*.ptp", u""},
        {1, FileTypeRecordPrefix, u"*.hex", u""},
        {1, FileTypeText, u"*.doc;*.dot", u"doc2TextFilter.cmd"},
        {1, FileTypeText, u"*.xls;*.xlt", u"xls2TextFilter.cmd"},
        {1, FileTypeText, u"*.ppt", u"ppt2TextFilter.cmd"},
        {1, FileTypeText, u"*.odt;*.ott;*.odp;*.otp;*.ods;*.ots;*.odc;*.otc;*.odf;*.otf;*.odm;*.oth",
         u"odf2TextFilter.cmd"},
        {1, FileTypeText, u"*.docx;*.dotx;*.xlsx;*.xltx", u"ooxml2TextFilter.cmd"},
        {1, FileTypeText, u"*.pdf", u"pdf2TextFilter.cmd"},
        {0, FileTypeText, u"*.html;*.htm", u"html2TextFilter.cmd"},
        {0, FileTypeText, u"*.rtf", u"rtf2TextFilter.cmd"},
    };
    if (owner == FileTypeTableOwner::InProcessLibrary) {
        table.emplace_back(1, FileTypeText, u"*.rot13", u"ROT13Filter.dll");
    }
    return table;
}

std::u16string FormatFileTypes(const std::vector<FileType>& table) {
    std::vector<uint8_t> bytes;
    {
        base::ByteStream archive(bytes, true);
        // This outer version precedes the one SerializeFileTypes writes. LoadFileTypes reads both
        // in the same order, so neither can be dropped on one side alone.
        archive.SerializeVersion(1);
        // SerializeFileTypes takes a table it may change, so the caller's const table is copied
        // first.
        std::vector<FileType> copy = table;
        SerializeFileTypes(archive, copy);
    }
    return base::BytesToHex(bytes);
}

std::u16string GetDefaultFileTypesText(FileTypeTableOwner owner) {
    return FormatFileTypes(GetDefaultFileTypes(owner));
}

std::vector<FileType> LoadFileTypes(const std::u16string& text) {
    std::vector<uint8_t> bytes = base::HexToBytes(text);
    base::ByteStream archive(bytes, false);
    archive.SerializeVersion(1);
    std::vector<FileType> table;
    SerializeFileTypes(archive, table);
    return table;
}

void SetFileTypesTextSource(FileTypesTextSource source) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_source = std::move(source);
}

std::vector<FileType> LoadFileTypesFromPreferences() {
    FileTypesTextSource source;
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        // Copying lets the source run without the mutex, so a slow reader holds up nobody and one
        // that calls SetFileTypesTextSource does not deadlock.
        source = g_source;
    }
    // The default also goes through its stored text, so both cases take the same decoding path.
    return LoadFileTypes(source ? source() : GetDefaultFileTypesText());
}

std::vector<FileType> FileTypesInForce() {
    try {
        return LoadFileTypesFromPreferences();
    } catch (const base::OutOfMemoryException&) {
        // Running out of memory says nothing about the stored text, so it goes on to the caller
        // instead of being answered with the default table.
        throw;
    } catch (const base::Win32Exception&) {
        // A damaged stored value (a settings file edited by hand, say) must not stop every comparison:
        // the default table serves until the user stores a list again.
        return GetDefaultFileTypes();
    }
}

bool FileTypeMatches(const FileType& entry, const std::u16string& name) {
    return base::MatchesAnyWildcard(std::u16string_view(entry.wildcards), std::u16string_view(name));
}

// Ties go to the entry that got there first, by path order and then table order. With the default
// table, a.exe and b.xml give FileTypeBinary, as the XML entry only equals the count of 1; a third
// path c.xml lifts it to 2 and gives FileTypeXml.
int32_t ChooseFileTypeKind(const std::vector<FileType>& table, const std::vector<FileTypeMatchNames>& paths) {
    std::vector<int> counts(table.size(), 0);
    int best = 0;
    int32_t kind = FileTypeText;
    for (const FileTypeMatchNames& path : paths) {
        if (path.fullPath.empty() && path.baseName.empty()) {
            continue; // a side without a file
        }
        for (size_t i = 0; i < table.size(); ++i) {
            const FileType& entry = table[i];
            if (entry.enabled == 0) {
                continue;
            }
            // One test for both names, so a path adds at most one to an entry's count even when
            // its full path and base name both match.
            if (FileTypeMatches(entry, path.fullPath) || FileTypeMatches(entry, path.baseName)) {
                if (++counts[i] > best) {
                    best = counts[i];
                    kind = entry.kind;
                }
            }
        }
    }
    return kind;
}

// Unlike ChooseFileTypeKind, this looks at the base name only and does no counting, so the filter
// may come from a different entry than the kind.
std::u16string FindConversionFilter(const std::vector<FileType>& table, const std::u16string& baseName) {
    for (const FileType& entry : table) {
        if (entry.enabled != 0 && !entry.filterCommand.empty() && FileTypeMatches(entry, baseName)) {
            return entry.filterCommand;
        }
    }
    return {};
}

} // namespace ondrix::konfa
