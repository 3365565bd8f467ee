// The path field above each side of a comparison.
#include "ui/framework/PathEdit.h"
#include "ui/framework/UiText.h"

#include "platform/Utf.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/ShellPaths.h"
#include "ui/framework/ThemedDrawing.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/textcompleter.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ondrix::konfa {

namespace {

constexpr int kBrowseImage = 15;
constexpr int kHistoryImage = 16;
constexpr int kVersionsImage = 17;

bool IsPathSeparator(wxUniChar c) {
    return c == '\\' || c == '/' || c == ';';
}

void SetWindowText(wxWindow* target, const wxString& text) {
    // Setting the text raises the change notification, as typing does.
    if (auto* entry = dynamic_cast<wxTextEntry*>(target))
        entry->SetValue(text);
    else if (target != nullptr)
        target->SetLabel(text);
}

// The path field's completion list, asked again as the text changes.
class PathCompleter : public wxTextCompleterSimple {
public:
    void GetCompletions(const wxString& prefix, wxArrayString& result) override {
        for (const std::u16string& path : CompletePath(FromWx(prefix)))
            result.push_back(ToWx(path));
    }
};

} // namespace

wxTextCompleter* NewPathCompleter() {
    return new PathCompleter();
}

std::vector<std::u16string> CompletePath(const std::u16string& typed, size_t limit) {
    std::vector<std::u16string> found;
    size_t slash = typed.rfind(u'/');
    if (slash == std::u16string::npos)
        return found;
    std::u16string folder = typed.substr(0, slash + 1);
    std::u16string start = typed.substr(slash + 1);
    std::error_code error;
    std::filesystem::directory_iterator entries(std::filesystem::path(platform::Utf16ToUtf8(folder)), error);
    if (error)
        return found;
    for (const std::filesystem::directory_entry& entry : entries) {
        std::u16string name = platform::Utf8ToUtf16(entry.path().filename().string());
        if (name.compare(0, start.size(), start) != 0 ||
            (name.front() == u'.' && (start.empty() || start.front() != u'.')))
            continue;
        std::error_code ignored;
        found.push_back(folder + name + (entry.is_directory(ignored) ? u"/" : u""));
    }
    std::sort(found.begin(), found.end());
    if (found.size() > limit)
        found.resize(limit);
    return found;
}

// ---- drops ----

namespace {

void StopEntryDrop(GtkWidget* widget, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                   gpointer) {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
}

// The toolkit's entry would insert dropped text at the pointer besides: the field's own drop handling,
// which has run by now, is the only one.
void TakeDropsAlone(wxWindow* window) {
    if (GtkWidget* widget = window->GetConnectWidget(); widget != nullptr)
        g_signal_connect(widget, "drag-data-received", G_CALLBACK(StopEntryDrop), nullptr);
}

} // namespace

CWndDropTargetImpl::CWndDropTargetImpl(wxWindow* target) : wxDropTarget(MakeDataObject()), m_target(target) {}

wxDataObjectComposite* CWndDropTargetImpl::MakeDataObject() {
    auto* data = new wxDataObjectComposite();
    data->Add(new wxFileDataObject(), true);
    data->Add(new wxTextDataObject());
    return data;
}

wxDragResult CWndDropTargetImpl::OnEnter(wxCoord, wxCoord, wxDragResult) {
    return wxDragCopy;
}

wxDragResult CWndDropTargetImpl::OnDragOver(wxCoord, wxCoord, wxDragResult) {
    return wxDragCopy;
}

wxDragResult CWndDropTargetImpl::OnData(wxCoord, wxCoord, wxDragResult) {
    if (!GetData())
        return wxDragNone;
    return ApplyDroppedData(m_target, *static_cast<wxDataObjectComposite*>(GetDataObject()));
}

