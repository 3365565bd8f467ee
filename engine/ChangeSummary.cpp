// How many blocks and elements of each state one pair of compared files has, per side.
#include "engine/ChangeSummary.h"

#include "foundation/BufferedFileWriter.h"
#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"

#include <stdexcept>

namespace ondrix::konfa::engine {

namespace {

// Written ahead of the counts in each stored record. After it, version 2 holds 16 counts and
// version 1 held 8, so raising it means the loading branch of Serialize must still read both older
// layouts.
constexpr int kStoredVersion = 2;
constexpr uint32_t kInvalidData = 0x8007000Du;

} // namespace

// Adds each record of the pair to the counters of its report state; a block shown differently from
// how it was found therefore counts as shown. A Removed record with counts {3, 0} adds 1 to
// blocks[Removed][0] and 3 to lines[Removed][0].
ChangeSummary::ChangeSummary(const DiffLines& engine, int pair) {
    // Must come before the cast below, which would turn a negative pair into a huge index.
    if (pair < 0 || pair > 1) {
        throw std::out_of_range("index out of range");
    }
    for (const ChangeRecord& record : engine.changes[static_cast<size_t>(pair)]) {
        // The state is a two-bit field, so it is 0 to 3 and can index the arrays directly.
        LineState state = record.GetReportState();
        switch (state) {
        case DiffConstants::Unchanged:
        case DiffConstants::Changed:
            ++blocks[state][0];
            ++blocks[state][1];
            break;
        case DiffConstants::Inserted:
            ++blocks[state][1];
            break;
        case DiffConstants::Removed:
            ++blocks[state][0];
            break;
        }
        // Added for both sides whatever the state: a one-sided record normally has a count of 0 on
        // the other side.
        lines[state][0] += record.count[0];
        lines[state][1] += record.count[1];
    }
}

void ChangeSummary::Reset() {
    for (int state = 0; state < 4; ++state) {
        for (int side = 0; side < 2; ++side) {
            lines[state][side] = 0;
            blocks[state][side] = 0;
        }
    }
}

// The override replaces the base version, so it has to call it to clear lines and blocks too.
void FolderComparisonChangeSummary::Reset() {
    ChangeSummary::Reset();
    for (int state = 0; state < 4; ++state) {
        files[state] = 0;
        fileLines[state] = 0;
    }
}

// The order of the writes is the stored format and must match the reads below exactly. A folder
// summary's files and fileLines are not part of the record.
void ChangeSummary::Serialize(base::ByteStream& archive) {
    if (archive.IsStoring()) {
        archive.SerializeVersion(kStoredVersion);
        for (int state = 0; state < 4; ++state) {
            archive.WriteInt64(lines[state][0]);
            archive.WriteInt64(blocks[state][0]);
            archive.WriteInt64(lines[state][1]);
            archive.WriteInt64(blocks[state][1]);
        }
        return;
    }
    int version = archive.SerializeVersion(kStoredVersion);
    if (version < 1) {
        // No layout was ever stored under this number: the data is damaged.
        throw base::FileException(kInvalidData, archive.GetName(), std::u16string());
    }
    // Reading goes into zeroed locals, and the members are assigned only after the last read. An
    // exception halfway thus leaves the old counts whole.
    uint64_t loadedLines[4][2] = {};
    uint64_t loadedBlocks[4][2] = {};
    for (int state = 0; state < 4; ++state) {
        archive.ReadInt64(loadedLines[state][0]);
        archive.ReadInt64(loadedBlocks[state][0]);
        // A version 1 record has no side 1 values; reading them anyway would consume data that
        // belongs to whatever follows. The locals keep their zeros instead.
        if (version >= 2) {
            archive.ReadInt64(loadedLines[state][1]);
            archive.ReadInt64(loadedBlocks[state][1]);
        }
    }
    for (int state = 0; state < 4; ++state) {
        for (int side = 0; side < 2; ++side) {
            lines[state][side] = loadedLines[state][side];
            blocks[state][side] = loadedBlocks[state][side];
        }
    }
}

void ChangeSummary::WriteChangeCountElement(CBufferedFileWriter& writer,
                                            const FolderComparisonChangeSummary& summary, LineState state,
                                            const std::u16string& type) {
    const int s = state & 3;
    // Inserted and Removed blocks are counted on one side only, so both sides together give their number.
    uint64_t blockTotal = (state == DiffConstants::Unchanged || state == DiffConstants::Changed)
                              ? summary.blocks[s][0]
                              : summary.blocks[s][0] + summary.blocks[s][1];
    writer.WriteText(u"  \t  <kf:changeCount type=\"");
    writer.WriteText(type);
    writer.WriteText(u"\" files=\"");
    writer.WriteUInt64(summary.files[s]);
    writer.WriteText(u"\" blocks1=\"");
    writer.WriteUInt64(summary.blocks[s][0]);
    writer.WriteText(u"\" blocks2=\"");
    writer.WriteUInt64(summary.blocks[s][1]);
    writer.WriteText(u"\" blocks=\"");
    writer.WriteUInt64(blockTotal);
    writer.WriteText(u"\" lines1=\"");
    writer.WriteUInt64(summary.lines[s][0]);
    writer.WriteText(u"\" lines2=\"");
    writer.WriteUInt64(summary.lines[s][1]);
    writer.WriteText(u"\" lines=\"");
    // Unlike the block total, this adds both sides for every state: 10 unchanged lines on each
    // side give 20 here, while 4 unchanged blocks on each side give a block total of 4.
    writer.WriteUInt64(summary.lines[s][0] + summary.lines[s][1]);
    writer.WriteText(u"\" fileLines=\"");
    writer.WriteUInt64(summary.fileLines[s]);
    writer.WriteText(u"\" />\n");
}

void ChangeSummary::WriteXml(CBufferedFileWriter& writer, const FolderComparisonChangeSummary& summary) {
    WriteChangeCountElement(writer, summary, DiffConstants::Unchanged, u"unchanged");
    WriteChangeCountElement(writer, summary, DiffConstants::Removed, u"removed");
    WriteChangeCountElement(writer, summary, DiffConstants::Inserted, u"inserted");
    WriteChangeCountElement(writer, summary, DiffConstants::Changed, u"changed");
}

} // namespace ondrix::konfa::engine
