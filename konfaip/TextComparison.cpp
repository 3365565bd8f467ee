// The text comparison object of the in-process library: comparing, lines, changes, reports, merge, saving.
#include "konfaip/TextComparison.h"

#include "documents/MergeCommands.h"
#include "documents/SideWriter.h"
#include "documents/TextCommands.h"
#include "foundation/CharacterTables.h"
#include "konfaip/ComObjects.h"
#include "konfaip/ComparisonErrors.h"
#include "konfaip/Encodings.h"
#include "konfaip/ThreeWayMergeActions.h"
#include "reports/DiffReport.h"
#include "reports/HtmlReport.h"
#include "reports/SlideShowReport.h"
#include "reports/XmlReport.h"
#include "settings/EngineConfiguration.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

namespace ondrix::konfa::inprocess {

namespace {

// Answers a client's calls from one text engine held in m_engine. A comparison by path builds a
// new engine and installs it when done; put_FileContent and ThreeWayMerge instead edit the lines
// of the current one, and CompareFileContent then rebuilds its change lists, which nothing here
// does after an edit. The line, change, report, merge and save calls read whatever engine stands
// at that moment. m_threeWay travels beside the engine and decides whether the second change list
// and the third file count. Method bodies run inside RunMethod, and failures are recorded under
// the IID of the interface that was called.
constexpr uint32_t kCodePageUtf8 = 65001;

// The comparison as the report generators read it: the object's engine as it stands, no titles.
class EngineReportSource : public IReportSource {
public:
    // Holds the engine by reference, so the engine must outlive this object. Report2 keeps both
    // within one call.
    EngineReportSource(const engine::DiffTextLines& engine, bool threeWay)
        : m_engine(engine), m_threeWay(threeWay) {}

    const engine::DiffTextLines& GetResult() const override { return m_engine; }
    bool IsThreeWay() const override { return m_threeWay; }
    std::u16string GetTitle(int) const override { return std::u16string(); }
    std::u16string GetUrl(int side) const override {
        return m_engine.urls[static_cast<size_t>(side)].GetFullPath();
    }
    std::shared_ptr<CharacterEncoding> GetSideEncoding(int side) const override {
        return m_engine.encodings[static_cast<size_t>(side)];
    }
    // No file times are known here, so either side answers an all-zero SYSTEMTIME, whose month 0
    // is no calendar date.
    SYSTEMTIME GetModificationTime(int) const override { return SYSTEMTIME{}; }

private:
    const engine::DiffTextLines& m_engine;
    bool m_threeWay;
};

// The sink of a report: keeps the last code a generator reports.
class RecordingProgress : public CSilentReportProgress {
public:
    // Code and text are replaced together, so the description kept is the one that came with the
    // kept code.
    void ReportError(const std::u16string& text, HRESULT code) override {
        CSilentReportProgress::ReportError(text, code);
        recorded = code;
        description = text;
    }
    // S_OK also stands for "nothing reported", so Report2 has to look at the result of Generate as
    // well.
    HRESULT recorded = S_OK;
    std::u16string description;
};

// Compares unit by unit through the folding table. Strings of different length never match, so
// "htmlslideshow" is not taken for "html". The table is indexed by the raw UTF-16 unit and must
// cover 0 to 0xFFFF.
bool SameUnderCaseFolding(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (base::CaseFoldTable[a[i]] != base::CaseFoldTable[b[i]]) {
            return false;
        }
    }
    return true;
}

bool FileNumberInRange(int16_t fileNumber) {
    // The unsigned cast lets one comparison reject both ends: -1 becomes 65535 and fails like 3
    // does.
    return static_cast<uint16_t>(fileNumber) <= 2;
}

// Serves two kinds of index that both run 0 to 1: the file pair, which selects a change list, and
// the side within a change record.
bool PairOrSideInRange(int16_t value) {
    return static_cast<uint16_t>(value) <= 1;
}

} // namespace

