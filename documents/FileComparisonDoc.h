// The document of a text comparison.
#pragma once

#include "documents/FileComparisonDocBase.h"
#include "engine/EngineBase.h"
#include "engine/text/ChangeRegions.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The document of a text comparison: owns the text engine's result, starts comparisons as jobs or runs
// them at once, installs finished results and tells its views.

namespace ondrix::konfa {

namespace engine {
class DiffTextLines;
}

// Both pairs' change records.
using ChangeLists = std::array<engine::ChangeList, 2>;

// How editing commands reach their document.
class CommandOwner {
public:
    virtual ~CommandOwner() = default;
    virtual engine::DiffTextLines* GetCommandResult() = 0;
    virtual void RecompareAfterCommand(int updateValue) = 0;
    virtual void NotifyEffect(CommandEffect* effect) = 0;
    // A copy of the change records as they stand, for an edit's undo. A document hands every edit the
    // same copy until the records change, so typing inside lines copies nothing.
    virtual std::shared_ptr<const ChangeLists> ShareChangeLists();
    // The records equal `lists` now (an edit left them alone, or an undo put them back).
    virtual void ChangeListsAre(const std::shared_ptr<const ChangeLists>& lists) { (void)lists; }
    // True when the records are known to equal `lists` without comparing them.
    virtual bool ChangeListsKnownToBe(const std::shared_ptr<const ChangeLists>& lists) const {
        (void)lists;
        return false;
    }
};

class CFileComparisonDoc : public CFileComparisonDocBase, public CommandOwner {
public:
    explicit CFileComparisonDoc(const DocumentServices& services);
    ~CFileComparisonDoc() override;

    void SerializeState(base::ByteStream& archive) override;
    using CFileComparisonDocBase::OnComparisonComplete;
    void OnComparisonComplete(const std::shared_ptr<FileDiffInfo>& job) override;
    void StartComparison(const std::u16string& url0, std::shared_ptr<CharacterEncoding> encoding0,
                         const std::u16string& url1, std::shared_ptr<CharacterEncoding> encoding1,
                         const std::u16string& url2, std::shared_ptr<CharacterEncoding> encoding2,
                         uint32_t flags) override;
    const std::shared_ptr<engine::DiffTextLines>& GetComparisonResult() const { return m_result; }
    engine::DiffEngineBase* GetResultBase() override;
    virtual void UpdateSideItem(int side, const std::u16string& url);
    virtual void SwapFiles(int a, int b);
    virtual bool RecompareWithEncoding(int side, std::shared_ptr<CharacterEncoding> encoding);
    virtual bool Recompare(uint32_t sideMask);
    // Reads the sides again from their files, dropping their edits, and shows the new result.
    virtual bool ReloadSides(uint32_t sideMask);
    bool IsSideLoaded(int side) override;
    virtual bool SetUpComparison(bool threeWay);
    virtual void RecompareLoadedText(uint32_t updatePayload, bool asynchronous);
    virtual std::u16string GetAllErrorsText();
    // The errors of the last reading of the files (a file not found, not readable...), one per line;
    // empty when every file was read. They stay after the views have shown and cleared the result's.
    const std::u16string& GetReadErrorText() const { return m_readErrors; }
    std::u16string GetSummaryText() override;
    bool HasMergeIntoBaseCommand() const;
    // The side's conflict marks that are not merged yet (0 without a result).
    virtual uint64_t CountConflictMarks(int side);
    // The side's unresolved conflicts, each counted once however many lines it holds (0 without a result).
    uint64_t CountUnresolvedConflicts(int side) const;
    // The comparison's unresolved conflicts: those of the merge, the middle side of three (0 with two).
    // The status bar, the merge's message and automation all give this count.
    uint64_t CountUnresolvedConflicts() const;
    virtual bool InstallComparisonResult(std::shared_ptr<engine::DiffTextLines> result);
    void BuildChangeRegions();
    // Switches the side's encoding as one undo step: every line whose text does not survive the new
    // encoding is replaced by what does, then the encoding changes.
    virtual void ChangeEncoding(std::shared_ptr<CharacterEncoding> encoding, int side);
    virtual void ReformatXML();
    virtual void UnformatXML();
    // Writes the side to the URL (its own or another) with the line-ending mode and encoding, then
    // records the save: the side's encoding and location, not modified, its file state read again.
    // With the setting that warns of unresolved conflicts, a side holding conflict marks is written only
    // once the user agreed. False when the user declined; failures throw the foundation's FileException.
    virtual bool WriteSide(int side, const std::u16string& url, int32_t lineEnding,
                           std::shared_ptr<CharacterEncoding> encoding);
    const std::optional<std::vector<ChangeRegion>>& GetChangeRegions() const { return m_changeRegions; }
    std::optional<uint64_t> GetConflictCount() const { return m_conflictCount; }

    // CommandOwner
    engine::DiffTextLines* GetCommandResult() override { return m_result.get(); }
    void RecompareAfterCommand(int updateValue) override;
    void NotifyEffect(CommandEffect* effect) override;
    std::shared_ptr<const ChangeLists> ShareChangeLists() override;
    void ChangeListsAre(const std::shared_ptr<const ChangeLists>& lists) override;
    bool ChangeListsKnownToBe(const std::shared_ptr<const ChangeLists>& lists) const override;
    void ChangeListsTouched() override { ++m_changesStamp; }

    // A deep copy that a job may change while the views keep showing the original.
    static std::shared_ptr<engine::DiffTextLines> CloneDiffTextLines(const engine::DiffTextLines& source);

    // Syntax colouring of an installed result; runs on the UI thread, where the lexers live. The text
    // view sets it; until then nothing is coloured.
    std::function<void(const std::shared_ptr<engine::DiffTextLines>&)> prepareSyntaxColouring;

private:
    void PrepareSyntaxColouring();
    void RunSynchronously(const std::shared_ptr<FileDiffInfo>& job);

    std::shared_ptr<engine::DiffTextLines> m_result;
    // The copy of the change records edits share, valid while nothing touched the records since it was
    // made (every step but an edit that keeps them, every result installed, swapped or loaded counts).
    std::shared_ptr<const ChangeLists> m_sharedChanges;
    const engine::DiffTextLines* m_sharedFor = nullptr;
    uint64_t m_sharedStamp = 0;
    uint64_t m_changesStamp = 1;
    // The encoding each side's bytes were read with, for writing back what did not decode.
    std::array<std::shared_ptr<CharacterEncoding>, 3> m_readWith;
    void NoteReadEncodings();
    void NoteReadErrors();
    std::u16string m_readErrors;
    std::optional<std::vector<ChangeRegion>> m_changeRegions;
    std::optional<uint64_t> m_conflictCount;
};

// The procedure the text document gives the controller.
void RunFileComparisonJob(const std::shared_ptr<ComparisonInfo>& record);

} // namespace ondrix::konfa