wxDragResult CWndDropTargetImpl::ApplyDroppedData(wxWindow* target, const wxDataObjectComposite& data) {
    wxDataFormat format = data.GetReceivedFormat();
    if (format.GetType() == wxDF_UNICODETEXT || format.GetType() == wxDF_TEXT) {
        auto* text = static_cast<wxTextDataObject*>(data.GetObject(format));
        if (text == nullptr)
            return wxDragNone;
        // The first line only.
        wxString value = text->GetText();
        size_t end = value.find_first_of("\r\n");
        SetWindowText(target, end == wxString::npos ? value : value.substr(0, end));
        return wxDragCopy;
    }
    if (format.GetType() == wxDF_FILENAME) {
        auto* files = static_cast<wxFileDataObject*>(data.GetObject(format));
        if (files == nullptr)
            return wxDragNone;
        std::vector<std::u16string> paths = GetDroppedFiles(*files);
        if (paths.empty())
            return wxDragNone;
        // The source hears that the drop was taken, as it does for dropped text.
        SetWindowText(target, ToWx(paths.front()));
        return wxDragCopy;
    }
    return wxDragNone;
}

// ---- the edit ----

CEditDropTarget::CEditDropTarget() = default;

bool CEditDropTarget::Create(wxWindow* parent, wxWindowID id, long style) {
    if (!wxTextCtrl::Create(parent, id, wxEmptyString, wxDefaultPosition, wxSize(8, 8), style))
        return false;
    m_dropTarget = new CWndDropTargetImpl(this);
    SetDropTarget(m_dropTarget);
    TakeDropsAlone(this);
    Bind(wxEVT_TEXT, &CEditDropTarget::OnTextChanged, this);
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        if (!HandleKeyEvent(event))
            event.Skip();
    });
    return true;
}

void CEditDropTarget::SetPlaceholderText(const std::u16string& text) {
    m_placeholder = text;
    // The desktop draws it, in its own dimmed colour, while the field is empty.
    SetHint(ToWx(text));
}

std::u16string CEditDropTarget::GetText() const {
    return FromWx(GetValue());
}

void CEditDropTarget::OnTextChanged(wxCommandEvent& event) {
    if (GetValue().empty())
        Refresh();
    if (auto* listener = dynamic_cast<IEditDropTargetChange*>(GetParent()))
        listener->OnEditDropTargetChange(GetId());
    m_encoding.reset();
    event.Skip();
}

bool CEditDropTarget::HandleKeyEvent(const wxKeyEvent& event) {
    return HandlePathKey(event.GetKeyCode(), event.ControlDown(), event.ShiftDown());
}

bool CEditDropTarget::HandlePathKey(int keyCode, bool control, bool shift) {
    if (!control || (keyCode != WXK_LEFT && keyCode != WXK_RIGHT))
        return false;
    wxString text = GetValue();
    long length = static_cast<long>(text.length());
    long from = 0, to = 0;
    GetSelection(&from, &to);
    long caret = GetInsertionPoint();
    // The moving end is the one nearer the caret (the start on a tie).
    long moving = std::labs(caret - from) <= std::labs(caret - to) ? from : to;
    long anchor = moving == from ? to : from;
    long result = moving;
    if (keyCode == WXK_LEFT) {
        if (result > 0)
            --result;
        while (result > 0 && !IsPathSeparator(text[static_cast<size_t>(result - 1)]))
            --result;
    } else {
        while (result < length) {
            bool separator = IsPathSeparator(text[static_cast<size_t>(result)]);
            ++result;
            if (separator)
                break;
        }
    }
    if (!shift || result == anchor) {
        SetSelection(result, result);
        SetInsertionPoint(result);
        ShowPosition(result);
    } else if (GtkWidget* entry = GetHandle(); entry != nullptr && GTK_IS_EDITABLE(entry)) {
        // The desktop's entry keeps its cursor at the second position given: the moving end, so that the
        // next press moves it on (the toolkit's own selection call puts it at the start).
        gtk_editable_select_region(GTK_EDITABLE(entry), static_cast<gint>(anchor), static_cast<gint>(result));
    } else {
        SetSelection(anchor, result);
    }
    return true;
}

// ---- browse buttons ----

bool CBrowseButton::Create(wxWindow* parent, wxWindowID id, bool enabled) {
    if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                          wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Enable(enabled);
    Bind(wxEVT_PAINT, &CBrowseButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) {
        SetHot(true);
        e.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        SetHot(false);
        e.Skip();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        SetHot(GetClientRect().Contains(e.GetPosition()));
        e.Skip();
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        m_pressed = true;
        CaptureMouse();
        Refresh();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        if (HasCapture())
            ReleaseMouse();
        bool click = m_pressed && GetClientRect().Contains(e.GetPosition());
        m_pressed = false;
        Refresh();
        if (click && IsEnabled()) {
            wxCommandEvent command(wxEVT_BUTTON, GetId());
            command.SetEventObject(this);
            ProcessWindowEvent(command);
        }
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_pressed = false;
        Refresh();
    });
    return true;
}