CTextComparison::CTextComparison() {
    LibraryGuard guard;
    // An engine exists from construction on and is only ever replaced by another one, so the
    // methods use m_engine without a null check, even before the first comparison.
    m_engine = std::make_shared<engine::DiffTextLines>(engine::GetTextComparisonFlags(Settings()));
}

// Uses the default encoding for all three files. An empty third path makes the comparison two-way.
HRESULT CTextComparison::Compare(BSTR first, BSTR second, BSTR third, IComparisonErrors** errors) {
    return RunMethod(IID_IComparison, [&]() -> HRESULT {
        if (!errors) {
            return RecordNullPointer(IID_IComparison);
        }
        *errors = nullptr;
        const auto encoding = GetDefaultEncoding();
        return RunComparison(IID_IComparison, {FromBstr(first), FromBstr(second), FromBstr(third)},
                             {encoding, encoding, encoding}, errors);
    });
}

// Differs from Compare in taking an encoding for each file and in recording its errors under
// ITextComparison; the work is the same RunComparison.
HRESULT CTextComparison::CompareWithEncoding(BSTR first, IEncoding* firstEncoding, BSTR second,
                                             IEncoding* secondEncoding, BSTR third, IEncoding* thirdEncoding,
                                             IComparisonErrors** errors) {
    return RunMethod(IID_ITextComparison, [&]() -> HRESULT {
        if (!errors) {
            return RecordNullPointer(IID_ITextComparison);
        }
        *errors = nullptr;
        return RunComparison(IID_ITextComparison, {FromBstr(first), FromBstr(second), FromBstr(third)},
                             {GetEncodingFromInterface(firstEncoding),
                              GetEncodingFromInterface(secondEncoding),
                              GetEncodingFromInterface(thirdEncoding)},
                             errors);
    });
}

// Differences in success matter here: errors met while comparing do not fail the call but are
// listed in the object returned through errors. The call fails only when that object cannot be
// created. The old engine and m_threeWay stay untouched until CompareFiles has returned, so an
// exception from it leaves the previous result in place.
HRESULT CTextComparison::RunComparison(const IID& iid, const std::array<std::u16string, 3>& urls,
                                       const engine::EncodingArray& encodings, IComparisonErrors** errors) {
    // An engine compares once: each comparison by URL gets a new one with the object's flags.
    auto compared = std::make_shared<engine::DiffTextLines>(m_engine->optionFlags);
    compared->CompareFiles(urls, encodings);
    m_threeWay = !urls[2].empty();
    if (!m_threeWay) {
        // Whatever the engine left for the second pair is dropped, so that get_NumberOfChanges
        // answers 0 for pair 1 and FindChange finds nothing there.
        compared->changes[1].clear();
    }
    // Must come before GetErrors below, which reads the new engine through m_engine.
    m_engine = std::move(compared);
    HRESULT hr =
        CComparisonErrors::Create(ComparisonErrorEntries(m_engine->GetErrors(-1), m_threeWay), errors);
    return FAILED(hr) ? RecordError(iid, hr) : S_OK;
}

// Joins the stored text of the lines with nothing put between them, so the line endings in the
// result are those the lines hold. File 2 is accepted in a two-way comparison too.
HRESULT CTextComparison::get_FileContent(int16_t fileNumber, BSTR* content) {
    return RunMethod(IID_ITextComparison, [&]() -> HRESULT {
        if (!content) {
            return RecordNullPointer(IID_ITextComparison);
        }
        *content = nullptr;
        if (fileNumber < 0 || fileNumber > 2) {
            return RecordError(IID_ITextComparison, E_INVALIDARG);
        }
        std::u16string text;
        for (const engine::Line& line : m_engine->lines[static_cast<size_t>(fileNumber)]) {
            text.append(line.text.data(), line.text.size());
        }
        if (FAILED(CopyToBstr(text, content))) {
            return RecordError(IID_ITextComparison, E_OUTOFMEMORY);
        }
        return S_OK;
    });
}

