// Panel views: the split between side panels, dragging the grip, stacked layouts and the layout commands.
#include "foundation/CharacterEncoding.h"
#include "foundation/Command.h"
#include "foundation/EncodingLists.h"
#include "foundation/MessageFormatter.h"
#include "foundation/ProgramArguments.h"
#include "foundation/StringIds.h"
#include "settings/SettingIds.h"
#include "ui/framework/HistoryMenu.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"
#include "ui/framework/tests/support/PanelFixture.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ondrix::konfa {
namespace {

struct PanelViewTest : PanelViewFixture {
    int M() const { return ScaleSize(8); }
    int L() const { return ScaleSize(config->longs[71]); }
    int AvailableWidth() const {
        int cols = view->IsStackedLayout() ? 1 : view->GetPanelCount();
        return view->GetClientSize().GetWidth() - 2 * M() - (cols - 1) * L();
    }
    // The centre of a splitter grip (side by side) or of the gap (stacked).
    Point Grip(int k) const {
        Rect r = view->GetSplitterRect(k);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

TEST_F(PanelViewTest, ANewViewShowsTwoHalvesWithTheGripOverTheGap) {
    MakeGenerated(100, 10, false);
    int avail = AvailableWidth();
    wxRect b0 = view->GetPanelBorder(0)->GetRect(), b1 = view->GetPanelBorder(1)->GetRect();
    EXPECT_EQ(b0.GetLeft(), M());
    EXPECT_EQ(b0.GetWidth(), static_cast<int>(avail * 50.0) / 100);
    EXPECT_EQ(b1.GetLeft(), M() + b0.GetWidth() + L());
    EXPECT_EQ(b1.GetWidth(), avail - b0.GetWidth());
    EXPECT_FALSE(view->GetPanelBorder(2)->IsShown());
    EXPECT_FALSE(view->GetPathField(2)->IsShown());
    // The grip is the picture-sized square in the path-bar row, centred over the gap.
    int q = view->GetPanelBorder(0)->GetParent() == view
                ? GetGlobalResources()->GetImpl().panelImages.GetImageSize()
                : 0;
    Rect grip = view->GetSplitterRect(0);
    EXPECT_EQ(grip.Width(), q);
    EXPECT_EQ(grip.left, b0.GetRight() + 1 + (L() - q) / 2);
    EXPECT_EQ(grip.top, M() + (view->GetPathBarHeight() - q) / 2);
    EXPECT_EQ(view->HitTestSplitter(Grip(0)), 1);
    EXPECT_EQ(view->HitTestSplitter({grip.left + q / 2, grip.bottom + 20}), 0);
    // The linking window fills the gap from the panels' top.
    wxRect lines = view->GetLinesWin(0)->GetRect();
    EXPECT_EQ(lines.GetLeft(), b0.GetRight() + 1);
    EXPECT_EQ(lines.GetWidth(), L());
    EXPECT_EQ(lines.GetTop(), 2 * M() + view->GetPathBarHeight() + 1);
    // Double-clicking the grip at 50 % changes nothing.
    view->HandleDoubleClick(Grip(0));
    EXPECT_EQ(view->GetTwoWayProportion(), 50.0);
    EXPECT_EQ(view->GetPanelBorder(0)->GetRect(), b0);
}

TEST_F(PanelViewTest, DraggingTheGripMovesTheSplitAndClampsIt) {
    MakeGenerated(100, 10, false, 1000, 500);
    Point grip = Grip(0);
    view->HandleLeftDown(grip);
    ASSERT_TRUE(view->IsDragging());
    int avail = AvailableWidth();
    view->HandleMouseMove({M() + avail / 4 + L() / 2, grip.y});
    EXPECT_NEAR(view->GetTwoWayProportion(), 25.0, 0.2);
    EXPECT_EQ(view->GetPanelBorder(0)->GetRect().GetWidth(),
              static_cast<int>(avail * view->GetTwoWayProportion()) / 100);
    view->HandleMouseMove({2, grip.y});
    EXPECT_EQ(view->GetTwoWayProportion(), 15.0);
    view->HandleMouseMove({990, grip.y});
    EXPECT_EQ(view->GetTwoWayProportion(), 85.0);
    view->HandleLeftUp();
    EXPECT_FALSE(view->IsDragging());
    view->HandleDoubleClick(Grip(0));
    EXPECT_EQ(view->GetTwoWayProportion(), 50.0);
}

TEST_F(PanelViewTest, ThreeWayDragKeepsTheThirdSideAndTheBounds) {
    MakeGenerated(100, 10, true, 1200, 500);
    int avail = AvailableWidth();
    int thirdWidth = view->GetPanelBorder(2)->GetRect().GetWidth();
    Point grip = Grip(0);
    view->HandleLeftDown(grip);
    view->HandleMouseMove({grip.x + avail / 10, grip.y});
    auto p = view->GetThreeWayProportions();
    EXPECT_NEAR(p[0] + p[1], 2 * CPanelComparisonView::kThirdProportion, 1e-9);
    EXPECT_NEAR(view->GetPanelBorder(2)->GetRect().GetWidth(), thirdWidth, 2);
    // Far to the right: the second side stops at 15 % and the first stops growing.
    view->HandleMouseMove({1150, grip.y});
    p = view->GetThreeWayProportions();
    EXPECT_DOUBLE_EQ(p[1], 15.0);
    EXPECT_NEAR(p[0], 2 * CPanelComparisonView::kThirdProportion - 15.0, 1e-9);
    view->HandleLeftUp();
    // The second splitter: the first two together keep at most 85 %.
    Point second = Grip(1);
    EXPECT_EQ(view->HitTestSplitter(second), 2);
    view->HandleLeftDown(second);
    view->HandleMouseMove({1190, second.y});
    p = view->GetThreeWayProportions();
    EXPECT_LE(p[0] + p[1], 85.0 + 1e-9);
    EXPECT_GE(p[1], 15.0);
    view->HandleLeftUp();
}

TEST_F(PanelViewTest, StackedLayoutSplitsTheHeightAndTheWholeGapIsTheSplitter) {
    MakeGenerated(100, 10, false, 800, 700);
    view->OnCommand(ID_VIEW_SPLIT_HORZ);
    ASSERT_TRUE(view->IsStackedLayout());
    wxRect b0 = view->GetPanelBorder(0)->GetRect(), b1 = view->GetPanelBorder(1)->GetRect();
    EXPECT_EQ(b0.GetWidth(), b1.GetWidth());
    EXPECT_EQ(b0.GetLeft(), b1.GetLeft());
    Rect gap = view->GetSplitterRect(0);
    EXPECT_EQ(gap.top, b0.GetBottom() + 1);
    EXPECT_EQ(gap.Height(), M());
    EXPECT_EQ(gap.left, M());
    EXPECT_EQ(gap.right, view->GetClientSize().GetWidth() - M());
    EXPECT_EQ(view->HitTestSplitter({gap.left + 3, gap.top + 1}), 1);
    EXPECT_FALSE(view->GetLinesWin(0)->IsShown());
    // Every border of a stacked layout has its vertical bar on the right.
    CPanelBorder* border = view->GetPanelBorder(0);
    EXPECT_GT(border->GetVerticalScrollBar()->GetRect().GetLeft(), border->GetPanel()->GetRect().GetLeft());
}

TEST_F(PanelViewTest, LayoutCommandsWriteTheTwoSettingsOnlyWhenTheLayoutChanges) {
    MakeGenerated(100, 10, false);
    struct Step {
        uint32_t command;
        int three, stacked;
    };
    for (Step step : {Step{ID_VIEW_SPLIT_HORZ, 0, 1}, Step{ID_VIEW_THREE_WAY, 1, 0},
                      Step{ID_VIEW_THREE_WAY_HORZ, 1, 1}, Step{ID_VIEW_SPLIT_VERT, 0, 0}}) {
        view->OnCommand(step.command);
        EXPECT_EQ(config->longs[longsetting::kThreeWayFileComparison], step.three) << step.command;
        EXPECT_EQ(config->longs[longsetting::kLayoutFileComparisonHorizontally], step.stacked)
            << step.command;
        CommandState state{step.command};
        view->OnUpdateCommand(state);
        EXPECT_TRUE(state.checked);
    }
    // The current layout again writes nothing: a value put there meanwhile stays.
    config->longs[longsetting::kThreeWayFileComparison] = 7;
    view->OnCommand(ID_VIEW_SPLIT_VERT);
    EXPECT_EQ(config->longs[longsetting::kThreeWayFileComparison], 7);
}

TEST_F(PanelViewTest, TwoWayViewsDisableTheCommandsOfTheThirdSide) {
    MakeGenerated(100, 10, false);
    for (uint32_t id :
         {ID_PopupSwap13, ID_PopupSwap23, ID_PopupOpenThird, ID_POPUP_RUN3, ID_POPUP_SHOW_IN_EXPLORER3,
          ID_EDIT_REPLACE_FIRST_WITH_THIRD, ID_EDIT_REPLACE_SECOND_WITH_THIRD,
          ID_EDIT_REPLACE_THIRD_WITH_FIRST, ID_EDIT_REPLACE_THIRD_WITH_SECOND}) {
        CommandState state{id};
        EXPECT_TRUE(view->OnUpdateCommand(state));
        EXPECT_FALSE(state.enabled) << id;
    }
    for (uint32_t id : {ID_PopupSwap, ID_POPUP_RUN1, ID_POPUP_RUNALL, ID_EDIT_REPLACE_FIRST_WITH_SECOND,
                        ID_POPUP_SHOW_IN_EXPLORER1, ID_VIEW_REFRESH}) {
        CommandState state{id};
        EXPECT_TRUE(view->OnUpdateCommand(state));
        EXPECT_TRUE(state.enabled) << id;
    }
    view->OnCommand(ID_PopupSwap);
    view->OnCommand(ID_EDIT_REPLACE_SECOND_WITH_FIRST);
    EXPECT_EQ(view->m_swaps, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(view->m_replacements, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F(PanelViewTest, UndoAndRedoItemsNameTheCommandOnTop) {
    MakeGenerated(100, 10, false);
    struct Named : command::CCommand {
        void Do(bool) override {}
        void Undo() override {}
        std::u16string GetName() const override { return u"Typing"; }
        std::u16string GetDescription() const override { return {}; }
    };
    CommandState undo{ID_EDIT_UNDO}, redo{ID_EDIT_REDO};
    view->OnUpdateCommand(undo);
    EXPECT_FALSE(undo.enabled);
    EXPECT_EQ(undo.text, base::MessageFormatter(stringid::kCannotUndo).Str());
    view->GetCommandManager()->Execute(std::make_unique<Named>());
    view->OnUpdateCommand(undo);
    EXPECT_TRUE(undo.enabled);
    EXPECT_EQ(undo.text, base::MessageFormatter(stringid::kUndo).Arg(u"Typing").Str());
    EXPECT_NE(undo.text->find(u"Typing"), std::u16string::npos);
    view->OnCommand(ID_EDIT_UNDO);
    view->OnUpdateCommand(redo);
    EXPECT_TRUE(redo.enabled);
    EXPECT_EQ(redo.text, base::MessageFormatter(stringid::kRedo).Arg(u"Typing").Str());
}

TEST_F(PanelViewTest, RunningAProgramQuotesEachPathAndStartsItWithoutAShell) {
    MakeGenerated(100, 10, true);
    std::u16string odd = u"/tmp/a \"quoted\" name\\with back slash.txt";
    view->SetPathEditTexts(u"/tmp/first file.txt", u"", odd);
    services->runChoice = RunProgramChoice{u"diff", u""};
    view->OnCommand(ID_POPUP_RUNALL);
    ASSERT_EQ(services->runRequests.size(), 1u);
    const RunProgramRequest& request = services->runRequests[0];
    EXPECT_TRUE(request.oneFileDisabled);
    // The empty second path is left out; every path is followed by one blank.
    EXPECT_EQ(request.allFilesArguments, base::QuoteProgramArgument(u"/tmp/first file.txt") + u" " +
                                             base::QuoteProgramArgument(odd) + u" ");
    ASSERT_EQ(services->started.size(), 1u);
    EXPECT_EQ(services->started[0].program, u"diff");
    EXPECT_EQ(services->started[0].arguments, (std::vector<std::u16string>{u"/tmp/first file.txt", odd}));
    // One side: the one-file choice holds only that side's path.
    view->OnCommand(ID_POPUP_RUN3);
    EXPECT_FALSE(services->runRequests[1].oneFileDisabled);
    EXPECT_EQ(services->started[1].arguments, (std::vector<std::u16string>{odd}));
    // A cancelled dialog starts nothing.
    services->runChoice.reset();
    view->OnCommand(ID_POPUP_RUN1);
    EXPECT_EQ(services->started.size(), 2u);
}

// With "Quote each argument" ticked the program runs once for each argument the line holds.
TEST_F(PanelViewTest, RunningAProgramOncePerArgumentStartsOneProcessForEachPath) {
    MakeGenerated(100, 10, true);
    view->SetPathEditTexts(u"/tmp/first file.txt", u"/tmp/second", u"/tmp/third");
    services->runChoice = RunProgramChoice{u"gedit", u"", true};
    view->OnCommand(ID_POPUP_RUNALL);
    ASSERT_EQ(services->started.size(), 3u);
    EXPECT_EQ(services->started[0].arguments, (std::vector<std::u16string>{u"/tmp/first file.txt"}));
    EXPECT_EQ(services->started[1].arguments, (std::vector<std::u16string>{u"/tmp/second"}));
    EXPECT_EQ(services->started[2].arguments, (std::vector<std::u16string>{u"/tmp/third"}));
    for (const auto& start : services->started)
        EXPECT_EQ(start.program, u"gedit");
}

TEST_F(PanelViewTest, AStartedProgramGetsANameWithQuotesAndBlanksAsOneArgument) {
    MakeGenerated(100, 10, false);
    auto folder = std::filesystem::temp_directory_path() / ("konfa-run-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string target = (folder / "made by \"touch\" $HOME; x").string();
    view->SetPathEditTexts(std::u16string(target.begin(), target.end()), u"", u"");
    services->startForReal = true;
    services->runChoice = RunProgramChoice{u"touch", u""};
    view->OnCommand(ID_POPUP_RUN1);
    bool made = false;
    for (int i = 0; i < 200 && !made; ++i) {
        made = std::filesystem::exists(target);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(made);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove_all(folder);
}

TEST_F(PanelViewTest, BordersPlaceTheVerticalBarLeftOnlyForTheLeftmostSideBySidePanel) {
    MakeGenerated(100, 10, true);
    for (int side = 0; side < 3; ++side) {
        CPanelBorder* border = view->GetPanelBorder(side);
        wxRect bar = border->GetVerticalScrollBar()->GetRect(), panel = border->GetPanel()->GetRect();
        if (side == 0)
            EXPECT_LT(bar.GetLeft(), panel.GetLeft());
        else
            EXPECT_GT(bar.GetLeft(), panel.GetLeft());
        EXPECT_EQ(bar.GetWidth(), ScaleSize(16));
        EXPECT_TRUE(border->GetHorizontalScrollBar()->IsShown());
        EXPECT_EQ(border->GetHorizontalScrollBar()->GetRect().GetTop(), panel.GetBottom() + 1);
    }
}

TEST_F(PanelViewTest, InformationBarShowsEachMessageInTurnAndGivesTheHeightBack) {
    MakeGenerated(100, 10, false);
    CPanelBorder* border = view->GetPanelBorder(1);
    int fullHeight = border->GetPanel()->GetSize().GetHeight();
    border->ShowInformation({u"first", true});
    border->ShowInformation({u"second", false});
    CInformationPanel& bar = border->GetInformationPanel();
    ASSERT_TRUE(bar.HasWindow());
    int barHeight = border->GetInformationPanelHeight();
    // One line of text plus four insets.
    wxClientDC dc(border);
    WxCanvas canvas(dc);
    canvas.SelectFont(CInformationPanel::GetFont());
    EXPECT_EQ(barHeight, canvas.GetLineHeight() + 4 * ScaleSize(4));
    EXPECT_EQ(border->GetPanel()->GetSize().GetHeight(), fullHeight - barHeight);
    EXPECT_EQ(view->GetPanelTop(1), barHeight);
    bar.OnTimer();
    ASSERT_EQ(bar.GetQueue().size(), 1u);
    EXPECT_EQ(bar.GetQueue()[0].text, u"second");
    bar.OnTimer();
    EXPECT_FALSE(bar.HasWindow());
    EXPECT_EQ(border->GetPanel()->GetSize().GetHeight(), fullHeight);
    // A message three lines long makes the bar three lines high.
    border->ShowInformation({u"one\r\ntwo\r\nthree", false});
    EXPECT_EQ(border->GetInformationPanelHeight(), 3 * canvas.GetLineHeight() + 4 * ScaleSize(4));
    border->ClearInformation();
    EXPECT_FALSE(bar.HasWindow());
}

TEST_F(PanelViewTest, SideMessagesShowEachSidesErrorsWithTheCommonOnes) {
    MakeGenerated(100, 10, false);
    view->QueueSideMessages(0, {{}, {u"common"}, u""});
    view->QueueSideMessages(1, {{u"cannot read side 1"}, {u"common"}, u"mixed line ends"});
    view->ShowSideMessages();
    const auto& first = view->GetPanelBorder(0)->GetInformationPanel().GetQueue();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text, u"common");
    EXPECT_FALSE(first[0].isInformation);
    const auto& second = view->GetPanelBorder(1)->GetInformationPanel().GetQueue();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].text, u"cannot read side 1\r\ncommon");
    EXPECT_EQ(second[1].text, u"mixed line ends");
    // The messages were taken: showing again shows nothing.
    view->ShowSideMessages();
    EXPECT_TRUE(view->GetPanelBorder(1)->GetInformationPanel().GetQueue().empty());
}

TEST_F(PanelViewTest, ReloadQuestionFollowsTheTwoSettings) {
    MakeGenerated(100, 10, true);
    std::u16string paths[3] = {u"/a", u"/b", u"/c"};
    config->longs[212] = 1;
    config->longs[307] = 0;
    EXPECT_TRUE(view->ConfirmReloadModifiedFiles(1, paths));
    config->longs[212] = 0;
    EXPECT_FALSE(view->ConfirmReloadModifiedFiles(1, paths));
    config->longs[307] = 1;
    EXPECT_FALSE(view->ConfirmReloadModifiedFiles(0, paths));
    services->messageBoxAnswer = kAnswerYes;
    EXPECT_TRUE(view->ConfirmReloadModifiedFiles(5, paths));
    ASSERT_EQ(services->messageBoxes.size(), 1u);
    EXPECT_EQ(services->messageBoxes[0].second, 125);
    EXPECT_EQ(services->messageBoxes[0].first,
              base::MessageFormatter(stringid::kTwoFilesChangedByAnotherProgram).Arg(u"/a").Arg(u"/c").Str());
}

TEST_F(PanelViewTest, OpeningLocationsRecordsTheHistoryUnlessTheSaveIsRefused) {
    MakeGenerated(100, 10, false);
    SideLocation locations[3] = {{u"/x/left", 0}, {u"/x/right", 65001}, {u"", 0}};
    EXPECT_TRUE(view->OpenComparison(locations, 0xA20));
    ASSERT_EQ(services->history.size(), 1u);
    EXPECT_EQ(services->history[0], (std::vector<SideLocation>{{u"/x/left", 0}, {u"/x/right", 65001}}));
    // The open-file dialog puts its answer into the side and opens with the side's flags.
    services->openAnswer = kDialogOk;
    services->openLocation = {u"/x/new", 0};
    view->OnCommand(ID_PopupOpenSecond);
    ASSERT_EQ(services->history.size(), 2u);
    EXPECT_EQ(services->history[1][1].location, u"/x/new");
    services->openAnswer = 2;
    view->OnCommand(ID_PopupOpenFirst);
    EXPECT_EQ(services->history.size(), 2u);
}

TEST_F(PanelViewTest, PathFieldsShowServerUrlsWithoutPasswordsAndStillOpenWithThem) {
    MakeGenerated(100, 10, false);
    view->SetPathEditTexts(u"ftp://alice:secret@host/a.txt", u"arc://ftp://joe:p@ss@host/x.zip/inner.txt",
                           u"");
    EXPECT_EQ(view->GetPathField(0)->GetValue(), "ftp://alice@host/a.txt");
    EXPECT_EQ(view->GetPathField(1)->GetValue(), "arc://ftp://joe@host/x.zip/inner.txt");
    // Left as shown, a field stands for its URL with the password; a text the user typed is taken as typed.
    EXPECT_EQ(view->GetPathFieldText(0), u"ftp://alice:secret@host/a.txt");
    view->GetPathField(1)->ChangeValue("ftp://joe@other/b.txt");
    EXPECT_EQ(view->GetPathFieldText(1), u"ftp://joe@other/b.txt");
    view->OpenPathFieldLocations(0);
    ASSERT_EQ(services->history.size(), 1u);
    EXPECT_EQ(services->history[0][0].location, u"ftp://alice:secret@host/a.txt");
    EXPECT_EQ(services->history[0][1].location, u"ftp://joe@other/b.txt");
    // Typing the password shown back into the field is the user's own text, not a stored URL.
    view->SetPanelPathBarContext(0, u"ftp://alice:secret@host/a.txt", 0);
    view->GetPathField(0)->ChangeValue("ftp://alice@host/other.txt");
    EXPECT_EQ(view->GetPathFieldText(0), u"ftp://alice@host/other.txt");
}

TEST_F(PanelViewTest, PostEditRefreshComparesTheRememberedSideOnce) {
    config->longs[228] = 30;
    MakeGenerated(100, 10, false);
    view->ArmPostEditRefresh(1);
    view->ArmPostEditRefresh(0);
    EXPECT_TRUE(view->IsPostEditRefreshArmed());
    for (int i = 0; i < 100 && view->m_recompares.empty(); ++i)
        Settle(1);
    ASSERT_EQ(view->m_recompares.size(), 1u);
    EXPECT_EQ(view->m_recompares[0], std::make_pair(0, true));
    EXPECT_FALSE(view->IsPostEditRefreshArmed());
    view->ArmPostEditRefresh(1);
    view->CancelPostEditRefresh();
    Settle(20);
    EXPECT_EQ(view->m_recompares.size(), 1u);
}

TEST_F(PanelViewTest, StateMarksAndTheirToolTips) {
    MakeGenerated(100, 10, false);
    view->SetReadOnly(0, true);
    view->SetModified(0, true);
    view->RecalcLayout();
    Point readOnly = view->GetReadOnlyMarkPosition(0), modified = view->GetModifiedMarkPosition(0);
    EXPECT_EQ(readOnly.x, modified.x);
    EXPECT_GT(readOnly.y, modified.y);
    int q = GetGlobalResources()->GetImpl().panelImages.GetImageSize();
    int i = ScaleSize(9);
    EXPECT_EQ(view->GetToolTipText({readOnly.x + 1, readOnly.y + q - i + 1}),
              base::MessageFormatter(stringid::kFileIsReadOnly).Str());
    EXPECT_EQ(view->GetToolTipText({modified.x + 1, modified.y + q - i + 1}),
              base::MessageFormatter(stringid::kFileHasBeenModified).Str());
    EXPECT_EQ(view->GetToolTipText(Grip(0)), base::MessageFormatter(stringid::kDragToResizePanels).Str());
    // Each path-field button carries its own tip: the pointer over it is over the button's window, never
    // over the view's, whose tip is the splitter's once the pointer crossed the grip.
    const std::pair<int, uint32_t> buttons[] = {{2126, stringid::kChooseFile},
                                                {2288, stringid::kRecentComparisons},
                                                {2460, stringid::kOtherVersionsOfFile}};
    for (const auto& [id, message] : buttons) {
        wxWindow* button = view->FindWindow(id);
        ASSERT_NE(button, nullptr) << id;
        const std::u16string tip = base::MessageFormatter(message).Str();
        EXPECT_EQ(button->GetToolTipText().ToStdWstring(), std::wstring(tip.begin(), tip.end())) << id;
    }
    // The path field makes room for the marks.
    EXPECT_EQ(view->GetPathField(0)->GetSize().GetWidth(),
              view->GetPanelBorder(0)->GetSize().GetWidth() - i - ScaleSize(3));
}

// A side's modified or read-only mark is the view's own drawing: showing it repaints the view around its
// panels, never the panels' text (a whole repaint of both panels made the first keystroke slow).
TEST_F(PanelViewTest, AModifiedMarkRepaintsTheMarkNotThePanels) {
    MakeGenerated(100, 10, false);
    view->Update();
    for (int side = 0; side < 2; ++side)
        Panel(side)->Update();
    Settle();
    std::array<int, 2> panelPaints{};
    for (int side = 0; side < 2; ++side)
        Panel(side)->Bind(wxEVT_PAINT, [&panelPaints, side](wxPaintEvent& event) {
            ++panelPaints[static_cast<size_t>(side)];
            event.Skip();
        });
    for (UpdateHint hint : {UpdateHint::SideModifiedChanged, UpdateHint::SideReadOnlyChanged}) {
        view->SetModified(0, hint == UpdateHint::SideModifiedChanged);
        view->SetReadOnly(0, hint == UpdateHint::SideReadOnlyChanged);
        wxRegion painted;
        auto record = [&painted](wxPaintEvent& event) {
            painted.Union(static_cast<wxWindow*>(event.GetEventObject())->GetUpdateRegion());
            event.Skip();
        };
        view->Bind(wxEVT_PAINT, record);
        view->TakeUpdate(PackUpdate(hint));
        view->Update();
        Settle();
        view->Unbind(wxEVT_PAINT, record);
        const Point mark = hint == UpdateHint::SideModifiedChanged ? view->GetModifiedMarkPosition(0)
                                                                   : view->GetReadOnlyMarkPosition(0);
        const int q = GetGlobalResources()->GetImpl().panelImages.GetImageSize();
        EXPECT_EQ(painted.Contains(wxRect(mark.x, mark.y, q, q)), wxInRegion) << static_cast<int>(hint);
    }
    EXPECT_EQ(panelPaints, (std::array<int, 2>{0, 0}));
}

TEST_F(PanelViewTest, HintsFromTheDocumentSwitchLayoutAndPanelUpdates) {
    MakeGenerated(100, 10, true);
    view->SetPanelCount(2);
    view->TakeUpdate(PackUpdate(UpdateHint::ThreeSides));
    EXPECT_EQ(view->GetPanelCount(), 3);
    EXPECT_TRUE(view->GetPanelBorder(2)->IsShown());
    view->TakeUpdate(PackUpdate(ChangeBracketRecord{false}));
    EXPECT_FALSE(Panel(0)->AreUpdatesEnabled());
    Panel(0)->UpdateNow();
    EXPECT_TRUE(Panel(0)->IsUpdatePending());
    view->TakeUpdate(PackUpdate(ChangeBracketRecord{true}));
    EXPECT_TRUE(Panel(0)->AreUpdatesEnabled());
    EXPECT_FALSE(Panel(0)->IsUpdatePending());
    view->TakeUpdate(PackUpdate(UpdateHint::TwoSides));
    EXPECT_EQ(view->GetPanelCount(), 2);
    view->OnInitialUpdate();
    ASSERT_EQ(view->GetPanelBorder(0)->GetInformationPanel().GetQueue().size(), 1u);
    EXPECT_EQ(view->GetPanelBorder(0)->GetInformationPanel().GetQueue()[0].text,
              base::MessageFormatter(stringid::kReadyToCompare).Str());
}

TEST_F(PanelViewTest, TabMovesThroughThePathFieldsAndCopiesIntoAnEmptyOne) {
    MakeGenerated(100, 10, false);
    view->SetPathEditTexts(u"/a/left.txt", u"", u"");
    view->GetPathField(0)->SetFocus();
    Settle();
    if (wxWindow::FindFocus() != view->GetPathField(0))
        GTEST_SKIP() << "the window system gives no keyboard focus";
    view->FocusNextWindow();
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), view->GetPathField(1));
    EXPECT_EQ(view->GetPathFieldText(1), u"/a/left.txt");
    // The hidden third field is skipped: the next stop is the first panel.
    view->FocusNextWindow();
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), Panel(0));
    EXPECT_EQ(view->GetFocusedSide(), 0);
    view->FocusNextWindow();
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), Panel(1));
    // The third panel lies in a hidden border: Tab goes round to the first field, Shift+Tab back.
    view->FocusNextWindow();
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), view->GetPathField(0));
    view->FocusPreviousWindow();
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), Panel(1));
}

} // namespace
} // namespace ondrix::konfa

