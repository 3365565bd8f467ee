// The desktop's side of paths.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The desktop's side of paths: choosing a folder, files dropped from a file manager, links followed to what
// they point at, and the names a file manager shows.

class wxWindow;
class wxFileDataObject;

namespace ondrix::konfa {

// The dialogs that choose a folder. The desktop's folder chooser serves local paths; a plug-in URL is typed
// into the application's folder URL dialog, which a stand-in (a plain text entry) plays until that dialog is
// installed. Each answers the chosen folder, empty text when the user cancelled, or nothing when it could
// not be shown.
class IFolderDialogs {
public:
    virtual ~IFolderDialogs() = default;
    virtual std::optional<std::u16string> BrowseForFolder(wxWindow* parent, const std::u16string& start,
                                                          const std::u16string& title) = 0;
    virtual std::optional<std::u16string> OpenFolderUrl(wxWindow* parent, const std::u16string& start,
                                                        const std::u16string& title) = 0;
};
IFolderDialogs& GetFolderDialogs();
void SetFolderDialogs(std::shared_ptr<IFolderDialogs> dialogs); // null restores the built-in ones

// The chosen folder, or empty text when the user cancels: plug-in URLs through the folder URL dialog, local
// paths through the desktop's folder chooser. Needs a file-system registry.
std::u16string BrowseForFolderUrl(wxWindow* parent, const std::u16string& startUrl,
                                  const std::u16string& title);

// For a symbolic link, its final target; for a ".desktop" link to a local file ("Type=Link" with a
// "file://" URL), that file; otherwise the path. Any failure gives the path.
std::u16string ResolveShortcut(const std::u16string& path);

// Every dropped path in drop order, each with its links resolved; every character of a name is kept, however
// long or whatever its script.
std::vector<std::u16string> GetDroppedFiles(const wxFileDataObject& data);

// The local paths among the given ones as a "text/uri-list": one percent-encoded "file://" URI a line, each
// line ended by CR LF, so that a name holding a line break stays one entry. Archive and plug-in URLs, which
// no other program can open, are left out.
std::string MakeFileUriList(const std::vector<std::u16string>& paths);

// Offers the local paths to whichever program they are dropped on, as a URI list and as plain text (a path a
// line), for copying only; true when a program took them. Runs the drag to its end.
bool DragFilesOut(wxWindow* source, const std::vector<std::u16string>& paths);

// The name a file manager shows for the item (GIO's display name), or the path itself when there is none.
std::u16string GetShellDisplayName(const std::u16string& path);

} // namespace ondrix::konfa
