// The statistics window's page on the desktop's web engine (WebKitGTK), loaded as a module of its own.
#include "ui/reports/StatisticsWebPage.h"

#include "reports/HtmlReport.h"
#include "ui/framework/UiText.h"

#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/webview.h>

namespace ondrix::konfa {

namespace {

// Where the view starts its load; any other address is a navigation away from the page.
bool IsPageAddress(const wxString& url) {
    return url.empty() || url == "about:blank" || url.StartsWith("data:");
}

bool IsWebAddress(const wxString& url) {
    wxString lower = url.Lower();
    return lower.StartsWith("http://") || lower.StartsWith("https://");
}

// The web view a closed window left for the next one, kept hidden in the window it was opened from.
wxWeakRef<wxWebView> g_keptView;

class CStatisticsWebPage final : public IStatisticsWebPage {
public:
    CStatisticsWebPage(wxWebView* view, bool documentReady) : m_view(view), m_documentReady(documentReady) {
        m_view->Bind(wxEVT_WEBVIEW_NAVIGATING, &CStatisticsWebPage::OnNavigating, this);
        m_view->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CStatisticsWebPage::OnNewWindow, this);
        m_view->Bind(wxEVT_WEBVIEW_LOADED, &CStatisticsWebPage::OnLoaded, this);
    }
    ~CStatisticsWebPage() override { Unbind(); }
    CStatisticsWebPage(const CStatisticsWebPage&) = delete;
    CStatisticsWebPage& operator=(const CStatisticsWebPage&) = delete;

    wxWindow* GetWindow() const override { return m_view; }
    wxWebView* GetWebView() const override { return m_view; }
    void KeepViewIn(wxWindow* keeper) override;
    void ShowStatistics(const std::u16string& title, const std::u16string& statisticsXml) override;
    void SetLoadedCall(std::function<void()> loaded) override { m_loadedCall = std::move(loaded); }
    bool IsDocumentReady() const override { return m_documentReady; }
    bool IsPageShown() const override { return m_pageShown; }
    const std::u16string& GetHtml() const override { return m_html; }

private:
    void LoadPendingHtml();
    void OnNavigating(wxWebViewEvent& event);
    void OnNewWindow(wxWebViewEvent& event);
    void OnLoaded(wxWebViewEvent& event);
    void Unbind();

    wxWebView* m_view = nullptr;
    std::function<void()> m_loadedCall;
    std::u16string m_html;
    bool m_pending = false;
    bool m_loading = false;
    bool m_documentReady = false;
    bool m_pageShown = false;
};

void CStatisticsWebPage::Unbind() {
    if (m_view == nullptr)
        return;
    m_view->Unbind(wxEVT_WEBVIEW_NAVIGATING, &CStatisticsWebPage::OnNavigating, this);
    m_view->Unbind(wxEVT_WEBVIEW_NEWWINDOW, &CStatisticsWebPage::OnNewWindow, this);
    m_view->Unbind(wxEVT_WEBVIEW_LOADED, &CStatisticsWebPage::OnLoaded, this);
}

void CStatisticsWebPage::KeepViewIn(wxWindow* keeper) {
    if (m_view == nullptr || keeper == nullptr || m_loading || !m_documentReady)
        return;
    for (wxWindow* window = keeper; window != nullptr; window = window->GetParent())
        if (window->IsBeingDeleted())
            return;
    Unbind();
    if (wxSizer* sizer = m_view->GetContainingSizer())
        sizer->Detach(m_view);
    m_view->Hide();
    m_view->Reparent(keeper);
    if (wxWebView* older = g_keptView.get(); older != nullptr && older != m_view)
        older->Destroy();
    g_keptView = m_view;
    m_view = nullptr;
}

void CStatisticsWebPage::OnNewWindow(wxWebViewEvent& event) {
    // A link meant for a new window goes to the browser too.
    if (IsWebAddress(event.GetURL()))
        wxLaunchDefaultBrowser(event.GetURL());
}

void CStatisticsWebPage::ShowStatistics(const std::u16string& title, const std::u16string& statisticsXml) {
    if (m_view == nullptr)
        return;
    m_view->SetLabel(ToWx(title));
    m_html = RenderStatisticsHtml(statisticsXml);
    m_pending = true;
    m_pageShown = false;
    // The view takes a page once its blank document has loaded; until then the page waits.
    if (m_documentReady)
        LoadPendingHtml();
    else
        m_view->Disable();
}

void CStatisticsWebPage::LoadPendingHtml() {
    m_pending = false;
    m_loading = true;
    // The page is given whole: no base address, so it can reach nothing relative to one.
    m_view->SetPage(ToWx(m_html), wxString());
    m_view->Enable();
}

void CStatisticsWebPage::OnNavigating(wxWebViewEvent& event) {
    const wxString url = event.GetURL();
    // The blank document first, then the page given; nothing else.
    if ((!m_documentReady || m_loading) && IsPageAddress(url))
        return;
    event.Veto();
    if (IsWebAddress(url))
        wxLaunchDefaultBrowser(url);
}

void CStatisticsWebPage::OnLoaded(wxWebViewEvent& event) {
    event.Skip();
    if (!m_documentReady) {
        m_documentReady = true;
        if (m_pending)
            LoadPendingHtml();
    } else if (m_loading) {
        m_loading = false;
        m_pageShown = true;
        if (!m_view->IsShown()) {
            m_view->Show();
            if (wxWindow* parent = m_view->GetParent())
                parent->Layout();
        }
    }
    if (m_loadedCall)
        m_loadedCall();
}

} // namespace

} // namespace ondrix::konfa

// Takes the web view the last window left, when there is one: the web engine starts a process of its own
// for each view it makes, which takes longer than everything else a window does.
extern "C" __attribute__((visibility("default"))) ondrix::konfa::IStatisticsWebPage*
KonfaMakeStatisticsWebPage(wxWindow* parent, int id) {
    using namespace ondrix::konfa;
    if (wxWebView* kept = g_keptView.get(); kept != nullptr && !kept->IsBeingDeleted()) {
        g_keptView = nullptr;
        kept->Reparent(parent);
        kept->SetId(id);
        // Its document has loaded; it shows again once the new page has (not the last window's page).
        return new CStatisticsWebPage(kept, true);
    }
    wxWebView* view = wxWebView::New(parent, id, wxString(wxWebViewDefaultURLStr), wxDefaultPosition,
                                     wxDefaultSize, wxString(wxWebViewBackendDefault), wxBORDER_NONE);
    if (view == nullptr)
        return nullptr;
    view->EnableContextMenu(false);
    return new CStatisticsWebPage(view, false);
}
