// The classic toolbars of the main window.
#pragma once

#include "ui/framework/ToolBarLayout.h"

#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>

#include <memory>
#include <string>
#include <vector>

// The classic toolbars of the main window: a customisable toolbar whose buttons are command ids, the frame's
// mix-in that creates and equips them from their stored layouts, and the stored arrangement of the bars
// (order, rows, widths, visibility). The bars live in a wxAuiManager, which plays the part of a rebar.

namespace ondrix::konfa {

class ImageList;

// Which picture a command shows and which commands a user may add to a toolbar. The application's command
// table answers; until it is installed, a stand-in gives every command the blank picture and offers none.
class ICommandImages {
public:
    struct Command {
        int id;
        int imageIndex;
        std::u16string displayName;
    };
    virtual ~ICommandImages() = default;
    // 1 (the blank picture) for a command the table does not hold.
    virtual int GetCommandImageIndex(int commandId) const = 0;
    // The commands offered for customisation, sorted by display name.
    virtual std::vector<Command> GetCustomisableCommands() const = 0;
};
const ICommandImages& GetCommandImages();
void SetCommandImages(std::shared_ptr<const ICommandImages> images); // null restores the stand-in

class CKonfaToolBar : public wxAuiToolBar {
public:
    CKonfaToolBar(std::u16string name, std::vector<int> defaultCommandIds);

    // 256 wide, the button height + 6 high.
    virtual wxSize GetIdealSize() const;
    virtual bool Create(wxWindow* parent, long style, wxWindowID id, wxSize buttonSize);
    virtual long GetDefaultStyle() const;

    // Separators (−1) and command buttons in the given order, after the present ones.
    void AddButtons(const std::vector<int>& commandIds);
    // The buttons the toolbar had when it was created in this run.
    void OnReset();
    // Replaces every button with the given ones.
    void SetButtons(const std::vector<int>& commandIds);
    // The current buttons, left to right; a separator is −1.
    std::vector<int> GetCommandIds() const;
    // The pictures of every button from the three lists (hot, normal, disabled; a null list leaves that
    // picture unset).
    void SetImageLists(const ImageList* hot, const ImageList* normal, const ImageList* disabled);
    // Whether the button shows a drop-down arrow; true when that changed.
    bool SetDropDown(int commandId, bool on);

    const std::u16string& GetLayoutName() const { return m_name; }
    const std::vector<int>& GetDefaultCommandIds() const { return m_defaultCommandIds; }
    wxSize GetButtonSize() const { return m_buttonSize; }

private:
    wxSize m_buttonSize;
    std::u16string m_name;
    std::vector<int> m_defaultCommandIds;
    const ImageList* m_hot = nullptr;
    const ImageList* m_normal = nullptr;
    const ImageList* m_disabled = nullptr;
};

// The main frame's toolbars. The windows belong to their parent, as every wx child does; the manager keeps
// them in creation order.
class CToolBarManager {
public:
    virtual ~CToolBarManager();
    virtual void SetImageLists(const ImageList* hot, const ImageList* normal, const ImageList* disabled);
    virtual void AddToolBar(CKonfaToolBar* toolBar);

    // Creates the toolbar in the parent window, gives it the command pictures of the global resources and
    // adds it to the bar manager as a pane of its own, starting a new row. Null when creation failed.
    CKonfaToolBar* CreateToolBar(wxAuiManager& bars, wxWindow* parent, int toolBarId, wxSize buttonSize,
                                 const ToolBarLayout& layout);
    // One layout per toolbar in creation order, with the buttons the user arranged.
    std::vector<ToolBarLayout> GetLayouts() const;
    const std::vector<CKonfaToolBar*>& GetToolBars() const { return m_toolBars; }

private:
    std::vector<CKonfaToolBar*> m_toolBars;
};

namespace bars {

// Saves and restores the arrangement of the toolbar panes of a bar manager below a settings key (values
// "Width", "Height", "Bands" and per band i the subkey i with "ID", "Width", "Break", "Visible").
class CRebarState {
public:
    void Save(wxAuiManager& bars, const std::u16string& key);
    // Leaves the bars as they are unless the stored state names exactly the bars that exist.
    void Restore(wxAuiManager& bars, const std::u16string& key);
    // The toolbar panes in their arrangement: by row, then by position within the row.
    static std::vector<wxAuiPaneInfo*> GetBands(wxAuiManager& bars);
};

} // namespace bars

} // namespace ondrix::konfa
