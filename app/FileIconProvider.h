// The application's file icons: the store, the desktop's icon theme behind it and the thread that fills it.
#pragma once

#include "ui/framework/FileIcons.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Local files and folders get the icon the desktop shows for them (their GIO icon looked up in the icon
// theme); plug-in items ask their plug-in first, and a plug-in item it gives none gets the generic
// picture. The thread runs below normal priority and serves the newest requests first, which favours the
// rows painted last.

namespace ondrix::konfa {

class CKonfaConfig;

class CFileIconProvider : public IFileIconSource {
public:
    // Whether a location is a plug-in's; its icon, when the plug-in gives one (side pixels square).
    struct PluginIcons {
        std::function<bool(const std::u16string& location)> isPluginLocation;
        std::function<std::shared_ptr<IconInfo>(const std::u16string& location, bool folder, bool open,
                                                int side)>
            pluginIcon;
    };

    // Icons are made side pixels square (the windows' icon size at the screen's device scale).
    CFileIconProvider(const CKonfaConfig& config, int side, PluginIcons plugins);
    ~CFileIconProvider() override;

    // Starts the icon thread; false when it could not start (every miss then stays generic).
    bool StartThread();
    void StopThread();
    bool HasThread() const { return m_thread.joinable(); }

    FileIcon GetCachedFileIcon(const std::u16string& location, uint32_t attributes, bool open) override;
    bool IsFileIconStored(const std::u16string& location, bool open) override;

    // The icon, fetched and stored when needed; may take long (the icon thread and report writers).
    std::shared_ptr<IconInfo> GetFileIcon(const std::u16string& location, uint32_t attributes, bool open);
    // The icon the desktop gives the location, else the generic one; never stored.
    std::shared_ptr<IconInfo> GetShellFileIcon(const std::u16string& location, uint32_t attributes,
                                               bool open);
    std::shared_ptr<IconInfo> GetDefaultIconInfo(uint32_t attributes, bool open) const;

    // The desktop's theme changed: every icon is forgotten and fetched again from the new theme.
    void OnThemeChanged(const std::string& iconThemeName);

    const IconStore& GetStore() const { return m_store; }
    // Requests handled by the thread so far (tests wait for the count to move).
    size_t GetHandledRequestCount() const { return m_handled.load(); }
    size_t GetQueuedRequestCount() const { return m_queued.load(); }
    bool IsSimple() const;

private:
    struct Request {
        std::u16string location;
        uint32_t attributes = 0;
        bool open = false;
    };

    void QueueRequest(Request request);
    void Run();

    const CKonfaConfig& m_config;
    const int m_side;
    PluginIcons m_plugins;
    IconStore m_store;
    std::shared_ptr<IconInfo> m_defaultFolder;
    std::shared_ptr<IconInfo> m_defaultOpenFolder;
    std::shared_ptr<IconInfo> m_defaultFile;

    std::recursive_mutex m_requestMutex;
    std::condition_variable_any m_work;
    std::list<Request> m_requests;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_handled{0};
    std::atomic<size_t> m_queued{0};
    std::thread m_thread;
    mutable std::mutex m_themeMutex;
    std::string m_themeName;
    // The theme's image for each list of icon names met so far: thousands of files of one type are
    // looked up in the theme and compressed once.
    std::map<std::vector<std::string>, std::shared_ptr<IconInfo>> m_byNames;
};

// The names of the icons the desktop gives a local location, most specific first, as GIO reports them;
// empty when it names none. The open form of a folder asks for "folder-open" first.
std::vector<std::string> DesktopIconNames(const std::u16string& location, bool folder, bool open);

// The icon names of a file's type as its name alone tells it (no look at the file), most specific first;
// empty when the name matches no type.
std::vector<std::string> TypeIconNamesFromName(const std::u16string& location);

// The icon of picture index of a plug-in's image list (an IconImageList), side pixels square; null when the
// list is missing or malformed or has no such picture.
std::shared_ptr<IconInfo> IconFromPluginImageList(const void* imageList, int32_t index, int side);

// The desktop's icon theme now (the user interface thread's view of it).
std::string CurrentIconThemeName();

// The pixels of the first of the names the theme holds, side pixels square; null when it has none.
std::shared_ptr<IconInfo> ThemeIcon(const std::vector<std::string>& names, int side,
                                    const std::string& themeName);

} // namespace ondrix::konfa
