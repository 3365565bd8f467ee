// The stored records of the line store: bookmarks, inline spans, lines and a side's line list.
#include "engine/text/LineStore.h"
#include "engine/SavedResults.h"

#include "foundation/ByteStream.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"

#include <utility>

namespace ondrix::konfa::engine {

namespace {

// Writes and reads back the stored form of text lines through a byte stream. Each Serialize covers
// both directions, branching on IsStoring, so the fields must be written and read in the same
// order. SerializeLineList stores a count and then the lines; a Line stores its bookmark, text,
// four 16-bit fields and a span list for each of the two sides. Loading checks values before they
// are packed into narrower fields or used as text positions, and reports bad ones through
// ThrowDamagedResult.
constexpr uint64_t kLargestBookmarkType = 0x7F;
constexpr uint16_t kLongestLineEnding = 2;
constexpr uint16_t kLargestIndentLevel = 0xFF;

// Low byte first whatever the host's byte order, so 0x0306 is stored as 06 03. Bits above the
// sixteenth are dropped.
void WriteUint16(base::ByteStream& archive, unsigned value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFFu),
                              static_cast<uint8_t>((value >> 8) & 0xFFu)};
    archive.Write(bytes, sizeof bytes);
}

uint16_t ReadUint16(base::ByteStream& archive) {
    uint8_t bytes[2] = {};
    archive.Read(bytes, sizeof bytes);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void StoreSpanList(base::ByteStream& archive, const InlineSpanList* list) {
    // The presence flag keeps a null list distinct from an empty one: null stores the flag alone,
    // empty stores the flag, both versions and a zero count.
    archive.WriteBool(list != nullptr);
    if (!list) {
        return;
    }
    // Two version marks are part of the format; LoadSpanList consumes both before the count.
    archive.SerializeVersion(1);
    archive.SerializeVersion(1);
    archive.WriteInt64(list->spans.size());
    for (InlineSpan span : list->spans) {
        span.Serialize(archive);
    }
}

// Spans must follow each other without overlapping and lie within the line's text (line ending
// included): the views and the syntax colouring index the text and size style buffers by them.
std::unique_ptr<InlineSpanList> LoadSpanList(base::ByteStream& archive, uint64_t textLength) {
    bool present = false;
    archive.ReadBool(present);
    if (!present) {
        return nullptr;
    }
    archive.SerializeVersion(1);
    archive.SerializeVersion(1);
    uint64_t count = 0;
    archive.ReadCount(count, kStoredSpanBytes);
    auto list = std::make_unique<InlineSpanList>();
    list->spans.reserve(static_cast<size_t>(count));
    uint64_t previousEnd = 0;
    for (uint64_t i = 0; i < count; ++i) {
        InlineSpan& span = list->spans.emplace_back();
        span.Serialize(archive);
        // Touching and empty spans pass. With a text length of 10, [0,4) then [4,10) is accepted,
        // but a following [9,10) fails because 9 lies before the previous end of 10.
        if (span.begin < previousEnd || span.begin > span.end || span.end > textLength) {
            ThrowDamagedResult(archive, base::MessageFormatter(stringid::kSavedSpanOutsideLine)
                                            .Arg(span.begin)
                                            .Arg(span.end)
                                            .Arg(textLength)
                                            .Str());
        }
        previousEnd = span.end;
    }
    return list;
}

} // namespace

void Bookmark::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        const std::u16string comment = GetComment();
        archive.WriteInt64(GetType()).WriteBool(!comment.empty());
        if (!comment.empty()) {
            archive.WriteString(comment);
        }
        return;
    }
    uint64_t type = 0;
    bool hasComment = false;
    std::u16string comment;
    archive.ReadInt64(type).ReadBool(hasComment);
    // Must come before the cast to uint8_t below, which would turn 0x101 into a valid-looking 1.
    if (type > kLargestBookmarkType) {
        ThrowDamagedResult(archive, base::MessageFormatter(stringid::kSavedValueInvalid).Arg(type).Str());
    }
    if (hasComment) {
        archive.ReadString(comment);
    }
    Set(static_cast<uint8_t>(type), 0x7F, comment);
}

// Loading checks only the state here; a span does not know its text, so LoadSpanList checks the
// range afterwards.
void InlineSpan::Serialize(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        const uint8_t stateByte = state;
        archive.WriteInt64(begin).WriteInt64(end);
        archive.Write(&stateByte, 1);
        return;
    }
    uint8_t stateByte = 0;
    archive.ReadInt64(begin).ReadInt64(end);
    archive.Read(&stateByte, 1);
    state = CheckedSavedState(archive, stateByte);
}