void CBrowseButton::SetImage(const ImageList* list, int index, bool centred) {
    m_imageList = list;
    m_imageSize = list != nullptr ? list->GetImageSize() : 0;
    m_imageIndex = index;
    m_centred = centred;
    Refresh();
}

void CBrowseButton::SetHot(bool hot) {
    if (hot == m_hot)
        return;
    m_hot = hot;
    Refresh();
}

void CBrowseButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxSize size = GetClientSize();
    Rect r{0, 0, size.GetWidth(), size.GetHeight()};
    Colour window = ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    if (m_hot && IsEnabled()) {
        DrawThemedPushButton(this, dc, r, window, m_pressed, IsEnabled(), true);
    } else {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(WxColour(window)));
        dc.DrawRectangle(0, 0, r.Width(), r.Height());
    }
    if (m_imageList == nullptr || m_imageIndex < 0 || m_imageIndex >= m_imageList->GetImageCount())
        return;
    Rect inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    dc.SetClippingRegion(inner.left, inner.top, inner.Width(), inner.Height());
    int x = inner.left + (inner.Width() - m_imageSize) / 2;
    int y = m_centred ? inner.top + (inner.Height() - m_imageSize) / 2 : inner.bottom - m_imageSize;
    if (m_pressed) {
        ++x;
        ++y;
    }
    wxBitmap bitmap = m_imageList->GetBitmap(m_imageIndex, GetContentScaleFactor());
    if (!IsEnabled())
        bitmap = bitmap.ConvertToDisabled();
    dc.DrawBitmap(bitmap, x, y, true);
    dc.DestroyClippingRegion();
}

// ---- the path field ----

CEnhancedEdit::~CEnhancedEdit() {
    // The toolkit's completion of the field holds the entry's lists and its popup window. wxWidgets 3.2 keeps
    // the reference it made the completion with when the completion is taken away, so every closed comparison
    // would keep its fields' completions for the life of the program: that reference is given back here.
    // With a hold of our own over the removal, only the library's lost reference can be left beside it.
    GtkWidget* entry = GetHandle();
    GtkEntryCompletion* completion =
        entry != nullptr && GTK_IS_ENTRY(entry) ? gtk_entry_get_completion(GTK_ENTRY(entry)) : nullptr;
    if (completion != nullptr)
        g_object_ref(completion);
    AutoComplete(static_cast<wxTextCompleter*>(nullptr));
    if (completion == nullptr)
        return;
    if (G_OBJECT(completion)->ref_count == 2 && gtk_entry_get_completion(GTK_ENTRY(entry)) != completion)
        g_object_unref(completion);
    g_object_unref(completion);
}

bool CEnhancedEdit::CreatePanelPathEdit(wxWindow* parent, const wxFont& font, int editId, int browseId,
                                        int historyId, int versionsId) {
    // The field first: later siblings are drawn above earlier ones, and the buttons lie over its right end.
    // Tab reaches the field's key handler, which moves the focus along the view's own chain.
    if (!Create(parent, editId, wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB))
        return false;
    if (font.IsOk())
        SetFont(font);
    int buttonWidth = ScaleSize(18);
    SetMargins(1, 3 * buttonWidth + 1);
    // The desktop's entry keeps no right margin of its own: its text stops short of the buttons by padding.
    if (GtkWidget* entry = GetHandle(); entry != nullptr && GTK_IS_ENTRY(entry)) {
        GtkCssProvider* provider = gtk_css_provider_new();
        std::string css = "entry { padding-right: " + std::to_string(3 * buttonWidth + 4) + "px; }";
        gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(entry), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
    }
    // The toolkit completes no file names itself here: the field lists the folder's names.
    AutoComplete(NewPathCompleter());
    m_browse = new CBrowseButton();
    m_history = new CBrowseButton();
    m_versions = new CBrowseButton();
    if (!m_browse->Create(parent, browseId) || !m_history->Create(parent, historyId) ||
        !m_versions->Create(parent, versionsId, false))
        return false;
    Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
        if (m_events != nullptr)
            m_events->OnPathEntered();
    });
    return true;
}

