// The document of a binary comparison.
#pragma once

#include "documents/FileComparisonDocBase.h"
#include "engine/binary/BinaryEngine.h"

#include <memory>
#include <string>

// The document of a binary comparison: two or three files compared byte by byte or element by element.
// It starts the binary jobs, keeps the finished engine as its result, compares the loaded bytes again
// when the options or the linking hints change, and writes its options and result into saved comparisons.

namespace ondrix::konfa {

// The template's type name.
inline constexpr const char16_t* kBinaryComparisonTypeName = u"Konfa.BinaryComparison";
inline constexpr uint32_t kBinaryComparisonTemplateId = 158;

// What a saved comparison from elsewhere may hold: the limits the options bar itself keeps to.
inline constexpr int32_t kMaximumElementsPerRow = 256;
inline constexpr int32_t kMaximumComparisonLimit = 10000;

// Throws FileException 13 (invalid data) naming the archive when the options lie outside what the options
// bar can set, or a hint names an offset outside its side (sides given in bytes; null: not checked).
void ValidateBinaryOptions(const engine::BinaryOptions& options, const std::u16string& archiveName,
                           const uint64_t* sideSizes);

// A request that compares the engine's loaded bytes again and tells the views with the hint value.
std::shared_ptr<FileDiffInfo> MakeRecompareRequest(std::shared_ptr<engine::BinaryEngine> engine,
                                                   uint32_t hintValue);

class CBinaryComparisonDoc : public CFileComparisonDocBase {
public:
    explicit CBinaryComparisonDoc(const DocumentServices& services);
    ~CBinaryComparisonDoc() override;

    void SerializeState(base::ByteStream& archive) override;
    using CFileComparisonDocBase::OnComparisonComplete;
    void OnComparisonComplete(const std::shared_ptr<FileDiffInfo>& job) override;
    void StartComparison(const std::u16string& url0, std::shared_ptr<CharacterEncoding> encoding0,
                         const std::u16string& url1, std::shared_ptr<CharacterEncoding> encoding1,
                         const std::u16string& url2, std::shared_ptr<CharacterEncoding> encoding2,
                         uint32_t flags) override;
    std::u16string GetSummaryText() override;
    engine::DiffEngineBase* GetResultBase() override { return m_result.get(); }
    bool IsSideLoaded(int side) override;

    const std::shared_ptr<engine::BinaryEngine>& GetComparisonResult() const { return m_result; }
    const engine::BinaryOptions& GetOptions() const { return m_options; }
    // Re-reads the side's file information into the result.
    void RefreshSideInfo(int side, const std::u16string& url);
    // Exchanges two sides of the loaded result and compares at once; the hints are dropped.
    void ExchangeSides(int a, int b);
    // Takes the options for the next comparison from locations, then compares.
    void CompareWithOptions(const std::u16string& url0, const std::u16string& url1,
                            const std::u16string& url2, uint32_t flags, const engine::BinaryOptions& options);
    // Compares the loaded bytes again with other options; the views get hint 2 with the hint value. The
    // undo history, the modified flag and the title stay. Nothing without a result.
    void RecompareWithOptions(const engine::BinaryOptions& options, uint32_t hintValue, bool asynchronous);
    // Whether the comparison has a third side.
    bool HasThirdSide() const;
    // The bookmarks of the installed result changed: the views repaint.
    void BookmarksChanged();

private:
    void Run(const std::shared_ptr<FileDiffInfo>& job, bool asynchronous);

    std::shared_ptr<engine::BinaryEngine> m_result;
    engine::BinaryOptions m_options;
};

} // namespace ondrix::konfa
