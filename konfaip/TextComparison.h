// The text comparison object of the in-process library: comparing, lines, changes, reports, merge, saving.
#pragma once

#include "documents/FileComparisonDoc.h"
#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "konfaip/ErrorSupport.h"

#include <array>
#include <memory>
#include <vector>

// The text comparison object: compares two or three files (by URL, optionally each with an encoding) or
// texts the client supplies, answers lines and changes, writes reports, merges three ways into file 1 and
// saves a file. It owns one text engine at a time; each comparison by URL replaces it.

namespace ondrix::konfa::inprocess {

class CTextComparison
    : public platform::ComObject<
          ITextComparison, IComparison, IReport, IThreeWayMerge, ISaveTextFile,
          SupportsErrorInfoFor<ITextComparison, IComparison, IReport, IThreeWayMerge, ISaveTextFile>>,
      public CommandOwner {
public:
    CTextComparison();

    // IComparison
    HRESULT Compare(BSTR first, BSTR second, BSTR third, IComparisonErrors** errors) override;

    // ITextComparison
    HRESULT CompareWithEncoding(BSTR first, IEncoding* firstEncoding, BSTR second, IEncoding* secondEncoding,
                                BSTR third, IEncoding* thirdEncoding, IComparisonErrors** errors) override;
    HRESULT get_FileContent(int16_t fileNumber, BSTR* content) override;
    HRESULT put_FileContent(int16_t fileNumber, BSTR content) override;
    HRESULT CompareFileContent(IComparisonErrors** errors) override;
    HRESULT get_NumberOfLines(int16_t fileNumber, int32_t* lineCount) override;
    HRESULT get_LineLength(int16_t fileNumber, int32_t lineNumber, int32_t* length) override;
    HRESULT get_LineData(int16_t fileNumber, int32_t lineNumber, BSTR* content) override;
    HRESULT get_FullLineLength(int16_t fileNumber, int32_t lineNumber, int32_t* length) override;
    HRESULT get_FullLineData(int16_t fileNumber, int32_t lineNumber, BSTR* content) override;
    HRESULT get_NumberOfChanges(int16_t filePair, int32_t* changeCount) override;
    HRESULT get_ChangeStartLine(int32_t changeNumber, int16_t changeSide, int16_t filePair,
                                int32_t* lineNumber) override;
    HRESULT get_ChangeLength(int32_t changeNumber, int16_t changeSide, int16_t filePair,
                             int32_t* lineCount) override;
    HRESULT get_ChangeType(int32_t changeNumber, int16_t filePair, ChangeStyle* type) override;

    // IReport
    HRESULT Report(BSTR reporter, ::LineEndingStyle lineEnding, BSTR outputFile) override;
    HRESULT Report2(BSTR reporter, ::LineEndingStyle lineEnding, IEncoding* e, BSTR outputFile) override;

    // ISaveTextFile
    HRESULT SaveAs(int16_t fileNumber, BSTR outputPath, IEncoding* outputEncoding) override;

    // IThreeWayMerge
    HRESULT get_ThreeWayMergeActions(IThreeWayMergeActions** pVal) override;
    HRESULT ThreeWayMerge(int32_t* pVal) override;

    // CommandOwner: the editing commands reach the engine; there are no views to tell.
    engine::DiffTextLines* GetCommandResult() override { return m_engine.get(); }
    void RecompareAfterCommand(int) override {}
    void NotifyEffect(CommandEffect*) override {}

private:
    HRESULT RunComparison(const IID& iid, const std::array<std::u16string, 3>& urls,
                          const engine::EncodingArray& encodings, IComparisonErrors** errors);
    HRESULT LineText(int16_t fileNumber, int32_t lineNumber, bool full, BSTR* content, int32_t* length);
    HRESULT ChangePosition(int32_t changeNumber, int16_t changeSide, int16_t filePair, bool start,
                           int32_t* out);
    const engine::ChangeRecord* FindChange(int32_t changeNumber, int16_t filePair) const;
    std::vector<ChangeRegion> MergeActions() const;

    std::shared_ptr<engine::DiffTextLines> m_engine;
    // Whether file 2 takes part: it was compared by URL or given a content.
    bool m_threeWay = false;
};

} // namespace ondrix::konfa::inprocess
