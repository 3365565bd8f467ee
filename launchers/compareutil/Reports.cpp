// How a launcher tells its user what went wrong: a message dialog, or standard error for ccompare.
#include "launchers/compareutil/Reports.h"

#include "platform/Utf.h"

#include <cstdio>
#include <gtk/gtk.h>

namespace compareutil {

namespace {

bool HaveDisplay() {
    static const bool initialised = gtk_init_check(nullptr, nullptr);
    return initialised;
}

int ShowDialog(const std::string& text, GtkMessageType type, GtkButtonsType buttons,
               const std::string& caption = kReportCaption, bool preformatted = false) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    if (preformatted) {
        // A usage text is laid out in columns of its own: shown as written, not wrapped to the dialog.
        GList* children = gtk_container_get_children(
            GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
        for (GList* child = children; child != nullptr; child = child->next)
            if (GTK_IS_LABEL(child->data)) {
                gtk_label_set_line_wrap(GTK_LABEL(child->data), FALSE);
                gtk_label_set_max_width_chars(GTK_LABEL(child->data), -1);
                gtk_label_set_selectable(GTK_LABEL(child->data), TRUE);
            }
        g_list_free(children);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration();
    return answer;
}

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

bool ConsoleReporter::Ask(const std::string& question) {
    return AskInDialog(question);
}

std::string ErrorText(HRESULT code) {
    auto code32 = static_cast<uint32_t>(code);
    if (auto text = ondrix::platform::SystemErrorText(code32)) {
        std::string result = ondrix::platform::Utf16ToUtf8(*text);
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
            result.pop_back();
        return result;
    }
    char buffer[64];
    if (code32 >= 0x80040201u && code32 <= 0x8004FFFFu)
        std::snprintf(buffer, sizeof buffer, "IDispatch error #%u", code32 - 0x80040200u);
    else
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%X", code32);
    return buffer;
}

std::string FailureReport(HRESULT code, const std::string& activity) {
    return "An error occured while " + activity + "\n\n" + ErrorText(code);
}

} // namespace compareutil