// Loading gathers every field in locals and checks it first, so a record rejected part way leaves
// the line as it was.
void Line::Serialize(base::ByteStream& archive) {
    const int version = archive.SerializeVersion(2);
    if (archive.IsStoring()) {
        // Storing only reads the bookmark; the copy keeps a line without one free of extras.
        Bookmark(GetBookmark()).Serialize(archive);
        archive.WriteString(text.str());
        WriteUint16(archive, GetLineEndingLength());
        WriteUint16(archive, GetStateAgainstPrevious());
        WriteUint16(archive, GetStateAgainstNext());
        WriteUint16(archive, GetIndentLevel());
        StoreSpanList(archive, GetSpans(0));
        StoreSpanList(archive, GetSpans(1));
        return;
    }
    Bookmark loadedBookmark;
    loadedBookmark.Serialize(archive);
    std::u16string loadedText;
    archive.ReadString(loadedText);
    if (loadedText.size() > LineText::kMaxSize) {
        ThrowDamagedResult(
            archive,
            base::MessageFormatter(stringid::kSavedValueInvalid).Arg(uint64_t{loadedText.size()}).Str());
    }
    const uint16_t lineEndingLength = ReadUint16(archive);
    const uint16_t statePrevious = ReadUint16(archive);
    const uint16_t stateNext = ReadUint16(archive);
    // Read for every version, because the two bytes must be consumed to reach the span lists.
    const uint16_t storedIndent = ReadUint16(archive);
    // Older records carry the field but do not mean it.
    const uint16_t indentLevel = version >= 2 ? storedIndent : 0;
    // The line ending is counted as part of the text, so a one-character text cannot have an
    // ending of length 2.
    if (lineEndingLength > kLongestLineEnding || lineEndingLength > loadedText.size()) {
        ThrowDamagedResult(archive, base::MessageFormatter(stringid::kSavedLineEndingInvalid)
                                        .Arg(uint64_t{lineEndingLength})
                                        .Arg(uint64_t{loadedText.size()})
                                        .Str());
    }
    // Called for the check alone; the raw values are packed into the flags below.
    CheckedSavedState(archive, statePrevious);
    CheckedSavedState(archive, stateNext);
    if (indentLevel > kLargestIndentLevel) {
        ThrowDamagedResult(
            archive, base::MessageFormatter(stringid::kSavedValueInvalid).Arg(uint64_t{indentLevel}).Str());
    }
    std::unique_ptr<InlineSpanList> loadedSpans[2];
    loadedSpans[0] = LoadSpanList(archive, loadedText.size());
    loadedSpans[1] = LoadSpanList(archive, loadedText.size());

    text = LineText(loadedText);
    m_extras.reset();
    // Extras are allocated only when there is something to hold. An empty but present span list
    // counts, since its pointer is not null.
    if (loadedBookmark.HasData() || loadedSpans[0] || loadedSpans[1]) {
        m_extras = std::make_unique<LineExtras>();
        m_extras->bookmark = std::move(loadedBookmark);
        m_extras->spans[0] = std::move(loadedSpans[0]);
        m_extras->spans[1] = std::move(loadedSpans[1]);
    }
    // Bits 0-1 hold the ending length, 2-3 and 4-5 the two states, 8-15 the indent; bits 6-7 keep
    // their current value. Ending 2, previous state 1, next state 0 and indent 3 give 0x306 plus
    // the kept bits.
    flags = static_cast<uint16_t>((flags & 0xC0u) | lineEndingLength | (statePrevious << 2) |
                                  (stateNext << 4) | (indentLevel << 8));
}

void SerializeLineList(base::ByteStream& archive, LineChunkList& list) {
    archive.SerializeVersion(1);
    if (archive.IsStoring()) {
        archive.WriteInt64(list.Size());
        for (const auto& entry : list.entries) {
            for (uint64_t k = 0; k < entry.chunk->Size(); ++k) {
                (*entry.chunk)[k].Serialize(archive);
            }
        }
        return;
    }
    uint64_t count = 0;
    archive.ReadCount(count, kStoredLineBytes);
    // Filled separately and moved over at the end, so a failed load leaves the caller's list
    // untouched.
    LineChunkList loaded;
    for (uint64_t i = 0; i < count; ++i) {
        Line line;
        line.Serialize(archive);
        loaded.PushBack(std::move(line));
    }
    list = std::move(loaded);
}

} // namespace ondrix::konfa::engine