// Replaces the whole text of one file by an editing command. A null content is refused, not read
// as an empty text. The change lists are not recomputed; the client calls CompareFileContent once
// its texts are in place.
HRESULT CTextComparison::put_FileContent(int16_t fileNumber, BSTR content) {
    return RunMethod(IID_ITextComparison, [&]() -> HRESULT {
        if (!content) {
            return RecordNullPointer(IID_ITextComparison);
        }
        if (fileNumber < 0 || fileNumber > 2) {
            return RecordError(IID_ITextComparison, E_INVALIDARG);
        }
        // The replaced range ends at column 0 of the line after the last. With 3 lines it runs
        // from {0,0} to {3,0} and covers them all; with none it is empty and the command only
        // inserts.
        const auto lineCount = static_cast<int64_t>(m_engine->lines[static_cast<size_t>(fileNumber)].Size());
        CCmdReplaceText replace(std::u16string(), this, fileNumber, FromBstr(content), TextPosition{0, 0},
                                TextPosition{lineCount, 0}, 0);
        replace.Do(false);
        // Any content given to file 2, even an empty one, turns the object three-way. Only the
        // next comparison by path can turn it back.
        if (fileNumber == 2) {
            m_threeWay = true;
        }
        return S_OK;
    });
}

// Compares the lines the current engine already holds, in place, where RunComparison reads files
// into a new engine. This is the step that makes texts set through put_FileContent show up as
// changes.
HRESULT CTextComparison::CompareFileContent(IComparisonErrors** errors) {
    return RunMethod(IID_ITextComparison, [&]() -> HRESULT {
        if (!errors) {
            return RecordNullPointer(IID_ITextComparison);
        }
        *errors = nullptr;
        // Read anew on each call, so settings changed since the engine was built take effect.
        const uint32_t flags = engine::GetTextComparisonFlags(Settings());
        m_engine->optionFlags = flags;
        // This engine may hold an earlier result, so both lists are emptied before it runs again.
        m_engine->changes[0].clear();
        m_engine->changes[1].clear();
        m_engine->RunComparison();
        // Set again after the run so that the engine ends with exactly these flags: RunComparison
        // copies them from here into the next engine.
        m_engine->optionFlags = flags;
        if (!m_threeWay) {
            m_engine->changes[1].clear();
        }
        // Comes after the second list is settled, so it works on the lists the client will see.
        m_engine->CountChangedBlocks();
        HRESULT hr =
            CComparisonErrors::Create(ComparisonErrorEntries(m_engine->GetErrors(-1), m_threeWay), errors);
        return FAILED(hr) ? RecordError(IID_ITextComparison, hr) : S_OK;
    });
}

HRESULT CTextComparison::get_NumberOfLines(int16_t fileNumber, int32_t* lineCount) {
    return RunMethod(IID_ITextComparison, [&]() -> HRESULT {
        if (!lineCount) {
            return RecordNullPointer(IID_ITextComparison);
        }
        *lineCount = 0;
        if (!FileNumberInRange(fileNumber)) {
            return RecordError(IID_ITextComparison, E_INVALIDARG);
        }
        *lineCount = static_cast<int32_t>(m_engine->lines[static_cast<size_t>(fileNumber)].Size());
        return S_OK;
    });
}

// Common body of the four line getters. A null out pointer means that value is not wanted; if both
// are given, the length is answered and content stays null. With full set, the whole stored text
// counts, otherwise only the part GetContentLength measures.
HRESULT CTextComparison::LineText(int16_t fileNumber, int32_t lineNumber, bool full, BSTR* content,
                                  int32_t* length) {
    return RunMethod(IID_ITextComparison, [&]() -> HRESULT {
        if (content) {
            *content = nullptr;
        }
        if (length) {
            *length = 0;
        }
        if (!content && !length) {
            return RecordNullPointer(IID_ITextComparison);
        }
        // Lines count from 0: a file of 3 lines accepts 0 to 2, and an empty file refuses every
        // number.
        if (!FileNumberInRange(fileNumber) || lineNumber < 0 ||
            static_cast<uint64_t>(lineNumber) >= m_engine->lines[static_cast<size_t>(fileNumber)].Size()) {
            return RecordError(IID_ITextComparison, E_INVALIDARG);
        }
        const engine::Line& line =
            m_engine->lines[static_cast<size_t>(fileNumber)][static_cast<uint64_t>(lineNumber)];
        // Counted in UTF-16 units, so a character outside the basic plane counts as 2.
        const uint64_t units = full ? line.text.size() : line.GetContentLength();
        if (length) {
            *length = static_cast<int32_t>(units);
            return S_OK;
        }
        // Copies by pointer and length, so the text needs no terminator and the content is its
        // leading part.
        if (FAILED(CopyToBstr(std::u16string(line.text.data(), units), content))) {
            return RecordError(IID_ITextComparison, E_OUTOFMEMORY);
        }
        return S_OK;
    });
}

