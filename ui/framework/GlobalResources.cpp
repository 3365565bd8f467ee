// The one store of artwork, fonts and drawing objects every window shares.
#include "ui/framework/GlobalResources.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/FontSettings.h"
#include "ui/framework/WxCanvas.h"
#include "ui/textview/syntax/Styles.h"

#include <wx/image.h>
#include <wx/settings.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ondrix::konfa {

namespace {

// Builds and holds the images, fonts, face colour and text styles that the user interface shares,
// reached through one global pointer. The constructor settles the configuration and dpi first,
// since the fonts and image sizes depend on them, then loads each image list from SVG files; a
// file that cannot be used ends construction with ExMissingArtwork. An ImageList renders its
// bitmaps on demand and caches them. Refresh rebuilds fonts, colour and styles but not the images,
// and then tells the registered users. One back buffer serves all callers, so its contents last
// only until the next one draws.
constexpr int kStateFontSettings[8] = {0, 1, 2, 3, 173, 174, 175, 176};

// Null until SetGlobalResources is called.
std::shared_ptr<CGlobalResources> g_resources;

// Changes the pixels in place. Darken scales the colours and leaves alpha alone, HalfAlpha does
// the reverse.
void ApplyTransform(wxImage& image, ImageList::Transform transform) {
    if (transform == ImageList::Transform::None)
        return;
    // GetAlpha returns null for an image without an alpha channel, so one is created before
    // HalfAlpha writes to it.
    if (!image.HasAlpha())
        image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    size_t pixels = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
    for (size_t i = 0; i < pixels; ++i) {
        if (transform == ImageList::Transform::Darken) {
            // Multiplies by 252/256 and cuts the fraction: 200 becomes 196, 255 becomes 251, and 0
            // stays 0.
            for (int c = 0; c < 3; ++c)
                rgb[3 * i + c] = static_cast<unsigned char>((rgb[3 * i + c] * 252) >> 8);
        } else {
            alpha[i] = static_cast<unsigned char>(alpha[i] >> 1);
        }
    }
}

} // namespace

// The pixel size is the nominal size scaled from 96 dpi in whole numbers, rounded down: 16 at 144
// dpi gives 24.
ImageList::ImageList(std::string prefix, int nominalSize, int dpi, Transform transform)
    : m_prefix(std::move(prefix)), m_nominalSize(nominalSize), m_imageSize(nominalSize * dpi / 96),
      m_dpi(dpi), m_transform(transform) {}

// Reads the whole file and appends it as the next image; the order of calls fixes each image's
// index.
void ImageList::Add(const std::filesystem::path& file, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string svg = text.str();
    // The stream state catches a file that could not be opened, the search one that is empty or
    // not SVG at all. Both end in the same exception as an SVG that wxWidgets cannot parse, with
    // the path as its text.
    if (!in || svg.find("<svg") == std::string::npos)
        throw ExMissingArtwork(file.string());
    wxBitmapBundle bundle = wxBitmapBundle::FromSVG(svg.c_str(), wxSize(m_imageSize, m_imageSize));
    if (!bundle.IsOk())
        throw ExMissingArtwork(file.string());
    // Name and image are added together, and only after every check has passed, so that one index
    // fits both vectors.
    m_names.push_back(name);
    m_images.push_back(bundle);
}

// Uses the nominal size, not the scaled one: a list of size 16 at 144 dpi gives names ending in
// "16x16_144".
std::string ImageList::GetResourceName(int index) const {
    std::string size = std::to_string(m_nominalSize);
    return m_prefix + GetName(index) + size + "x" + size + "_" + std::to_string(m_dpi);
}

