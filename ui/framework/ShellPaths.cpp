// The desktop's side of paths.
#include "ui/framework/ShellPaths.h"
#include "ui/framework/UiText.h"

#include "foundation/VirtualFileSystem.h"
#include "platform/Utf.h"

#include <gio/gio.h>
#include <wx/dataobj.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/dnd.h>
#include <wx/textdlg.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace ondrix::konfa {

namespace {

// Lets the user choose a folder, follows links to what they point at, and trades file paths with
// other programs by drag and drop. BrowseForFolderUrl picks between the two dialogs of the
// installed IFolderDialogs, which sits in one process-wide slot that starts with the class below.
// Dropped files pass through ResolveShortcut one by one; dragged ones go out as a URI list and as
// plain text. Paths are UTF-16 outside and become UTF-8 for GLib and std::filesystem. GLib objects
// sit in a unique_ptr with their own free function, so every early return releases them.
class DesktopFolderDialogs : public IFolderDialogs {
public:
    std::optional<std::u16string> BrowseForFolder(wxWindow* parent, const std::u16string& start,
                                                  const std::u16string& title) override {
        // Without a start the desktop's chooser opens on its recent files, where a typed folder is not
        // looked up: it starts in the program's folder instead.
        const wxString folder = start.empty() ? wxGetCwd() : ToWx(start);
        wxDirDialog dialog(parent, ToWx(title), folder, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        // A cancel is an engaged optional holding empty text, distinct from nullopt, which means
        // the dialog could not be shown.
        if (dialog.ShowModal() != wxID_OK)
            return std::u16string();
        return FromWx(dialog.GetPath());
    }
    std::optional<std::u16string> OpenFolderUrl(wxWindow* parent, const std::u16string& start,
                                                const std::u16string& title) override {
        wxTextEntryDialog dialog(parent, ToWx(title), ToWx(title), ToWx(start));
        if (dialog.ShowModal() != wxID_OK)
            return std::u16string();
        return FromWx(dialog.GetValue());
    }
};

// Returns the slot by reference so that SetFolderDialogs can assign to it; the built-in dialogs
// are made on the first call.
std::shared_ptr<IFolderDialogs>& FolderDialogsSlot() {
    static std::shared_ptr<IFolderDialogs> dialogs = std::make_shared<DesktopFolderDialogs>();
    return dialogs;
}

// The local file a ".desktop" link points at, or nothing.
std::optional<std::string> DesktopLinkTarget(const std::string& path) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    std::unique_ptr<gchar, decltype(&g_free)> type(
        g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE, nullptr),
        &g_free);
    // The null test must come first: a key file without a Type entry gives null, and std::string
    // cannot be built from that.
    if (type == nullptr || std::string(type.get()) != G_KEY_FILE_DESKTOP_TYPE_LINK)
        return std::nullopt;
    std::unique_ptr<gchar, decltype(&g_free)> url(
        g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_URL, nullptr),
        &g_free);
    if (url == nullptr)
        return std::nullopt;
    std::unique_ptr<gchar, decltype(&g_free)> local(g_filename_from_uri(url.get(), nullptr, nullptr),
                                                    &g_free);
    if (local == nullptr) {
        // A plain absolute path in place of a URL.
        if (url.get()[0] == '/')
            return std::string(url.get());
        return std::nullopt;
    }
    return std::string(local.get());
}

} // namespace

// The reference does not keep the object alive: do not hold it across a SetFolderDialogs call,
// which drops the slot's share.
IFolderDialogs& GetFolderDialogs() {
    return *FolderDialogsSlot();
}

void SetFolderDialogs(std::shared_ptr<IFolderDialogs> dialogs) {
    // The slot is never left null, which lets GetFolderDialogs dereference it unchecked.
    FolderDialogsSlot() = dialogs ? std::move(dialogs) : std::make_shared<DesktopFolderDialogs>();
}

