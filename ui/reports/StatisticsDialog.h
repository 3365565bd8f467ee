// The statistics window: a comparison's change counts as the report style sheet shows them.
#pragma once

#include "ui/mainframe/ModalDialog.h"

#include <memory>
#include <string>

class wxWebView;
class wxWebViewEvent;

// The statistics window: a resizable dialog whose page is the comparison's statistics document turned into
// HTML by the report style sheet, shown by the desktop's web engine (WebKitGTK) so the page keeps its CSS.
// The page cannot be navigated away from: a web link opens in the desktop's browser instead.

namespace ondrix::konfa {

class CStatisticsProvider;

// The page of the dialog.
class CStatisticsHtmlView {
public:
    // Takes the web view the last window left, when there is one: the web engine starts a process of its
    // own for each view it makes, which takes longer than everything else a window does.
    explicit CStatisticsHtmlView(wxWindow* parent, int id);
    ~CStatisticsHtmlView();
    CStatisticsHtmlView(const CStatisticsHtmlView&) = delete;
    CStatisticsHtmlView& operator=(const CStatisticsHtmlView&) = delete;

    // Keeps the web view, hidden, in the keeper (the window the statistics were opened from) for the next
    // window to take; it goes when the keeper does. Nothing is kept in a keeper that is going.
    void KeepViewIn(wxWindow* keeper);

    // The window's title and the page made from the document.
    void ShowStatistics(const std::u16string& title, const std::u16string& statisticsXml);
    wxWebView* GetWebView() const { return m_view; }
    // The blank document has loaded, and the page after it.
    bool IsDocumentReady() const { return m_documentReady; }
    bool IsPageShown() const { return m_pageShown; }
    // The HTML shown (or about to be).
    const std::u16string& GetHtml() const { return m_html; }

private:
    void LoadPendingHtml();
    void OnNavigating(wxWebViewEvent& event);
    void OnNewWindow(wxWebViewEvent& event);
    void OnLoaded(wxWebViewEvent& event);
    void Unbind();

    wxWebView* m_view = nullptr;
    std::u16string m_html;
    bool m_pending = false;
    bool m_loading = false;
    bool m_documentReady = false;
    bool m_pageShown = false;
};

class CStatisticsDialog : public CLayoutManagerT<CKonfaModalDialogWithIcon> {
public:
    enum : int {
        kTemplateId = 47,
        IDC_FRAME = 2313,
        IDC_VIEW = 2312,
        kHelpTopic = 0x2002F,
    };

    CStatisticsDialog(wxWindow* parent, std::u16string title, std::u16string statisticsXml);
    ~CStatisticsDialog() override;

    CStatisticsHtmlView& GetHtmlView() { return *m_htmlView; }

protected:
    bool OnInitDialog() override;

private:
    void OnPageLoaded(wxWebViewEvent& event);

    std::unique_ptr<CStatisticsHtmlView> m_htmlView;
    std::u16string m_title;
    std::u16string m_statisticsXml;
};

// Command 33200: the provider's statistics in the window, modal to the parent.
void ShowStatisticsWindow(wxWindow* parent, CStatisticsProvider* provider);

} // namespace ondrix::konfa