// Renders an image once per index and pixel size and serves later requests from the cache. The
// content scale comes on top of the dpi scaling: an image size of 24 at content scale 1.5 is drawn
// with 36 pixels.
wxBitmap ImageList::GetBitmap(int index, double contentScale) const {
    int pixels = static_cast<int>(m_imageSize * contentScale);
    // The transform need not be part of the key, because a list has just one.
    auto key = std::make_pair(index, pixels);
    auto found = m_cache.find(key);
    if (found != m_cache.end())
        return found->second;
    // An index outside the list throws std::out_of_range here, before anything is cached.
    wxBitmap bitmap = m_images.at(static_cast<size_t>(index)).GetBitmap(wxSize(pixels, pixels));
    if (m_transform != Transform::None) {
        wxImage image = bitmap.ConvertToImage();
        ApplyTransform(image, m_transform);
        bitmap = wxBitmap(image);
    }
    // Has to follow the transform, which makes a new bitmap from a wxImage and so loses any scale
    // factor set earlier. With it, a bitmap of 32 pixels at content scale 2 counts as 16 wide in
    // layout.
    if (contentScale != 1.0)
        bitmap.SetScaleFactor(contentScale);
    m_cache.emplace(key, bitmap);
    return bitmap;
}

// An untransformed list hands out the SVG bundle itself, which can be drawn at any size. A
// transform works on pixels, so the other lists offer three ready bitmaps, for example 16, 24 and
// 32 pixels for an image size of 16, and wxWidgets picks or scales among them.
wxBitmapBundle ImageList::GetBundle(int index) const {
    if (m_transform == Transform::None)
        return m_images.at(static_cast<size_t>(index));
    wxVector<wxBitmap> bitmaps;
    for (double scale : {1.0, 1.5, 2.0}) {
        wxBitmap bitmap = GetBitmap(index, scale);
        // GetBitmap set the factor to the scale asked for; the bundle should see each bitmap by
        // its plain pixel size.
        bitmap.SetScaleFactor(1.0);
        bitmaps.push_back(bitmap);
    }
    return wxBitmapBundle::FromBitmaps(bitmaps);
}

// A name is both the SVG file's base name and, by its position, the image's index. Inserting one
// in the middle shifts all later indices, and each name needs a file in the IDB_FC folder or the
// constructor throws.
const std::vector<std::string>& FolderCompareImageNames() {
    static const std::vector<std::string> names = {
        "FolderClosed",     "FolderOpen",  "File",          "Expand",         "Collapse",
        "CopyRight",        "CopyLeft",    "Merge",         "Deleted",        "Error",
        "Warning",          "Information", "Wait",          "NoEntry",        "SmallInformation",
        "Browse",           "History",     "Versions",      "OpenOptions",    "SaveOptions",
        "AlignLeft",        "AlignCentre", "AlignRight",    "ChooseFont",     "Underline",
        "Italic",           "Bold",        "InsertSpecial", "NewerAdornment", "SymLinkAdornment",
        "HardLinkAdornment"};
    return names;
}

// The second seven names repeat the first seven in the same order with "Pressed" added, so a
// button's pressed image lies 7 further on: mrgDelete is 3, mrgDeletePressed is 10. Keep both
// halves in step.
const std::vector<std::string>& MergeButtonImageNames() {
    static const std::vector<std::string> names = {"mrgRightReplace",
                                                   "mrgPrepend",
                                                   "mrgAppend",
                                                   "mrgDelete",
                                                   "mrgLeftReplace",
                                                   "mrgPrependToLeft",
                                                   "mrgAppendToLeft",
                                                   "mrgRightReplacePressed",
                                                   "mrgPrependPressed",
                                                   "mrgAppendPressed",
                                                   "mrgDeletePressed",
                                                   "mrgLeftReplacePressed",
                                                   "mrgPrependToLeftPressed",
                                                   "mrgAppendToLeftPressed"};
    return names;
}

const std::vector<std::string>& PanelImageNames() {
    static const std::vector<std::string> names = {"PanelResizeThumb", "CloseTab", "Disclosure",
                                                   "ModifiedFile", "ReadOnlyFile"};
    return names;
}

