// The printing pages driven as a user would: a header typed with tags, made bold and centred, stored as RTF
// on Apply and printed to a PDF with the tags expanded (read back with pdftotext); a tag goes to the field
// in use and one undo takes it out; the toolbar serves only while a field has the focus; the folder page
// stores its own settings.
#include "ui/preferences/PrintingPages.h"

#include "engine/text/DiffTextLines.h"
#include "platform/Utf.h"
#include "settings/SettingIds.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"
#include "ui/framework/FilePrinter.h"
#include "ui/framework/FilePrintout.h"
#include "ui/preferences/tests/support/RichPagesFixture.h"

#include <wx/richtext/richtextctrl.h>
#include <wx/toolbar.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Supplies the printer with a real comparison result but fixed names and summary, so the printed
// text does not depend on where the temporary files lie.
class ComparisonPrinter : public CFilePrinter {
public:
    ComparisonPrinter(std::shared_ptr<const CKonfaConfig> config,
                      std::shared_ptr<engine::DiffTextLines> result)
        : CFilePrinter(std::move(config)), m_result(std::move(result)) {}
    // The pointer is borrowed: it stays valid as long as the printer, which shares ownership of
    // the result.
    const engine::DiffTextLines* GetComparisonResult() const override { return m_result.get(); }
    std::u16string GetSummaryText() const override { return u"1 change"; }
    std::u16string GetSidePath(int side) const override {
        return side == 0 ? u"/tmp/left.txt" : u"/tmp/right.txt";
    }
    std::u16string GetSideBasename(int side) const override { return side == 0 ? u"left.txt" : u"right.txt"; }
    std::u16string GetSideTitle(int) const override { return u""; }
    // Two sides, in keeping with the empty third path given to CompareFiles; this is what makes
    // the <IF3> part drop out of the print.
    bool IsThreeWayComparison() const override { return false; }

private:
    std::shared_ptr<engine::DiffTextLines> m_result;
};

