// The text comparison engine.
#pragma once

#include "engine/EngineBase.h"
#include "engine/rules/ColumnRanges.h"
#include "engine/rules/Expression.h"
#include "engine/rules/MaskedLine.h"
#include "engine/text/LineStore.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/FileSystemItemInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ISequentialStream;

namespace ondrix::konfa {
class CharacterEncoding;
class CBufferedFileReader;
class IBufferedFileReader;
} // namespace ondrix::konfa

namespace ondrix::konfa::engine {

struct ClassSequences;
class ScanProgressInfo;
struct LineReadingCounts;
struct LineReadingRules;
struct SharedLines;
struct ReformatUndoData;
struct UnformatUndoData;

// A synchronisation point of one file pair: a line of the pair's first file and a line of its second
// file; no match crosses it.
using SyncPoint = std::pair<uint64_t, uint64_t>;
using SyncPointList = std::vector<SyncPoint>;

using EncodingArray = std::array<std::shared_ptr<CharacterEncoding>, 3>;

// The options of a text comparison besides the option-flags word.
struct DiffTextLinesOptions {
    // Copies share the two expression lists; everything else is copied.
    DiffTextLinesOptions() = default;
    DiffTextLinesOptions(const DiffTextLinesOptions&) = default;
    DiffTextLinesOptions& operator=(const DiffTextLinesOptions&) = default;

    // Parts of lines that take no part in the comparison.
    std::shared_ptr<ExpressionList> ignoreExpressions = std::make_shared<ExpressionList>();
    // Expressions that pair the lines of changed blocks.
    std::shared_ptr<ExpressionList> pairingExpressions = std::make_shared<ExpressionList>();
    // Columns left out of the comparison.
    ColumnRangeList columnRanges;
    // Changes whose lines match this expression are not shown as changes.
    std::u16string ignoreChangesExpression;
    // The working synchronisation points of a run, per pair; overwritten from userSyncPoints when a
    // run starts.
    std::array<SyncPointList, 2> syncPoints;
    // The synchronisation points the user set, per pair.
    std::array<SyncPointList, 2> userSyncPoints;
    int32_t blockSizeThreshold = 30;
    int32_t windowSize = 0;
    double costThreshold = 0.75;

    // Saved results. Storing and loading both make the user synchronisation points a copy of the
    // working ones. Loading reads the whole record before it replaces anything, into new expression
    // lists; an older record keeps the pairing expressions and thresholds as they were.
    void Serialize(base::ByteStream& archive);
};

// For each class number, the set of files (bit f for file f) holding at least one line of the class.
// Entry 0 is unused: class numbers start at 1.
struct LineClassTable {
    std::vector<uint8_t> files;
};

// Per file, one class number per line: equal exactly for lines that compare equal.
using LineClassNumbers = std::array<std::vector<uint32_t>, 3>;

// The text comparison engine: two or three texts compared line by line. Entry points record input
// failures in the error holder instead of throwing; only ExAbandoned leaves them.
class DiffTextLines : public DiffEngine {
public:
    explicit DiffTextLines(uint32_t optionFlags = 0);
    // A deep copy: the base part, then CopyFrom.
    DiffTextLines(const DiffTextLines& other);
    DiffTextLines& operator=(const DiffTextLines&) = delete;

    // Copies the other engine's options (content, not the record), lines, counts and pairing figures.
    void CopyFrom(const DiffTextLines& other);

    LineState GetLineState(int pair, int index, uint64_t line) const override;
    // Pair 0's counter in a two-file comparison (file 2 has no URL), else either pair's.
    bool HasChanges() const;

    // Saved results
    // Stores the complete result, or loads one. Loading reads into a fresh engine and checks it whole
    // (non-empty change lists tile both files of their pair, spans lie within their lines, states and
    // counts are valid) before it takes the result over, so a damaged archive throws FileException and
    // leaves this engine as it was; warnings, the advisor and the numeric tolerance are kept.
    void Serialize(base::ByteStream& archive) override;