// Loaded from the IDB_MI folder, which also holds the separately listed PanningIndicator.
const std::vector<std::string>& MarginImageNames() {
    static const std::vector<std::string> names = {"PreviousChangeEnabled",
                                                   "NextChangeEnabled",
                                                   "CR",
                                                   "LF",
                                                   "Bookmark",
                                                   "Edited",
                                                   "Conflict",
                                                   "MergedLeft",
                                                   "MergedRight",
                                                   "MergedRemoved",
                                                   "ConcealedChanges",
                                                   "WrappedLine",
                                                   "OrderUpArrow",
                                                   "OrderDownArrow",
                                                   "Resolved",
                                                   "CentralLineMarker",
                                                   "ScrollLineUp",
                                                   "ScrollLineDown",
                                                   "ScrollLineLeft",
                                                   "ScrollLineRight"};
    return names;
}

// The constructor loads this list three times, as hot, normal and disabled images, so one index
// finds the same command in all three.
const std::vector<std::string>& CommandImageNames() {
    static const std::vector<std::string> names = {"Checked",
                                                   "Blank",
                                                   "Cut",
                                                   "Copy",
                                                   "Paste",
                                                   "Undo",
                                                   "Redo",
                                                   "Print",
                                                   "Save",
                                                   "SaveAll",
                                                   "Report",
                                                   "CopyRightwards",
                                                   "CopyLeftwards",
                                                   "CopyToOther",
                                                   "CompareSelected",
                                                   "DeleteBookmarks",
                                                   "DeleteSelectedItems",
                                                   "MergeIntoBase",
                                                   "NextBookmark",
                                                   "NextChange",
                                                   "NextConflict",
                                                   "NextEdit",
                                                   "PreviousBookmark",
                                                   "PreviousChange",
                                                   "PreviousConflict",
                                                   "PreviousEdit",
                                                   "ReplaceToLeft",
                                                   "ReplaceToRight",
                                                   "RetestSelected",
                                                   "ToggleBookmark",
                                                   "BookmarkComment",
                                                   "TextComparison",
                                                   "BinaryComparison",
                                                   "FolderComparison",
                                                   "ImageComparison",
                                                   "ViewAsText",
                                                   "ViewAsBinary",
                                                   "ViewAsImage",
                                                   "HideReveal",
                                                   "SplitHorizontal",
                                                   "SplitVertical",
                                                   "SplitThreeWayHorizontal",
                                                   "SplitThreeWayVertical",
                                                   "Languages",
                                                   "MarkResolved",
                                                   "ComparisonStatistics",
                                                   "SaveFirstFile",
                                                   "SaveSecondFile",
                                                   "SaveThirdFile",
                                                   "SaveFirstFileAs",
                                                   "SaveSecondFileAs",
                                                   "SaveThirdFileAs",
                                                   "OpenFirstFile",
                                                   "OpenSecondFile",
                                                   "OpenThirdFile",
                                                   "Swap12",
                                                   "Swap13",
                                                   "Swap23",
                                                   "SelectAllText",
                                                   "CopyPaths1",
                                                   "CopyPaths2",
                                                   "CopyPaths3",
                                                   "RunExternalOnFirst",
                                                   "RunExternalOnSecond",
                                                   "RunExternalOnThird",
                                                   "RunExternalOnAll",
                                                   "OpenFile",
                                                   "Find",
                                                   "CloseComparison",
                                                   "WebPage",
                                                   "Indent",
                                                   "Unindent",
                                                   "SaveAs",
                                                   "Recompare",
                                                   "StopComparison",
                                                   "Options",
                                                   "SelectRows",
                                                   "FolderTwoWayWithFile",
                                                   "FolderThreeWayWithFile",
                                                   "SelectInserted",
                                                   "SelectRemoved",
                                                   "SelectChanged",
                                                   "SelectAll",
                                                   "InvertSelection"};
    return names;
}

// Index 0 is "BusySpinner1" and index 11 "BusySpinner12": the file names count from 1, the indices
// from 0.
const std::vector<std::string>& SpinnerImageNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int i = 1; i <= 12; ++i)
            out.push_back("BusySpinner" + std::to_string(i));
        return out;
    }();
    return names;
}