std::u16string BrowseForFolderUrl(wxWindow* parent, const std::u16string& startUrl,
                                  const std::u16string& title) {
    IFolderDialogs& dialogs = GetFolderDialogs();
    if (base::RequireVirtualFileSystemRegistry()->IsPluginFileSystemUrl(startUrl))
        return dialogs.OpenFolderUrl(parent, startUrl, title).value_or(std::u16string());
    return dialogs.BrowseForFolder(parent, startUrl, title).value_or(std::u16string());
}

std::u16string ResolveShortcut(const std::u16string& path) {
    std::string local = platform::Utf16ToUtf8(path);
    std::error_code error;
    std::filesystem::path file(local);
    // symlink_status looks at the link itself, where status would look through it. canonical then
    // follows the whole chain and fails when the target is missing, so a dangling link comes back
    // as the path given. The error_code overloads keep such failures from throwing.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) {
        std::filesystem::path target = std::filesystem::canonical(file, error);
        return error ? path : platform::Utf8ToUtf16(target.string());
    }
    // The regular-file test keeps a folder named "x.desktop" from being read as a key file.
    if (file.extension() == ".desktop" && std::filesystem::is_regular_file(file, error)) {
        if (std::optional<std::string> target = DesktopLinkTarget(local))
            return platform::Utf8ToUtf16(*target);
    }
    return path;
}

std::vector<std::u16string> GetDroppedFiles(const wxFileDataObject& data) {
    std::vector<std::u16string> paths;
    for (const wxString& file : data.GetFilenames()) {
        std::u16string path = FromWx(file);
        if (path.empty())
            continue;
        paths.push_back(ResolveShortcut(path));
    }
    return paths;
}

std::string MakeFileUriList(const std::vector<std::u16string>& paths) {
    std::string list;
    for (const std::u16string& path : paths) {
        // Testing for empty first keeps front() defined; the leading slash is what marks a path as
        // local here.
        if (path.empty() || path.front() != u'/')
            continue;
        std::unique_ptr<gchar, decltype(&g_free)> uri(
            g_filename_to_uri(platform::Utf16ToUtf8(path).c_str(), nullptr, nullptr), &g_free);
        if (uri == nullptr)
            continue;
        list += uri.get();
        list += "\r\n";
    }
    return list;
}

bool DragFilesOut(wxWindow* source, const std::vector<std::u16string>& paths) {
    const std::string uris = MakeFileUriList(paths);
    if (uris.empty())
        return false;
    std::string text;
    for (const std::u16string& path : paths) {
        if (!path.empty() && path.front() == u'/')
            text += platform::Utf16ToUtf8(path) + "\n";
    }
    // The composite takes ownership of both data objects, so neither is deleted here. It lives on
    // the stack and must outlast the drag, which it does because DoDragDrop returns only when the
    // drag has ended. The true below makes the URI list the preferred format.
    auto* list = new wxCustomDataObject(wxDataFormat("text/uri-list"));
    list->SetData(uris.size(), uris.data());
    wxDataObjectComposite data;
    data.Add(list, true);
    data.Add(new wxTextDataObject(wxString::FromUTF8(text)));
    wxDropSource drag(data, source);
    const wxDragResult result = drag.DoDragDrop(wxDrag_CopyOnly);
    return result == wxDragCopy;
}

std::u16string GetShellDisplayName(const std::u16string& path) {
    std::string local = platform::Utf16ToUtf8(path);
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(local.c_str()),
                                                           &g_object_unref);
    std::unique_ptr<GFileInfo, decltype(&g_object_unref)> info(
        g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME, G_FILE_QUERY_INFO_NONE, nullptr,
                          nullptr),
        &g_object_unref);
    // A failed query, as for an item that does not exist, falls back to the path.
    if (info == nullptr)
        return path;
    const char* name = g_file_info_get_display_name(info.get());
    return name != nullptr && *name != 0 ? platform::Utf8ToUtf16(name) : path;
}

} // namespace ondrix::konfa