    // Entry points. Encodings may be null: the default encoding applies.
    // Opens each file through its item's URL; file 2's URL is empty in a two-file comparison.
    void CompareStreams(const std::array<base::FileSystemItemInfo, 3>& items, const EncodingArray& encodings);
    // Looks each URL up in the file systems, then CompareStreams.
    void CompareFiles(const std::array<std::u16string, 3>& urls, const EncodingArray& encodings);
    // Reloads the files whose item is given (not null) and compares again; the others keep their lines.
    // With asGiven the files are read with the given encodings as they are: nothing is detected, and only
    // the encoding's own byte-order mark is taken as one.
    void CompareUrls(const std::array<const base::FileSystemItemInfo*, 3>& items,
                     const EncodingArray& encodings, bool asGiven = false);
    // The empty comparison of a new document.
    void CompareBuffers(const EncodingArray& encodings, bool threeFiles);

    // Reads the files that have a reader (in parallel when parallelTasks is on) with the engine's
    // encodings, then compares them. Files without a reader are compared as empty. Progress 1 and 30.
    void LoadAndCompare(const std::array<IBufferedFileReader*, 3>& readers);
    // The same, one file after the other, keeping the lines of files without a reader.
    void LoadAndCompareSequential(const std::array<IBufferedFileReader*, 3>& readers);
    // Decodes one file into lines.
    void ReadLines(int file, LineChunkList& list, IBufferedFileReader& reader,
                   std::shared_ptr<CharacterEncoding> encoding);
    // The number of lines a file holds as a comparison reads each side: its encoding detected from the
    // given one (null: the default) and its lines cut by the engine's reading rules, into records of
    // side 0 that are dropped again; nothing is compared. Throws what reading throws.
    uint64_t CountLines(IBufferedFileReader& reader, std::shared_ptr<CharacterEncoding> encoding);
    // The same over a whole file's bytes in memory: in an encoding whose lines end at single bytes and
    // whose bytes below 0x80 stand for themselves, without long lines cut and without a code-page pragma
    // the bytes could spell, the line ends are counted in the bytes themselves, nothing decoded.
    uint64_t CountLines(const uint8_t* bytes, size_t size, std::shared_ptr<CharacterEncoding> encoding);
    // Whether two streams hold the same bytes; fills pair 0's records when they do not.
    void QuickCompare(ISequentialStream* first, ISequentialStream* second);

    // Compares the loaded lines: line states, change records, inline results.
    void RunComparison();
    void CompareLoadedLines();
    void PrepareLines(int file);
    void ReleasePreparedLines();
    // 0 CR LF, 1 CR, 2 LF: the ending most lines of the file have (ties to CR LF, then LF).
    int32_t GetPrevailingLineEnding(int file) const;

    // XML formatting of one file (0 to 2): every tag, comment, declaration and attribute starts a line.
    // Reformatting records the file's warning; the undo data gives the lines back exactly.
    void ReformatXml(int file, ReformatUndoData& undo);
    void RestoreReformattedLines(const std::array<ReformatUndoData, 3>& undo);
    void UnformatXml(int file, UnformatUndoData& undo);
    void RestoreUnformattedLines(int file, const UnformatUndoData& undo);

    // Editing
    // What a merge saves so that its command can undo it: per file, copies of the lines the merge
    // changes from firstLine on, and the net change in the target's line count at `position`. Undo
    // removes lineDelta lines of the target there (or inserts -lineDelta default lines), assigns each
    // saved line back at firstLine + its index, then restores the records and points the command kept.
    struct MergeUndoData {
        std::array<uint64_t, 3> firstLine{};
        std::array<std::vector<Line>, 3> savedLines;
        uint64_t position = 0;
        int32_t lineDelta = 0;