#include <wx/uiaction.h>

namespace ondrix::konfa {
namespace {

// Input through the window system: wheel and key events reach the panel's handlers, and a real drag of the
// grip moves the split.
TEST_F(PanelViewTest, WheelAndKeyEventsAndARealDragReachTheirHandlers) {
    MakeGenerated(2000, 10, false);
    TestTextPanel* panel = Panel(0);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    wheel.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(panel->GetScrollY(), 60);
    struct Counter : command::CCommand {
        int& value;
        explicit Counter(int& v) : value(v) {}
        void Do(bool) override { ++value; }
        void Undo() override { --value; }
        std::u16string GetName() const override { return u"Count"; }
        std::u16string GetDescription() const override { return {}; }
    };
    int value = 0;
    view->GetCommandManager()->Execute(std::make_unique<Counter>(value));
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'Z';
    key.SetControlDown(true);
    key.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(value, 0);

    Point grip = Grip(0);
    wxPoint start = view->ClientToScreen(wxPoint(grip.x, grip.y));
    wxUIActionSimulator sim;
    sim.MouseMove(start);
    Settle();
    if (wxGetMousePosition() != start)
        GTEST_SKIP() << "the window system does not move the pointer";
    sim.MouseDown();
    Settle();
    ASSERT_TRUE(view->IsDragging());
    sim.MouseMove(start + wxPoint(-100, 0));
    Settle();
    sim.MouseUp();
    Settle();
    EXPECT_FALSE(view->IsDragging());
    EXPECT_NEAR(view->GetTwoWayProportion(), 50.0 - 100.0 * 100.0 / AvailableWidth(), 0.5);
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

TEST_F(PanelViewTest, HistoryEntriesFillOneFieldOrAllOfThem) {
    MakeGenerated(100, 10, true);
    view->SetPathEditTexts(u"/now/a", u"/now/b", u"/now/c");
    services->historyEntries = {
        HistoryEntry{{SideLocation{u"/old/a", 0}, SideLocation{u"/old/b", 1252}, std::nullopt}},
        HistoryEntry{{std::nullopt, SideLocation{u"/older/b", 0}, SideLocation{u"/older/c", 0}}},
        HistoryEntry{
            {SideLocation{u"/oldest/a", 0}, SideLocation{u"/oldest/b", 0}, SideLocation{u"/oldest/c", 0}}}};
    // Field 0's list skips the entry without a first location: its second item is the oldest entry.
    view->SetActiveField(0);
    view->ApplyHistoryEntry(view->GetHistoryCommandBase() + 1, false, true);
    EXPECT_EQ(view->GetPathFieldText(0), u"/oldest/a");
    EXPECT_EQ(view->GetPathFieldText(1), u"/now/b");
    EXPECT_TRUE(services->history.empty());
    // All fields from the newest entry: the third field keeps its text and the view turns two-way; then the
    // comparison starts with every field.
    view->ApplyHistoryEntry(view->GetHistoryCommandBase(), true, false);
    EXPECT_EQ(view->GetPathFieldText(0), u"/old/a");
    EXPECT_EQ(view->GetPathFieldText(1), u"/old/b");
    EXPECT_EQ(view->GetPathFieldEncoding(1), 1252u);
    EXPECT_EQ(view->GetPathFieldText(2), u"/now/c");
    EXPECT_EQ(view->GetPanelCount(), 2);
    ASSERT_EQ(services->history.size(), 1u);
    EXPECT_EQ(services->history[0], (std::vector<SideLocation>{{u"/old/a", 0}, {u"/old/b", 1252}}));
    // A command past the field's entries does nothing.
    view->ApplyHistoryEntry(view->GetHistoryCommandBase() + 5, true, false);
    EXPECT_EQ(services->history.size(), 1u);
    services->historyEntries.clear();
    EXPECT_FALSE(view->FillFromLatestHistoryEntry());
}

TEST_F(PanelViewTest, TheHistoryMenuNumbersTheFieldsEntriesAndLeadsWithTheTipWhileItCountsDown) {
    MakeGenerated(100, 10, true);
    const std::u16string deep =
        u"/home/anna/projects/" + std::u16string(100, u'd') + u"/the-file-that-counts.txt";
    services->historyEntries = {
        HistoryEntry{{SideLocation{u"/old/a", 0}, SideLocation{deep, 0}, std::nullopt}},
        HistoryEntry{{std::nullopt, SideLocation{u"/older/b", 0}, SideLocation{u"/older/c", 0}}},
        HistoryEntry{{SideLocation{u"/oldest/a", 0}, SideLocation{u"/oldest/b", 0}, std::nullopt}}};
    config->SetLong(longsetting::kShowHistoryTip, 2);
    const int base = view->GetHistoryCommandBase();
    auto texts = [](wxMenu& menu) {
        std::vector<std::string> shown;
        for (wxMenuItem* item : menu.GetMenuItems())
            shown.push_back(item->IsSeparator() ? "-" : item->GetItemLabel().utf8_string());
        return shown;
    };
    for (int32_t left : {1, 0}) {
        std::unique_ptr<wxMenu> menu = view->MakeHistoryMenu(1, 4711);
        EXPECT_EQ(config->longs[longsetting::kShowHistoryTip], left)
            << "each menu that shows the tip counts it down";
        std::vector<std::string> shown = texts(*menu);
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_EQ(shown[0], ToWx(base::MessageFormatter(stringid::kHistoryTip).Str()).utf8_string());
        EXPECT_FALSE(menu->FindItemByPosition(0)->IsEnabled()) << "the tip is no command";
        EXPECT_TRUE(menu->FindItemByPosition(0)->GetBitmapBundle().IsOk()) << "the tip shows its picture";
        EXPECT_EQ(shown[1], "-");
        EXPECT_EQ(CommandIdOfMenuItem(menu->FindItemByPosition(2)->GetId()), static_cast<uint32_t>(base));
        EXPECT_EQ(CommandIdOfMenuItem(menu->FindItemByPosition(4)->GetId()), static_cast<uint32_t>(base + 2));
        EXPECT_EQ(shown[3], "&2 /older/b");
        EXPECT_EQ(shown[4], "&3 /oldest/b");
        // The deep path is shortened in its middle to 80 characters; its end stays.
        const std::string first = shown[2];
        EXPECT_EQ(first.substr(0, 3), "&1 ");
        EXPECT_EQ(wxString::FromUTF8(first.substr(3)).length(), kHistoryMenuTextLimit);
        EXPECT_NE(first.find("..."), std::string::npos);
        const std::string end = "/the-file-that-counts.txt";
        EXPECT_EQ(first.substr(first.size() - end.size()), end);
    }
    // Counted down to 0: no tip; the field's entries alone.
    std::unique_ptr<wxMenu> plain = view->MakeHistoryMenu(0, 4711);
    EXPECT_EQ(texts(*plain), (std::vector<std::string>{"&1 /old/a", "&2 /oldest/a"}));
    EXPECT_EQ(config->longs[longsetting::kShowHistoryTip], 0);
    // A history without the field's side offers the browse command, and shows no tip.
    config->SetLong(longsetting::kShowHistoryTip, 5);
    services->historyEntries = {
        HistoryEntry{{SideLocation{u"/old/a", 0}, SideLocation{u"/old/b", 0}, std::nullopt}}};
    std::unique_ptr<wxMenu> empty = view->MakeHistoryMenu(2, 4711);
    ASSERT_EQ(empty->GetMenuItemCount(), 1u);
    EXPECT_EQ(empty->FindItemByPosition(0)->GetId(), MenuItemId(4711));
    EXPECT_EQ(texts(*empty), std::vector<std::string>{"Choose a file\u2026"});
    EXPECT_EQ(config->longs[longsetting::kShowHistoryTip], 5);
}

TEST_F(PanelViewTest, TheHistoryMenuNamesTheEncodingsOtherThanTheDefaultOne) {
    MakeGenerated(100, 10, true);
    struct DefaultEncoding {
        DefaultEncoding() { SetDefaultEncoding(GetEncoding(65001, false)); }
        ~DefaultEncoding() { SetDefaultEncoding(nullptr); }
    } utf8;
    const std::u16string deep = u"/srv/" + std::u16string(120, u'p') + u"/end.txt";
    services->historyEntries = {
        HistoryEntry{
            {SideLocation{u"/w/latin.txt", 1252}, SideLocation{u"/w/cyrillic.txt", 1251}, std::nullopt}},
        HistoryEntry{{SideLocation{u"/w/plain.txt", 0}, SideLocation{u"/w/utf8.txt", 65001}, std::nullopt}},
        HistoryEntry{{SideLocation{deep, 1252}, SideLocation{u"/w/b", 0}, std::nullopt}}};
    config->SetLong(longsetting::kShowHistoryTip, 0);
    auto labels = [&](int field) {
        std::unique_ptr<wxMenu> menu = view->MakeHistoryMenu(field, 4711);
        std::vector<std::string> texts;
        for (wxMenuItem* item : menu->GetMenuItems())
            texts.push_back(item->GetItemLabel().utf8_string());
        return texts;
    };
    std::vector<std::string> shown = labels(0);
    const std::string western = ToWx(GetEncoding(1252, false)->name).utf8_string();
    ASSERT_FALSE(western.empty());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "&1 /w/latin.txt (" + western + ")");
    EXPECT_EQ(shown[1], "&2 /w/plain.txt") << "the default encoding is not named";
    // The location is shortened to its limit; the encoding's name follows it whole.
    const std::string suffix = " (" + western + ")";
    ASSERT_GT(shown[2].size(), suffix.size());
    EXPECT_EQ(shown[2].substr(shown[2].size() - suffix.size()), suffix);
    EXPECT_EQ(wxString::FromUTF8(shown[2].substr(3, shown[2].size() - 3 - suffix.size())).length(),
              kHistoryMenuTextLimit);
    shown = labels(1);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "&1 /w/cyrillic.txt (" + ToWx(GetEncoding(1251, false)->name).utf8_string() + ")");
    EXPECT_EQ(shown[1], "&2 /w/utf8.txt") << "a code page equal to the default encoding is not named";
    EXPECT_EQ(shown[2], "&3 /w/b");
    // Folder histories name no encodings.
    std::vector<HistoryMenuItem> folders =
        BuildHistoryMenuItems(services->historyEntries, 0, 100, 4711, u"browse", u"...", false);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].text, u"&1 /w/latin.txt");
}

