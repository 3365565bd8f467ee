// How a launcher tells its user what went wrong: a message dialog, or standard error for ccompare.
#include "launchers/compareutil/Reports.h"

#include "platform/Utf.h"

#include <cstdio>
#include <dlfcn.h>
#include <gtk/gtk.h>

namespace compareutil {

namespace {

// The toolkit is loaded only when a dialog is to be shown: most runs show none, and loading it with the
// launcher would add its start-up to every run. Its headers give the types and constants; the functions
// come from the library once it is loaded.
struct Toolkit {
    // The table has one pointer per GTK function used here. Find fills each by symbol name and the
    // compiler cannot compare the two, so a signature changed here must match the GTK header
    // exactly.
    gboolean (*initCheck)(int*, char***);
    GtkWidget* (*messageDialogNew)(GtkWindow*, GtkDialogFlags, GtkMessageType, GtkButtonsType, const gchar*,
                                   ...);
    GtkWidget* (*messageDialogGetMessageArea)(GtkMessageDialog*);
    GList* (*containerGetChildren)(GtkContainer*);
    GType (*labelGetType)();
    void (*labelSetLineWrap)(GtkLabel*, gboolean);
    void (*labelSetMaxWidthChars)(GtkLabel*, gint);
    void (*labelSetSelectable)(GtkLabel*, gboolean);
    void (*windowSetTitle)(GtkWindow*, const gchar*);
    void (*windowSetKeepAbove)(GtkWindow*, gboolean);
    gint (*dialogRun)(GtkDialog*);
    void (*widgetDestroy)(GtkWidget*);
    gboolean (*eventsPending)();
    gboolean (*mainIteration)();
};

// The pointer type is deduced from the Toolkit field passed in, so no cast is needed at the call.
// False for a missing symbol stops the && chain in LoadToolkit at the first name not found.
template <class Function> bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The loaded toolkit with a display to show dialogs on, or null.
const Toolkit* LoadToolkit() {
    // The lambda runs once, at the first call, and its answer is kept for the whole process. A
    // null is kept too, so a failed load or a missing display is not tried again.
    static const Toolkit* loaded = []() -> const Toolkit* {
        void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        // Static because its address is handed out and must outlive the lambda.
        static Toolkit toolkit;
        Toolkit& t = toolkit;
        // The && chain sets found only if every symbol was resolved, and the test below calls
        // initCheck only then, never through a null pointer. gtk_init_check returns false when no
        // display can be opened, where gtk_init would end the process.
        bool found = Find(library, "gtk_init_check", t.initCheck) &&
                     Find(library, "gtk_message_dialog_new", t.messageDialogNew) &&
                     Find(library, "gtk_message_dialog_get_message_area", t.messageDialogGetMessageArea) &&
                     Find(library, "gtk_container_get_children", t.containerGetChildren) &&
                     Find(library, "gtk_label_get_type", t.labelGetType) &&
                     Find(library, "gtk_label_set_line_wrap", t.labelSetLineWrap) &&
                     Find(library, "gtk_label_set_max_width_chars", t.labelSetMaxWidthChars) &&
                     Find(library, "gtk_label_set_selectable", t.labelSetSelectable) &&
                     Find(library, "gtk_window_set_title", t.windowSetTitle) &&
                     Find(library, "gtk_window_set_keep_above", t.windowSetKeepAbove) &&
                     Find(library, "gtk_dialog_run", t.dialogRun) &&
                     Find(library, "gtk_widget_destroy", t.widgetDestroy) &&
                     Find(library, "gtk_events_pending", t.eventsPending) &&
                     Find(library, "gtk_main_iteration", t.mainIteration);
        // The library stays loaded: the toolkit cannot be unloaded once it has started.
        if (!found || !t.initCheck(nullptr, nullptr))
            return nullptr;
        return &toolkit;
    }();
    return loaded;
}

// The first call pays for loading and starting GTK; later calls read the kept pointer.
bool HaveDisplay() {
    return LoadToolkit() != nullptr;
}

// Blocks until the user answers and returns the GTK response id. HaveDisplay must have returned
// true first, because the table is dereferenced here without a test.
int ShowDialog(const std::string& text, GtkMessageType type, GtkButtonsType buttons,
               const std::string& caption = kReportCaption, bool preformatted = false) {
    const Toolkit& gtk = *LoadToolkit();
    // The message parameter is a printf format, so the text goes in through "%s"; a path such as
    // "50%d.txt" would otherwise be read as a conversion.
    GtkWidget* dialog = gtk.messageDialogNew(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    auto* window = reinterpret_cast<GtkWindow*>(dialog);
    if (preformatted) {
        // A usage text is laid out in columns of its own: shown as written, not wrapped to the dialog.
        GtkWidget* area = gtk.messageDialogGetMessageArea(reinterpret_cast<GtkMessageDialog*>(dialog));
        // The caller owns the returned list but not the widgets in it, hence g_list_free below and
        // no release of the children.
        GList* children = gtk.containerGetChildren(reinterpret_cast<GtkContainer*>(area));
        for (GList* child = children; child != nullptr; child = child->next)
            if (G_TYPE_CHECK_INSTANCE_TYPE(child->data, gtk.labelGetType())) {
                auto* label = static_cast<GtkLabel*>(child->data);
                gtk.labelSetLineWrap(label, FALSE);
                // -1 removes the maximum width, so long usage lines keep their columns.
                gtk.labelSetMaxWidthChars(label, -1);
                gtk.labelSetSelectable(label, TRUE);
            }
        g_list_free(children);
    }
    gtk.windowSetTitle(window, caption.c_str());
    // The dialog has no parent window to stay in front of, so it is kept above the others instead.
    gtk.windowSetKeepAbove(window, TRUE);
    int answer = gtk.dialogRun(reinterpret_cast<GtkDialog*>(dialog));
    gtk.widgetDestroy(dialog);
    // No main loop runs once dialogRun has returned. Handling the pending events here lets the
    // destroyed window leave the screen before the launcher goes on to other work.
    while (gtk.eventsPending())
        gtk.mainIteration();
    return answer;
}

// Error takes the default branch, as would any kind added later without a case of its own.
GtkMessageType TypeOf(ReportKind kind) {
    switch (kind) {
    case ReportKind::Information:
        return GTK_MESSAGE_INFO;
    case ReportKind::Warning:
        return GTK_MESSAGE_WARNING;
    default:
        return GTK_MESSAGE_ERROR;
    }
}

void WriteConsole(FILE* stream, const std::string& text) {
    std::fprintf(stream, "Ondrix Konfa Command Line Compare Utility v%s\n\n%s\n", "7.0", text.c_str());
    std::fflush(stream);
}

bool AskInDialog(const std::string& question) {
    if (!HaveDisplay())
        return false;
    // Only Yes counts as consent: closing the dialog gives a different response id and so reads as
    // no.
    return ShowDialog(question, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO) == GTK_RESPONSE_YES;
}

} // namespace

void DialogReporter::Report(const std::string& text, ReportKind kind) {
    if (HaveDisplay())
        ShowDialog(text, TypeOf(kind), GTK_BUTTONS_OK, m_caption);
    else
        WriteConsole(stderr, text);
}

void DialogReporter::Usage(const std::string& text) {
    if (HaveDisplay())
        ShowDialog(text, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, m_caption, true);
    else
        WriteConsole(stderr, text);
}

bool DialogReporter::Ask(const std::string& question) {
    return AskInDialog(question);
}

void ConsoleReporter::Report(const std::string& text, ReportKind) {
    WriteConsole(stderr, text);
}

void ConsoleReporter::Usage(const std::string& text) {
    WriteConsole(stdout, text);
}

// Questions go to a dialog even for the console launcher, so without a display the answer is false
// and nothing is read from standard input.
bool ConsoleReporter::Ask(const std::string& question) {
    return AskInDialog(question);
}

std::string ErrorText(HRESULT code) {
    // HRESULT is signed and failure codes are negative, so the range test and the hexadecimal
    // output below work on the unsigned value.
    auto code32 = static_cast<uint32_t>(code);
    if (auto text = ondrix::platform::SystemErrorText(code32)) {
        std::string result = ondrix::platform::Utf16ToUtf8(*text);
        // A loop, since a text may end in "\r\n" or in several line breaks.
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
            result.pop_back();
        return result;
    }
    char buffer[64];
    // The number shown is the offset from 0x80040200: 0x80040201 gives "IDispatch error #1" and
    // 0x8004FFFF gives #65023. 0x80040200 itself is outside the range and reads "Unknown error
    // 0x80040200".
    if (code32 >= 0x80040201u && code32 <= 0x8004FFFFu)
        std::snprintf(buffer, sizeof buffer, "IDispatch error #%u", code32 - 0x80040200u);
    else
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%X", code32);
    return buffer;
}

// The activity continues the sentence after "while", so callers pass a phrase without a capital or
// a full stop.
std::string FailureReport(HRESULT code, const std::string& activity) {
    return "An error occured while " + activity + "\n\n" + ErrorText(code);
}

} // namespace compareutil
