// The window list dialog: a main frame's comparison windows, to activate or close several at once.
#pragma once

#include "ui/mainframe/ModalDialog.h"

#include <wx/bmpbndl.h>
#include <wx/vlbox.h>

#include <string>
#include <vector>

// The list draws each row itself: the window's picture at the left and its title, shortened with an
// ellipsis when the list is too narrow for it. Several rows may be chosen; the frame that holds a window
// activates or closes it.

namespace ondrix::konfa {

class CComparisonWindow;

class CustomListBox : public wxVListBox {
public:
    struct Row {
        std::u16string text;
        wxBitmapBundle icon;
    };

    CustomListBox(wxWindow* parent, wxWindowID id);

    void SetRows(std::vector<Row> rows);
    const std::vector<Row>& GetRows() const { return m_rows; }
    void DeleteRow(size_t row);
    // The chosen rows, first to last.
    std::vector<size_t> GetSelectedRows() const;
    // The text a row shows in the width it has now.
    wxString GetShownText(size_t row) const;

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t row) const override;
    wxCoord OnMeasureItem(size_t row) const override;

private:
    wxRect TextRect(const wxRect& rect, bool withIcon) const;

    std::vector<Row> m_rows;
    int m_width = 0;
    // Every row is as high as the font and the icon need: measured once for the font and scale it was
    // measured with (the box asks for each row whenever it scrolls).
    mutable wxCoord m_rowHeight = 0;
    // The desktop's list text colours, asked for once (each question builds a style of the toolkit's)
    // and again when the desktop's colours change.
    mutable wxColour m_textColour;
    mutable wxColour m_selectedTextColour;
    mutable wxFont m_measuredFont;
    mutable double m_measuredScale = 0;
};

class CWindowList : public CLayoutManagerT<CKonfaModalDialogWithIcon> {
public:
    static constexpr int kTemplateId = 103;
    static constexpr int kListId = 2348;
    static constexpr int kCloseSelectedId = 2055;

    CWindowList(wxWindow* parent, std::vector<CComparisonWindow*> windows);

    CustomListBox* GetList() const { return m_list; }
    const std::vector<CComparisonWindow*>& GetWindows() const { return m_windows; }

    // Each chosen window, from the last row to the first, becomes its frame's current one (so the first
    // chosen ends up in front); false when none was chosen.
    bool ActivateSelected();
    // Closes the chosen windows from the last row up; a window whose close the user refused stops it and
    // stays listed with those above it.
    void CloseSelected();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void UpdateButtons();

    CustomListBox* m_list;
    wxButton* m_ok;
    wxButton* m_close;
    std::vector<CComparisonWindow*> m_windows;
};

// The text of a window's row: its title without a password.
std::u16string WindowListText(CComparisonWindow* window);

} // namespace ondrix::konfa
