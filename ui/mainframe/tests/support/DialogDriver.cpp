// Drives a modal dialog as a user would while its loop runs.
#include "DialogDriver.h"

#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/MessageBox.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <wx/app.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <memory>
#include <string>

namespace ondrix::konfa::testing {

namespace {

// A step waiting for what the input before it brings about: the steps after it are held until it holds.
// Generous: on a loaded machine the toolkit may take seconds to act on a click.
constexpr int kWaitLimitMilliseconds = 30000;

struct Wait {
    std::function<bool()> condition;
    std::string what;
    wxLongLong since = 0;
};
Wait g_wait;

// Whether the X server has mapped the window: input sent before that goes elsewhere and is lost.
bool OnScreen(wxWindow& window) {
    GtkWidget* widget = window.GetHandle();
    GdkWindow* gdkWindow = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    return gdkWindow != nullptr && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
}

// Input sent through the simulator reaches the toolkit through the X server, seconds later on a loaded
// machine. Once the simulator has sent it, a property of a window of ours is changed: the server reports
// that change behind the input, so when the toolkit handles the report it has handled the input too.
GtkWidget* g_markerWindow = nullptr;
GdkAtom g_markerAtom = GDK_NONE;
long g_markersSent = 0;
long g_markersSeen = 0;

gboolean OnMarkerChanged(GtkWidget*, GdkEventProperty* event, gpointer) {
    if (event->atom == g_markerAtom)
        ++g_markersSeen;
    return FALSE;
}

long SendMarker() {
    if (g_markerWindow == nullptr) {
        g_markerWindow = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_widget_add_events(g_markerWindow, GDK_PROPERTY_CHANGE_MASK);
        gtk_widget_realize(g_markerWindow);
        g_signal_connect(g_markerWindow, "property-notify-event", G_CALLBACK(OnMarkerChanged), nullptr);
        g_markerAtom = gdk_atom_intern_static_string("KONFA_TEST_INPUT_MARKER");
    }
    const gulong value = static_cast<gulong>(++g_markersSent);
    gdk_property_change(gtk_widget_get_window(g_markerWindow), g_markerAtom,
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(&value), 1);
    gdk_display_flush(gdk_display_get_default());
    return g_markersSent;
}

// Whether a button of the widget's tree shows pressed: a button activated from the keyboard shows pressed
// for a moment and acts only then.
bool AnyButtonPressed(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) && (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_ACTIVE) != 0)
        return true;
    bool pressed = false;
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                if (!*static_cast<bool*>(data))
                    *static_cast<bool*>(data) = AnyButtonPressed(child);
            },
            &pressed);
    }
    return pressed;
}

bool AnyButtonPressed() {
    GList* windows = gtk_window_list_toplevels();
    bool pressed = false;
    for (GList* item = windows; item != nullptr && !pressed; item = item->next)
        pressed = gtk_widget_get_visible(GTK_WIDGET(item->data)) && AnyButtonPressed(GTK_WIDGET(item->data));
    g_list_free(windows);
    return pressed;
}

// Holds the next step until the input sent so far was handled and no button shows pressed, and then until
// the extra condition holds.
void AwaitInput(std::string what, std::function<bool()> also = {}) {
    const long marker = SendMarker();
    g_wait = {[marker, also = std::move(also)] {
                  return g_markersSeen >= marker && !AnyButtonPressed() && (!also || also());
              },
              std::move(what), wxGetLocalTimeMillis()};
}

// False while a waited-for condition does not hold yet.
bool WaitOver() {
    if (!g_wait.condition)
        return true;
    if (!g_wait.condition()) {
        if (wxGetLocalTimeMillis() - g_wait.since < kWaitLimitMilliseconds)
            return false;
        ADD_FAILURE() << "waited in vain for " << g_wait.what;
    }
    g_wait = {};
    return true;
}

class StepTimer : public wxTimer {
public:
    StepTimer(wxDialog& dialog, std::vector<DialogStep> steps)
        : m_dialog(dialog), m_steps(std::move(steps)) {}

    void Notify() override {
        if (!m_dialog.IsModal())
            return; // not shown yet, or already ended
        if (!WaitOver())
            return;
        if (m_next < m_steps.size()) {
            DialogStep step = m_steps[m_next++];
            step();
            return;
        }
        // Generous: on a loaded machine the toolkit may take seconds to act on the last keys.
        if (++m_idleTicks > 250) {
            // The innermost loop ends first.
            if (wxDialog* box = FindShowingMessageBox()) {
                ADD_FAILURE() << "a message box stayed open after the last step";
                box->EndModal(IDCANCEL);
                return;
            }
            ADD_FAILURE() << "the dialog stayed open after its last step";
            m_dialog.EndModal(-1);
        }
    }

private:
    wxDialog& m_dialog;
    std::vector<DialogStep> m_steps;
    size_t m_next = 0;
    int m_idleTicks = 0;
};

} // namespace

