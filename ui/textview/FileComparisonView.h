// The window of a text comparison.
#pragma once

#include "documents/CommandIds.h"
#include "documents/DiskStamp.h"
#include "documents/FileComparisonDocBase.h"
#include "reports/StatisticsProvider.h"
#include "ui/framework/LinesWin.h"
#include "ui/framework/PanelBorder.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/SidePopupMenu.h"
#include "ui/textview/TextLayout.h"
#include "ui/textview/syntax/LexerCatalogue.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The window of a text comparison: two or three file panels with their borders and the linking windows
// between them over the document's comparison result; the layout of the lines, the document's update
// hints, the commands routed to the active panel, the lines provider the linking windows and change maps
// read, and saving a side.

namespace ondrix::konfa {

class CFileComparisonDoc;
class CFilePanel;
struct CommandEffect;
class CharacterEncoding;
class CReportGenerator;
class IReportOptionsDialog;
class Styles;
class SyntaxColouringScheduler;
class WxIdleSliceRunner;
namespace engine {
class DiffTextLines;
}

// The dialogs the view opens; until the program's own dialogs are wired, callers supply these.
class ITextViewDialogs {
public:
    virtual ~ITextViewDialogs() = default;
    // The save dialog of a side: 1 save, 4 save to another kind of location, anything else cancelled. The
    // path, the line-ending mode and the encoding may be changed by the user.
    virtual int ShowSaveFileDialog(const std::u16string& title, std::u16string& path, int& lineEnding,
                                   std::shared_ptr<CharacterEncoding>& encoding, int folderSetting) = 0;
    virtual int ShowSaveFileUrlDialog(const std::u16string& title, std::u16string& path, int& lineEnding,
                                      std::shared_ptr<CharacterEncoding>& encoding, int folderSetting) = 0;
    // The find and replace dialogs' answers: false when cancelled.
    struct FindRequest {
        std::u16string text;
        std::u16string replacement;
        bool matchCase = false;
        bool wholeWord = false;
        bool inSelection = false;
        bool replaceAll = false;
    };
    virtual bool ShowFindDialog(bool replace, FindRequest& request) = 0;
    // The comment of a bookmarked line, edited in place; false when cancelled.
    virtual bool ShowBookmarkCommentDialog(std::u16string& comment) = 0;
    // A line number (1 and up) to go to, starting from the given one; false when cancelled.
    virtual bool ShowGoToLineDialog(int64_t& line) = 0;
    // The encoding to read or decode a side with, starting from the given one, and whether it applies to
    // every side; false when cancelled.
    virtual bool ShowEncodingDialog(std::shared_ptr<CharacterEncoding>& /*encoding*/, bool& /*allSides*/) {
        return false;
    }
    // Prints the comparison: through the print dialog, straight to the printer chosen last, or as a preview.
    // True when the pages went to a printer or a file, or the preview shows.
    enum class PrintKind { Dialog, Direct, Preview };
    virtual bool Print(PrintKind /*kind*/) { return false; }
};

// The frame of a file panel: the themed edge, the scroll bars (the horizontal one only without wrapping)
// and the information bar.
class CFilePanelBorder : public CPanelBorder {
public:
    static constexpr int kNextChangeButton = 2115;
    static constexpr int kPreviousChangeButton = 2279;

