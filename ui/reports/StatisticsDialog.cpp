// The statistics window: a comparison's change counts as the report style sheet shows them.
#include "ui/reports/StatisticsDialog.h"

#include "reports/HtmlReport.h"
#include "reports/StatisticsProvider.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/DialogServices.h"

#include <wx/button.h>
#include <wx/panel.h>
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

} // namespace

CStatisticsHtmlView::CStatisticsHtmlView(wxWindow* parent, int id) {
    if (wxWebView* kept = g_keptView.get(); kept != nullptr && !kept->IsBeingDeleted()) {
        g_keptView = nullptr;
        kept->Reparent(parent);
        kept->SetId(id);
        m_view = kept;
        // Its document has loaded; it shows again once the new page has (not the last window's page).
        m_documentReady = true;
    } else {
        m_view = wxWebView::New(parent, id, wxString(wxWebViewDefaultURLStr), wxDefaultPosition,
                                wxDefaultSize, wxString(wxWebViewBackendDefault), wxBORDER_NONE);
        if (m_view == nullptr)
            return;
        m_view->EnableContextMenu(false);
    }
    m_view->Bind(wxEVT_WEBVIEW_NAVIGATING, &CStatisticsHtmlView::OnNavigating, this);
    m_view->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CStatisticsHtmlView::OnNewWindow, this);
    m_view->Bind(wxEVT_WEBVIEW_LOADED, &CStatisticsHtmlView::OnLoaded, this);
}

CStatisticsHtmlView::~CStatisticsHtmlView() {
    Unbind();
}

void CStatisticsHtmlView::Unbind() {
    if (m_view == nullptr)
        return;
    m_view->Unbind(wxEVT_WEBVIEW_NAVIGATING, &CStatisticsHtmlView::OnNavigating, this);
    m_view->Unbind(wxEVT_WEBVIEW_NEWWINDOW, &CStatisticsHtmlView::OnNewWindow, this);
    m_view->Unbind(wxEVT_WEBVIEW_LOADED, &CStatisticsHtmlView::OnLoaded, this);
}

void CStatisticsHtmlView::KeepViewIn(wxWindow* keeper) {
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

void CStatisticsHtmlView::OnNewWindow(wxWebViewEvent& event) {
    // A link meant for a new window goes to the browser too.
    if (IsWebAddress(event.GetURL()))
        wxLaunchDefaultBrowser(event.GetURL());
}

void CStatisticsHtmlView::ShowStatistics(const std::u16string& title, const std::u16string& statisticsXml) {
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

void CStatisticsHtmlView::LoadPendingHtml() {
    m_pending = false;
    m_loading = true;
    // The page is given whole: no base address, so it can reach nothing relative to one.
    m_view->SetPage(ToWx(m_html), wxString());
    m_view->Enable();
}

void CStatisticsHtmlView::OnNavigating(wxWebViewEvent& event) {
    const wxString url = event.GetURL();
    // The blank document first, then the page given; nothing else.
    if ((!m_documentReady || m_loading) && IsPageAddress(url))
        return;
    event.Veto();
    if (IsWebAddress(url))
        wxLaunchDefaultBrowser(url);
}

void CStatisticsHtmlView::OnLoaded(wxWebViewEvent& event) {
    event.Skip();
    if (!m_documentReady) {
        m_documentReady = true;
        if (m_pending)
            LoadPendingHtml();
        return;
    }
    if (m_loading) {
        m_loading = false;
        m_pageShown = true;
        if (!m_view->IsShown()) {
            m_view->Show();
            if (wxWindow* parent = m_view->GetParent())
                parent->Layout();
        }
    }
}

CStatisticsDialog::CStatisticsDialog(wxWindow* parent, std::u16string title, std::u16string statisticsXml)
    : CLayoutManagerT<CKonfaModalDialogWithIcon>(parent, kTemplateId), m_title(std::move(title)),
      m_statisticsXml(std::move(statisticsXml)) {
    SetHelpTopicId(kHelpTopic);
    if (!m_title.empty())
        SetTitle(ToWx(m_title));
    auto* content = new wxBoxSizer(wxVERTICAL);
    // The frame marks where the page goes; the page fills it.
    auto* frame = new wxPanel(this, IDC_FRAME, wxDefaultPosition, wxSize(ScaleSize(640), ScaleSize(460)),
                              wxBORDER_THEME);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    m_htmlView = std::make_unique<CStatisticsHtmlView>(frame, IDC_VIEW);
    if (m_htmlView->GetWebView() != nullptr)
        frameSizer->Add(m_htmlView->GetWebView(), 1, wxEXPAND);
    frame->SetSizer(frameSizer);
    content->Add(frame, 1, wxEXPAND | wxBOTTOM, Margin());
    auto* close = MakeButton(IDCANCEL, DialogText(kTemplateId, IDCANCEL));
    auto* help = MakeButton(kHelpButtonId, MessageText(stringid::kHelp));
    content->Add(MakeButtonRow({close}, help), 0, wxEXPAND);
    close->SetDefault();
    SetDialogSizer(content);
    // The keys stay the dialog's (Escape, Enter) once the page is in: the web engine takes the focus as it
    // loads.
    if (wxWebView* view = m_htmlView->GetWebView())
        view->Bind(wxEVT_WEBVIEW_LOADED, &CStatisticsDialog::OnPageLoaded, this);
}

CStatisticsDialog::~CStatisticsDialog() {
    if (wxWebView* view = m_htmlView->GetWebView())
        view->Unbind(wxEVT_WEBVIEW_LOADED, &CStatisticsDialog::OnPageLoaded, this);
    m_htmlView->KeepViewIn(GetParent());
}

void CStatisticsDialog::OnPageLoaded(wxWebViewEvent& event) {
    event.Skip();
    wxWeakRef<wxWindow> close = FindWindow(IDCANCEL);
    CallAfter([close] {
        if (close)
            close->SetFocus();
    });
}

bool CStatisticsDialog::OnInitDialog() {
    bool result = CLayoutManagerT<CKonfaModalDialogWithIcon>::OnInitDialog();
    CentreOnParent();
    m_htmlView->ShowStatistics(m_title, m_statisticsXml);
    return result;
}

void ShowStatisticsWindow(wxWindow* parent, CStatisticsProvider* provider) {
    std::u16string title, xml;
    {
        wxBusyCursor busy;
        if (provider != nullptr)
            provider->GetStatistics(title, xml);
    }
    auto* dialog = new CStatisticsDialog(parent, title, xml);
    dialog->DoModal();
    dialog->Destroy();
}

} // namespace ondrix::konfa