CGlobalResources::CGlobalResources(std::shared_ptr<const CKonfaConfig> config,
                                   std::filesystem::path artworkFolder, int dpi)
    : m_impl(std::make_shared<Impl>()) {
    Impl& impl = *m_impl;
    impl.config = std::move(config);
    // A dpi of 0 means that of the display; a given one goes through DpiBucketOf first. Everything
    // below that scales reads this value.
    impl.dpi = dpi != 0 ? DpiBucketOf(dpi) : GetDisplayDpi();
    if (artworkFolder.empty())
        artworkFolder = base::GetResourceDirectory() / "artwork";
    // A missing PNG handler is taken to mean that no image handlers have been registered yet, so
    // they are not set up again for a second store.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxInitAllImageHandlers();

    // Needs the configuration and the dpi, both set above.
    CreateFonts();
    impl.faceColour = UseSystemColours() ? SystemButtonFace() : MakeRgb(243, 247, 252);

    // Fills a list with one SVG per name, taken from the named folder under the artwork folder.
    // Every list shares the store's dpi; the prefix only enters the resource names.
    auto load = [&](ImageList& list, const std::string& prefix, const std::vector<std::string>& names,
                    int nominal, ImageList::Transform transform, const std::string& folder) {
        list = ImageList(prefix, nominal, impl.dpi, transform);
        for (const std::string& name : names)
            list.Add(artworkFolder / folder / (name + ".svg"), name);
    };
    using T = ImageList::Transform;
    load(impl.folderCompareImages, "IDB_FC", FolderCompareImageNames(), 16, T::None, "IDB_FC");
    load(impl.mergeButtonImages, "IDB_MG", MergeButtonImageNames(), 16, T::None, "IDB_MG");
    load(impl.panelImages, "IDB_PC", PanelImageNames(), 16, T::None, "IDB_PC");
    load(impl.marginImages, "IDB_MI", MarginImageNames(), 16, T::None, "IDB_MI");
    load(impl.commandImagesHot, "IDB_MN", CommandImageNames(), 16, T::None, "IDB_MN");
    // Same files as the hot images; the darkening is applied when a bitmap is rendered, not here.
    load(impl.commandImagesNormal, "IDB_MN", CommandImageNames(), 16, T::Darken, "IDB_MN");
    load(impl.commandImagesDisabled, "IDB_MN", CommandImageNames(), 16, T::HalfAlpha, "IDB_MN");
    load(impl.spinnerImages, "IDB_SP", SpinnerImageNames(), 16, T::None, "IDB_SP");
    load(impl.panningImages, "IDB_MI", {"PanningIndicator"}, 32, T::None, "IDB_MI");
    load(impl.fillImage, "IDB_FC", {"PADDINGFILL"}, 256, T::None, "IDB_FC");
    impl.styles = LoadStyles();
}

CGlobalResources::~CGlobalResources() = default;

// Fills the eight state fonts from the settings listed in kStateFontSettings and takes the
// interface font from the system. Refresh calls it again, so it must overwrite everything it sets.
void CGlobalResources::CreateFonts() {
    Impl& impl = *m_impl;
    const CKonfaConfig& config = *impl.config;
    bool antialiasingOff = config.longs[longsetting::kDisableTextAntialiasing] != 0;
    // The short form of a setting scales by the dpi and the logical form by this factor, so both
    // are passed on: 144 dpi gives 1.5.
    double scale = impl.dpi / 96.0;
    for (int i = 0; i < 8; ++i) {
        const std::u16string& text = config.strings[static_cast<size_t>(kStateFontSettings[i])];
        // The antialiasing setting applies to the first four fonts only. A text in neither form,
        // an empty one included, leaves no font in that place.
        impl.stateFonts[static_cast<size_t>(i)] =
            CreateFontFromSetting(impl.dpi, scale, text, i < 4 && antialiasingOff);
    }
    impl.uiFont = LogFontFromWxFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
}