HRESULT CTextComparison::get_LineLength(int16_t fileNumber, int32_t lineNumber, int32_t* length) {
    return length ? LineText(fileNumber, lineNumber, false, nullptr, length)
                  : RecordNullPointer(IID_ITextComparison);
}

HRESULT CTextComparison::get_LineData(int16_t fileNumber, int32_t lineNumber, BSTR* content) {
    return content ? LineText(fileNumber, lineNumber, false, content, nullptr)
                   : RecordNullPointer(IID_ITextComparison);
}

HRESULT CTextComparison::get_FullLineLength(int16_t fileNumber, int32_t lineNumber, int32_t* length) {
    return length ? LineText(fileNumber, lineNumber, true, nullptr, length)
                  : RecordNullPointer(IID_ITextComparison);
}

HRESULT CTextComparison::get_FullLineData(int16_t fileNumber, int32_t lineNumber, BSTR* content) {
    return content ? LineText(fileNumber, lineNumber, true, content, nullptr)
                   : RecordNullPointer(IID_ITextComparison);
}

// Pair 1 answers 0 in a two-way comparison, because both comparing paths empty that list.
HRESULT CTextComparison::get_NumberOfChanges(int16_t filePair, int32_t* changeCount) {
    return RunMethod(IID_ITextComparison, [&]() -> HRESULT {
        if (!changeCount) {
            return RecordNullPointer(IID_ITextComparison);
        }
        *changeCount = 0;
        if (!PairOrSideInRange(filePair)) {
            return RecordError(IID_ITextComparison, E_INVALIDARG);
        }
        *changeCount = static_cast<int32_t>(m_engine->changes[static_cast<size_t>(filePair)].size());
        return S_OK;
    });
}

// Answers null for a bad pair or number, which the callers turn into E_INVALIDARG. The pointer
// leads into the engine's own list and is good only until the lists are cleared or the engine is
// replaced, so it must not be kept beyond the call.
const engine::ChangeRecord* CTextComparison::FindChange(int32_t changeNumber, int16_t filePair) const {
    if (!PairOrSideInRange(filePair)) {
        return nullptr;
    }
    const engine::ChangeList& changes = m_engine->changes[static_cast<size_t>(filePair)];
    if (changeNumber < 0 || static_cast<size_t>(changeNumber) >= changes.size()) {
        return nullptr;
    }
    return &changes[static_cast<size_t>(changeNumber)];
}

HRESULT CTextComparison::ChangePosition(int32_t changeNumber, int16_t changeSide, int16_t filePair,
                                        bool start, int32_t* out) {
    return RunMethod(IID_ITextComparison, [&]() -> HRESULT {
        if (!out) {
            return RecordNullPointer(IID_ITextComparison);
        }
        *out = 0;
        const engine::ChangeRecord* record = FindChange(changeNumber, filePair);
        // FindChange checks the pair and the number but not the side, which indexes the
        // two-element positions below.
        if (!record || !PairOrSideInRange(changeSide)) {
            return RecordError(IID_ITextComparison, E_INVALIDARG);
        }
        const auto side = static_cast<size_t>(changeSide);
        *out = static_cast<int32_t>(start ? record->start[side] : record->count[side]);
        return S_OK;
    });
}

