// The statistics window on a private X server: the page of a document drawn by the web engine with its
// counts, a navigation away from the page refused, an error page shown as text, and Help and Close kept at
// the right edge as the window grows.
#include "ui/reports/StatisticsDialog.h"

#include "platform/Utf.h"
#include "reports/StatisticsProvider.h"
#include "ui/mainframe/tests/support/DialogTestFixture.h"

#include <wx/button.h>
#include <wx/webview.h>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;
using ondrix::platform::Utf8ToUtf16;

namespace {

// A document of one file named `name` whose changed blocks and lines are counted as given.
std::u16string Statistics(const std::string& name = "left.txt", int blocks = 3, int lines = 4) {
    // The total of the changed lines adds both sides, so 4 lines give 8 and 9 lines give 18.
    // Blocks are not added up: 3 changed blocks stay 3 in every attribute.
    const std::string b = std::to_string(blocks), l = std::to_string(lines), both = std::to_string(2 * lines);
    // `name` goes into the markup unescaped, so it must not hold characters such as & or <.
    return Utf8ToUtf16(
        "<?xml version=\"1.0\" encoding=\"ucs-2\"?><kf:report "
        "xmlns:kf=\"http://www.ondrix.com/2002/Konfa/Reporting\" "
        "type=\"FileComparisonStatistics\"><kf:metaData><kf:fileDetails "
        "file=\"1\"><kf:name>" +
        name +
        "</kf:name>"
        "<kf:location>/tmp</kf:location><kf:lastModified/></kf:fileDetails><kf:changeSummaries>"
        "<kf:changeSummary files=\"1,2\"><kf:changeCount type=\"unchanged\" blocks1=\"1\" blocks2=\"1\" "
        "blocks=\"1\" "
        "lines1=\"5\" lines2=\"5\" lines=\"10\"/><kf:changeCount type=\"changed\" blocks1=\"" +
        b + "\" blocks2=\"" + b + "\" blocks=\"" + b + "\" lines1=\"" + l + "\" lines2=\"" + l +
        "\" lines=\"" + both + "\"/></kf:changeSummary></kf:changeSummaries></kf:metaData></kf:report>");
}

class StatisticsDialogTest : public DialogTest {
protected:
    // The text of the page shown, read from the web engine.
    wxString PageText(CStatisticsDialog& dialog) {
        // Stays empty when the script yields nothing, and the searches for counts and names in the
        // tests then fail.
        wxString text;
        // While the document has no body the expression gives an empty string instead of a script
        // error. innerText is the text as laid out, without markup, so the tests search for what a
        // reader sees.
        dialog.GetHtmlView().GetWebView()->RunScript("document.body ? document.body.innerText : ''", &text);
        return text;
    }
};

TEST_F(StatisticsDialogTest, ThePageShowsTheCountsAndStaysWhereItIs) {
    CStatisticsDialog dialog(frame, u"Comparison Statistics", Statistics());
    wxString text, afterNavigation, url;
    wxSize before, after;
    wxPoint closeBefore, closeAfter;
    int result = DriveModal(dialog, [&] { return dialog.DoModal(); },
                            {WaitFor([&] { return dialog.GetHtmlView().IsPageShown(); }, "the page loaded"),
                             [&] {
                                 // Text and address are taken before the navigation is tried, as
                                 // the state that must still hold afterwards.
                                 text = PageText(dialog);
                                 url = dialog.GetHtmlView().GetWebView()->GetCurrentURL();
                                 // A file: address is neither a page address nor a web address, so
                                 // OnNavigating vetoes it without starting a browser. The closing
                                 // `1` gives the script a plain result.
                                 dialog.GetHtmlView().GetWebView()->RunScript(
                                     "window.location.href = 'file:///etc/hostname'; 1");
                             },
                             [&] {
                                 // Read in a step of its own, after the one that asked for the
                                 // navigation, so that the engine has had a turn to act on it.
                                 afterNavigation = PageText(dialog);
                                 before = dialog.GetSize();
                                 closeBefore = dialog.FindWindow(IDCANCEL)->GetPosition();
                                 dialog.SetSize(before + wxSize(200, 100));
                             },
                             WaitFor([&] { return dialog.GetSize() != before; }, "the larger window"),
                             [&] {
                                 // The size is read back instead of assuming the 200 by 100 asked
                                 // for, since a window manager may grant another. Only the
                                 // differences are compared: a window 200 wider must have Close
                                 // 200 further right.
                                 after = dialog.GetSize();
                                 closeAfter = dialog.FindWindow(IDCANCEL)->GetPosition();
                                 ClickControl(dialog, IDCANCEL);
                             }});
    EXPECT_EQ(result, IDCANCEL);
    // The default document has 3 changed blocks and 4 changed lines on each side, hence 8 lines.
    EXPECT_NE(text.Find("3 blocks, 8 lines"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("left.txt"), wxNOT_FOUND) << text;
    EXPECT_EQ(dialog.GetHtmlView().GetWebView()->GetCurrentURL(), url);
    EXPECT_NE(afterNavigation.Find("3 blocks, 8 lines"), wxNOT_FOUND) << afterNavigation;
    // Close keeps its distance from the right edge.
    EXPECT_EQ(closeAfter.x - closeBefore.x, after.x - before.x);
    // The same holds for the height: Close moves down by as much as the window grows.
    EXPECT_EQ(closeAfter.y - closeBefore.y, after.y - before.y);
}

TEST_F(StatisticsDialogTest, AnErrorPageShowsItsTextAsText) {
    // The outer element is never closed, so the text cannot be parsed as XML and the error page
    // takes the place of the report.
    CStatisticsDialog dialog(frame, u"Comparison Statistics", u"<kf:report><script>alert(1)</script>");
    wxString text;
    int result =
        DriveModal(dialog, [&] { return dialog.DoModal(); },
                   {WaitFor([&] { return dialog.GetHtmlView().IsPageShown(); }, "the page loaded"), [&] {
                        text = PageText(dialog);
                        // Escape must end the dialog with the same result as a click on Close,
                        // IDCANCEL.
                        PressKey(WXK_ESCAPE);
                    }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_NE(text.Find("An error occurred while transforming the report"), wxNOT_FOUND) << text;
}

// Each window after the first takes the web view the last one left (the web engine's process keeps
// running): it shows its own page, never the last one's, and still refuses to leave it.
TEST_F(StatisticsDialogTest, ALaterWindowShowsItsOwnPageInTheViewTheLastOneLeft) {
    // Kept only to compare addresses later; it is not dereferenced once the first window is gone.
    wxWebView* firstView = nullptr;
    {
        CStatisticsDialog first(frame, u"Comparison Statistics", Statistics("first.txt", 3, 4));
        firstView = first.GetHtmlView().GetWebView();
        // The window closes only after its page has loaded: KeepViewIn gives up while a load is
        // under way, and there would be no view for the next window to take.
        DriveModal(first, [&] { return first.DoModal(); },
                   {WaitFor([&] { return first.GetHtmlView().IsPageShown(); }, "the first page loaded"),
                    [&] { ClickControl(first, IDCANCEL); }});
    }
    // The first round takes the view from the first window, the second from a window that had
    // itself taken it over, so a view must survive being handed on more than once.
    for (int round = 0; round < 2; ++round) {
        const std::string name = round == 0 ? "second.txt" : "third.txt";
        // 5 and then 6 blocks, so neither round can pass on the first window's count of 3.
        const int blocks = 5 + round;
        CStatisticsDialog later(frame, u"Comparison Statistics", Statistics(name, blocks, 9));
        wxString text, afterNavigation;
        bool shownWithPage = false;
        int result =
            DriveModal(later, [&] { return later.DoModal(); },
                       {WaitFor([&] { return later.GetHtmlView().IsPageShown(); }, "the later page loaded"),
                        [&] {
                            text = PageText(later);
                            // A kept view is hidden, and OnLoaded shows it again when the new page
                            // is in. Checked here because the text alone could be read from a
                            // hidden view too.
                            shownWithPage = later.GetHtmlView().GetWebView()->IsShown();
                            // A view taken over starts with its document ready, so only the load
                            // of the new page is let through; after that this address must be
                            // refused as in a fresh view.
                            later.GetHtmlView().GetWebView()->RunScript(
                                "window.location.href = 'file:///etc/hostname'; 1");
                        },
                        [&] {
                            afterNavigation = PageText(later);
                            PressKey(WXK_ESCAPE);
                        }});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(later.GetHtmlView().GetWebView(), firstView) << round;
        // 9 lines on each side make 18 in both rounds; only the block count changes.
        const wxString counts = wxString::Format("%d blocks, 18 lines", blocks);
        EXPECT_NE(text.Find(counts), wxNOT_FOUND) << text;
        EXPECT_NE(text.Find(wxString(name)), wxNOT_FOUND) << text;
        // The view is the same one, so text left from the first window's page would show up here.
        EXPECT_EQ(text.Find("first.txt"), wxNOT_FOUND) << text;
        EXPECT_TRUE(shownWithPage);
        EXPECT_NE(afterNavigation.Find(counts), wxNOT_FOUND) << afterNavigation;
    }
}

} // namespace