        void Clear();
    };
    // Typing: texts are cut at their first line ending; true when a line's text changed.
    bool SetLinesText(int side, uint64_t firstLine, const std::vector<std::u16string>& texts,
                      uint8_t bookmarkType, uint8_t bookmarkMask);
    // Insert empty lines or remove lines of a side, keeping both pairs' records tiling both files.
    // `recordsChanged`, when given, tells whether either pair's records now differ from before.
    bool InsertLines(int side, uint64_t position, uint64_t count, bool* recordsChanged = nullptr);
    bool RemoveLines(int side, uint64_t position, uint64_t count, bool* recordsChanged = nullptr);
    // Puts whole saved lines back from firstLine on (an edit's undo), keeping the side's statistics up to
    // date from the lines taken out and put back instead of walking every side.
    void RestoreLines(int side, uint64_t firstLine, const std::vector<Line>& saved);
    // Line-ending counts and the longest content length of every side, from the lines.
    void UpdateLineStatistics();
    // The lines of a side whose texts are replaced, read or changed elsewhere than through the editing
    // entry points: the side's statistics are taken from a walk over its lines at the next edit.
    void ForgetLineTally(int side);
    void SetSyncPoints(int pair, const SyncPointList& list);
    // Exchanges two sides' lines, statistics, encodings, addresses and errors, then compares again.
    void SwapSidesAndRecompare(int a, int b);
    // Merge modes 0 (replace the target block), 1 and 2 (insert the source lines before or after it)
    // and 3 (remove the target block's lines). `side` is the target's side in the pair.
    bool MergeLinesByBlock(const ChangeRecord& block, int pair, int side, uint8_t bookmarkType,
                           uint8_t bookmarkMask, bool convertLineEndings, MergeUndoData& undo);
    bool MergeLinesAt(const ChangeRecord& block, int pair, int side, uint8_t bookmarkType,
                      uint8_t bookmarkMask, bool convertLineEndings, MergeUndoData& undo);
    bool RemoveBlockLines(const ChangeRecord& block, int pair, int side, MergeUndoData& undo);
    // The line keeps its content and takes the side's prevailing ending, unless it has none.
    void ConvertLineEnding(int side, uint64_t line);
    // Steps of the merges.
    void AdjustSyncPoints(int pair, int side, const ChangeRecord& block, int32_t delta);
    void ApplyChangeStatesToLines(bool pair0, bool pair1);
    // {first line, count} on the pair's other side that corresponds to [first, first + count) of `side`.
    std::pair<uint64_t, uint64_t> GetCorrespondingRange(int pair, int side, uint64_t first,
                                                        uint64_t count) const;

    // Building the changes from the numbered lines.
    // With linesAsRead, the lines are as m_linesAsRead describes them.
    void BuildChanges(LineClassNumbers& classNumbers, const LineClassTable& table, bool linesAsRead = false);
    void CompareLinesTolerant();
    void SetUserSyncPoints(int pair, const SyncPointList& list);
    void ResetSyncPoints();
    SyncPointList GetSyncPoints(int pair) const;
    void SwapLineSlots();
    void BuildChangeRecords(int pair, const SyncPointList& points);
    // With noSpans, no line of the pair has inline spans in the pair's slots before the stage.
    void RunInlineComparisons(int pair, ChangeList& records, const std::function<void(uint64_t)>& progress,
                              bool noSpans = false);
    void JoinSubRecords(int pair, ChangeList& list);
    void IgnoreMatchingChanges(const std::u16string& text);

    std::shared_ptr<DiffTextLinesOptions> options;
    std::array<LineChunkList, 3> lines;
    // Masked lines exist only while a comparison runs, and only when the matching needs masks
    // (ignore expressions, column ranges or the numeric tolerance); otherwise lines are reduced
    // straight from their text, with the same result.
    std::array<std::vector<MaskedLine>, 3> preparedLines;
    // Per file: lines read ending in CR LF, in CR, in LF.
    std::array<std::array<uint64_t, 3>, 3> lineEndingCounts{};
    // Per file: the longest line record in UTF-16 units.
    std::array<uint64_t, 3> longestLine{};
    double numericTolerance = 0.0;
    bool blockLimitExceeded = false;
    uint64_t largestBlockProduct = 0;

