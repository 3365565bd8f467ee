// The one store of artwork, fonts and drawing objects every window shares.
#pragma once

#include "ui/framework/Canvas.h"

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The one store of artwork, fonts and drawing objects every window shares. The artwork is our own set of
// SVG drawings under resources/artwork/<list prefix>/<image name>.svg, drawn at whatever resolution a window
// shows them, so a picture is crisp at every text and device scale.

namespace ondrix::konfa {

class CKonfaConfig;
class Styles;

class CGlobalResourcesUser {
public:
    virtual ~CGlobalResourcesUser() {}
    // Called after the fonts and the face colour were made again.
    virtual void OnGlobalResourcesChanged() = 0;
};

// An image or the artwork folder itself is missing.
class ExMissingArtwork : public std::runtime_error {
public:
    explicit ExMissingArtwork(const std::string& what) : std::runtime_error(what) {}
};

// One list of pictures of one nominal size, in the order users index them.
class ImageList {
public:
    enum class Transform { None, Darken, HalfAlpha };

    ImageList() = default;
    ImageList(std::string prefix, int nominalSize, int dpi, Transform transform);

    // Reads one SVG drawing; throws ExMissingArtwork when the file is missing or not a drawing.
    void Add(const std::filesystem::path& file, const std::string& name);

    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    // The size users lay out with: nominal · dpi / 96.
    int GetImageSize() const { return m_imageSize; }
    int GetNominalSize() const { return m_nominalSize; }
    const std::string& GetName(int index) const { return m_names.at(static_cast<size_t>(index)); }
    // The bitmap's name in the artwork: prefix, image name, size "16x16", "_" and the resolution.
    std::string GetResourceName(int index) const;
    // The picture at the window's content scale (2 under GDK_SCALE=2), transformed; made once per scale.
    wxBitmap GetBitmap(int index, double contentScale = 1.0) const;
    // The same as a bundle a wx control can hold.
    wxBitmapBundle GetBundle(int index) const;

private:
    std::string m_prefix;
    int m_nominalSize = 16;
    int m_imageSize = 16;
    int m_dpi = 96;
    Transform m_transform = Transform::None;
    std::vector<std::string> m_names;
    std::vector<wxBitmapBundle> m_images;
    mutable std::map<std::pair<int, int>, wxBitmap> m_cache;
};

// Image names of each list, in index order.
const std::vector<std::string>& FolderCompareImageNames(); // "IDB_FC", 31
const std::vector<std::string>& MergeButtonImageNames();   // "IDB_MG", 14
const std::vector<std::string>& PanelImageNames();         // "IDB_PC", 5
const std::vector<std::string>& MarginImageNames();        // "IDB_MI", 20
const std::vector<std::string>& CommandImageNames();       // "IDB_MN", 84
const std::vector<std::string>& SpinnerImageNames();       // "IDB_SP", 12

class CGlobalResources {
public:
    struct Impl {
        std::vector<CGlobalResourcesUser*> users;
        LogFont uiFont;
        ImageList folderCompareImages;
        ImageList mergeButtonImages;
        ImageList panelImages;
        ImageList marginImages;
        ImageList commandImagesHot;
        ImageList commandImagesNormal;
        ImageList commandImagesDisabled;
        ImageList spinnerImages;
        ImageList panningImages;
        // Index 4·g + s: group 0 text comparisons, 1 folder comparisons; state 0..3.
        std::array<std::optional<LogFont>, 8> stateFonts;
        wxBitmap backBuffer;
        int backBufferWidth = 0;
        int backBufferHeight = 0;
        Colour faceColour = 0;
        ImageList fillImage;
        int dpi = 96;
        std::shared_ptr<const CKonfaConfig> config;
        // The syntax definitions: "highlight.styles" from the resource folder with the user's languages
        // laid over it, read once and rebuilt at every Refresh.
        std::shared_ptr<Styles> styles;
    };

    // Loads every list from the artwork folder (GetResourceDirectory()/artwork when empty) at the display
    // resolution; throws ExMissingArtwork naming the first missing drawing.
    explicit CGlobalResources(std::shared_ptr<const CKonfaConfig> config,
                              std::filesystem::path artworkFolder = {}, int dpi = 0);
    virtual ~CGlobalResources();
    CGlobalResources(const CGlobalResources&) = delete;
    CGlobalResources& operator=(const CGlobalResources&) = delete;

    Impl& GetImpl() const { return *m_impl; }

    // Fonts, face colour and the syntax definitions made again from the settings, then every user told in
    // registration order.
    void Refresh();
    void AddUser(CGlobalResourcesUser* user);
    void RemoveUser(CGlobalResourcesUser* user);

    const std::optional<LogFont>& GetStateFont(int index) const {
        return m_impl->stateFonts.at(static_cast<size_t>(index));
    }
    std::optional<LogFont> CreateFontCopy(int index) const { return GetStateFont(index); }

    // The shared off-screen bitmap: grows to the largest size asked and never shrinks, unless caching is off
    // in the settings; untouched (possibly empty) when retained rendering is off.
    wxBitmap& GetBackBuffer(int width, int height);

private:
    void CreateFonts();
    std::shared_ptr<Impl> m_impl;
};

// The program's instance, set by the application at start-up; null before.
std::shared_ptr<CGlobalResources> GetGlobalResources();
void SetGlobalResources(std::shared_ptr<CGlobalResources> resources);

// Message 919 with the missing drawing's name, shown through the given message box, then the process ends
// with exit code 3 so that scripts starting the program see the failure.
inline constexpr int kMissingArtworkExitCode = 3;
[[noreturn]] void ReportMissingArtworkAndExit(const ExMissingArtwork& error,
                                              const std::function<void(const std::u16string&)>& showWarning);

} // namespace ondrix::konfa