TEST_F(PanelViewTest, VersionAnswersReachOnlyTheFieldThatAskedLast) {
    struct Versions : RecordingApplicationServices {
        int32_t next = 100;
        std::vector<int32_t> removed;
        int32_t RequestVersions(const std::u16string&) override { return next++; }
        void RemoveVersionsRequest(int32_t id) override { removed.push_back(id); }
    };
    auto versions = std::make_shared<Versions>();
    services = versions;
    SetApplicationServices(versions);
    MakeGenerated(100, 10, false);
    view->SetPathEditTexts(u"/a", u"/b", u"");
    int32_t first = view->GetVersionRequests().GetPending(0);
    ASSERT_NE(first, 0);
    view->SetPanelPathBarContext(0, u"/a2", 0);
    int32_t second = view->GetVersionRequests().GetPending(0);
    EXPECT_NE(second, first);
    EXPECT_NE(std::find(versions->removed.begin(), versions->removed.end(), first), versions->removed.end());
    VersionsAnswer stale{first, true};
    view->TakeUpdate(PackUpdate(stale));
    EXPECT_FALSE(view->IsVersionsAvailable(0));
    VersionsAnswer current{second, true};
    view->TakeUpdate(PackUpdate(current));
    EXPECT_TRUE(view->IsVersionsAvailable(0));
    // Settings changes ask again only when the version caches were cleared.
    int32_t before = view->GetVersionRequests().GetPending(1);
    view->TakeUpdate(PackUpdate(SettingsChangedRecord{0x800}));
    EXPECT_EQ(view->GetVersionRequests().GetPending(1), before);
    view->TakeUpdate(PackUpdate(SettingsChangedRecord{kVersionCachesCleared}));
    EXPECT_NE(view->GetVersionRequests().GetPending(1), before);
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

TEST_F(PanelViewTest, ATooSmallWindowLaysOutWithoutLoopingOrDragging) {
    MakeGenerated(100, 10, true, 60, 40);
    view->SetStackedLayout(true);
    view->RecalcLayout();
    Point gap = Grip(0);
    view->HandleLeftDown(gap);
    view->HandleMouseMove({gap.x, gap.y + 5});
    view->HandleLeftUp();
    auto p = view->GetThreeWayProportions();
    EXPECT_GE(p[0], 15.0);
    EXPECT_GE(p[1], 15.0);
    // Breaking a message into lines of no width ends, one word a line.
    RecordingCanvas measurer;
    for (int width : {0, -5})
        EXPECT_EQ(CInformationPanel::WrapText(measurer, u"one two  three", width),
                  (std::vector<std::u16string>{u"one", u"two", u"three"}))
            << width;
    EXPECT_EQ(CInformationPanel::WrapText(measurer, u"", 100).size(), 1u);
    EXPECT_EQ(CInformationPanel::WrapText(measurer, u"one two", 1000),
              (std::vector<std::u16string>{u"one two"}));
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

TEST_F(PanelViewTest, ReopeningThePathBarExpandsEnvironmentReferencesWhenTheSettingSaysSo) {
    MakeGenerated(100, 10, false);
    ::setenv("KONFA_PANEL_TEST_DIR", "/srv/data", 1);
    view->SetPathEditTexts(u"%KONFA_PANEL_TEST_DIR%/a.txt", u"/b.txt", u"");
    config->longs[250] = 1;
    view->OnCommand(ID_VIEW_REFRESH);
    ASSERT_EQ(services->history.size(), 1u);
    EXPECT_EQ(services->history[0][0].location, u"/srv/data/a.txt");
    config->longs[250] = 0;
    view->OnCommand(ID_VIEW_REFRESH);
    ASSERT_EQ(services->history.size(), 2u);
    EXPECT_EQ(services->history[1][0].location, u"%KONFA_PANEL_TEST_DIR%/a.txt");
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

// A document with one command of its own, to which the view routes what it does not handle.
struct TestDocument : CDocument {
    int saves = 0;
    TestDocument() {
        SetAutoDelete(false);
        AddCommand(33108, [this] { ++saves; });
    }
};

TEST_F(PanelViewTest, TheDocumentsHintsAndCommandsReachTheView) {
    MakeGenerated(100, 10, true);
    TestDocument document;
    document.AddView(view);
    EXPECT_EQ(view->GetDocument(), &document);
    document.UpdateAllViews(nullptr, PackUpdate(UpdateHint::TwoSides));
    EXPECT_EQ(view->GetPanelCount(), 2);
    EXPECT_FALSE(view->GetPanelBorder(2)->IsShown());
    document.UpdateAllViews(nullptr, PackUpdate(UpdateHint::ThreeSides));
    EXPECT_EQ(view->GetPanelCount(), 3);
    EXPECT_TRUE(view->GetPanelBorder(2)->IsShown());
    // Saving the modified sides saves exactly those.
    view->SetModified(2, true);
    document.UpdateAllViews(nullptr, PackUpdate(UpdateHint::SaveModifiedSides));
    EXPECT_EQ(view->m_saves, (std::vector<int>{2}));
    // The view's own commands stay with it; others go on to the document.
    EXPECT_TRUE(view->OnCommand(33108));
    EXPECT_EQ(document.saves, 1);
    EXPECT_FALSE(view->OnCommand(40000));
    document.RemoveView(view);
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

TEST_F(PanelViewTest, ABorderWithoutAHorizontalBarGivesThePanelItsHeight) {
    MakeGenerated(100, 10, false);
    auto* border = new CPanelBorder(view, 1);
    auto* panel = new TestTextPanel(border, view, 1);
    // Without a panel the layout does nothing.
    border->SetSize(0, 0, 300, 200);
    border->RecalcLayout();
    border->SetPanel(1, panel);
    border->RecalcLayout();
    EXPECT_FALSE(border->GetHorizontalScrollBar()->IsShown());
    int f = border->GetFrameWidth();
    EXPECT_EQ(panel->GetRect(), wxRect(f, f, 300 - 2 * f - ScaleSize(16), 200 - 2 * f));
    EXPECT_EQ(border->GetVerticalScrollBar()->GetRect(),
              wxRect(300 - f - ScaleSize(16), f, ScaleSize(16), 200 - 2 * f));
    border->Destroy();
}

TEST_F(PanelViewTest, AClickOnAScrollBarMovesTheFocusIntoItsPanel) {
    MakeGenerated(2000, 10, false);
    view->GetPathField(0)->SetFocus();
    Settle();
    if (wxWindow::FindFocus() != view->GetPathField(0))
        GTEST_SKIP() << "the window system gives no keyboard focus";
    CNewScrollBar* bar = view->GetVerticalScrollBar(1);
    wxPoint target = bar->ClientToScreen(
        wxPoint(bar->GetClientSize().GetWidth() / 2, bar->GetClientSize().GetHeight() - ScaleSize(40)));
    wxUIActionSimulator sim;
    sim.MouseMove(target);
    Settle();
    if (wxGetMousePosition() != target)
        GTEST_SKIP() << "the window system does not move the pointer";
    sim.MouseClick();
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), Panel(1));
    EXPECT_EQ(view->GetFocusedSide(), 1);
    // The click below the thumb paged the panel down.
    EXPECT_GT(Panel(1)->GetScrollY(), 0);
}

} // namespace
} // namespace ondrix::konfa
