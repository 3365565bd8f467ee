// A panel view over a generated comparison, for the window tests, the screenshots and the benchmark.
#pragma once

#include "foundation/CommandManager.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/LinesWin.h"
#include "ui/framework/PanelBorder.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/ScrollingPanel.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A panel view over a generated comparison, for the window tests, the screenshots and the benchmark: every
// side's lines are made from their numbers, and each pair's change records cover every line (unchanged
// runs between changed, inserted and removed blocks).

namespace ondrix::konfa {

// A generated two- or three-way comparison of any length.
class TestComparison {
public:
    // Side 1 has middleLines lines; every period lines of side 1 start a block (cycling changed 3 lines,
    // lines only on the left, lines only on the right), pair 1's blocks shifted by half a period.
    TestComparison(int64_t middleLines, int64_t period, bool threeWay);
    // From explicit records of pair 0 (two-way).
    explicit TestComparison(std::vector<engine::ChangeRecord> pair0);

    bool IsThreeWay() const { return m_threeWay; }
    int64_t GetLineCount(int side) const { return m_lineCount[static_cast<size_t>(side)]; }
    const std::vector<engine::ChangeRecord>& GetChanges(int pair) const {
        return m_changes[static_cast<size_t>(pair)];
    }
    // The line state of a line of a side (the first pair that holds the side decides for the middle).
    int GetLineState(int side, int64_t line) const;
    std::u16string GetLineText(int side, int64_t line) const;
    // The line of the other side of the pair that corresponds to a line.
    int64_t MapLine(int pair, int fromSideOfPair, int64_t line) const;

private:
    static size_t Find(const std::vector<engine::ChangeRecord>& records, int side, int64_t line);
    bool m_threeWay;
    int64_t m_lineCount[3] = {0, 0, 0};
    std::vector<engine::ChangeRecord> m_changes[2];
};

class TestPanelView;

// A panel that shows the lines of its side: a gutter with line numbers, then the text on its line-state
// background.
class TestTextPanel : public CScrollingPanel {
public:
    TestTextPanel(wxWindow* parent, TestPanelView* view, int side);

    bool HasEngineResult() const override { return true; }
    int64_t GetLineCount(int side) const override;
    int GetLineHeight() const override { return m_lineHeight; }
    int GetLineNumberWidth() const override { return m_gutter; }
    int AdjustScroll(int& x, int& y, int& width, int& height, int flags) override;
    void AlignPanel(CScrollingPanel* other) override;
    void Draw(ICanvas& canvas, const Rect& update) override;
    // Makes the extents match the side's lines (after a size change or a new comparison).
    void UpdateExtents();

private:
    TestPanelView* m_testView;
    int m_lineHeight;
    int m_charWidth = 0;
    int m_gutter = 0;
};

class TestPanelView : public CPanelComparisonView, public ILinesProvider {
public:
    TestPanelView(wxWindow* parent, CKonfaConfig& config, TestComparison& comparison);
    ~TestPanelView() override;

    const TestComparison& GetComparison() const { return m_comparison; }
    CLinesWin* GetLinesWin(int i) const { return m_lines[static_cast<size_t>(i)]; }
    TestTextPanel* GetTestPanel(int side) const;

    // CPanelComparisonView
    bool HasComparisonResult() const override { return true; }
    ILinesProvider* GetLinesProvider() override { return this; }
    CDeferrableUpdateWnd* GetLinkingWindow(int i) const override { return m_lines[static_cast<size_t>(i)]; }
    command::CCommandManager* GetCommandManager() override { return &m_commands; }
    bool IsSideModified(int side) const override { return m_modified[static_cast<size_t>(side)]; }
    bool IsSideReadOnly(int side) const override { return m_readOnly[static_cast<size_t>(side)]; }
    void SwapSides(int a, int b) override { m_swaps.push_back({a, b}); }
    void ReplaceSideWithSide(int source, int target) override { m_replacements.push_back({source, target}); }
    bool SaveSide(int side, bool, const std::u16string&) override {
        m_saves.push_back(side);
        return true;
    }
    void Recompare(int side, bool flag) override;
    SideMessages TakeSideMessages(int side) override;