int DriveModal(wxDialog& dialog, const std::function<int()>& run, std::vector<DialogStep> steps) {
    // The first step waits for the dialog to be on the screen.
    g_wait = {[&dialog] { return OnScreen(dialog); }, "the dialog to show", wxGetLocalTimeMillis()};
    StepTimer timer(dialog, std::move(steps));
    timer.Start(60);
    int result = run();
    timer.Stop();
    g_wait = {};
    Settle(3);
    return result;
}

bool InputHandled() {
    return WaitOver();
}

void StopWaiting() {
    g_wait = {};
}

DialogStep WaitFor(std::function<bool()> condition, std::string what) {
    return [condition = std::move(condition), what = std::move(what)] {
        g_wait = {condition, what, wxGetLocalTimeMillis()};
    };
}

DialogStep WaitForMessageBox() {
    return WaitFor(
        [] {
            wxDialog* box = FindShowingMessageBox();
            return box != nullptr && OnScreen(*box);
        },
        "a message box");
}

DialogStep WaitForNoMessageBox() {
    return WaitFor([] { return FindShowingMessageBox() == nullptr; }, "the message box to close");
}

void Settle(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

void FocusDialog(wxDialog& dialog) {
    wxUIActionSimulator simulator;
    wxRect rect = dialog.GetScreenRect();
    simulator.MouseMove(rect.GetLeft() + 3, rect.GetTop() + 3);
    simulator.MouseClick();
    dialog.Raise();
    AwaitInput("the click on the dialog to be handled");
}

void TypeText(const wxString& text) {
    wxUIActionSimulator simulator;
    simulator.Text(text.utf8_str());
    // The next step reads what the keys typed.
    AwaitInput("the typed keys to be handled");
}

void PressKey(int keyCode, int modifiers) {
    wxUIActionSimulator simulator;
    simulator.Char(keyCode, modifiers);
    AwaitInput("the key to be handled");
}

void ClickWindow(wxWindow* window) {
    ASSERT_NE(window, nullptr);
    wxUIActionSimulator simulator;
    wxRect rect = window->GetScreenRect();
    simulator.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
    simulator.MouseClick();
    AwaitInput("the click to be handled");
}

void ClickControl(wxDialog& dialog, int id) {
    ClickWindow(dialog.FindWindow(id));
}

void RequestClose(wxDialog& dialog) {
    dialog.Close(false);
}

wxDialog* FindShowingMessageBox() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CMessageBox*>(window); box != nullptr && box->IsModal())
            return box;
    return nullptr;
}

wxString ShowingMessageBoxText() {
    auto* box = static_cast<CMessageBox*>(FindShowingMessageBox());
    if (box == nullptr) {
        ADD_FAILURE() << "no message box is showing";
        return {};
    }
    return box->GetTextControl()->GetLabelText();
}

void AnswerMessageBox() {
    wxDialog* box = FindShowingMessageBox();
    if (box == nullptr) {
        ADD_FAILURE() << "no message box is showing";
        return;
    }
    FocusDialog(*box);
    PressKey(WXK_RETURN);
}

void ClickListCheckBox(wxWindow* window, long row) {
    auto* list = dynamic_cast<wxListCtrl*>(window);
    ASSERT_NE(list, nullptr);
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect, wxLIST_RECT_BOUNDS));
    wxPoint point = list->ClientToScreen(wxPoint(rect.x + rect.height / 2, rect.y + rect.height / 2));
    // A second click on the spot of the one before counts as a double click until the toolkit's
    // double-click time has passed since it.
    static wxPoint lastPoint(-1, -1);
    static wxLongLong lastClick = 0;
    if (point == lastPoint) {
        gint doubleClickTime = 400;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickTime, nullptr);
        while (wxGetLocalTimeMillis() - lastClick <= doubleClickTime)
            Settle(1);
    }
    const bool checked = list->IsItemChecked(row);
    wxUIActionSimulator simulator;
    simulator.MouseMove(point);
    simulator.MouseClick();
    lastPoint = point;
    lastClick = wxGetLocalTimeMillis();
    AwaitInput("the row's check box to change",
               [list, row, checked] { return list->IsItemChecked(row) != checked; });
}

} // namespace ondrix::konfa::testing