    CFilePanelBorder(CPanelComparisonView* view, int side);
    bool HasHorizontalScrollBar() const override;
    bool IsStackedLayout() const override { return m_view->IsStackedLayout(); }
    void SetPanel(int index, CPanel* panel) override;
    // Enables the previous-change and next-change buttons of the vertical bar by what the panel finds.
    void UpdateNavigationButtons();

private:
    CPanelComparisonView* m_view;
    bool m_hasButtons = false;
};

class CFileComparisonView : public CPanelComparisonView,
                            public IPanelComparisonView,
                            public ILinesProvider,
                            public CStatisticsProvider,
                            public IPrintableView {
public:
    CFileComparisonView(wxWindow* parent, CKonfaConfig& config);
    ~CFileComparisonView() override;
    uint32_t GetRibbonModes() const override { return kRibbonModeText; }

    CFileComparisonDoc* GetFileDocument() const;
    engine::DiffTextLines* GetResult() const;
    // IPrintableView: the comparison through the print dialog, or straight to the printer chosen last; false
    // when nothing was printed (no result, cancelled, failed).
    bool Print(bool showPrinterDialog) override {
        return PrintWith(showPrinterDialog ? ITextViewDialogs::PrintKind::Dialog
                                           : ITextViewDialogs::PrintKind::Direct);
    }
    TextLayout& GetLayout() { return *m_layout; }
    const TextLayout& GetLayout() const { return *m_layout; }
    CFilePanel* GetFilePanel(int side) const;
    // The panel that has the focus, else the one that had it last.
    CFilePanel* GetActivePanel() const;
    int GetAverageCharWidth() const { return m_charWidth; }
    // Lays out every line again (fonts, compaction, padding) and brings the panels' extents up to date.
    void RecalculateLayout();
    // Whether the user has agreed to edit the read-only side in this window.
    bool IsEditConfirmed(int side) const { return m_editConfirmed.at(static_cast<size_t>(side)); }
    void SetEditConfirmed(int side) { m_editConfirmed.at(static_cast<size_t>(side)) = true; }
    CLinesWin* GetLinesWin(int i) const { return m_lines.at(static_cast<size_t>(i)); }
    // While held, the effects of the edits of one side are gathered and the layout and panels follow
    // them once, when the last hold is released (many edits run as one step).
    void HoldCommandEffects() { ++m_effectHolds; }
    void ReleaseCommandEffects();
    // Holds the effects for its lifetime.
    class EffectHold {
    public:
        explicit EffectHold(CFileComparisonView& view) : m_view(view) { view.HoldCommandEffects(); }
        ~EffectHold() { m_view.ReleaseCommandEffects(); }
        EffectHold(const EffectHold&) = delete;
        EffectHold& operator=(const EffectHold&) = delete;

    private:
        CFileComparisonView& m_view;
    };
    // How many times edits have brought the layout and the panels up to date.
    int64_t GetCommandEffectUpdateCount() const { return m_effectUpdates; }
    // Repaints the panels, linking windows and change maps after the text changed.
    void RepaintAll();
    void SetDialogs(ITextViewDialogs* dialogs) { m_dialogs = dialogs; }
    // Colours every panel's syntax styles (style byte → text colour) with this table in place of the one
    // of the side's language; none goes back to the languages' tables.
    void SetSyntaxColours(const std::array<Colour, 256>* colours) {
        m_syntaxColours = colours;
        RepaintAll();
    }
    // The table the side's panel draws its style bytes with; none draws no syntax colours.
    const std::array<Colour, 256>* GetSyntaxColours(int side) const;
    // Colours the result's sides in idle time, the shown lines first, dropping colouring under way.
    void StartSyntaxColouring(const std::shared_ptr<engine::DiffTextLines>& result);
    // A result the document installed: the same comparison run again goes on from what was coloured.
    void ColourInstalledResult(const std::shared_ptr<engine::DiffTextLines>& result);
    // The lexer and word lists each side's colouring would choose now.
    std::array<std::pair<const LexerRecord*, WordListTexts>, 3>
    ChosenLexers(const std::array<std::u16string, 3>& names) const;
    // The colour tables of the sides' languages, read again from the definitions.
    void TakeSideColours();
    // Tells the colouring which lines the panels show, to colour them first.
    void ShowColouringTheShownLines();
    // The lines a panel shows: they are coloured before the rest.
    void SetVisibleLines(int side, int64_t first, int64_t last);
    // True when no colouring is under way.
    bool IsSyntaxColouringComplete() const;
    // Goes to a line of the active side (through the dialog).
    void GoToLine();
    ITextViewDialogs* GetDialogs() const { return m_dialogs; }

    // Saving a side: to the merge output or its own file, or where the user says with saveAs. True when
    // written; a save that is cancelled or fails leaves the side (its encoding included) as it was.
    bool SaveSideTo(int side, bool saveAs, const std::u16string& path);
    bool WriteSideToUrl(int side, const std::u16string& url, int lineEnding,
                        std::shared_ptr<CharacterEncoding> encoding);
    // Reads the side (every side for -1) again from disk with another encoding; asks first when a side to
    // be read has unsaved edits.
    bool ReopenWithEncoding(int side, std::shared_ptr<CharacterEncoding> encoding);
    // Files changed on disk (bit per side): reloads them once the user agrees; a side with edits is
    // never reloaded without asking.
    void OnFilesChangedOnDisk(int mask);
    void OnActivateView(bool activate) override;
    // The modifier keys held choose the kind of every shown panel's merge buttons: read on each key
    // press, then every 50 ms while any is held (0 none, 1 Shift, 2 Ctrl, 3 both).
    static int ReadMergeModifierState();
    void SetMergeModifierState(int state);
    void OnModifierKeyDown();
    // A tick of the poll; true once no modifier is held, which ends the poll.
    bool PollModifierKeys();
    bool IsPollingModifierKeys() const { return m_modifierPollRegistered; }
    // What puts the desktop's applications into a side's context menu; the application sets it.
    void SetShellMenuShower(ShellMenuShower shower) { m_showShellMenu = std::move(shower); }
    const ShellMenuShower& GetShellMenuShower() const { return m_showShellMenu; }
    // "Comparison finished", or what kept the files from being read.
    void UpdateStatusText() override;
    void OnFrameActivated() override { CheckFilesOnDisk(); }
    // Looks for files changed on disk once the present event is handled (the document asks the view).
    void CheckFilesOnDisk();
    // Merges every change that is not a conflict into the base of a three-way comparison as one undo step:
    // the number of conflicts left, or -1 when nothing was merged (the user kept a read-only base).
    int MergeIntoBase(bool showMessage);
    // Replaces the target side's text by the source side's as one undo step.
    void ReplaceSideWithSide(int source, int target) override;
    // Find and replace through the dialogs; the settings keep the last search.
    void Find(bool replace);
    // The states of the menu entries and buttons of the view's commands (ViewCommandUpdates.cpp); false
    // when the id is not one of them.
    bool UpdateViewCommand(CommandState& state);
    // The status bar's line, column and encoding panes of the active side (ViewStatusPanes.cpp).
    bool UpdateStatusPane(CommandState& state);
    // The status bar's indicator: on while the result skipped the in-line comparison of a block too large.
    void UpdateInlineLimitIndicator();
    // A side's save or save-as entry: enabled when the side was read, named after the side.
    void UpdateSaveMenuItem(int side, uint32_t defaultName, const char16_t* defaultFallback,
                            uint32_t menuMessage, const char16_t* menuFallback, CommandState& state);
    // Marks the conflicts of a three-way comparison on the lines of every side as one undo step.
    void OnMarkConflicts();
    // Reads a side (or every side) again with the encoding the user chooses.
    void OnReopenWithEncoding(int side);

    // CPanelComparisonView
    bool HasComparisonResult() const override;
    // The document exchanges the two sides and compares them again.
    void SwapSides(int a, int b) override;
    ILinesProvider* GetLinesProvider() override { return this; }
    CDeferrableUpdateWnd* GetLinkingWindow(int i) const override {
        return m_lines.at(static_cast<size_t>(i));
    }
    bool IsSideModified(int side) const override;
    bool IsSideReadOnly(int side) const override;
    void RefreshDisplay(int what) override;
    // While the comparison runs again the old result is not laid out: the new one is, when it comes (or
    // the old one at the first idle time after a run that brought none).
    void ShowWithNewSettings() override;
    bool IsLayoutOwed() const { return m_layoutOwed; }
    void OnUpdate(CView* sender, intptr_t hint, void* hintObject) override;
    // New fonts, colours or syntax definitions: colouring starts again with the definitions as they are.
    void OnGlobalResourcesChanged() override;
    bool OnCommand(uint32_t id) override;
    bool OnUpdateCommand(CommandState& state) override;
    // The document asks its question about unsaved sides through these two, so that a side goes where the
    // comparison saves it (the merged file for the middle side, when one is named).
    int GetPanelCount() const override { return CPanelComparisonView::GetPanelCount(); }
    bool SaveSide(int side, bool saveAs, const std::u16string& location) override;
    void OnViewSized() override;
    // The comparison is computed again from the loaded text (after edits, when the post-edit timer fires).
    void Recompare(int side, bool flag) override;
    // Settings that change what counts as a difference (ignoring case, white space …) compare again.
    bool NeedsRecompare(uint32_t changeFlags) const override { return (changeFlags & 0x2) != 0; }
    // A refreshed result: the layout is made again, the scroll positions and carets stay.
    void RefreshSide(int flags) override;
    // Text files open in this window: the comparison starts again here (Refresh, new locations, drops).
    bool OpenComparison(const SideLocation locations[3], int flags) override;
    bool IsOwnTemplate(CDocTemplate* docTemplate) const override;
    // The document's question about unsaved edits; false when the user cancels.
    bool SaveChanges() override;
    // The comparison's errors of a side and of no side, and the side's warning, which is taken from the
    // result so that it is shown once.
    SideMessages TakeSideMessages(int side) override;

    // The whole text of a side, line endings included, and replacing it as one undo step.
    std::u16string GetSideText(int side) const;
    bool SetSideText(int side, const std::u16string& text);

    // The change counts for the statistics window (title and report-format XML).
    void WriteStatisticsXml(std::u16string& title, std::u16string& xml);
    void GetStatistics(std::u16string& title, std::u16string& xml) override {
        WriteStatisticsXml(title, xml);
    }
    bool HasStatistics() const override { return HasComparisonResult(); }
    // The report generators of the comparison, handed to the dialog; they keep the result alive.
    void FillReportGenerators(IReportOptionsDialog& dialog,
                              std::vector<std::shared_ptr<CReportGenerator>>& generators);
    // Writes the report of the type key to the path without asking; true when written.
    bool WriteReport(const std::u16string& reporter, int lineEndingStyle,
                     std::shared_ptr<CharacterEncoding> encoding, const std::u16string& outputPath);
    // The report command: the report options dialog over the generators.
    void OnReport();
    // Command 33200: the statistics window.
    void OnStatistics();
    using ReportDialogFactory = std::function<std::unique_ptr<IReportOptionsDialog>()>;
    void SetReportDialogFactory(ReportDialogFactory factory) { m_reportDialogFactory = std::move(factory); }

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
    int64_t GetSideLineCount(int side) const override;
    int64_t GetCorrespondingLine(int side, int64_t line, int pair) const override;
    int64_t GetLineCount(int panel) const override;
    int64_t HintPositionToLine(int, int64_t position) const override { return position; }
    Colour GetConnectorColour() const override;
    std::vector<Hint> GetHints(int pair) const override;
    void SetHints(int pair, const std::vector<Hint>& hints) override;
    void ScheduleRefresh(int side) override { ArmPostEditRefresh(side); }

private:
    void ApplyCommandEffect(const struct CommandEffect& effect);
    // Applies the effect now, or gathers it while effects are held.
    void TakeCommandEffect(const CommandEffect& effect);
    void UpdatePanelExtents();
    // Lets the document's installed results be coloured by this view.
    void AttachToDocument();
    void OnLinesColoured(int side, uint64_t first, uint64_t last);

    // The view's commands: each id runs its handler, which answers whether the command was taken.
    using ViewCommandHandler = std::function<bool()>;
    void AddViewCommand(uint32_t id, ViewCommandHandler handler);
    void RegisterCommands();
    // The handlers of the commands the active panel does not run by itself.
    void GoToChange(int direction, bool skipInsertions);
    void DeleteAllBookmarks();
    // Linking hints: one added to the pair the user names in three-way, or all removed; merging on or off.
    void OnAddHint();
    void RemoveAllHints();
    void ToggleMerging();
    bool PrintWith(ITextViewDialogs::PrintKind kind);
    void SaveActiveSide();
    void SaveActiveSideAs();
    void SaveComparisonAs();
    void OnFind();
    void OnReplace();
    void FindAgain(bool forward);
    void FindNext() { FindAgain(true); }
    void FindPrevious() { FindAgain(false); }
    void OnMergeIntoBase();
    void Undo();
    void Redo();

    std::map<uint32_t, ViewCommandHandler> m_commands;
    std::shared_ptr<TextLayout> m_layout;
    std::array<CLinesWin*, 2> m_lines{};
    // The 50 ms poll of the modifier keys while one is held.
    struct ModifierPoll : IdleHandler {
        CFileComparisonView* view = nullptr;
        bool OnTimer() override { return view->PollModifierKeys(); }
    } m_modifierPoll;
    bool m_modifierPollRegistered = false;
    bool m_mergingShown = true;
    ShellMenuShower m_showShellMenu;
    std::array<bool, 3> m_editConfirmed{false, false, false};
    int m_charWidth = 8;
    int m_lastActiveSide = 0;
    ITextViewDialogs* m_dialogs = nullptr;
    const std::array<Colour, 256>* m_syntaxColours = nullptr;
    CFileComparisonDoc* m_attached = nullptr;
    std::unique_ptr<WxIdleSliceRunner> m_idleRunner;
    std::unique_ptr<SyntaxColouringScheduler> m_colouring;
    std::shared_ptr<Styles> m_styles;
    // Copies of the side's language colours (the definitions may be read again while the view is open).
    std::array<std::array<Colour, 256>, 3> m_sideColours{};
    std::array<bool, 3> m_sideColoured{false, false, false};
    ReportDialogFactory m_reportDialogFactory;
    // The SyntaxHighlighting setting when colouring last started.
    bool m_colouringEnabled = false;
    // The names the lexers were chosen by when colouring last started, and the lexers and word lists
    // they chose.
    std::array<std::u16string, 3> m_colouredNames;
    std::array<std::pair<const LexerRecord*, WordListTexts>, 3> m_colouredLexers{};
    int m_effectHolds = 0;
    // The gathered effect of the held edits, if any.
    std::unique_ptr<CommandEffect> m_heldEffect;
    int64_t m_effectUpdates = 0;
    bool m_diskCheckPending = false;
    // New settings came while a comparison ran: the layout is made when the run ends.
    bool m_layoutOwed = false;
};

} // namespace ondrix::konfa