    // Reading and line preparation run as parallel tasks (oneTBB); off, they run one file after
    // another on the calling thread. Taken from GetEngineParallelTasks when the engine is made.
    bool parallelTasks = true;
    // Without parallel tasks, the per-file steps still run side by side on threads of their own.
    // Taken from GetEngineFileThreads when the engine is made.
    bool fileThreads = false;

private:
    // One task of CompareStreams: wraps file f's stream in a reader and detects its encoding.
    bool OpenSideReader(int file, ISequentialStream* stream, std::shared_ptr<CBufferedFileReader>& reader);
    // One task of LoadAndCompare; false when reading failed.
    bool LoadFile(int file, IBufferedFileReader& reader);
    // What follows the reading of a file: XML reformatting, the line statistics; false when it failed.
    bool FinishLoadedFile(int file);
    // LoadAndCompare of two files in one encoding: read whole when both are small enough, so that the
    // lines they share are decoded once.
    void LoadPairAndCompare(const std::array<IBufferedFileReader*, 3>& readers);
    // LoadAndCompare with each file read on its own.
    void LoadEachAndCompare(const std::array<IBufferedFileReader*, 3>& readers);
    // How files are cut into lines under the engine's settings.
    LineReadingRules ReadingRules() const;
    // What reading file f counted: line endings, the longest line, the warning on undecodable bytes.
    void KeepReadingCounts(int file, const LineReadingCounts& counts);
    // Runs body(f) for files 0, 1, 2: as parallel tasks when allowed and asked, else in turn.
    void ForEachFile(bool parallel, const std::function<void(int)>& body);
    // Records an exception that left a step, as the entry points do; ExAbandoned is thrown on.
    void RecordException(int32_t side, uint32_t messageId);
    void BuildPairAgainstEmptyFile(BuildProgress& progress, bool linesAsRead);
    // The expression filter's repair of pair p's records.
    void RepairRecords(int pair);
    // Whether matching reads masked lines: with ignore expressions, column ranges or the tolerance.
    bool NeedsMaskedLines() const;
    void NumberLines(LineClassNumbers& classNumbers, LineClassTable& table);
    void NumberLinesComparingTexts(LineClassNumbers& classNumbers, LineClassTable& table);
    // Files 1 and 2 exchange their lines, prepared lines and, when given, class numbers.
    void SwapFiles12(LineClassNumbers* classNumbers);

    // What a side's statistics are made of, kept so that an edit updates them from the lines it removes
    // and adds instead of walking the whole side: how many lines end in CR LF, CR and LF, and how many
    // lines have each content length (for the longest). Valid only while it describes the side's lines;
    // a tally that is not valid, or whose line count differs from the side's, is rebuilt by a walk.
    struct LineTally {
        // Lengths below this are counted in a table, longer ones in a map.
        static constexpr uint64_t kTableLengths = 1u << 16;

        bool valid = false;
        uint64_t lineCount = 0;
        std::array<uint64_t, 3> endings{};
        uint64_t longest = 0;
        std::vector<uint64_t> shortLengths;
        std::map<uint64_t, uint64_t> longLengths;

        void Clear();
        void Add(const Line& line);
        // Counts in the lines another tally counted.
        void Merge(const LineTally& other);
        // False when the line was not counted: the tally no longer describes the lines.
        bool Remove(const Line& line);
    };
    // Takes lines [first, first + count) of a side out of its tally, or counts them in.
    void TallyLines(int side, uint64_t first, uint64_t count, bool add);
    // The side's published statistics from its tally, walking the side first when the tally is not valid.
    void PublishLineStatistics(int side);
    void RebuildLineTally(int side);
    // The tally of lines [first, end) of a side; with parallel tasks, blocks of kTallyBlockLines lines are
    // counted on tasks of their own.
    static constexpr uint64_t kTallyBlockLines = 32768;
    LineTally TallyOfRange(int side, uint64_t first, uint64_t end) const;
    // The tally of a side from what reading it counted (its records as read).
    void TakeReadingTally(int side, const LineReadingCounts& counts);

    std::array<LineTally, 3> m_lineTallies;

