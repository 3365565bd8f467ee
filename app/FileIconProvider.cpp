// The application's file icons: the store, the desktop's icon theme behind it and the thread that fills it.
#include "app/FileIconProvider.h"

#include "engine/SettingIds.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <wx/image.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>

namespace ondrix::konfa {

namespace {

// The icon of one of the artwork's folder comparison images, as stored icons are made.
std::shared_ptr<IconInfo> ArtworkIcon(int index, int side) {
    auto resources = GetGlobalResources();
    if (!resources)
        return nullptr;
    const ImageList& images = resources->GetImpl().folderCompareImages;
    // An index past the artwork gives no icon, so the default pictures made from here can be null.
    if (index >= images.GetImageCount())
        return nullptr;
    wxImage image = images.GetBitmap(index, 1.0).ConvertToImage();
    if (!image.IsOk())
        return nullptr;
    if (image.GetWidth() != side || image.GetHeight() != side)
        image.Rescale(side, side, wxIMAGE_QUALITY_HIGH);
    // wxImage keeps colours and alpha in separate arrays, while the icon is made from four bytes
    // per pixel. Pixel i is read at 3i and at i and written at 4i; without alpha it becomes
    // opaque.
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    for (int i = 0; i < side * side; ++i) {
        rgba[static_cast<size_t>(i) * 4] = rgb[i * 3];
        rgba[static_cast<size_t>(i) * 4 + 1] = rgb[i * 3 + 1];
        rgba[static_cast<size_t>(i) * 4 + 2] = rgb[i * 3 + 2];
        rgba[static_cast<size_t>(i) * 4 + 3] = alpha != nullptr ? alpha[i] : 255;
    }
    return IconInfo::Create(side, side, rgba.data(), true);
}

// Takes only RGB pictures with 8 bits per sample, since the copy below reads one byte per channel;
// others, and null, give no icon. The pixbuf stays the caller's.
std::shared_ptr<IconInfo> PixbufIcon(GdkPixbuf* pixbuf, int side) {
    if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return nullptr;
    // Points to the caller's pixbuf or to a scaled copy. Only the copy is owned here, which is why
    // the release at the end compares the two.
    GdkPixbuf* sized = pixbuf;
    if (gdk_pixbuf_get_width(pixbuf) != side || gdk_pixbuf_get_height(pixbuf) != side)
        sized = gdk_pixbuf_scale_simple(pixbuf, side, side, GDK_INTERP_BILINEAR);
    if (sized == nullptr)
        return nullptr;
    const int channels = gdk_pixbuf_get_n_channels(sized);
    const bool alpha = gdk_pixbuf_get_has_alpha(sized) && channels == 4;
    // Rows may be padded, so a row starts at y times the stride and not at y times the width times
    // the channels.
    const int stride = gdk_pixbuf_get_rowstride(sized);
    const guchar* pixels = gdk_pixbuf_read_pixels(sized);
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const guchar* pixel = pixels + y * stride + x * channels;
            uint8_t* out = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(side) + x) * 4];
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
            out[3] = alpha ? pixel[3] : 255;
        }
    if (sized != pixbuf)
        g_object_unref(sized);
    return IconInfo::Create(side, side, rgba.data(), true);
}

// The names are copied in the icon's own order, so the icon can be released afterwards. An icon
// that is not a themed one, such as a picture file, has no names to give.
std::vector<std::string> NamesOf(GIcon* icon) {
    std::vector<std::string> names;
    if (icon != nullptr && G_IS_THEMED_ICON(icon))
        for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); *name != nullptr;
             ++name)
            names.emplace_back(*name);
    return names;
}

// Each thread looks icons up in a theme object of its own: the shared one belongs to the user-interface
// thread.
struct ThreadTheme {
    std::string name;
    GtkIconTheme* theme = nullptr;
    // Runs when the thread that owns the object ends, as ThemeIcon keeps it in thread-local
    // storage.
    ~ThreadTheme() {
        if (theme != nullptr)
            g_object_unref(theme);
    }
};

} // namespace

