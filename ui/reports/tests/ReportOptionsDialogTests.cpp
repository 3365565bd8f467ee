// The report options dialog driven as a user would: the pages a comparison offers, the diff page's options
// stored and its report applied by GNU patch as written, a refused line count, Cancel while a report is
// written on its job, a web archive for ".mht", and a report that fails.
#include "ui/reports/ReportOptionsDialog.h"

#include "folderscan/ResultTree.h"
#include "ui/reports/FolderReportDialog.h"

#include "documents/UiMailbox.h"
#include "foundation/CharacterEncoding.h"
#include "platform/Utf.h"
#include "reports/DiffReport.h"
#include "reports/HtmlReport.h"
#include "reports/SlideShowReport.h"
#include "reports/XmlReport.h"
#include "reports/tests/ReportTestSupport.h"
#include "settings/SettingIds.h"
#include "tests/support/TempDir.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/GlobalResources.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"
#include "ui/reports/ReportIcons.h"
#include "ui/reports/SlidePainter.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;
using ::konfa::testing::TempDir;
using ondrix::platform::Utf16ToUtf8;

namespace {

// The UI thread's mailbox as the program has it: posted calls run in the toolkit's loop.
class WxMailbox : public IUiMailbox {
public:
    // CallAfter only queues the call, so it may come from a job's thread; the call runs once the
    // main loop handles its events, not inside Post.
    void Post(std::function<void()> call) override { wxTheApp->CallAfter(std::move(call)); }
    bool IsUiThread() const override { return wxIsMainThread(); }
};

// A report that runs until it is cancelled, so that Cancel is met mid-report whatever the machine's speed.
class EndlessReport : public CReportGenerator {
public:
    // Three empty strings go to the base. The temporary array lives only until the base
    // constructor returns.
    EndlessReport() : CReportGenerator(false, std::array<std::u16string, 3>{}.data()) {
        writer = std::make_shared<ReportFileWriter_RAW>(u"Endless.xml", u"text/xml", u"utf-8");
    }
    // The loop has no end of its own: the one way out is ReportCancelled, thrown within RunGuarded
    // once the progress says it is cancelled.
    bool Generate(CReportProgress& progress) override {
        return RunGuarded(progress, [&progress] {
            // The percentage runs from 0 to 99 and then wraps, (99 + 1) % 100 = 0, so it does not
            // reach 100 however long the report goes on.
            for (int percent = 0;; percent = (percent + 1) % 100) {
                if (progress.IsCancelled())
                    throw ReportCancelled();
                progress.SetProgress(0, percent, u"");
                // The short sleep keeps the loop from taking a whole processor, and a cancel is
                // still seen within a few milliseconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    std::u16string GetName() const override { return u"Endless"; }
    std::u16string GetTypeKey() const override { return u"xml"; }
    bool SupportsThreeWay() const override { return true; }
    void AddOptionsPage(IReportOptionsPages& dialog) override { AddOptionsPageTo(dialog, reportpage::kXml); }
    std::u16string GetPageTitle() const override { return u"Endless Report"; }
    uint32_t GetFileFilterId() const override { return ondrix::stringid::kReportXmlFilter; }
};

// A report that waits for a call the window thread makes, so that it completes only when that thread's
// events go on meanwhile; it fails with a text of its own when asked to.
class WaitingReport : public CReportGenerator {
public:
    explicit WaitingReport(bool fail)
        : CReportGenerator(false, std::array<std::u16string, 3>{}.data()), m_fail(fail) {
        writer = std::make_shared<ReportFileWriter_RAW>(u"Waiting.xml", u"text/xml", u"utf-8");
    }
    bool Generate(CReportProgress& progress) override {
        // Kept so that a test can check that the report did not run on its own thread.
        thread = std::this_thread::get_id();
        // The deadline turns a window thread that handles no events into a failed test after two
        // minutes instead of one that hangs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!released.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Running out of time counts as a failure too, so a report that was not asked to fail
        // returns false when its release did not come.
        if (m_fail || !released.load()) {
            progress.ReportError(u"the disk is full", E_FAIL);
            return false;
        }
        return true;
    }
    std::u16string GetName() const override { return u"Waiting"; }
    std::u16string GetTypeKey() const override { return u"xml"; }
    bool SupportsThreeWay() const override { return true; }
    void AddOptionsPage(IReportOptionsPages& dialog) override { AddOptionsPageTo(dialog, reportpage::kXml); }
    std::u16string GetPageTitle() const override { return u"Waiting"; }
    uint32_t GetFileFilterId() const override { return ondrix::stringid::kReportXmlFilter; }

    // Atomic because the window thread sets it while the job's thread polls it. The thread id
    // beside it is plain, as the tests read it only after the report has returned.
    std::atomic<bool> released{false};
    std::thread::id thread;

private:
    bool m_fail;
};

// The application's message boxes, recorded.
struct RecordingApplication : NullApplicationServices {
    // Answers at once without showing anything, so the code under test goes on. Each text is kept,
    // but the flags and the help id are those of the last box.
    int ShowMessageBox(const std::u16string& text, int flags, int helpId) override {
        told.push_back(Utf16ToUtf8(text));
        flagsTold = flags;
        helpTold = helpId;
        return kAnswerOk;
    }
    std::vector<std::string> told;
    int flagsTold = 0;
    int helpTold = 0;
};

// Runs the dialog on a real job controller with settings of its own. A test sets the files with
// Compare and the answer of the save dialog with chosenPath, drives the dialog through steps, then
// looks at the settings, the files written and what the save dialog was offered.
class ReportOptionsDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        SetApplicationServices(application);
        exact = ::konfa::testing::ExactSettings();
        dialog = std::make_unique<CReportOptionsDialog>(frame, *exact, &jobs);
        // Takes the place of the file chooser: it records what the dialog offers and answers with
        // chosenPath. It captures the fixture.
        dialog->SetSaveDialog([this](wxWindow*, const std::u16string&, const std::u16string& initial,
                                     const std::u16string& filter, std::u16string& path, int& style,
                                     std::shared_ptr<CharacterEncoding>& encoding) {
            ++saveDialogs;
            offeredPath = initial;
            offeredFilter = filter;
            offeredStyle = style;
            offeredEncoding = encoding;
            // An empty chosenPath is a user who cancels the save dialog, which is the case until a
            // test sets a path.
            if (chosenPath.empty())
                return IDCANCEL;
            path = chosenPath;
            return IDOK;
        });
    }
    // Taken down from user to used: the dialog was given the generators, and the generators were
    // made on the source, so the source goes last of the three. The application services are
    // cleared after them.
    void TearDown() override {
        dialog.reset();
        generators.clear();
        source.reset();
        SetApplicationServices(nullptr);
        DialogTest::TearDown();
    }

    // Takes two or three texts, since there are three paths to fill. They become side0.txt,
    // side1.txt and side2.txt in the test's folder. With two texts the third path stays empty and
    // the source is a two-way one.
    void Compare(const std::vector<std::string>& texts) {
        std::u16string paths[3];
        for (size_t i = 0; i < texts.size(); ++i)
            paths[i] = dir.Write("side" + std::to_string(i) + ".txt", texts[i]).u16string();
        source = std::make_shared<LocalFileReportSource>(paths, texts.size() == 3, *exact);
        // The order here is the order of the pages. The diff generator is in the list for three
        // files as well; it is the dialog that leaves its page out.
        generators = {std::make_shared<CReportGenerator_FileComparison_Diff>(*source, *exact),
                      std::make_shared<CReportGenerator_FileComparison_HtmlSlideShow>(
                          *source, *exact, MakeSlidePainterFactory()),
                      std::make_shared<CReportGenerator_FileComparison_HTML>(*source, *exact),
                      std::make_shared<CReportGenerator_FileComparison_XML>(*source, *exact)};
        dialog->AddGenerators(generators);
    }
    // The titles come in the order of the dialog's pages, so a comparison with a list checks the
    // order as well as the choice.
    std::vector<std::string> PageTitles() {
        std::vector<std::string> titles;
        for (const auto& entry : dialog->GetPages())
            titles.push_back(Utf16ToUtf8(entry.page->GetPageTitle()));
        return titles;
    }
    // Gives null while no control has the id, which the steps use to wait for a page. The cast is
    // unchecked, so the id must be that of a text control.
    wxTextCtrl* Edit(int id) { return static_cast<wxTextCtrl*>(dialog->FindWindow(id)); }
    // The progress result is 0 until a report has ended and then IDOK or IDCANCEL, so a step made
    // here ends for a failed report as well as for a written one.
    DialogStep WaitForReport() {
        return WaitFor([this] { return dialog->GetLastProgressResult() != 0; }, "the report's end");
    }
    // Writes the report of the page shown through OK and closes the dialog; the dialog's result.
    int WriteThroughOk(std::vector<DialogStep> before = {}) {
        // The dialog stays open after a report, so Escape has to close it and the result is
        // IDCANCEL even when the report was written. Tests read the outcome from
        // GetLastProgressResult instead.
        before.push_back([this] { ClickControl(*dialog, IDOK); });
        before.push_back(WaitForReport());
        before.push_back([] { PressKey(WXK_ESCAPE); });
        return DriveModal(
            *dialog, [this] { return dialog->DoModal(); }, before);
    }

    std::shared_ptr<RecordingApplication> application = std::make_shared<RecordingApplication>();
    TempDir dir;
    std::unique_ptr<CKonfaConfig> exact;
    WxMailbox mailbox;
    // Declared after the mailbox whose address it holds, so it is made after it and destroyed
    // before it.
    JobController jobs{&mailbox};
    std::shared_ptr<LocalFileReportSource> source;
    ReportGeneratorList generators;
    std::unique_ptr<CReportOptionsDialog> dialog;
    std::u16string chosenPath;
    int saveDialogs = 0;
    std::u16string offeredPath, offeredFilter;
    // Starts at -1, so a save dialog that was not asked cannot pass for one offered a style.
    int offeredStyle = -1;
    std::shared_ptr<CharacterEncoding> offeredEncoding;
};

TEST_F(ReportOptionsDialogTest, TwoFilesOfferEveryTypeAndThreeNoDiff) {
    Compare({"a\n", "b\n"});
    EXPECT_EQ(PageTitles(),
              (std::vector<std::string>{"Diff Report", "Slide Show Report", "HTML Report", "XML Report"}));
    // A new dialog starts without pages, so the titles checked next are those of the three-file
    // comparison alone.
    dialog = std::make_unique<CReportOptionsDialog>(frame, *exact, &jobs);
    Compare({"a\n", "b\n", "c\n"});
    EXPECT_EQ(PageTitles(), (std::vector<std::string>{"Slide Show Report", "HTML Report", "XML Report"}));
    // The exact type key chooses the page; another case does not (the first page stays).
    dialog->SelectReportType(u"XML");
    int result = DriveModal(*dialog, [this] { return dialog->DoModal(); }, {[] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    // The caption stays the dialog's own whatever page shows.
    EXPECT_EQ(dialog->GetTitle(), "Report");
    EXPECT_EQ(saveDialogs, 0);
}

TEST_F(ReportOptionsDialogTest, TheDiffPageStoresItsOptionsAndGnuPatchAppliesTheReportAsWritten) {
    Compare({"one\ntwo\nthree\nfour\n", "one\n2\nthree\nfour\nfive\n"});
    // Differs from the 1 typed below, so finding 1 in the settings shows that the edit was stored.
    exact->longs[longsetting::kReportDiff_ContextLines] = 3;
    chosenPath = (dir / "changes.patch").u16string();
    dialog->SelectReportType(u"diff");
    // The line count becomes usable once a format with context is chosen, so the steps click the
    // unified format and wait for the edit before they fill it.
    int result = WriteThroughOk(
        {[this] { ClickControl(*dialog, CReportOptions_FileComparison_Diff::IDC_UNIFIED); },
         WaitFor([this] { return Edit(CReportOptions_FileComparison_Diff::IDC_LINES)->IsEnabled(); },
                 "the line count on"),
         [this] { Edit(CReportOptions_FileComparison_Diff::IDC_LINES)->ChangeValue("1"); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog->GetLastProgressResult(), IDOK);
    EXPECT_EQ(exact->longs[longsetting::kReportDiff_UnifiedFormat], 1);
    EXPECT_EQ(exact->longs[longsetting::kReportDiff_IncludeContext], 0);
    EXPECT_EQ(exact->longs[longsetting::kReportDiff_ContextLines], 1);
    // The save dialog starts from the type's file name and filter, in UTF-8 without a mark and with LF.
    EXPECT_EQ(Utf16ToUtf8(offeredPath), "Report.diff");
    EXPECT_NE(Utf16ToUtf8(offeredFilter).find("*.patch"), std::string::npos);
    EXPECT_EQ(offeredStyle, 2);
    ASSERT_TRUE(offeredEncoding);
    EXPECT_FALSE(offeredEncoding->bom);
    EXPECT_EQ(offeredEncoding->codePage, 65001u);
    const std::string report = TempDir::Read(dir / "changes.patch");
    // Searching backwards from position 0 can match only at the start, so this says that the
    // report begins with the old file's header line.
    EXPECT_EQ(report.rfind("--- ", 0), 0u) << report;
    EXPECT_EQ(report.find('\r'), std::string::npos) << report;
    int status = 0;
    // With -f patch asks no questions, which would hang the test, and -o writes the result to a
    // file of its own, so side0.txt stays as it was. Error output joins the log that is shown on
    // failure.
    std::string log = ::konfa::testing::RunCommand("patch -s -f -u -o " + (dir / "patched.txt").string() +
                                                       " " + (dir / "side0.txt").string() + " " +
                                                       (dir / "changes.patch").string() + " 2>&1",
                                                   &status);
    EXPECT_EQ(status, 0) << log << report;
    // The result must equal the second file in full: the replaced second line and the line added
    // at the end.
    EXPECT_EQ(TempDir::Read(dir / "patched.txt"), "one\n2\nthree\nfour\nfive\n");
}

// The slide size and the text scale each have a spin button beside their edit: arrow keys on it step the
// number within its range, and the stepped numbers are what the report stores.
TEST_F(ReportOptionsDialogTest, TheSlideShowNumbersStepWithTheirSpinButtons) {
    // The width starts at the top of its range and the height at the bottom of its own, so each is
    // stepped inwards: 10000 down twice is 9998, and 256 up once is 257.
    exact->longs[longsetting::kReportHtmlSlideShow_SlideWidth] = 10000;
    exact->longs[longsetting::kReportHtmlSlideShow_SlideHeight] = 256;
    exact->longs[longsetting::kReportHtmlSlideShow_TextScale] = 100;
    Compare({"one\n", "two\n"});
    chosenPath = (dir / "stepped.html").u16string();
    dialog->SelectReportType(u"htmlslideshow");
    using Page = CReportOptions_FileComparison_HtmlSlideShow;
    // Null when the control is missing or of another kind, which the first wait below relies on.
    auto spin = [this](int id) { return dynamic_cast<wxSpinButton*>(dialog->FindWindow(id)); };
    std::vector<std::pair<int, int>> ranges;
    // Focus and key are separate steps, so that the focus has moved before the key is sent. The id
    // and the key are captured by value because the steps run long after this lambda has returned.
    const auto stepWith = [&](int spinId, int key) -> std::vector<DialogStep> {
        return {[&, spinId] { spin(spinId)->SetFocus(); }, [key] { PressKey(key); }};
    };
    std::vector<DialogStep> steps = {
        WaitFor(
            [&] { return spin(Page::IDC_WIDTH_SPIN) != nullptr && spin(Page::IDC_WIDTH_SPIN)->IsShown(); },
            "the slide page with its spin buttons"),
        [&] {
            // The ranges are read while the dialog is up and compared after it has closed, when a
            // failure can no longer disturb the steps.
            for (int id : {Page::IDC_WIDTH_SPIN, Page::IDC_HEIGHT_SPIN, Page::IDC_TEXT_SCALE_SPIN})
                ranges.emplace_back(spin(id)->GetMin(), spin(id)->GetMax());
        }};
    for (auto [id, key] :
         {std::pair{Page::IDC_WIDTH_SPIN, int(WXK_DOWN)}, std::pair{Page::IDC_WIDTH_SPIN, int(WXK_DOWN)},
          std::pair{Page::IDC_HEIGHT_SPIN, int(WXK_UP)}, std::pair{Page::IDC_TEXT_SCALE_SPIN, int(WXK_UP)}})
        for (DialogStep& step : stepWith(id, key))
            steps.push_back(std::move(step));
    // The scale is stepped last, from 100 to 101, so once it shows the new number the keys sent
    // before it have been handled too.
    steps.push_back(
        WaitFor([this] { return Edit(Page::IDC_TEXT_SCALE)->GetValue() == "101"; }, "the scale stepped"));
    EXPECT_EQ(WriteThroughOk(steps), IDCANCEL);
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{256, 10000}, {256, 10000}, {10, 300}}));
    EXPECT_EQ(exact->longs[longsetting::kReportHtmlSlideShow_SlideWidth], 9998);
    EXPECT_EQ(exact->longs[longsetting::kReportHtmlSlideShow_SlideHeight], 257);
    EXPECT_EQ(exact->longs[longsetting::kReportHtmlSlideShow_TextScale], 101);
}

TEST_F(ReportOptionsDialogTest, TheSlideShowPageStoresItsOptionsAndItsJobPaintsOnTheWindowThread) {
    std::string a, b;
    for (int i = 1; i <= 60; ++i) {
        a += "line " + std::to_string(i) + "\n";
        b += (i == 30 ? std::string("changed thirty") : "line " + std::to_string(i)) + "\n";
    }
    Compare({a, b});
    chosenPath = (dir / "slides.html").u16string();
    dialog->SelectReportType(u"htmlslideshow");
    using Page = CReportOptions_FileComparison_HtmlSlideShow;
    // Filled while the message box is on the screen, since its text cannot be read after it has
    // been answered.
    wxString refusal;
    int result =
        WriteThroughOk({WaitFor([this] { return Edit(Page::IDC_WIDTH) != nullptr; }, "the slide page"),
                        // A width below the least is refused, with the range.
                        [this] {
                            // 255 is one below the least width. The refusal leaves the page open,
                            // so the next steps can put in numbers that are accepted.
                            Edit(Page::IDC_WIDTH)->ChangeValue("255");
                            ClickControl(*dialog, IDOK);
                        },
                        WaitForMessageBox(), [&] { refusal = ShowingMessageBoxText(); },
                        [] { AnswerMessageBox(); }, WaitForNoMessageBox(),
                        [this] {
                            // The height of 256 is the lower limit itself, which must be accepted.
                            // WriteThroughOk then clicks OK a second time.
                            Edit(Page::IDC_WIDTH)->ChangeValue("300");
                            Edit(Page::IDC_HEIGHT)->ChangeValue("256");
                            Edit(Page::IDC_TEXT_SCALE)->ChangeValue("150");
                            ClickControl(*dialog, Page::IDC_LINE_NUMBERS);
                        }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(refusal, "Enter a whole number from 256 to 10000.");
    EXPECT_EQ(dialog->GetLastProgressResult(), IDOK);
    EXPECT_EQ(exact->longs[longsetting::kReportHtmlSlideShow_SlideWidth], 300);
    EXPECT_EQ(exact->longs[longsetting::kReportHtmlSlideShow_SlideHeight], 256);
    EXPECT_EQ(exact->longs[longsetting::kReportHtmlSlideShow_TextScale], 150);
    // One click turned the line numbers off. The setting on the next line was not touched and
    // keeps its 1.
    EXPECT_EQ(exact->longs[longsetting::kReportHtmlSlideShow_ShowLineNumbers], 0);
    EXPECT_EQ(exact->longs[longsetting::kReportHtmlSlideShow_OnlyPagesWithChanges], 1);
    EXPECT_EQ(Utf16ToUtf8(offeredPath), "SlideShow.html");
    // The one page with the change, drawn at the size chosen.
    const std::string picture = TempDir::Read(dir / "slides_files" / "slides_2.png");
    // A PNG file starts with 8 signature bytes, then the length and the name of its first chunk, 4
    // bytes each. The width follows at byte 16 and the height at byte 20, so both end within the
    // first 24 bytes.
    ASSERT_GT(picture.size(), 24u);
    // The three letters follow a first byte that is not text.
    EXPECT_EQ(picture.substr(1, 3), "PNG");
    // Reads four bytes, highest first: 0, 0, 1, 44 gives 256 + 44 = 300. Each goes through
    // unsigned char, because a plain char of 0x80 or more may be negative and would fill the upper
    // bits with ones.
    auto big = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(picture[at])) << 24) |
               (static_cast<uint32_t>(static_cast<unsigned char>(picture[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(picture[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(picture[at + 3]));
    };
    EXPECT_EQ(big(16), 300u);
    EXPECT_EQ(big(20), 256u);
    // Only the pages with the change became slides: far fewer than the 60 lines take at this size.
    size_t pictures = 0;
    // The folder holds the slides' HTML pages as well, so only the pictures are counted; each
    // match adds 1.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "slides_files"))
        pictures += entry.path().extension() == ".png";
    EXPECT_GE(pictures, 1u);
    EXPECT_LE(pictures, 2u);
    EXPECT_NE(TempDir::Read(dir / "slides.html").find("slides_files/slides_2.html"), std::string::npos);
}

TEST_F(ReportOptionsDialogTest, AutomationReportsRunOnTheJobWhileTheWindowEventsGoOn) {
    // One round completes and the other fails, so both the result and the error text are seen to
    // come back from the job's thread.
    for (bool fail : {false, true}) {
        auto report = std::make_shared<WaitingReport>(fail);
        // Queued before the report starts. The next call does not return until the report ends, so
        // the release runs only if that call lets the window's events through while it waits. The
        // copied pointer keeps the report alive until then.
        wxTheApp->CallAfter([report] { report->released = true; });
        std::u16string error;
        EXPECT_EQ(WriteReportOnJob(&jobs, report, error), !fail);
        EXPECT_NE(report->thread, std::this_thread::get_id());
        // The text the report gave to ReportError arrives unchanged, and a completed report leaves
        // the string empty.
        EXPECT_EQ(Utf16ToUtf8(error), fail ? "the disk is full" : "");
    }
    // The dialog's own report without its window goes the same way.
    auto report = std::make_shared<WaitingReport>(false);
    // The fixture keeps the list too, so TearDown lets the report go after the dialog.
    generators = {report};
    dialog->AddGenerators(generators);
    wxTheApp->CallAfter([report] { report->released = true; });
    EXPECT_TRUE(dialog->WriteReport(u"XML", 2, nullptr, (dir / "silent.xml").u16string()));
    EXPECT_NE(report->thread, std::this_thread::get_id());
    EXPECT_EQ(dialog->GetLastProgressResult(), IDOK);
}

TEST_F(ReportOptionsDialogTest, FolderReportIconsAreTheFolderListsArtwork) {
    CGlobalResources resources(std::make_shared<CKonfaConfig>());
    std::shared_ptr<const IReportIcons> icons = CaptureFolderListIcons(resources);
    ASSERT_TRUE(icons);
    const ImageList& images = resources.GetImpl().folderCompareImages;
    for (auto [icon, name] :
         {std::pair{int(kReportIconFile), "File"}, std::pair{int(kReportIconFolder), "FolderClosed"},
          std::pair{int(kReportIconFolderOpen), "FolderOpen"}}) {
        ReportIconPicture picture;
        ASSERT_TRUE(icons->GetIconPicture(icon, picture)) << name;
        int index = 0;
        // Looks the picture up by name rather than by a fixed index. The name must be in the list,
        // for the loop has no other end.
        while (images.GetName(index) != name)
            ++index;
        // Taken at scale 1.0, so that its pixels can be compared with the report's picture one to
        // one.
        const wxImage image = images.GetBitmap(index, 1.0).ConvertToImage();
        ASSERT_EQ(picture.width, image.GetWidth());
        ASSERT_EQ(picture.height, image.GetHeight());
        // The same pixels, in the report's order; and a drawing, not an empty square.
        int opaque = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                // Rows follow each other without padding, four bytes a pixel. In a picture 16
                // wide, x = 3 and y = 2 give (2 * 16 + 3) * 4 = 140. The bytes there are blue,
                // green, red and alpha.
                const size_t at =
                    (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) *
                    4;
                // An image without an alpha channel counts as opaque throughout.
                const int alpha = image.HasAlpha() ? image.GetAlpha(x, y) : 255;
                EXPECT_EQ(picture.bgra[at + 3], alpha);
                // Colours are compared for fully opaque pixels only; for the others the alpha
                // alone has to agree.
                if (alpha == 255) {
                    ++opaque;
                    EXPECT_EQ(picture.bgra[at + 2], image.GetRed(x, y));
                    EXPECT_EQ(picture.bgra[at], image.GetBlue(x, y));
                }
            }
        // Without this a fully transparent picture would match its equally empty source and pass.
        EXPECT_GT(opaque, 20) << name;
    }
    ReportIconPicture none;
    // A number with no picture behind it must give false.
    EXPECT_FALSE(icons->GetIconPicture(3, none));
    // A file with an adornment is the file's picture with the adornment drawn over it.
    ReportIconPicture file, linked, newer;
    ASSERT_TRUE(icons->GetIconPicture(kReportIconFile, file));
    // The adornment is a flag added to the icon's number, so one argument names both the picture
    // and what is drawn over it.
    ASSERT_TRUE(icons->GetIconPicture(kReportIconFile | kReportIconLink, linked));
    ASSERT_TRUE(icons->GetIconPicture(kReportIconFile | kReportIconNewer, newer));
    EXPECT_EQ(linked.width, file.width);
    EXPECT_NE(linked.bgra, file.bgra);
    EXPECT_NE(newer.bgra, file.bgra);
    // The two adornments must differ from each other as well, not just from the plain file.
    EXPECT_NE(newer.bgra, linked.bgra);
}

TEST_F(ReportOptionsDialogTest, ARefusedLineCountKeepsThePageAndWritesNothing) {
    Compare({"a\n", "b\n"});
    // A path is ready on purpose: if the refused count were let through, the report would be
    // written here and the last check would find it.
    chosenPath = (dir / "never.diff").u16string();
    dialog->SelectReportType(u"diff");
    wxString refusal;
    int result = DriveModal(
        *dialog, [this] { return dialog->DoModal(); },
        {[this] { ClickControl(*dialog, CReportOptions_FileComparison_Diff::IDC_CONTEXT); },
         WaitFor([this] { return Edit(CReportOptions_FileComparison_Diff::IDC_LINES)->IsEnabled(); },
                 "the line count on"),
         [this] {
             // 0 is one below the least count. OK follows in the same step, and the message box
             // comes before the save dialog is asked for.
             Edit(CReportOptions_FileComparison_Diff::IDC_LINES)->ChangeValue("0");
             ClickControl(*dialog, IDOK);
         },
         WaitForMessageBox(), [&] { refusal = ShowingMessageBoxText(); }, [] { AnswerMessageBox(); },
         WaitForNoMessageBox(), [] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(refusal, "Enter a whole number from 1 to 255.");
    EXPECT_EQ(saveDialogs, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "never.diff"));
}

TEST_F(ReportOptionsDialogTest, CancelEndsAReportOnItsJobAndLeavesNoFile) {
    generators = {std::make_shared<EndlessReport>()};
    dialog->AddGenerators(generators);
    chosenPath = (dir / "endless.xml").u16string();
    // Looks among the open windows each time it is called, as the progress window comes and goes
    // during the steps. It gives null while none is shown.
    auto progressDialog = [] {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* progress = dynamic_cast<CReportProgressDialog*>(window);
                progress && progress->IsShown())
                return progress;
        // The cast gives both return statements the same type, which the lambda needs to deduce
        // its own.
        return static_cast<CReportProgressDialog*>(nullptr);
    };
    bool cancelOff = false;
    // The steps wait for a percentage above 0, so Cancel is clicked when the report is surely
    // running. They then wait until the click has been taken before they wait for the report's
    // end.
    int result = DriveModal(
        *dialog, [this] { return dialog->DoModal(); },
        {[this] { ClickControl(*dialog, IDOK); },
         WaitFor(
             [&] { return progressDialog() != nullptr && progressDialog()->GetProgress().GetPercent(0) > 0; },
             "the report under way"),
         [&] {
             // The window answers while the report is written: it takes the click.
             ClickControl(*progressDialog(), IDCANCEL);
         },
         WaitFor(
             [&] {
                 // A quick cancellation may end the report and close its window before the button
                 // is seen switched off, so an ended report counts too. The window is tested for
                 // null before its button is asked for.
                 return dialog->GetLastProgressResult() != 0 ||
                        (progressDialog() && !progressDialog()->FindWindow(IDCANCEL)->IsEnabled());
             },
             "Cancel taken"),
         [&] {
             // The result is asked first again: once the report has ended there may be no progress
             // window left to look into.
             cancelOff =
                 dialog->GetLastProgressResult() != 0 || !progressDialog()->FindWindow(IDCANCEL)->IsEnabled();
         },
         WaitForReport(), [] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(cancelOff);
    EXPECT_EQ(dialog->GetLastProgressResult(), IDCANCEL);
    // A cancellation the user asked for is no error to tell.
    EXPECT_TRUE(application->told.empty());
    // What was written before the cancel must not stay behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "endless.xml"));
}

TEST_F(ReportOptionsDialogTest, AnMhtPathInAnyCaseGivesOneWebArchive) {
    Compare({"a\nb\n", "a\nc\n"});
    // The extension is in capitals to show that its case does not matter.
    chosenPath = (dir / "report.MHT").u16string();
    dialog->SelectReportType(u"html");
    WriteThroughOk();
    EXPECT_NE(offeredFilter.find(u"*.mht"), std::u16string::npos);
    // The name offered is still the HTML one, so the archive follows from the path the user chose.
    EXPECT_EQ(ondrix::platform::Utf16ToUtf8(offeredPath), "Report.html");
    EXPECT_EQ(dialog->GetLastProgressResult(), IDOK);
    const std::string archive = TempDir::Read(dir / "report.MHT");
    // A web archive is a MIME message: multipart/related holds the page together with the files it
    // uses.
    EXPECT_NE(archive.find("multipart/related"), std::string::npos) << archive.substr(0, 400);
    EXPECT_NE(archive.find("type=\"text/html\""), std::string::npos);
    EXPECT_NE(archive.find("Content-Transfer-Encoding: base64"), std::string::npos);
    // The page is inside the archive and must not be written beside it as well.
    EXPECT_FALSE(std::filesystem::exists(dir / "report.html"));
}

TEST_F(ReportOptionsDialogTest, AFailedReportIsToldAndEndsWithCancel) {
    Compare({"a\n", "b\n"});
    dir.Write("plain-file", "x");
    // A folder that cannot be made: its parent is a file.
    chosenPath = (dir / "plain-file" / "r.xml").u16string();
    dialog->SelectReportType(u"xml");
    int result = WriteThroughOk();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog->GetLastProgressResult(), IDCANCEL);
    // Exactly one box: the failure must not be told by both the job and the dialog.
    ASSERT_EQ(application->told.size(), 1u);
    EXPECT_NE(application->told[0].find("could not be opened"), std::string::npos) << application->told[0];
    // The mask keeps one hex digit of the flags, so the others given with the box do not matter
    // here.
    EXPECT_EQ(application->flagsTold & 0xF0, 0x10);
    EXPECT_EQ(application->helpTold, 144);
}

// The folder report dialog over a comparison of two folders (its rows do not matter to the pages).
class FolderReportDialogTest : public ReportOptionsDialogTest {
protected:
    // The tree is empty and no rows are passed. The third path is filled only for three folders,
    // in step with the flag.
    void Open(bool threeWay) {
        auto tree = std::make_shared<IndexedTree>();
        folderSource = std::make_shared<FolderViewReportSource>(
            tree, std::array<std::u16string, 3>{u"/a", u"/b", threeWay ? u"/c" : u""}, threeWay,
            std::vector<const ResultNode*>{});
        folderDialog = std::make_unique<CFolderReportOptionsDialog>(frame, *exact, &jobs);
        folderGenerators = MakeFolderReportGenerators(folderSource, *exact);
        folderDialog->AddGenerators(folderGenerators);
    }
    // The folder dialog and its generators go before the base clears the application services and
    // the rest of what they were made with.
    void TearDown() override {
        folderDialog.reset();
        folderGenerators.clear();
        ReportOptionsDialogTest::TearDown();
    }
    // Looked up anew on each call, so it has to be used from a step, while the dialog shows a
    // folder report page.
    wxChoice* Types() {
        return static_cast<wxChoice*>(folderDialog->FindWindow(CFolderReportOptionsPage::IDC_FILE_TYPES));
    }
    std::vector<std::string> TypeTitles() {
        std::vector<std::string> titles;
        for (unsigned i = 0; i < Types()->GetCount(); ++i)
            titles.push_back(Types()->GetString(i).utf8_string());
        return titles;
    }

    std::shared_ptr<FolderViewReportSource> folderSource;
    ReportGeneratorList folderGenerators;
    std::unique_ptr<CFolderReportOptionsDialog> folderDialog;
};

TEST_F(FolderReportDialogTest, ThePagesStoreWhichRowsGetLinkedReportsAndOfWhichType) {
    // Set to something other than the type chosen below. The comparison has two sides, so this
    // three-way setting must come through unchanged.
    exact->strings[stringsetting::kXMLThreeWayFileReporter] = u"html";
    Open(false);
    folderDialog->SelectReportType(u"xml");
    std::vector<std::string> titles;
    // Neither an index nor the -1 of an empty selection, so a step that did not run cannot look
    // like an answer.
    int preselected = -2;
    wxString title;
    std::unique_ptr<CReportProgressDialog> progress =
        folderDialog->CreateProgressDialog(frame, folderGenerators[1], true);
    // The radio button is clicked first and Apply awaited, and only then is the type changed.
    // Cancel at the end shows that what was applied stays stored.
    int result = DriveModal(*folderDialog, [this] { return folderDialog->DoModal(); },
                            {[&] {
                                 title = folderDialog->GetTitle();
                                 titles = TypeTitles();
                                 preselected = Types()->GetSelection();
                                 ClickControl(*folderDialog, CFolderReportOptionsPage::IDC_SELECTED);
                             },
                             WaitFor([&] { return folderDialog->GetApplyButton()->IsEnabled(); }, "Apply on"),
                             [&] {
                                 // Index 0 is "Diff Report" in the list read above. Setting it
                                 // from code sends no event, and Apply is already on from the
                                 // click before.
                                 Types()->SetSelection(0);
                                 ClickControl(*folderDialog, COptionsDialog::kApplyId);
                             },
                             WaitFor([&] { return !folderDialog->GetApplyButton()->IsEnabled(); }, "applied"),
                             [&] { ClickControl(*folderDialog, IDCANCEL); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(title, "Folder Report");
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Diff Report", "Slide Show Report", "HTML Report", "XML Report"}));
    // The XML page starts from the XML type, as the settings' defaults say.
    EXPECT_EQ(preselected, 3);
    EXPECT_EQ(exact->longs[longsetting::kXMLGenerateReportsFor], 3);
    // The setting holds the type's key, not the title shown or its index.
    EXPECT_EQ(ondrix::platform::Utf16ToUtf8(exact->strings[stringsetting::kXMLTwoWayFileReporter]), "diff");
    EXPECT_EQ(ondrix::platform::Utf16ToUtf8(exact->strings[stringsetting::kXMLThreeWayFileReporter]), "html");
    // Folder reports are written under the window with two bars.
    EXPECT_NE(dynamic_cast<CReportTwoBarProgressDialog*>(progress.get()), nullptr);
}

TEST_F(FolderReportDialogTest, ThreeFoldersOfferNoDiffAndTheOptionsButtonSetsTheFileTypesOptions) {
    Open(true);
    folderDialog->SelectReportType(u"html");
    std::vector<std::string> titles;
    std::vector<std::string> configurationPages;
    // Finds the configuration dialog among the open windows while it is shown. Null before it
    // opens and after it closes, which the steps use to wait for both.
    auto configuration = [] {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CReportOptionsConfigurationDialog*>(window);
                dialog && dialog->IsShown())
                return dialog;
        return static_cast<CReportOptionsConfigurationDialog*>(nullptr);
    };
    int result = DriveModal(
        *folderDialog, [this] { return folderDialog->DoModal(); },
        {[&] {
             titles = TypeTitles();
             // The click opens a second modal dialog over the first. The steps after it run inside
             // that dialog's loop until OK closes it, and Escape then reaches the folder dialog.
             ClickControl(*folderDialog, CFolderReportOptionsPage::IDC_CONFIGURE);
         },
         WaitFor([&] { return configuration() != nullptr; }, "the configuration dialog"),
         [&] {
             // Read while the configuration dialog is still there; the titles outlive it for the
             // check at the end.
             for (const auto& entry : configuration()->GetPages())
                 configurationPages.push_back(ondrix::platform::Utf16ToUtf8(entry.page->GetPageTitle()));
             ClickControl(*configuration(), IDOK);
         },
         WaitFor([&] { return configuration() == nullptr; }, "the configuration dialog closed"),
         [] { PressKey(WXK_ESCAPE); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(titles, (std::vector<std::string>{"Slide Show Report", "HTML Report", "XML Report"}));
    // The button offers the same types as the list, so the diff options are missing here for three
    // folders too.
    EXPECT_EQ(configurationPages,
              (std::vector<std::string>{"Slide Show Report", "HTML Report", "XML Report"}));
}

// A stored slide show type is shown as the page's choice and stored back as it was.
TEST_F(FolderReportDialogTest, AStoredSlideShowTypeIsShownAndSavedBack) {
    // Differs from the XML type that the page starts from by default, so the choice shown must
    // come from the setting.
    exact->strings[stringsetting::kXMLTwoWayFileReporter] = u"htmlslideshow";
    Open(false);
    folderDialog->SelectReportType(u"xml");
    wxString shown;
    int result = DriveModal(*folderDialog, [this] { return folderDialog->DoModal(); },
                            {[&] {
                                 shown = Types()->GetStringSelection();
                                 // Changes which rows get reports, just to turn Apply on. The type
                                 // is left alone, so applying must write back what was read.
                                 ClickControl(*folderDialog, CFolderReportOptionsPage::IDC_ALL);
                             },
                             WaitFor([&] { return folderDialog->GetApplyButton()->IsEnabled(); }, "Apply on"),
                             [&] { ClickControl(*folderDialog, COptionsDialog::kApplyId); },
                             WaitFor([&] { return !folderDialog->GetApplyButton()->IsEnabled(); }, "applied"),
                             [&] { ClickControl(*folderDialog, IDCANCEL); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(shown, "Slide Show Report");
    EXPECT_EQ(exact->longs[longsetting::kXMLGenerateReportsFor], 1);
    // The title shown has to be turned back into the same key, or opening the page and applying it
    // would change the stored type.
    EXPECT_EQ(ondrix::platform::Utf16ToUtf8(exact->strings[stringsetting::kXMLTwoWayFileReporter]),
              "htmlslideshow");
}

} // namespace