// Runs pdftotext with "-" as the output name, which sends the text to the pipe. The path is put in
// single quotes and must not contain one itself. When the pipe cannot be opened, or the tool is
// not installed, the result is empty and the search for the page text fails.
std::string PdfText(const std::string& pdf) {
    std::string out;
    FILE* pipe = popen(("pdftotext -layout '" + pdf + "' -").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    // fread returns 0 at the end of the output, and a short last block is appended by its own
    // length, so no terminator is needed.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class PrintingPageTest : public RichPagesTest {
protected:
    CFileComparisons_Printing* Page() { return FindPage<CFileComparisons_Printing>(); }
    // The bold tool answers for the whole format toolbar.
    bool ToolsEnabled() { return Page()->GetFormatToolBar()->GetToolEnabled(33041); }
};

TEST_F(PrintingPageTest, ATemplateTypedWithTagsIsStoredAndPrintedWithTheTagsExpanded) {
    bool enabledInField = false, enabledOnCheck = true;
    // Copies of the folder templates from before the run, to show later that applying the file
    // page leaves them alone.
    const std::u16string folderHeader = host.settings.GetString(stringsetting::kFolderComparisonHeaderRTF);
    const std::u16string folderFooter = host.settings.GetString(stringsetting::kFolderComparisonFooterRTF);
    wxString footerAfterTag, footerAfterUndo, headerWhileFooter;
    std::vector<DialogStep> steps = {
        [&] { ChoosePage<CFileComparisons_Printing>(); },
        [&] { ClickWindow(Page()->GetHeaderField()); },
        WaitFor([&] { return ToolsEnabled(); }, "the toolbar on in the header"),
        [&] {
            enabledInField = ToolsEnabled();
            // Clears whatever the stored template put in the field, so the final text consists of
            // what is typed here. Typing and tag commands then alternate in separate steps, so the
            // keys arrive before the next tag is inserted.
            Page()->GetHeaderField()->SelectAll();
            Page()->GetHeaderField()->DeleteSelection();
            TypeText("Page ");
        },
        [&] { Page()->OnCommand(33005); },
        [] { TypeText(" of "); },
        [&] { Page()->OnCommand(33004); },
        [] { TypeText(" "); },
        [&] { Page()->OnCommand(33008); },
        [&] {
            // The whole text is selected first so that bold reaches the tags as well as the typed
            // words.
            Page()->GetHeaderField()->SelectAll();
            Page()->OnCommand(33041); // bold
            Page()->OnCommand(33038); // centred
        },
        [&] { ClickWindow(Page()->GetFooterField()); },
        WaitFor([&] { return Page()->GetFieldInUse() == Page()->GetFooterField(); }, "the footer in use"),
        [&] {
            Page()->GetFooterField()->SelectAll();
            Page()->GetFooterField()->DeleteSelection();
            // The same command that put <NUMPAGES/> into the header now has to go to the footer,
            // the field in use, and leave the header as it was.
            Page()->OnCommand(33004);
            footerAfterTag = Page()->GetFooterField()->GetValue();
            headerWhileFooter = Page()->GetHeaderField()->GetValue();
            // A single undo has to take out the whole tag and stop there, without bringing back
            // the text deleted just before.
            Page()->GetFooterField()->Undo();
            footerAfterUndo = Page()->GetFooterField()->GetValue();
            // Clicking the check box takes the focus out of the footer, which is what turns the
            // toolbar off.
            ClickControl(*dialog, 2152);
        },
        WaitFor([&] { return !ToolsEnabled(); }, "the toolbar off on the check box"),
        [&] {
            enabledOnCheck = ToolsEnabled();
            // The second click undoes the first, so the header setting is stored as 1.
            ClickControl(*dialog, 2152);
        },
        [&] { ClickControl(*dialog, COptionsDialog::kApplyId); },
        WaitFor([&] { return !host.applied.empty(); }, "the templates applied"),
        [&] { ClickControl(*dialog, IDOK); }};
    int result = DriveModal(
        *dialog, [&] { return dialog->DoModal(); }, steps);
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(enabledInField);
    EXPECT_FALSE(enabledOnCheck);
    EXPECT_EQ(footerAfterTag, "<NUMPAGES/>");
    EXPECT_EQ(footerAfterUndo, "");
    // Built up in order: "Page ", command 33005 adds <PAGE/>, " of ", 33004 adds <NUMPAGES/>, a
    // space, and 33008 adds <IF3><F3/></IF3>.
    EXPECT_EQ(headerWhileFooter, "Page <PAGE/> of <NUMPAGES/> <IF3><F3/></IF3>");

    // The stored string is parsed again, so the checks concern text and formatting and not the
    // exact RTF spelling.
    RichTextDocument header = ReadRtf(host.settings.GetString(stringsetting::kFileComparisonHeaderRTF));
    ASSERT_EQ(header.paragraphs.size(), 1u);
    EXPECT_EQ(header.paragraphs[0].alignment, RichTextAlignment::Centre);
    // The plain text ends with a line break for its one paragraph, which the field's own value
    // above does not have.
    EXPECT_EQ(header.PlainText(), u"Page <PAGE/> of <NUMPAGES/> <IF3><F3/></IF3>\n");
    for (const RichTextRun& run : header.paragraphs[0].runs)
        EXPECT_TRUE(run.bold);
    EXPECT_EQ(host.settings.longs[longsetting::kShowFilePrintHeader], 1);
    // The folder page's own settings are untouched.
    EXPECT_EQ(host.settings.GetString(stringsetting::kFolderComparisonHeaderRTF), folderHeader);
    EXPECT_EQ(host.settings.GetString(stringsetting::kFolderComparisonFooterRTF), folderFooter);

    // A comparison of real files printed with the stored header.
    konfa::testing::TempDir work;
    konfa::testing::ScopedLocalFileSystem fileSystem;
    std::string first = work.Write("left.txt", "one\ntwo\n").string();
    std::string second = work.Write("right.txt", "one\nthree\n").string();
    auto engine = std::make_shared<engine::DiffTextLines>(0);
    engine->CompareFiles({ondrix::platform::Utf8ToUtf16(first), ondrix::platform::Utf8ToUtf16(second), u""},
                         {});
    // Copied after the dialog has stored its values, so the printer works with the header typed
    // above.
    auto config = std::make_shared<CKonfaConfig>(host.settings);
    ComparisonPrinter printer(config, engine);
    std::string pdf = (work.Path() / "printed.pdf").string();
    ASSERT_EQ(PrintComparisonToPdf(printer, pdf, FilePrintOptions{}), 1);
    std::string text = PdfText(pdf);
    // On a one-page print both <PAGE/> and <NUMPAGES/> become 1. The extracted text is added to
    // the message if the check fails.
    EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("<PAGE/>"), std::string::npos) << text;
    // In a two-way comparison the conditional part has to vanish, its markers included.
    EXPECT_EQ(text.find("IF3"), std::string::npos) << text;
}

TEST_F(PrintingPageTest, AnUntouchedPageKeepsTheStoredTemplatesAsTheyAreSpelt) {
    // Set before Rebuild() so that the dialog picks up this template. Its spelling is a
    // hand-written short form that an RTF writer would hardly reproduce.
    host.settings.SetString(stringsetting::kFileComparisonHeaderRTF, u"{\\rtf1 {\\b X}\\par}");
    Rebuild();
    int result = DriveModal(*dialog, [&] { return dialog->DoModal(); },
                            {[&] { ChoosePage<CFileComparisons_Printing>(); },
                             [&] {
                                 // The field shows the text without the bold markup, which proves
                                 // that the template was loaded.
                                 EXPECT_EQ(Page()->GetHeaderField()->GetValue(), "X");
                                 ClickControl(*dialog, IDOK);
                             }});
    EXPECT_EQ(result, IDOK);
    // Compared character by character: reading the template into the field and pressing OK must
    // not write it back in another spelling.
    EXPECT_EQ(host.settings.GetString(stringsetting::kFileComparisonHeaderRTF), u"{\\rtf1 {\\b X}\\par}");
}

} // namespace