std::vector<std::string> TypeIconNamesFromName(const std::u16string& location) {
    const std::string path = platform::Utf16ToUtf8(location);
    const size_t slash = path.rfind('/');
    // Only the part after the last slash is looked at. A location ending in a slash leaves nothing
    // and gives no names.
    const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    if (*name == 0)
        return {};
    gboolean uncertain = TRUE;
    // Without data the guess rests on the name alone and the file is not opened.
    gchar* type = g_content_type_guess(name, nullptr, 0, &uncertain);
    std::vector<std::string> names;
    // A name that matches several types (".py" for either Python) is taken as the first of them, as a
    // name-only lookup must; a name that matches none is left to the file's content.
    if (type != nullptr && !g_content_type_is_unknown(type)) {
        // The types of a folder's files are few: each type's icon names are asked for once per thread.
        thread_local std::map<std::string, std::vector<std::string>> byType;
        auto found = byType.find(type);
        if (found == byType.end()) {
            GIcon* icon = g_content_type_get_icon(type);
            // A type without icon names is remembered too, as an empty list, so it is not asked
            // for again.
            found = byType.emplace(type, NamesOf(icon)).first;
            if (icon != nullptr)
                g_object_unref(icon);
        }
        names = found->second;
    }
    g_free(type);
    return names;
}

// Collects names from the most to the least specific, because ThemeIcon takes the first one the
// theme has. Unlike TypeIconNamesFromName it queries the file itself, which costs a disk access
// for each location.
std::vector<std::string> DesktopIconNames(const std::u16string& location, bool folder, bool open) {
    std::vector<std::string> names;
    if (folder && open)
        names.emplace_back("folder-open");
    const std::string path = platform::Utf16ToUtf8(location);
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info != nullptr) {
        // This icon belongs to info and is not released here; its names have to be copied before
        // info goes.
        for (auto& name : NamesOf(g_file_info_get_icon(info)))
            names.push_back(std::move(name));
        g_object_unref(info);
    } else if (!folder) {
        // A file that cannot be read gets the icon of its name's type.
        gboolean uncertain = FALSE;
        gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
        // This icon comes with a reference of its own, which is released below.
        if (GIcon* icon = type != nullptr ? g_content_type_get_icon(type) : nullptr) {
            for (auto& name : NamesOf(icon))
                names.push_back(std::move(name));
            g_object_unref(icon);
        }
        g_free(type);
    }
    g_object_unref(file);
    // True when the query added nothing: an open folder then has only "folder-open", a closed one
    // no name at all. The plain "folder" is added as the last resort.
    if (folder && names.size() == (open ? 1u : 0u))
        names.emplace_back("folder");
    return names;
}

