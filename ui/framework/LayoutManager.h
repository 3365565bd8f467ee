// Anchoring of dialog controls when a resizable dialog grows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

// Anchoring of dialog controls when a resizable dialog grows: each control's edges move by a share of the
// growth. A dialog never lays its controls out smaller than designed, nor beyond the work area.

class wxWindow;

namespace ox::ui {

class CHorzLimit {
public:
    CHorzLimit(float left, float right) : leftFactor(left), rightFactor(right) {}
    virtual ~CHorzLimit() = default;
    virtual std::unique_ptr<CHorzLimit> Clone() const { return std::make_unique<CHorzLimit>(*this); }
    // A derived limit may work out its factors from the dialog's initial width here.
    virtual void Initialise(wxWindow*, int) {}
    float leftFactor;
    float rightFactor;
};

class CVertLimit {
public:
    CVertLimit(float top, float bottom) : topFactor(top), bottomFactor(bottom) {}
    virtual ~CVertLimit() = default;
    virtual std::unique_ptr<CVertLimit> Clone() const { return std::make_unique<CVertLimit>(*this); }
    virtual void Initialise(wxWindow*, int) {}
    float topFactor;
    float bottomFactor;
};

extern const CHorzLimit HorzLimitMove;
extern const CHorzLimit HorzLimitStretch;
extern const CVertLimit VertLimitFixed;
extern const CVertLimit VertLimitMove;
extern const CVertLimit VertLimitStretch;

class CLayoutManager {
public:
    // The maximum size is the work area of the display the dialog is on.
    explicit CLayoutManager(wxWindow* dialog);
    virtual ~CLayoutManager() = default;

    void SetInitialSize(int width, int height) {
        m_initialWidth = width;
        m_initialHeight = height;
    }
    void SetMaximumSize(int width, int height) {
        m_maximumWidth = width;
        m_maximumHeight = height;
    }
    void AddControl(int controlId, const CHorzLimit& horizontal, const CVertLimit& vertical);
    // Called from the dialog's size handler with the new client size.
    void Arrange(int width, int height);

private:
    struct Entry {
        int id;
        wxRect rect;
        std::unique_ptr<CHorzLimit> horizontal;
        std::unique_ptr<CVertLimit> vertical;
    };
    wxWindow* m_dialog;
    int m_initialWidth = 0;
    int m_initialHeight = 0;
    int m_maximumWidth;
    int m_maximumHeight;
    std::vector<Entry> m_entries;
    bool m_captured = false;
};

} // namespace ox::ui

namespace ondrix::konfa {
// The text of a window: a control's value or a window's label.
std::u16string GetWindowTextString(wxWindow* window);
} // namespace ondrix::konfa
