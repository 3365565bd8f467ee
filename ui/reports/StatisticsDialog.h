// The statistics window: a comparison's change counts as the report style sheet shows them.
#pragma once

#include "ui/mainframe/ModalDialog.h"

#include <functional>
#include <memory>
#include <string>

class wxWebView;
class wxWindow;

// The statistics window: a resizable dialog whose page is the comparison's statistics document turned into
// HTML by the report style sheet, shown by the desktop's web engine (WebKitGTK) so the page keeps its CSS.
// The page cannot be navigated away from: a web link opens in the desktop's browser instead.

namespace ondrix::konfa {

class CStatisticsProvider;
class IStatisticsWebPage;

// The page of the dialog, on the web engine's module (IStatisticsWebPage), loaded when the first page is
// made.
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
    // Null when the web engine's module could not be loaded or it made no view.
    wxWebView* GetWebView() const;
    wxWindow* GetWindow() const;
    // Called after each document the view loads; none when empty.
    void SetLoadedCall(std::function<void()> loaded);
    // The blank document has loaded, and the page after it.
    bool IsDocumentReady() const;
    bool IsPageShown() const;
    // The HTML shown (or about to be).
    const std::u16string& GetHtml() const;

private:
    std::unique_ptr<IStatisticsWebPage> m_page;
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
    void OnPageLoaded();

    std::unique_ptr<CStatisticsHtmlView> m_htmlView;
    std::u16string m_title;
    std::u16string m_statisticsXml;
};

// Command 33200: the provider's statistics in the window, modal to the parent.
void ShowStatisticsWindow(wxWindow* parent, CStatisticsProvider* provider);

} // namespace ondrix::konfa