std::shared_ptr<IconInfo> IconFromPluginImageList(const void* imageList, int32_t index, int side) {
    const auto* list = static_cast<const IconImageList*>(imageList);
    // The order matters: the list's size is checked before its other fields are read, so a
    // structure shorter than the one known here is refused first. The limits on width and height
    // also keep the byte counts below small.
    if (list == nullptr || side <= 0 || list->size < sizeof(IconImageList) || list->pixels == nullptr ||
        index < 0 || index >= list->count || list->width < 1 || list->width > 256 || list->height < 1 ||
        list->height > 256)
        return nullptr;
    // The pictures lie one after another without gaps. At 16 by 16 each takes 1024 bytes, so the
    // picture with index 3 starts at byte 3072.
    const size_t pictureBytes = static_cast<size_t>(list->width) * static_cast<size_t>(list->height) * 4;
    const uint8_t* picture = list->pixels + pictureBytes * static_cast<size_t>(index);
    // A picture of the right size is already in the layout the icon is made from and needs no copy
    // through wxImage.
    if (list->width == side && list->height == side)
        return IconInfo::Create(side, side, picture, true);
    wxImage image(list->width, list->height);
    // The alpha array has to exist before its pointer is taken below.
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (size_t i = 0; i < static_cast<size_t>(list->width) * static_cast<size_t>(list->height); ++i) {
        rgb[i * 3] = picture[i * 4];
        rgb[i * 3 + 1] = picture[i * 4 + 1];
        rgb[i * 3 + 2] = picture[i * 4 + 2];
        alpha[i] = picture[i * 4 + 3];
    }
    image.Rescale(side, side, wxIMAGE_QUALITY_HIGH);
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
    // Rescaling replaces the image's buffers, so the pointers taken before it are no longer valid.
    rgb = image.GetData();
    alpha = image.GetAlpha();
    for (size_t i = 0; i < static_cast<size_t>(side) * static_cast<size_t>(side); ++i) {
        rgba[i * 4] = rgb[i * 3];
        rgba[i * 4 + 1] = rgb[i * 3 + 1];
        rgba[i * 4 + 2] = rgb[i * 3 + 2];
        rgba[i * 4 + 3] = alpha != nullptr ? alpha[i] : 255;
    }
    return IconInfo::Create(side, side, rgba.data(), true);
}

std::string CurrentIconThemeName() {
    std::string name;
    // Without default settings, as when there is no display, the name stays empty, and ThemeIcon
    // then leaves the choice of theme to GTK.
    if (GtkSettings* settings = gtk_settings_get_default()) {
        gchar* theme = nullptr;
        g_object_get(settings, "gtk-icon-theme-name", &theme, nullptr);
        if (theme != nullptr)
            name = theme;
        g_free(theme);
    }
    return name;
}