// Brings what depends on the configuration and the system up to date, in an order that lets the
// users read finished values when they are called. The dpi and the images stay as the constructor
// made them.
void CGlobalResources::Refresh() {
    CreateFonts();
    // The same rule as in the constructor; a change to one belongs in the other.
    m_impl->faceColour = UseSystemColours() ? SystemButtonFace() : MakeRgb(243, 247, 252);
    // Before the users hear of it: a text view colours again with the definitions as they are now.
    if (m_impl->styles)
        m_impl->styles->Rebuild();
    // Works on a copy, because a user may add or remove users from within its callback, which
    // would invalidate the iteration over the live vector. A user added meanwhile is first called
    // at the next refresh.
    std::vector<CGlobalResourcesUser*> users = m_impl->users;
    for (CGlobalResourcesUser* user : users)
        user->OnGlobalResourcesChanged();
}

// Keeps the bare pointer without owning it, so a user must remove itself before it is destroyed.
// One added twice is called twice.
void CGlobalResources::AddUser(CGlobalResourcesUser* user) {
    m_impl->users.push_back(user);
}

// Erases every entry of the user, and does nothing if there is none.
void CGlobalResources::RemoveUser(CGlobalResourcesUser* user) {
    std::erase(m_impl->users, user);
}

// Returns the shared bitmap by reference; a later call may replace it, so callers should not hold
// on to it or expect their pixels to remain. It can be larger than asked for, and it is invalid
// when it could not be created.
wxBitmap& CGlobalResources::GetBackBuffer(int width, int height) {
    Impl& impl = *m_impl;
    const CKonfaConfig& config = *impl.config;
    // With retained rendering off, the bitmap comes back as it stands and the requested size is
    // ignored.
    if (config.longs[longsetting::kDisableRetainedRendering] != 0)
        return impl.backBuffer;
    // Reused as long as it covers both dimensions. Otherwise it is made anew at exactly the
    // requested size, not the larger of old and new: from 800 by 600, a request for 600 by 700
    // gives 600 by 700. The second setting forces a new bitmap on every call.
    if (!impl.backBuffer.IsOk() || impl.backBufferWidth < width || impl.backBufferHeight < height ||
        config.longs[longsetting::kDisableCachedRetainedRendering] != 0) {
        // Lets go of the old bitmap before creating the new one, so this store does not hold two
        // large buffers at once. If width or height is zero or negative, the buffer simply stays
        // invalid.
        impl.backBuffer = wxBitmap();
        if (width > 0 && height > 0)
            impl.backBuffer.Create(width, height, 32);
        if (impl.backBuffer.IsOk()) {
            impl.backBufferWidth = width;
            impl.backBufferHeight = height;
        } else {
            impl.backBufferWidth = impl.backBufferHeight = 0;
        }
    }
    return impl.backBuffer;
}

// The returned pointer shares ownership, so a caller can go on using its store even if another is
// set meanwhile. It is null before the first SetGlobalResources.
std::shared_ptr<CGlobalResources> GetGlobalResources() {
    return g_resources;
}
// The earlier store lives until its last holder releases it. Its registered users are not carried
// over to the new one, and passing null leaves no store.
void SetGlobalResources(std::shared_ptr<CGlobalResources> resources) {
    g_resources = std::move(resources);
}

// Does not return. The message comes from the string table, with a fixed English text in case that
// yields nothing, and an empty showWarning skips the display.
void ReportMissingArtworkAndExit(const ExMissingArtwork& error,
                                 const std::function<void(const std::u16string&)>& showWarning) {
    std::u16string text =
        base::MessageFormatter(stringid::kMissingArtwork).Arg(platform::Utf8ToUtf16(error.what())).Str();
    if (text.empty())
        text = u"The artwork of konfa is missing: " + platform::Utf8ToUtf16(error.what());
    if (showWarning)
        showWarning(text);
    // The program ends at once: windows half built are not taken down one by one.
    std::fflush(nullptr);
    // Runs no destructors and no atexit handlers, and need not flush open streams, which is why
    // the C output streams are flushed just before.
    std::_Exit(kMissingArtworkExitCode);
}

} // namespace ondrix::konfa