HRESULT CTextComparison::get_ChangeStartLine(int32_t changeNumber, int16_t changeSide, int16_t filePair,
                                             int32_t* lineNumber) {
    return ChangePosition(changeNumber, changeSide, filePair, true, lineNumber);
}

HRESULT CTextComparison::get_ChangeLength(int32_t changeNumber, int16_t changeSide, int16_t filePair,
                                          int32_t* lineCount) {
    return ChangePosition(changeNumber, changeSide, filePair, false, lineCount);
}

HRESULT CTextComparison::get_ChangeType(int32_t changeNumber, int16_t filePair, ChangeStyle* type) {
    return RunMethod(IID_ITextComparison, [&]() -> HRESULT {
        if (!type) {
            return RecordNullPointer(IID_ITextComparison);
        }
        *type = cstSame;
        const engine::ChangeRecord* record = FindChange(changeNumber, filePair);
        if (!record) {
            return RecordError(IID_ITextComparison, E_INVALIDARG);
        }
        // The low two bits of the state select the style, and the mask keeps the index inside the
        // table: state 2 gives cstInsert, and so would 6.
        static constexpr ChangeStyle kStyles[4] = {cstSame, cstChange, cstInsert, cstRemove};
        *type = kStyles[record->GetReportState() & 3u];
        return S_OK;
    });
}

// Report2 with UTF-8 as the output encoding. The encoding object is created for this one call and
// released after it.
HRESULT CTextComparison::Report(BSTR reporter, ::LineEndingStyle lineEnding, BSTR outputFile) {
    return RunMethod(IID_IReport, [&]() -> HRESULT {
        IEncoding* utf8 = nullptr;
        HRESULT hr = CEncoding::CreateFor(GetEncoding(kCodePageUtf8, false), &utf8);
        if (SUCCEEDED(hr)) {
            hr = Report2(reporter, lineEnding, utf8, outputFile);
            utf8->Release();
            // Report2 has already recorded its own error, so its code passes through; only a
            // failure to create the encoding is recorded here.
            return hr;
        }
        return RecordError(IID_IReport, hr);
    });
}

// Picks the generator by name, gives it encoding, line ending and writer, then runs it over the
// current engine.
HRESULT CTextComparison::Report2(BSTR reporter, ::LineEndingStyle lineEnding, IEncoding* e, BSTR outputFile) {
    return RunMethod(IID_IReport, [&]() -> HRESULT {
        const std::u16string name = FromBstr(reporter);
        const CKonfaConfig& settings = Settings();
        // Declared before the generator and therefore destroyed after it, so the generator can
        // read it for its whole life.
        EngineReportSource source(*m_engine, m_threeWay);
        std::unique_ptr<CReportGenerator> generator;
        std::u16string contentType;
        if (SameUnderCaseFolding(name, u"diff")) {
            generator = std::make_unique<CReportGenerator_FileComparison_Diff>(source, settings);
            contentType = u"text/plain";
        } else if (SameUnderCaseFolding(name, u"html")) {
            generator = std::make_unique<CReportGenerator_FileComparison_HTML>(source, settings);
            contentType = u"text/html";
        } else if (SameUnderCaseFolding(name, u"htmlslideshow")) {
            // Its pictures come from the painter the library offers the process (drawn on this thread, no
            // display needed); without one the report fails and says why.
            generator = std::make_unique<CReportGenerator_FileComparison_HtmlSlideShow>(source, settings);
            contentType = u"text/html";
        } else if (SameUnderCaseFolding(name, u"xml")) {
            generator = std::make_unique<CReportGenerator_FileComparison_XML>(source, settings);
            contentType = u"text/xml";
        } else {
            // Returns before a writer is made, so an unknown name leaves the output file alone.
            return RecordError(IID_IReport, E_INVALIDARG);
        }
        // The same encoding goes to the generator and, as a charset name, to the writer, so the
        // declared charset matches the text.
        auto encoding = GetEncodingFromInterface(e);
        generator->SetOutputEncoding(encoding);
        // Any style other than lesCR and lesLF falls to 0.
        generator->SetLineEndingStyle(lineEnding == lesCR ? 1 : lineEnding == lesLF ? 2 : 0);
        generator->SetWriter(std::make_shared<ReportFileWriter_RAW>(FromBstr(outputFile), contentType,
                                                                    encoding->GetCharsetName()));
        RecordingProgress progress;
        // A generator can fail without reporting a code. The recorded S_OK would then pass for
        // success, so it becomes E_FAIL.
        if (!generator->Generate(progress) && SUCCEEDED(progress.recorded)) {
            progress.recorded = E_FAIL;
        }
        // A recorded failure fails the call even if Generate returned true. The generator's own
        // text, if there is one, becomes the error description.
        if (FAILED(progress.recorded)) {
            return progress.description.empty()
                       ? RecordError(IID_IReport, progress.recorded)
                       : RecordError(IID_IReport, progress.recorded, progress.description);
        }
        return progress.recorded;
    });
}