// Finds the first of the names that the theme has and returns it at the wanted size, or null if
// there is none or it cannot be loaded. The theme's name is passed in, so a worker thread need not
// ask the settings for it.
std::shared_ptr<IconInfo> ThemeIcon(const std::vector<std::string>& names, int side,
                                    const std::string& themeName) {
    if (names.empty())
        return nullptr;
    thread_local ThreadTheme own;
    // The theme object is kept between calls and made anew only when the name differs, so each
    // thread takes up a theme change at its next lookup.
    if (own.theme == nullptr || own.name != themeName) {
        if (own.theme != nullptr)
            g_object_unref(own.theme);
        own.theme = gtk_icon_theme_new();
        own.name = themeName;
        if (!themeName.empty())
            gtk_icon_theme_set_custom_theme(own.theme, themeName.c_str());
    }
    // GTK wants a null-terminated array. The pointers borrow from names, which outlives the call.
    std::vector<const gchar*> list;
    for (const auto& name : names)
        list.push_back(name.c_str());
    list.push_back(nullptr);
    GtkIconInfo* found = gtk_icon_theme_choose_icon(own.theme, list.data(), side, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (found == nullptr)
        return nullptr;
    // Loading can fail even though the icon was found; PixbufIcon accepts the null.
    GdkPixbuf* pixbuf = gtk_icon_info_load_icon(found, nullptr);
    std::shared_ptr<IconInfo> icon = PixbufIcon(pixbuf, side);
    if (pixbuf != nullptr)
        g_object_unref(pixbuf);
    g_object_unref(found);
    return icon;
}

// Reads the theme's name and makes the three default pictures at once, so that later calls have
// something to show before any icon is loaded. The thread is not started here: until StartThread
// succeeds, GetCachedFileIcon answers from the store or with a default and queues nothing.
CFileIconProvider::CFileIconProvider(const CKonfaConfig& config, int side, PluginIcons plugins)
    : m_config(config), m_side(side), m_plugins(std::move(plugins)), m_themeName(CurrentIconThemeName()) {
    m_defaultFolder = ArtworkIcon(0, side);
    m_defaultOpenFolder = ArtworkIcon(1, side);
    m_defaultFile = ArtworkIcon(2, side);
}

CFileIconProvider::~CFileIconProvider() {
    // The thread works on this object's members, and destroying a std::thread that is still
    // joinable ends the program.
    StopThread();
}

bool CFileIconProvider::IsSimple() const {
    return m_config.longs[longsetting::kSimpleFilesystemIcons] != 0;
}

// A second call while the thread exists changes nothing. This method, StopThread and
// GetCachedFileIcon look at m_thread without a lock, so they belong on one thread.
bool CFileIconProvider::StartThread() {
    if (m_thread.joinable())
        return true;
    m_stop = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CFileIconProvider::StopThread() {
    if (!m_thread.joinable())
        return;
    {
        // The flag is set under the mutex the worker waits with. Otherwise it could be set between
        // the worker's test and its sleep, and the wake-up would be lost.
        std::lock_guard lock(m_requestMutex);
        m_stop = true;
    }
    m_work.notify_all();
    // Waits for the request in hand to finish; the rest of the batch already taken is dropped.
    m_thread.join();
}

// Meant for painting: it does not load an icon itself. A miss returns the default picture and
// leaves the loading to the thread, so a later call for the same location can find the icon in the
// store.
FileIcon CFileIconProvider::GetCachedFileIcon(const std::u16string& location, uint32_t attributes,
                                              bool open) {
    if (IsSimple())
        return GetDefaultFileIcon(attributes, open);
    if (auto found = m_store.Find(IconKey{location, static_cast<uint8_t>(open ? 1 : 0)})) {
        FileIcon icon;
        icon.info = std::move(found);
        icon.genericIndex = -1;
        return icon;
    }
    // Repeated misses queue the same location again. The repeats cost little, because GetFileIcon
    // looks in the store first.
    if (m_thread.joinable())
        QueueRequest(Request{location, attributes, open});
    return GetDefaultFileIcon(attributes, open);
}

bool CFileIconProvider::IsFileIconStored(const std::u16string& location, bool open) {
    return m_store.Find(IconKey{location, static_cast<uint8_t>(open ? 1 : 0)}) != nullptr;
}

std::shared_ptr<IconInfo> CFileIconProvider::GetDefaultIconInfo(uint32_t attributes, bool open) const {
    // OnThemeChanged replaces these pointers, possibly while the worker is reading them.
    std::lock_guard lock(m_themeMutex);
    if ((attributes & kAttributeFolder) == 0)
        return m_defaultFile;
    return open ? m_defaultOpenFolder : m_defaultFolder;
}

// Loads on the calling thread when the store has no icon, so it can take as long as a disk access
// or a plug-in needs. The worker uses it to fill the store. Open and closed folders have separate
// keys.
std::shared_ptr<IconInfo> CFileIconProvider::GetFileIcon(const std::u16string& location, uint32_t attributes,
                                                         bool open) {
    if (IsSimple())
        return GetDefaultIconInfo(attributes, open);
    const IconKey key{location, static_cast<uint8_t>(open ? 1 : 0)};
    if (auto found = m_store.Find(key))
        return found;
    std::shared_ptr<IconInfo> stored = m_store.AddAndFind(key, GetShellFileIcon(location, attributes, open));
    if (!stored)
        return nullptr;
    // Asked again because the setting may have been switched on while the icon was being looked
    // up.
    if (IsSimple())
        return GetDefaultIconInfo(attributes, open);
    return stored;
}

// Tries the plug-in for its own locations, then the desktop's theme for absolute local paths, and
// falls back to the default picture. A plug-in location is not looked up in the theme, and other
// locations that do not start with "/" go straight to the default.
std::shared_ptr<IconInfo> CFileIconProvider::GetShellFileIcon(const std::u16string& location,
                                                              uint32_t attributes, bool open) {
    const bool folder = (attributes & kAttributeFolder) != 0;
    // A hook that is not set counts as no plug-in.
    const bool plugin = m_plugins.isPluginLocation && m_plugins.isPluginLocation(location);
    if (plugin && m_plugins.pluginIcon) {
        try {
            if (auto icon = m_plugins.pluginIcon(location, folder, open, m_side))
                return icon;
        } catch (...) {
            // A plug-in that fails to answer gets the generic picture, as one that gives none.
        }
    }
    if (!plugin && !location.empty() && location.front() == u'/') {
        // A file's icon is its type's, told by its name when the name is enough; only files whose name
        // says nothing certain (and folders) are asked about one by one.
        std::vector<std::string> names =
            folder ? std::vector<std::string>() : TypeIconNamesFromName(location);
        if (names.empty())
            names = DesktopIconNames(location, folder, open);
        std::string theme;
        // Kept apart from made because a null icon is stored as well: names the theme lacks are
        // then answered with the default without another search.
        bool known = false;
        std::shared_ptr<IconInfo> made;
        {
            // Files with the same list of names share one icon, so a folder of a thousand text
            // files needs one theme lookup. The lock covers the map and the name but not the
            // lookup, which would hold up a thread that only wants a default picture.
            std::lock_guard lock(m_themeMutex);
            if (auto found = m_byNames.find(names); found != m_byNames.end()) {
                known = true;
                made = found->second;
            }
            theme = m_themeName;
        }
        // GetDefaultIconInfo takes the same mutex, so it is called only after the block above has
        // released it.
        if (known)
            return made ? made : GetDefaultIconInfo(attributes, open);
        std::shared_ptr<IconInfo> icon = ThemeIcon(names, m_side, theme);
        {
            std::lock_guard lock(m_themeMutex);
            // Made for a theme that has gone meanwhile: not kept.
            if (theme == m_themeName)
                m_byNames.emplace(std::move(names), icon);
        }
        if (icon)
            return icon;
    }
    return GetDefaultIconInfo(attributes, open);
}

// The name, the default pictures and the icons kept by names change together under one lock, so a
// lookup does not see the new name with old icons.
void CFileIconProvider::OnThemeChanged(const std::string& iconThemeName) {
    {
        std::lock_guard lock(m_themeMutex);
        m_themeName = iconThemeName;
        m_defaultFolder = ArtworkIcon(0, m_side);
        m_defaultOpenFolder = ArtworkIcon(1, m_side);
        m_defaultFile = ArtworkIcon(2, m_side);
        m_byNames.clear();
    }
    // Cleared last: if it were emptied first, a lookup in between could fill it again from the old
    // m_byNames.
    m_store.Clear();
}

// Counts the request in m_queued under the lock; Run counts it in m_handled once it is done. The
// worker is woken after the lock is released, so it does not wake only to wait for the mutex.
void CFileIconProvider::QueueRequest(Request request) {
    {
        std::lock_guard lock(m_requestMutex);
        m_requests.push_back(std::move(request));
        ++m_queued;
    }
    m_work.notify_one();
}

// On Linux a priority set for a thread's id applies to that thread alone, so it is set from inside
// the thread with its own id.
void CFileIconProvider::Run() {
    // Below normal priority: the windows come first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    while (true) {
        std::list<Request> taken;
        {
            std::unique_lock lock(m_requestMutex);
            // The condition is tested before sleeping, so requests queued before the thread got
            // here are not missed.
            m_work.wait(lock, [this] { return m_stop.load() || !m_requests.empty(); });
            if (m_stop)
                return;
            // Taking the whole list at once keeps the lock short, and painting can queue more
            // meanwhile. If a, b and c were taken they are handled as c, b, a, and a d queued
            // during that time waits for the next round.
            taken.swap(m_requests);
        }
        // The newest first: the rows painted last.
        for (auto request = taken.rbegin(); request != taken.rend() && !m_stop; ++request) {
            // The result is not used here; the call is made for what it leaves in the store.
            GetFileIcon(request->location, request->attributes, request->open);
            ++m_handled;
        }
    }
}

} // namespace ondrix::konfa