void CEnhancedEdit::LoadButtonImages() {
    std::shared_ptr<CGlobalResources> resources = GetGlobalResources();
    if (!resources || m_browse == nullptr)
        return;
    const ImageList& list = resources->GetImpl().folderCompareImages;
    m_browse->SetImage(&list, kBrowseImage, false);
    m_history->SetImage(&list, kHistoryImage, true);
    m_versions->SetImage(&list, kVersionsImage, true);
}

void CEnhancedEdit::PositionPanelPathBar(int x, int y, int width, int height) {
    SetSize(x, y, width, height);
}

int CEnhancedEdit::GetNaturalHeight() {
    // A field the layout has sized asks the toolkit for more than its font needs, and more again after
    // every layout: a hidden field of the same kind and font, never laid out, tells the height.
    auto* probe = new wxTextCtrl();
    probe->Hide();
    if (!probe->Create(GetParent(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       GetWindowStyle())) {
        delete probe;
        return GetBestSize().GetHeight();
    }
    probe->SetFont(GetFont());
    probe->SetMargins(GetMargins());
    int height = probe->GetBestSize().GetHeight();
    probe->Destroy();
    return height;
}

void CEnhancedEdit::DoSetSize(int x, int y, int width, int height, int sizeFlags) {
    CEditDropTarget::DoSetSize(x, y, width, height, sizeFlags);
    PositionButtons();
}

bool CEnhancedEdit::Show(bool show) {
    bool changed = CEditDropTarget::Show(show);
    for (CBrowseButton* button : {m_browse, m_history, m_versions})
        if (button != nullptr)
            button->Show(show);
    return changed;
}

void CEnhancedEdit::PositionButtons() {
    if (m_browse == nullptr)
        return;
    wxRect field = GetRect();
    int x = field.x, y = field.y, width = field.width, height = field.height;
    int buttonWidth = ScaleSize(18);
    int edgeX = std::max(wxSystemSettings::GetMetric(wxSYS_EDGE_X, this), 2);
    int edgeY = std::max(wxSystemSettings::GetMetric(wxSYS_EDGE_Y, this), 2);
    int left = x + width - 3 * buttonWidth - edgeX;
    CBrowseButton* order[3] = {m_browse, m_history, m_versions};
    if (m_swapBrowseAndHistory)
        std::swap(order[0], order[2]);
    for (CBrowseButton* button : order) {
        button->SetSize(left, y + edgeY, buttonWidth, height - 2 * edgeY);
        button->Raise();
        left += buttonWidth;
    }
}

void CEnhancedEdit::LayoutPanelPathBar(bool show) {
    Show(show);
}

void CEnhancedEdit::SetPanelPathBarContext(const std::u16string& text,
                                           std::shared_ptr<CharacterEncoding> encoding) {
    SetValue(ToWx(text));
    SetEncoding(std::move(encoding));
}

bool CEnhancedEdit::HandleKey(int keyCode, bool control, bool shift, bool alt) {
    if (m_events != nullptr) {
        if (keyCode == WXK_TAB && !control && !alt) {
            if (shift)
                m_events->OnFocusPrevious();
            else
                m_events->OnFocusNext();
            return true;
        }
        if ((keyCode == WXK_F4 && !alt) || (keyCode == WXK_DOWN && alt)) {
            m_events->OnShowHistory();
            return true;
        }
    }
    return HandlePathKey(keyCode, control, shift);
}

bool CEnhancedEdit::HandleKeyEvent(const wxKeyEvent& event) {
    return HandleKey(event.GetKeyCode(), event.ControlDown(), event.ShiftDown(), event.AltDown());
}

// ---- combo boxes ----

bool CComboBoxDropTarget::Create(wxWindow* parent, wxWindowID id, long style) {
    if (!wxComboBox::Create(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, style))
        return false;
    SetDropTarget(new CComboBoxDropTargetImpl(this));
    TakeDropsAlone(this);
    return true;
}

} // namespace ondrix::konfa