HRESULT CTextComparison::SaveAs(int16_t fileNumber, BSTR outputPath, IEncoding* outputEncoding) {
    return RunMethod(IID_ISaveTextFile, [&]() -> HRESULT {
        if (fileNumber < 0 || fileNumber > 2) {
            return RecordError(IID_ISaveTextFile, E_INVALIDARG);
        }
        // The encoding is read straight from the library's own class, so an object
        // AsLibraryEncoding does not recognise is refused.
        CEncoding* own = AsLibraryEncoding(outputEncoding);
        if (!own) {
            return RecordError(IID_ISaveTextFile, E_INVALIDARG);
        }
        SideWriteOptions options;
        options.followCodePageDeclarations = Settings().longs[longsetting::kAutodetectResourceEncodings] != 0;
        // Each line keeps its own ending (style 3); a read-only target is refused, as no one can be asked.
        if (!WriteSideToUrl(*m_engine, fileNumber, FromBstr(outputPath), 3, own->encoding,
                            m_engine->encodings[static_cast<size_t>(fileNumber)].get(), options, nullptr)) {
            // The write answers only whether it succeeded, so every failure gets this one code.
            return RecordError(IID_ISaveTextFile, E_ACCESSDENIED);
        }
        return S_OK;
    });
}

// Worked out afresh from the engine on each call; the conflict count is dropped here. Since both
// merge methods use it, the list a client reads beforehand matches what ThreeWayMerge does, as
// long as the engine is not changed in between.
std::vector<ChangeRegion> CTextComparison::MergeActions() const {
    size_t conflicts = 0;
    std::vector<ChangeRegion> regions;
    MergeChangeRegions(*m_engine, conflicts, regions, true);
    return regions;
}

HRESULT CTextComparison::get_ThreeWayMergeActions(IThreeWayMergeActions** pVal) {
    return RunMethod(IID_IThreeWayMerge, [&]() -> HRESULT {
        if (!pVal) {
            return RecordNullPointer(IID_IThreeWayMerge);
        }
        *pVal = nullptr;
        auto records = MakeMergeActionRecords(MergeActions());
        // The list object takes over the records, so it is a snapshot: later edits or comparisons
        // do not alter it.
        HRESULT hr = MakeObject<CThreeWayMergeActions>(
            pVal, [&](CThreeWayMergeActions& actions) { actions.records = std::move(records); });
        return FAILED(hr) ? RecordError(IID_IThreeWayMerge, hr) : hr;
    });
}

// Conflicts are no failure: the call returns S_OK and their number goes out through pVal. The
// change lists are not recomputed afterwards.
HRESULT CTextComparison::ThreeWayMerge(int32_t* pVal) {
    return RunMethod(IID_IThreeWayMerge, [&]() -> HRESULT {
        if (!pVal) {
            return RecordNullPointer(IID_IThreeWayMerge);
        }
        *pVal = 0;
        // A side's lines go in with their own endings: a line ending a side changed is one of its edits.
        CCmdMergeIntoBase merge(std::u16string(), false, MergeActions(), this);
        merge.Do(false);
        *pVal = merge.GetConflictCount();
        return S_OK;
    });
}

} // namespace ondrix::konfa::inprocess
