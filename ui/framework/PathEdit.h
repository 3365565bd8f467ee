// The path field above each side of a comparison.
#pragma once

#include <wx/combobox.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

// The path field above each side of a comparison: a single-line edit that shows and takes a location, moves
// its caret from separator to separator, shows a placeholder while empty, takes dropped files and text, and
// holds three small buttons in its right end (browse, history, versions). Combo boxes of dialogs take drops
// the same way.

namespace ondrix::konfa {

class CharacterEncoding;
class ImageList;

// The names a path field offers for the text typed so far: the entries of the folder the text names whose
// names start with its last part (hidden ones only when that part starts with a dot), each as the whole
// path, folders with a slash after them, sorted, at most the limit.
std::vector<std::u16string> CompletePath(const std::u16string& typed, size_t limit = 1000);
// The completer a path field hands its text field: CompletePath of the text typed, asked again as it
// changes. The field takes ownership.
wxTextCompleter* NewPathCompleter();

// What a comparison view hears from its path fields.
class CEnhancedEditEvents {
public:
    virtual ~CEnhancedEditEvents() = default;
    virtual void OnPathEntered() = 0;
    virtual void OnFocusPrevious() = 0;
    virtual void OnFocusNext() = 0;
    virtual void OnShowHistory() = 0;
};

// A path field's parent hears of every change of its text, before the field forgets its encoding.
class IEditDropTargetChange {
public:
    virtual ~IEditDropTargetChange() = default;
    virtual void OnEditDropTargetChange(int controlId) = 0;
};

// The drop behaviour of path fields and combo boxes: the first line of dropped text, or the first dropped
// file with its links resolved, becomes the window's text. Every character is kept.
class CWndDropTargetImpl : public wxDropTarget {
public:
    explicit CWndDropTargetImpl(wxWindow* target);
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult defaultResult) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult defaultResult) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult defaultResult) override;

    // Applies data already received: text gives wxDragCopy; files give wxDragNone (the source sees no
    // effect); data that cannot be read changes nothing and gives wxDragNone.
    static wxDragResult ApplyDroppedData(wxWindow* target, const wxDataObjectComposite& data);
    // The data object a drop target of this kind receives into: files and text.
    static wxDataObjectComposite* MakeDataObject();

private:
    wxWindow* m_target;
};
using CComboBoxDropTargetImpl = CWndDropTargetImpl;

class CEditDropTarget : public wxTextCtrl {
public:
    CEditDropTarget();
    bool Create(wxWindow* parent, wxWindowID id, long style = 0);

    void SetPlaceholderText(const std::u16string& text);
    const std::u16string& GetPlaceholderText() const { return m_placeholder; }
    const std::shared_ptr<CharacterEncoding>& GetEncoding() const { return m_encoding; }
    void SetEncoding(std::shared_ptr<CharacterEncoding> encoding) { m_encoding = std::move(encoding); }
    std::u16string GetText() const;

    // Ctrl+Left and Ctrl+Right move from separator to separator ("\", "/", ";"), Shift extends the selection;
    // true when the key was one of these.
    bool HandlePathKey(int keyCode, bool control, bool shift);

protected:
    // A key-down of the field; true when it was handled.
    virtual bool HandleKeyEvent(const wxKeyEvent& event);

private:
    void OnTextChanged(wxCommandEvent& event);

    CWndDropTargetImpl* m_dropTarget = nullptr; // owned by the window
    std::shared_ptr<CharacterEncoding> m_encoding;
    std::u16string m_placeholder;
};

// A small owner-drawn image button; a click reaches the parent as a button event with the button's id.
class CBrowseButton : public wxWindow {
public:
    CBrowseButton() = default;
    bool Create(wxWindow* parent, wxWindowID id, bool enabled = true);
    void SetImage(const ImageList* list, int index, bool centred);
    bool IsHot() const { return m_hot; }
    int GetImageIndex() const { return m_imageIndex; }
    bool IsCentred() const { return m_centred; }

private:
    void OnPaint(wxPaintEvent& event);
    void SetHot(bool hot);

    const ImageList* m_imageList = nullptr;
    int m_imageSize = 0;
    int m_imageIndex = -1;
    bool m_centred = false;
    bool m_hot = false;
    bool m_pressed = false;
};

class CEnhancedEdit : public CEditDropTarget {
public:
    explicit CEnhancedEdit(CEnhancedEditEvents* events) : m_events(events) {}
    ~CEnhancedEdit() override;

    // The field and its three buttons as children of the parent; the versions button starts disabled.
    bool CreatePanelPathEdit(wxWindow* parent, const wxFont& font, int editId, int browseId, int historyId,
                             int versionsId);
    // The pictures of the buttons from the global resources (browse at the bottom, history and versions
    // centred); again whenever the resources change.
    void LoadButtonImages();
    // The field at (x, y, width, height), its buttons F = int(18·s) wide inside its right end: browse,
    // history, versions from the left, or the other way round when the browse and history buttons swap.
    // Moving or sizing the field in any other way takes the buttons along too.
    void PositionPanelPathBar(int x, int y, int width, int height);
    // Showing or hiding the field shows or hides its buttons with it.
    bool Show(bool show = true) override;
    void LayoutPanelPathBar(bool show);
    void RepositionPanelPathBar(bool show) { LayoutPanelPathBar(show); }
    // The text first (which forgets the encoding), then the encoding that goes with it.
    void SetPanelPathBarContext(const std::u16string& text, std::shared_ptr<CharacterEncoding> encoding);
    void SetSwapBrowseAndHistory(bool swap) { m_swapBrowseAndHistory = swap; }

    // The buttons are windows of the parent, which destroys them with the field.
    CBrowseButton* GetBrowseButton() { return m_browse; }
    CBrowseButton* GetHistoryButton() { return m_history; }
    CBrowseButton* GetVersionsButton() { return m_versions; }

    // The height the field needs in its font, whatever height a layout gave it (the toolkit's best size of
    // a field already laid out grows from the size it was given).
    int GetNaturalHeight();

    // Tab, Shift+Tab, F4 and Alt+Down for the view; then the path-wise movement. True when handled.
    bool HandleKey(int keyCode, bool control, bool shift, bool alt);

protected:
    bool HandleKeyEvent(const wxKeyEvent& event) override;
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

private:
    void PositionButtons();

    CEnhancedEditEvents* m_events;
    CBrowseButton* m_browse = nullptr;
    CBrowseButton* m_history = nullptr;
    CBrowseButton* m_versions = nullptr;
    bool m_swapBrowseAndHistory = false;
};

// A combo box that takes dropped files and text like a path field.
class CComboBoxDropTarget : public wxComboBox {
public:
    CComboBoxDropTarget() = default;
    bool Create(wxWindow* parent, wxWindowID id, long style = 0);
};

} // namespace ondrix::konfa
