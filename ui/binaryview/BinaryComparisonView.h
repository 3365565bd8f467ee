// The window of a binary comparison.
#pragma once

#include "documents/CommandIds.h"
#include "engine/binary/BinaryEngine.h"
#include "ui/binaryview/BinaryRows.h"
#include "ui/framework/LinesWin.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/SidePopupMenu.h"

#include <array>
#include <functional>
#include <map>

// The window of a binary comparison: two or three binary panels in their borders, the linking windows
// between them, and the options bar. It answers the linking windows and scroll bars about rows and
// changes, opens locations and compares again with the options bar's values.

namespace ondrix::konfa {

class CBinaryComparisonDoc;
class CBinaryPanel;
class BinaryControlPanel;

// Status-bar pane of the caret's byte offset.
inline constexpr uint32_t kOffsetPane = 108;

// The caret offset as the pane shows it: "0x" and at least eight upper-case hexadecimal digits.
std::u16string FormatCaretOffset(uint64_t offset);

class CBinaryComparisonView : public CPanelComparisonView, public ILinesProvider {
public:
    CBinaryComparisonView(wxWindow* parent, CKonfaConfig& config);
    ~CBinaryComparisonView() override;
    uint32_t GetRibbonModes() const override { return kRibbonModeBinary; }

    CBinaryComparisonDoc* GetBinaryDocument() const;
    engine::BinaryEngine* GetEngine() const;
    CBinaryPanel* GetBinaryPanel(int side) const;
    CBinaryPanel* GetActivePanel() const;
    // The panel with the keyboard focus, or null.
    CBinaryPanel* GetFocusedPanel() const;
    // The panel a bookmark command acts on: the one with the keyboard focus; none while another control
    // of the view has it; the active one while the keyboard is outside the view (in an open menu).
    CBinaryPanel* GetCommandPanel() const;
    CLinesWin* GetLinesWin(int i) const { return m_lines.at(static_cast<size_t>(i)); }
    BinaryControlPanel* GetOptionsBar() const { return m_bar; }

    // The options bar's values: the comparison options and the number format.
    const engine::BinaryOptions& GetBarOptions() const;
    int32_t GetNumberFormat() const;
    // The options bar's display choices changed: every panel lays out again.
    void ApplyOptionsBar();
    void RepaintAll();

    // The go-to-offset command with an offset already asked for.
    void GoToOffset(uint64_t offset);
    // How the go-to-offset command asks (the application installs its dialog).
    using OffsetQuestion = std::function<bool(uint64_t& offset)>;
    void SetOffsetQuestion(OffsetQuestion question) { m_askOffset = std::move(question); }
    // How a bookmark's comment is asked for, prefilled with the current one (the application installs its
    // dialog); false when cancelled or when nothing can ask.
    using CommentQuestion = std::function<bool(std::u16string& comment)>;
    void SetCommentQuestion(CommentQuestion question) { m_askComment = std::move(question); }
    bool AskBookmarkComment(std::u16string& comment) { return m_askComment && m_askComment(comment); }
    // How a panel's context menu gets the desktop's applications (the application installs it).
    void SetShellMenuShower(ShellMenuShower shower) { m_showShellMenu = std::move(shower); }
    // The side's context menu at a client point of its panel.
    void ShowPanelContextMenu(int side, Point client);
    // The view's own entries of a side's context menu.
    static std::vector<SidePopupEntry> GetContextMenuEntries();

    // CPanelComparisonView
    bool HasComparisonResult() const override;
    bool IsSideReadOnly(int side) const override;
    ILinesProvider* GetLinesProvider() override { return this; }
    CDeferrableUpdateWnd* GetLinkingWindow(int i) const override {
        return m_lines.at(static_cast<size_t>(i));
    }
    void RefreshDisplay(int what) override;
    bool NeedsRedisplay(uint32_t changeFlags) const override { return (changeFlags & 0xC0) != 0; }
    bool NeedsRecompare(uint32_t changeFlags) const override { return (changeFlags & 0x80) != 0; }
    void RefreshSide(int flags) override;
    bool OpenComparison(const SideLocation locations[3], int flags) override;
    void Recompare(int side, bool flag) override;
    bool IsOwnTemplate(CDocTemplate* docTemplate) const override;
    void CancelComparisons() override;
    void SwapSides(int a, int b) override;
    SideMessages TakeSideMessages(int side) override;
    // The text an error of the side shows.
    std::u16string SideErrorText(int side, const engine::ErrorEntry& entry) const;
    int GetControlBarHeight() const override;
    void PositionControlBar() override;
    void OnUpdate(CView* sender, intptr_t hint, void* hintObject) override;
    bool OnCommand(uint32_t id) override;
    bool OnUpdateCommand(CommandState& state) override;
    void OnViewSized() override;
    void UpdateStatusText() override;
    // The path fields, the shown panels, then the options bar's controls.
    std::vector<wxWindow*> GetFocusChain() override;

    // ILinesProvider
    int64_t GetContentHeight(int panel) const override;
    const std::vector<engine::ChangeRecord>& GetChanges(int pair) const override;
    int64_t GetChangeTop(int pair, int sideOfPair, size_t change) const override;
    int64_t GetChangeBottom(int pair, int sideOfPair, size_t change) const override;
    int64_t GetLineY(int panel, int64_t line) const override;
    void ForEachBookmark(int panel,
                         const std::function<void(int64_t, int64_t, uint32_t)>& callback) const override;
    int64_t GetScrollPosition(int panel) const override;
    int64_t GetPageHeight(int panel) const override;
    int GetPanelTop(int panel) const override;
    int64_t GetLineAtY(int panel, int64_t y) const override;
    void ScrollPanelLine(int panel, bool down) override;
    int64_t GetLineCount(int panel) const override;
    Colour GetConnectorColour() const override;
    bool IsBinary() const override { return true; }
    std::vector<Hint> GetHints(int pair) const override;
    void SetHints(int pair, const std::vector<Hint>& hints) override;
    void ScheduleRefresh(int side) override { ArmPostEditRefresh(side); }
    // The row of the pair's other side that lies level with a row of this side.
    int64_t GetCorrespondingLine(int side, int64_t row, int pair) const override;
    int64_t LineToHintPosition(int panel, int64_t line) const override;
    // The row that holds a hint's byte position.
    int64_t HintPositionToLine(int panel, int64_t position) const override;
    int64_t GetHintPositionAtY(int panel, int64_t y) const override;
    int64_t GetHintPositionY(int panel, int64_t position) const override;
    bool DrawLinkConnectors(ICanvas& canvas, wxWindow* linkingWindow, int pair) override;

private:
    void RegisterCommands();
    void GoToChange(int direction, bool onThisSideOnly);

    std::array<CLinesWin*, 2> m_lines{};
    BinaryControlPanel* m_bar = nullptr;
    std::map<uint32_t, std::function<void()>> m_commands;
    std::map<uint32_t, std::function<void(CommandState&)>> m_updates;
    OffsetQuestion m_askOffset;
    CommentQuestion m_askComment;
    ShellMenuShower m_showShellMenu;
    bool m_threeWayShown = false;
};

} // namespace ondrix::konfa
