// The base of every comparison view.
#pragma once

#include "documents/CommandIds.h"
#include "documents/ComparisonViewCore.h"
#include "documents/Document.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/Canvas.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/IndicatorProvider.h"
#include "ui/framework/RibbonMarkup.h"

#include <wx/window.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

class wxTextCtrl;
class wxCommandEvent;
class wxDC;

// The base of every comparison view: the path bar of three path fields with their kept encodings and
// version requests, each with its browse, history and versions buttons, Tab between the view's controls,
// painting of the view's own area, the layout batch, and progress and status text.

namespace ondrix::konfa {

class CKonfaConfig;
class CEnhancedEdit;
class CEnhancedEditEvents;

class CComparisonView : public wxWindow,
                        public CView,
                        public CGlobalResourcesUser,
                        public CIndicatorProvider {
public:
    CComparisonView(wxWindow* parent, CKonfaConfig& config);
    ~CComparisonView() override;

    // The view's own tab stops in order.
    virtual std::vector<wxWindow*> GetFocusChain() = 0;
    virtual void MoveFocusToNextWindow(const std::vector<wxWindow*>& chain);
    virtual bool IsEmptyFileName(const std::u16string& text) const { return text.empty(); }
    virtual void RecalcLayout();
    virtual void LayoutChildren() = 0;
    virtual void SetPathFieldUrl(const std::u16string& text, int field);
    virtual void CompareFromPathBar(int flags) = 0;
    virtual bool IsPanelComparisonView() const { return true; }
    virtual void SetProgress(int percent);
    virtual void SetStatusText(const std::u16string& text);
    virtual void SetFocusPanelWindow(wxWindow* window) { m_focusWindow = window; }
    // Paints the view's own area (the rectangle in client coordinates); pictures go to the device context
    // when there is one.
    virtual void DrawSplitterDecorations(ICanvas& canvas, wxDC* dc, const Rect& rect) = 0;
    virtual void OnActivateView(bool activate);
    // The main frame that shows the view became the active window again.
    virtual void OnFrameActivated() {}

    void OnUpdate(CView* sender, intptr_t hint, void* hintObject) override;
    void OnGlobalResourcesChanged() override;
    // The history commands of the path fields' recent-comparisons menu.
    bool OnCommand(uint32_t id) override;

    // The ribbon's modes of the view's kind (kRibbonModeText and the others); the frame hands them to the
    // ribbon when the view's window becomes the active one. 0 for a view of no kind the ribbon knows.
    virtual uint32_t GetRibbonModes() const { return 0; }
    // The file views' history (the folder view answers true and its own command base).
    virtual bool IsFolderComparisonView() const { return false; }
    // Whether the history menus name the encodings the sides were read in (files have encodings).
    bool ShowsEncodingsInHistory() const { return !IsFolderComparisonView(); }
    virtual int GetHistoryCommandBase() const {
        return IsFolderComparisonView() ? ID_HISTORY0 : ID_FHISTORY0;
    }
    // The recent-comparisons menu of a field, below it; the browse command stands in for an empty history.
    void ShowHistory(int field, int browseCommand);
    // That menu. While the history tip is still to be shown (a count in the settings) a disabled entry
    // with the tip leads a menu of entries, and each menu that shows it counts the tip down.
    std::unique_ptr<wxMenu> MakeHistoryMenu(int field, int browseCommand);
    // The versions dialog for the field's text; the version chosen is put in the field and compared.
    void ShowVersions(int field);
    // The ids of a field's buttons: browse 2126, 2286, 2318; history 2128, 2288, 2320; versions 2458-2460.
    static int BrowseButtonId(int field);
    static int HistoryButtonId(int field);
    static int VersionsButtonId(int field);
    // Fills one field (or every field the entry names) from the history entry of the command and compares
    // unless told not to.
    void ApplyHistoryEntry(int commandId, bool allFields, bool doNotCompare);
    bool FillFromLatestHistoryEntry();
    int GetActiveField() const { return m_activeField; }
    void SetActiveField(int field) { m_activeField = field; }
    // Saves the comparison to a file of the program's own; 1 saved, 0 cancelled or failed.
    int SaveComparison(const std::u16string& defaultName, const std::u16string& title);

    void FocusNextWindow();
    void FocusPreviousWindow();
    void RequestVersionsAvailability(int field);
    void UpdatePathBarFonts();
    // The three path fields and what they keep: the text and its character encoding. A field shows a URL
    // without its password and gives the URL with it back while its text is left as it was set.
    wxTextCtrl* GetPathField(int field) const;
    CEnhancedEdit* GetPathEdit(int field) const { return m_pathFields.at(static_cast<size_t>(field)); }
    std::u16string GetPathFieldText(int field) const;
    uint32_t GetPathFieldEncoding(int field) const { return m_encodings.at(static_cast<size_t>(field)); }
    void SetPanelPathBarContext(int field, const std::u16string& text, uint32_t encoding);
    void SetPathFieldCue(int field, const std::u16string& cue);
    void SetPathEditTexts(const std::u16string& first, const std::u16string& second,
                          const std::u16string& third);
    int GetPathBarHeight() const { return m_pathBarHeight; }
    const PathFieldVersionRequests& GetVersionRequests() const { return m_versions; }
    bool IsVersionsAvailable(int field) const { return m_versionsAvailable.at(static_cast<size_t>(field)); }
    CKonfaConfig& GetConfig() const { return m_config; }

protected:
    // The path field's Enter key and Tab keys; the panel view opens what the fields name.
    virtual void OnPathFieldEnter(int field) = 0;
    virtual void OnViewSized() { RecalcLayout(); }

    CKonfaConfig& m_config;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSizeEvent(wxSizeEvent& event);
    void OnPathButton(wxCommandEvent& event);
    void SetVersionsAvailable(int field, bool available);

    std::array<CEnhancedEdit*, 3> m_pathFields{};
    std::array<std::unique_ptr<CEnhancedEditEvents>, 3> m_fieldEvents;
    std::array<uint32_t, 3> m_encodings{0, 0, 0};
    // What each field stands for when it shows a URL without its password: the URL with it.
    std::array<std::u16string, 3> m_fullTexts;
    std::array<bool, 3> m_versionsAvailable{false, false, false};
    int m_pathBarHeight = 0;
    wxWindow* m_focusWindow = nullptr;
    PathFieldVersionRequests m_versions;
    bool m_settingText = false;
    int m_activeField = 0;
};

// The view's background: the button face with system colours or high contrast, else a light blue-grey.
void FillViewBackground(ICanvas& canvas, const Rect& rect);

} // namespace ondrix::konfa
