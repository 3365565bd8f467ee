// The automation application object: the running program, its main window and the new comparisons.
#include "automation/ApplicationObject.h"

#include "automation/AutomationErrors.h"
#include "automation/AutomationServer.h"
#include "automation/BinaryComparisonObject.h"
#include "automation/EncodingsObject.h"
#include "automation/FolderComparisonObject.h"
#include "automation/ImageComparisonObject.h"
#include "automation/PreferencesObject.h"
#include "automation/TextComparisonObject.h"
#include "automation/VariantValues.h"
#include "automation/WindowControl.h"
#include "documents/FileComparisonDocBase.h"
#include "foundation/Url.h"
#include "platform/Utf.h"
#include "ui/mainframe/MainFrame.h"

#include <gio/gio.h>

#include <chrono>

namespace ondrix::konfa::automation {

namespace {

bool BoolArgument(GVariant* parameters) {
    // GLib writes a gboolean, which is as wide as an int, so a C++ bool can't receive the value
    // directly.
    gboolean value = FALSE;
    g_variant_get_child(parameters, 0, "b", &value);
    return value != FALSE;
}

std::string StringArgument(GVariant* parameters) {
    const char* text = nullptr;
    // "&s" lends a pointer into the parameters without copying. The returned std::string makes the
    // copy, so the text may outlive the message.
    g_variant_get_child(parameters, 0, "&s", &text);
    return text != nullptr ? text : "";
}

// A comparison of small files ends on its thread within a millisecond or two of its start. Waited for this
// long once the request is answered, its result is taken in before the new window is first painted: the
// client hears of the completion at once, and the window paints once, with the result. A longer comparison
// goes on as before, its result taken in when the UI thread next reaps the finished jobs.
constexpr std::chrono::milliseconds kQuickResultWait{15};

void TakeQuickResult(ComparisonObject& comparison) {
    // The cast gives null both for a comparison without a document and for a document of another
    // kind; in either case there is no waiting.
    if (auto* document = dynamic_cast<CFileComparisonDocBase*>(comparison.GetDocumentBase()))
        document->TakeResultsWithin(kQuickResultWait);
}

} // namespace

ApplicationObject::ApplicationObject(AutomationServer& server) : m_server(server) {
    // Each application object takes one lock on the server. It is given back either in OnReleased
    // or in the destructor, whichever comes first.
    m_server.Lock();
}

ApplicationObject::~ApplicationObject() {
    if (m_locked)
        m_server.Unlock();
}

void ApplicationObject::OnReleased() {
    if (m_locked)
        m_server.Unlock();
    // Clearing the flag keeps the destructor from unlocking a second time for the same object.
    m_locked = false;
}

std::vector<std::string> ApplicationObject::GetInterfaces() const {
    // Call names three of these interfaces explicitly and treats the remaining one, IApplication5,
    // as the default. A new interface needs an entry here and a branch there.
    return {"com.ondrix.Konfa70.ICommonUI", "com.ondrix.Konfa70.IApplication5",
            "com.ondrix.Konfa70.IUriInformation", "com.ondrix.Konfa70.IWindowHandle"};
}

// The interface is decided first, then the method. Members that return nothing answer with a null
// variant, and failures leave as an AutomationError.
GVariant* ApplicationObject::Call(const std::string& interfaceName, const std::string& method,
                                  GVariant* parameters, CallContext& context) {
    IAutomationHost& host = m_server.GetHost();
    if (interfaceName == "com.ondrix.Konfa70.ICommonUI")
        return CallCommonUi(method, parameters);
    // The method name isn't looked at here: any call on this interface gets the handle. The cast
    // matters because g_variant_new takes variable arguments and reads exactly 64 bits for "t".
    if (interfaceName == "com.ondrix.Konfa70.IWindowHandle")
        return g_variant_new("(t)", static_cast<guint64>(FrameWindowHandle(host.GetMainFrame())));
    if (interfaceName == "com.ondrix.Konfa70.IUriInformation") {
        std::u16string url = FromDbusText(StringArgument(parameters).c_str());
        // Only S_OK counts as a folder; any other result, including another success code, answers
        // false.
        if (method == "IsRealFolderUri")
            return g_variant_new("(b)", base::ProbeFolderUrl(url) == S_OK);
        // The answer is true for any URL that doesn't lead into an archive or a plugin, whatever
        // the member's name suggests.
        if (method == "IsWin32FileSystemUri")
            return g_variant_new("(b)", !base::IsArchiveOrPluginUrl(url));
        throw AutomationError(E_NOTIMPL, "no such member");
    }
    if (method == "GetVersion")
        return g_variant_new("(s)", kAutomationVersion);
    if (method == "GetTextComparison") {
        // The object is exported under the caller's bus name and the client receives only its
        // path. GLib copies the path into the reply, so the temporary string may go at the end of
        // the statement. The other Get members that create an object work the same way.
        auto comparison = std::make_shared<TextComparisonObject>(m_server);
        return g_variant_new("(o)", m_server.GetRegistry().Export(comparison, context.sender).c_str());
    }
    if (method == "GetBinaryComparison") {
        auto comparison = std::make_shared<BinaryComparisonObject>(m_server);
        return g_variant_new("(o)", m_server.GetRegistry().Export(comparison, context.sender).c_str());
    }
    if (method == "GetImageComparison") {
        auto comparison = std::make_shared<ImageComparisonObject>(m_server);
        return g_variant_new("(o)", m_server.GetRegistry().Export(comparison, context.sender).c_str());
    }
    if (method == "GetFolderComparison") {
        auto comparison = std::make_shared<FolderComparisonObject>(m_server);
        return g_variant_new("(o)", m_server.GetRegistry().Export(comparison, context.sender).c_str());
    }
    if (method == "GetPreferences") {
        auto preferences = std::make_shared<PreferencesObject>(m_server);
        return g_variant_new("(o)", m_server.GetRegistry().Export(preferences, context.sender).c_str());
    }
    if (method == "GetEncodings") {
        auto encodings = std::make_shared<EncodingsObject>(m_server);
        return g_variant_new("(o)", m_server.GetRegistry().Export(encodings, context.sender).c_str());
    }
    // The two flags are asynchronous and afterReply. CompareItems waits for the result,
    // CompareItemsAsync starts the comparison before it answers, and CompareItemsAsyncCP puts the
    // start off until the answer has been sent.
    if (method == "CompareItems")
        return CompareItems(parameters, false, false, context);
    if (method == "CompareItemsAsync")
        return CompareItems(parameters, true, false, context);
    if (method == "CompareItemsAsyncCP")
        return CompareItems(parameters, true, true, context);
    if (method == "OpenComparison") {
        std::u16string message;
        // The host's own message becomes the error text; the fixed text steps in when the host
        // gives none.
        if (!host.OpenSavedFile(FromDbusText(StringArgument(parameters).c_str()), message))
            throw AutomationError(E_FAIL,
                                  platform::Utf16ToUtf8(message.empty() ? u"nothing was opened" : message));
        return nullptr;
    }
    if (method == "SaveWorkspace") {
        CMainFrame* frame = host.GetMainFrame();
        if (frame == nullptr)
            throw AutomationError(E_FAIL, "no main window");
        if (!host.SaveComparisonWindows(*frame, FromDbusText(StringArgument(parameters).c_str())))
            throw AutomationError(E_FAIL, "the comparisons could not be saved");
        return nullptr;
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

// Sorts the items into a kind, exports a matching comparison object and starts it now or through
// context.afterReply. The path is returned even when the object has no document, in which case
// nothing is compared.
GVariant* ApplicationObject::CompareItems(GVariant* parameters, bool asynchronous, bool afterReply,
                                          CallContext& context) {
    GVariant* first = nullptr;
    GVariant* second = nullptr;
    GVariant* options = nullptr;
    // "v" unwraps the two boxed items and "@a{sv}" takes the dictionary as it is. All three come
    // back as new references, which is why each is released below.
    g_variant_get(parameters, "(vv@a{sv})", &first, &second, &options);
    // An item that can't be turned into text becomes an empty string. The texts are copies, so
    // they remain valid after the variants are released.
    std::array<std::u16string, 3> items{VariantToText(first).value_or(u""),
                                        VariantToText(second).value_or(u""),
                                        OptionalText(options, "thirdItem")};
    g_variant_unref(first);
    g_variant_unref(second);
    g_variant_unref(options);
    // Folder, image and binary have branches of their own; every other kind falls through to the
    // text comparison at the end.
    const ComparisonKind kind = m_server.GetHost().ClassifyItems(items);
    if (kind == ComparisonKind::Folder) {
        auto comparison = std::make_shared<FolderComparisonObject>(m_server);
        // The object is exported before the comparison starts, so it already has its path when the
        // first events arise.
        std::string path = m_server.GetRegistry().Export(comparison, context.sender);
        // A scan always runs in the background; the client hears its end as ComparisonComplete.
        if (comparison->GetDocument() != nullptr) {
            // The lambda captures the comparison and the items by value. Both therefore outlive
            // this call, which has returned by the time afterReply runs.
            if (afterReply)
                context.afterReply = [comparison, items] { comparison->DoCompare(items); };
            else
                comparison->DoCompare(items);
        }
        return g_variant_new("(o)", path.c_str());
    }
    if (kind == ComparisonKind::Image) {
        auto comparison = std::make_shared<ImageComparisonObject>(m_server);
        std::string path = m_server.GetRegistry().Export(comparison, context.sender);
        if (comparison->GetDocumentBase() != nullptr) {
            if (afterReply)
                context.afterReply = [comparison, items] {
                    // The last argument says whether to wait for the end. It is false here, so the
                    // only waiting is the short one in TakeQuickResult; in the direct call below
                    // it is !asynchronous, so CompareItems passes true.
                    comparison->DoCompare(items, false);
                    TakeQuickResult(*comparison);
                };
            else
                comparison->DoCompare(items, !asynchronous);
        }
        return g_variant_new("(o)", path.c_str());
    }
    if (kind == ComparisonKind::Binary) {
        auto comparison = std::make_shared<BinaryComparisonObject>(m_server);
        std::string path = m_server.GetRegistry().Export(comparison, context.sender);
        if (comparison->GetDocumentBase() != nullptr) {
            // Follows the same pattern as the image branch: a deferred start never waits for the
            // full result, while a direct start waits only for CompareItems.
            if (afterReply)
                context.afterReply = [comparison, items] {
                    comparison->DoCompare(items, false);
                    TakeQuickResult(*comparison);
                };
            else
                comparison->DoCompare(items, !asynchronous);
        }
        return g_variant_new("(o)", path.c_str());
    }
    auto comparison = std::make_shared<TextComparisonObject>(m_server);
    std::string path = m_server.GetRegistry().Export(comparison, context.sender);
    if (comparison->GetDocument() != nullptr) {
        if (afterReply)
            // The client hears every event of the comparison once it has the path.
            context.afterReply = [comparison, items] {
                // The text comparison takes one more argument between the items and the wait flag;
                // it is left at its default value here and in the direct call.
                comparison->DoCompare(items, {}, false);
                TakeQuickResult(*comparison);
            };
        else
            comparison->DoCompare(items, {}, !asynchronous);
    }
    return g_variant_new("(o)", path.c_str());
}

GVariant* ApplicationObject::CallCommonUi(const std::string& method, GVariant* parameters) {
    IAutomationHost& host = m_server.GetHost();
    // The frame can be null. GetActive and GetVisible then answer false, while SetActive and
    // SetVisible do nothing and still succeed.
    CMainFrame* frame = host.GetMainFrame();
    if (method == "GiveUserControl") {
        host.GiveUserControl();
        return nullptr;
    }
    if (method == "Close") {
        // A refusal to close reaches the client as an error, so a normal return means that
        // CloseProgram reported success.
        if (!m_server.CloseProgram())
            throw AutomationError(MakeHResult(0x800704C7u), "the user kept a comparison open");
        return nullptr;
    }
    if (method == "GetActive")
        return g_variant_new("(b)", frame != nullptr && frame->IsActive());
    if (method == "SetActive") {
        // Only a true argument has an effect: SetActive(false) neither lowers nor minimises the
        // window.
        if (frame != nullptr && BoolArgument(parameters)) {
            // A minimised frame is restored first, since raising alone wouldn't bring it back to
            // the screen.
            if (frame->IsIconized())
                frame->Iconize(false);
            frame->Raise();
        }
        return nullptr;
    }
    if (method == "GetVisible")
        return g_variant_new("(b)", frame != nullptr && frame->IsShown());
    if (method == "SetVisible") {
        if (frame != nullptr)
            frame->Show(BoolArgument(parameters));
        return nullptr;
    }
    if (method == "Restore") {
        RestoreFrame(frame);
        return nullptr;
    }
    GVariant* reply = nullptr;
    // The return value tells whether the member was recognised, and the result comes back through
    // reply. A recognised member may leave reply null, so null must not be taken for an unknown
    // member.
    if (CallFrameMember(frame, method, parameters, reply))
        return reply;
    throw AutomationError(E_NOTIMPL, "no such member");
}

} // namespace ondrix::konfa::automation
