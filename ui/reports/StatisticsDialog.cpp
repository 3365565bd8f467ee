// The statistics window: a comparison's change counts as the report style sheet shows them.
#include "ui/reports/StatisticsDialog.h"

#include "foundation/StringIds.h"
#include "reports/StatisticsProvider.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/reports/StatisticsWebPage.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>

namespace ondrix::konfa {

namespace {

// The page module's entry, from the module beside the library holding this code; null (said once on
// standard error) when it cannot be loaded. The module stays loaded.
MakeStatisticsWebPageFunction WebPageMaker() {
    // The static is filled on the first call and kept, null included, so a load that failed is not
    // tried again and its message is printed at most once.
    static const MakeStatisticsWebPageFunction maker = []() -> MakeStatisticsWebPageFunction {
        Dl_info info{};
        // The address of this very function leads to the file it was loaded from, so the module is
        // found whatever the working directory is.
        if (::dladdr(reinterpret_cast<void*>(&WebPageMaker), &info) == 0 || info.dli_fname == nullptr)
            return nullptr;
        // A library at /opt/app/libui.so gives /opt/app/konfa_statistics_page.so.
        const std::filesystem::path module =
            std::filesystem::path(info.dli_fname).parent_path() / kStatisticsWebPageModule;
        // RTLD_NOW resolves the module's functions here, so a missing one fails the load instead
        // of a later call. The handle is not closed, because the entry and the code of the pages
        // it makes live in the module.
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = ::dlerror();
            std::fprintf(stderr, "konfa: the statistics page cannot be shown: %s\n", error ? error : "");
            return nullptr;
        }
        return reinterpret_cast<MakeStatisticsWebPageFunction>(::dlsym(handle, kMakeStatisticsWebPageEntry));
    }();
    return maker;
}

// GetHtml returns a reference, so it needs a string that outlives the call when there is no page.
const std::u16string kNoHtml;

} // namespace

CStatisticsHtmlView::CStatisticsHtmlView(wxWindow* parent, int id) {
    // The entry may be null, and so may the page it makes. In both cases m_page stays null and the
    // other methods do nothing or answer null, false or empty.
    if (MakeStatisticsWebPageFunction make = WebPageMaker())
        m_page.reset(make(parent, id));
}

// Defined here because the header only declares IStatisticsWebPage, and deleting the page needs
// the complete type.
CStatisticsHtmlView::~CStatisticsHtmlView() = default;

void CStatisticsHtmlView::KeepViewIn(wxWindow* keeper) {
    if (m_page)
        m_page->KeepViewIn(keeper);
}

void CStatisticsHtmlView::ShowStatistics(const std::u16string& title, const std::u16string& statisticsXml) {
    if (m_page)
        m_page->ShowStatistics(title, statisticsXml);
}

wxWebView* CStatisticsHtmlView::GetWebView() const {
    return m_page ? m_page->GetWebView() : nullptr;
}

wxWindow* CStatisticsHtmlView::GetWindow() const {
    return m_page ? m_page->GetWindow() : nullptr;
}

void CStatisticsHtmlView::SetLoadedCall(std::function<void()> loaded) {
    if (m_page)
        m_page->SetLoadedCall(std::move(loaded));
}

bool CStatisticsHtmlView::IsDocumentReady() const {
    return m_page && m_page->IsDocumentReady();
}

bool CStatisticsHtmlView::IsPageShown() const {
    return m_page && m_page->IsPageShown();
}

const std::u16string& CStatisticsHtmlView::GetHtml() const {
    return m_page ? m_page->GetHtml() : kNoHtml;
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
    // The view is made as a child of the frame, so the frame must exist first. Without a view the
    // frame stays empty and the dialog still works.
    m_htmlView = std::make_unique<CStatisticsHtmlView>(frame, IDC_VIEW);
    if (wxWindow* view = m_htmlView->GetWindow())
        frameSizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(frameSizer);
    content->Add(frame, 1, wxEXPAND | wxBOTTOM, Margin());
    auto* close = MakeButton(IDCANCEL, DialogText(kTemplateId, IDCANCEL));
    auto* help = MakeButton(kHelpButtonId, MessageText(stringid::kHelp));
    content->Add(MakeButtonRow({close}, help), 0, wxEXPAND);
    close->SetDefault();
    SetDialogSizer(content);
    // The keys stay the dialog's (Escape, Enter) once the page is in: the web engine takes the focus as it
    // loads.
    m_htmlView->SetLoadedCall([this] { OnPageLoaded(); });
}

CStatisticsDialog::~CStatisticsDialog() {
    // The loaded call captures this dialog, so it goes first. The view must then move to the
    // parent before the base destructor destroys the frame and the children still in it.
    m_htmlView->SetLoadedCall(nullptr);
    m_htmlView->KeepViewIn(GetParent());
}

void CStatisticsDialog::OnPageLoaded() {
    // The focus is set later from the event loop. If the button has been destroyed by then, the
    // weak reference is null and nothing is touched.
    wxWeakRef<wxWindow> close = FindWindow(IDCANCEL);
    CallAfter([close] {
        if (close)
            close->SetFocus();
    });
}

bool CStatisticsDialog::OnInitDialog() {
    bool result = CLayoutManagerT<CKonfaModalDialogWithIcon>::OnInitDialog();
    CentreOnParent();
    // The loaded call was set in the constructor, so it is in place before this load starts.
    m_htmlView->ShowStatistics(m_title, m_statisticsXml);
    return result;
}

// With no provider both strings stay empty, and the window still opens, under the title it has by
// default.
void ShowStatisticsWindow(wxWindow* parent, CStatisticsProvider* provider) {
    std::u16string title, xml;
    {
        // The inner scope ends the busy cursor before the modal loop starts.
        wxBusyCursor busy;
        if (provider != nullptr)
            provider->GetStatistics(title, xml);
    }
    auto* dialog = new CStatisticsDialog(parent, title, xml);
    dialog->DoModal();
    dialog->Destroy();
}

} // namespace ondrix::konfa