    // Storage whose elements are not cleared when a vector grows: every hash is written before it is read,
    // and a large file's pages of hashes the comparison never needs are then never touched.
    template <class T> struct UnclearedAllocator : std::allocator<T> {
        template <class U> struct rebind { using other = UnclearedAllocator<U>; };
        UnclearedAllocator() = default;
        template <class U> UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
        template <class U> void construct(U* place) noexcept { ::new (static_cast<void*>(place)) U; }
        template <class U, class... Args> void construct(U* place, Args&&... args) {
            ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
        }
    };
    using LineHashes = std::vector<uint64_t, UnclearedAllocator<uint64_t>>;
    // Per file, the hash of each line's reduced text: made by PrepareLines, used by the numbering. The
    // lines of shared ends are left to be copied, and file 0's shared lines to HashUnhashedLines.
    std::array<LineHashes, 3> m_lineHashes;
    // Per file from 1 on, how many of its first and of its last lines are the same (text and line
    // ending) as the previous file's first and last lines: PrepareLines finds them and leaves their
    // hashes, and the numbering their classes, to be copied from the previous file's lines.
    struct SharedEnds {
        uint64_t head = 0;
        uint64_t tail = 0;
    };
    std::array<SharedEnds, 3> m_sharedEnds{};
    // How many of the first and last lines of file 1 were read as copies of file 0's (their text shared):
    // set by reading a pair for the comparison that follows it, so that PrepareLines counts the shared
    // ends from there; zero otherwise.
    SharedEnds m_readSharedEnds{};
    // Set by reading a pair for the comparison that follows it: no line has inline spans, every state is
    // Unchanged but file 1's against the next file, which is Inserted (file 2 is empty). The comparison
    // then leaves alone the lines whose states and spans it would set to what they are.
    bool m_linesAsRead = false;
    // File 0's first and last lines whose hashes PrepareLines left for later (not written meanwhile).
    SharedEnds m_unhashedEnds{};
    // Hashes lines [begin, end) of a file (PrepareLines' hashing).
    void HashLines(int file, uint64_t begin, uint64_t end);
    // Hashes file 0's lines PrepareLines left unhashed: all of them, or those but the lines of the shared
    // ends counted since and the first line of their end.
    void HashUnhashedLines(bool all);
    // The shared start and end of files 0 and 1 that the numbering, the compaction, the search and the
    // sliding of pair 0 leave out, with the same results as over every line: set by NumberLines when it
    // numbers only the lines between them (a two-file comparison without synchronisation points or
    // coalescing), zero otherwise.
    SharedEnds m_leftOut{};
    // With m_leftOut: nothing was numbered, since one file has no lines between the shared ends and every
    // line the other has there is changed (MiddleOfOneFileAlone).
    bool m_middleAlone = false;
    bool MayLeaveSharedEndsOut() const;
    // After the preparation: whether the shared ends may be left out, one file has no lines between them
    // and no line the other has there equals the first line of the shared end. Then the search over every
    // line would leave every line between them changed, whatever lines take part in it: the lines need no
    // numbering.
    bool MiddleOfOneFileAlone() const;
    // After numbering the lines between the shared ends: classes held by one file there that a line of
    // the shared ends also holds are marked as held by both (as numbering every line marks them).
    void MarkClassesOfSharedEnds(LineClassTable& table, const std::vector<uint32_t>& representatives,
                                 const SharedEnds& ends);
    // Pair 0's search, sliding, classification and change records once the lines between the shared ends
    // m_leftOut are compacted into `sequences` (BuildChanges).
    // With `numbered` false the lines have no classes: the sliding compares them all by their texts.
    void CompareBetweenSharedEnds(const SharedEnds& ends, bool numbered, ClassSequences& sequences,
                                  ScanProgressInfo& scan, BuildProgress& progress,
                                  const std::vector<uint32_t>& firstClasses,
                                  const std::vector<uint32_t>& secondClasses, int32_t diagLimit);
};

// For tests: whether a comparison may leave the shared start and end of two files out of its search (on
// by default); off, every line takes part, with the same results.
void SetSharedEndsLeftOutForTesting(bool on);

// The encoding a stream's first bytes announce (byte-order mark, else content detection), or the given
// one; the bytes read are pushed back, less the mark. When the given encoding is UTF-8 without a mark,
// the default encoding is too, and the first bytes are mostly not UTF-8 (more stray bytes than
// well-formed sequences), they are taken for text of the days before
// UTF-8: the legacy code page of the user's language (LegacyCodePageOfUserLanguage), which *legacy then
// tells.
std::shared_ptr<CharacterEncoding> DetectStreamEncoding(std::shared_ptr<CharacterEncoding> encoding,
                                                        IBufferedFileReader& reader, bool* legacy = nullptr);

// The side's warnings, naming its file (its path, or the buffer): its bytes were not UTF-8 and were read in
// the encoding; it holds bytes that are not valid in the encoding it was read in.
std::u16string FormatLegacyReadWarning(const std::u16string& file, const CharacterEncoding& encoding);
std::u16string FormatUndecodableBytesWarning(const std::u16string& file, const CharacterEncoding& encoding);

} // namespace ondrix::konfa::engine
