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

std::u16string Statistics() {
    return Utf8ToUtf16(
        "<?xml version=\"1.0\" encoding=\"ucs-2\"?><kf:report "
        "xmlns:kf=\"http://www.ondrix.com/2002/Konfa/Reporting\" "
        "type=\"FileComparisonStatistics\"><kf:metaData><kf:fileDetails "
        "file=\"1\"><kf:name>left.txt</kf:name>"
        "<kf:location>/tmp</kf:location><kf:lastModified/></kf:fileDetails><kf:changeSummaries>"
        "<kf:changeSummary files=\"1,2\"><kf:changeCount type=\"unchanged\" blocks1=\"1\" blocks2=\"1\" "
        "blocks=\"1\" "
        "lines1=\"5\" lines2=\"5\" lines=\"10\"/><kf:changeCount type=\"changed\" blocks1=\"3\" "
        "blocks2=\"3\" "
        "blocks=\"3\" lines1=\"4\" lines2=\"4\" lines=\"8\"/></kf:changeSummary></kf:changeSummaries>"
        "</kf:metaData></kf:report>");
}

class StatisticsDialogTest : public DialogTest {
protected:
    // The text of the page shown, read from the web engine.
    wxString PageText(CStatisticsDialog& dialog) {
        wxString text;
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
                                 text = PageText(dialog);
                                 url = dialog.GetHtmlView().GetWebView()->GetCurrentURL();
                                 dialog.GetHtmlView().GetWebView()->RunScript(
                                     "window.location.href = 'file:///etc/hostname'; 1");
                             },
                             [&] {
                                 afterNavigation = PageText(dialog);
                                 before = dialog.GetSize();
                                 closeBefore = dialog.FindWindow(IDCANCEL)->GetPosition();
                                 dialog.SetSize(before + wxSize(200, 100));
                             },
                             WaitFor([&] { return dialog.GetSize() != before; }, "the larger window"),
                             [&] {
                                 after = dialog.GetSize();
                                 closeAfter = dialog.FindWindow(IDCANCEL)->GetPosition();
                                 ClickControl(dialog, IDCANCEL);
                             }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_NE(text.Find("3 blocks, 8 lines"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("left.txt"), wxNOT_FOUND) << text;
    EXPECT_EQ(dialog.GetHtmlView().GetWebView()->GetCurrentURL(), url);
    EXPECT_NE(afterNavigation.Find("3 blocks, 8 lines"), wxNOT_FOUND) << afterNavigation;
    // Close keeps its distance from the right edge.
    EXPECT_EQ(closeAfter.x - closeBefore.x, after.x - before.x);
    EXPECT_EQ(closeAfter.y - closeBefore.y, after.y - before.y);
}

TEST_F(StatisticsDialogTest, AnErrorPageShowsItsTextAsText) {
    CStatisticsDialog dialog(frame, u"Comparison Statistics", u"<kf:report><script>alert(1)</script>");
    wxString text;
    int result =
        DriveModal(dialog, [&] { return dialog.DoModal(); },
                   {WaitFor([&] { return dialog.GetHtmlView().IsPageShown(); }, "the page loaded"), [&] {
                        text = PageText(dialog);
                        PressKey(WXK_ESCAPE);
                    }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_NE(text.Find("An error occurred while transforming the report"), wxNOT_FOUND) << text;
}

} // namespace