    // ILinesProvider
    int64_t GetContentHeight(int panel) const override;
    const std::vector<engine::ChangeRecord>& GetChanges(int pair) const override;
    int64_t GetChangeTop(int pair, int sideOfPair, size_t change) const override;
    int64_t GetChangeBottom(int pair, int sideOfPair, size_t change) const override;
    int64_t GetLineY(int panel, int64_t line) const override;
    void ForEachBookmark(int, const std::function<void(int64_t, int64_t, uint32_t)>&) const override {}
    int64_t GetScrollPosition(int panel) const override;
    int64_t GetPageHeight(int panel) const override;
    int GetPanelTop(int panel) const override;
    int64_t GetLineAtY(int panel, int64_t y) const override;
    void ScrollPanelLine(int panel, bool down) override;
    std::vector<Hint> GetHints(int pair) const override { return m_hints[static_cast<size_t>(pair)]; }
    void SetHints(int pair, const std::vector<Hint>& hints) override {
        m_hints[static_cast<size_t>(pair)] = hints;
    }
    void ScheduleRefresh(int side) override { ArmPostEditRefresh(side); }
    int64_t GetLineCount(int panel) const override { return m_comparison.GetLineCount(panel); }
    // Hint positions count a line as so many units, as a provider whose positions are not lines does.
    int64_t LineToHintPosition(int, int64_t line) const override { return line * m_hintUnits; }
    int64_t HintPositionToLine(int, int64_t position) const override { return position / m_hintUnits; }
    void SetHintUnitsPerLine(int64_t units) { m_hintUnits = units; }

    void SetModified(int side, bool modified) { m_modified[static_cast<size_t>(side)] = modified; }
    void SetReadOnly(int side, bool readOnly) { m_readOnly[static_cast<size_t>(side)] = readOnly; }
    void QueueSideMessages(int side, SideMessages messages) { m_messages[side] = std::move(messages); }

    std::vector<std::pair<int, int>> m_swaps;
    std::vector<std::pair<int, int>> m_replacements;
    std::vector<std::pair<int, bool>> m_recompares;
    std::vector<int> m_saves;

private:
    TestComparison& m_comparison;
    std::array<CLinesWin*, 2> m_lines{};
    command::CCommandManager m_commands;
    std::array<bool, 3> m_modified{};
    std::array<bool, 3> m_readOnly{};
    std::array<std::vector<Hint>, 2> m_hints;
    int64_t m_hintUnits = 1;
    std::map<int, SideMessages> m_messages;
};

// Records what the windows ask of the application; dialogs answer with what the test put in.
class RecordingApplicationServices : public NullApplicationServices {
public:
    int ShowMessageBox(const std::u16string& text, int flags, int helpId) override {
        messageBoxes.push_back({text, helpId});
        (void)flags;
        return messageBoxAnswer;
    }
    void AddToFileComparisonHistory(const std::vector<SideLocation>& sides, int limit) override {
        history.push_back(sides);
        historyLimit = limit;
    }
    void GoToAdjacentFolderItem(const CView*, int direction, int side) override {
        folderMoves.push_back({direction, side});
    }
    bool IsOpenedFromFolderComparison(const CView*) override { return openedFromFolder; }
    bool StartProgram(const std::u16string& program, const std::vector<std::u16string>& arguments) override {
        started.push_back({program, arguments});
        return startForReal ? NullApplicationServices::StartProgram(program, arguments) : true;
    }
    bool ShowRunProgramDialog(CView*, const RunProgramRequest& request, RunProgramChoice& choice) override {
        runRequests.push_back(request);
        if (!runChoice)
            return false;
        choice = *runChoice;
        if (choice.arguments.empty())
            choice.arguments = request.oneFileDisabled ? request.allFilesArguments : request.oneFileArguments;
        return true;
    }
    int ShowOpenFileDialog(CView*, const std::u16string&, SideLocation locations[3], int side, int,
                           int) override {
        if (openAnswer == kDialogOk)
            locations[side] = openLocation;
        return openAnswer;
    }
    bool ShowAddHintDialog(CView*, bool, bool, int64_t& first, int64_t, int64_t& second, int64_t) override {
        hintDialogShown.push_back({first, second});
        if (!hintAnswer)
            return false;
        first = hintAnswer->first;
        second = hintAnswer->second;
        return true;
    }
    void SetMainStatusText(const std::u16string& text) override { statusTexts.push_back(text); }
    std::vector<HistoryEntry> GetComparisonHistory(bool) override { return historyEntries; }
    std::vector<HistoryEntry> historyEntries;
    void ShowInFileBrowser(const std::u16string& path) override { shownInBrowser.push_back(path); }

    struct Started {
        std::u16string program;
        std::vector<std::u16string> arguments;
    };
    std::vector<std::pair<std::u16string, int>> messageBoxes;
    int messageBoxAnswer = kAnswerNo;
    std::vector<std::vector<SideLocation>> history;
    int historyLimit = 0;
    std::vector<std::pair<int, int>> folderMoves;
    bool openedFromFolder = false;
    std::vector<Started> started;
    bool startForReal = false;
    std::vector<RunProgramRequest> runRequests;
    std::optional<RunProgramChoice> runChoice;
    int openAnswer = 0;
    SideLocation openLocation;
    std::vector<std::pair<int64_t, int64_t>> hintDialogShown;
    std::optional<std::pair<int64_t, int64_t>> hintAnswer;
    std::vector<std::u16string> statusTexts;
    std::vector<std::u16string> shownInBrowser;
};

} // namespace ondrix::konfa
