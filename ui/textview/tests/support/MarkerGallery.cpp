// konfa-marker-gallery OUTPUT_FOLDER SUFFIX: a text comparison with line markers, and pictures of the screen
// around the marker strip while the marker menu is open (textview-markermenu-SUFFIX.png) and while the
// tip with a bookmark's comment shows (textview-markertip-SUFFIX.png). Both are the desktop's own popups,
// so the pictures are taken from the screen, not from a window of the program.

#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtk/gtk.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace ondrix::konfa;

namespace {

using ondrix::konfa::gallery::Settle;

const char* const kOriginal = R"(# Release checklist

1. Update the version number in configure.ac.
2. Run the full test suite on every platform.
3. Write the release notes from the change log.
4. Tag the release and push the tag.
5. Upload the tarball and its signature.
6. Announce the release on the mailing list.
)";

const char* const kChanged = R"(# Release checklist

1. Update the version number in meson.build.
2. Run the full test suite on every platform.
3. Write the release notes from the change log.
4. Sign the tag, then push it.
5. Upload the tarball and its signature.
6. Announce the release on the mailing list and the forum.
)";

struct CommentDialogs : ITextViewDialogs {
    int ShowSaveFileDialog(const std::u16string&, std::u16string&, int&, std::shared_ptr<CharacterEncoding>&,
                           int) override {
        return 2;
    }
    int ShowSaveFileUrlDialog(const std::u16string&, std::u16string&, int&,
                              std::shared_ptr<CharacterEncoding>&, int) override {
        return 2;
    }
    bool ShowFindDialog(bool, FindRequest&) override { return false; }
    bool ShowBookmarkCommentDialog(std::u16string&) override { return false; }
    bool ShowGoToLineDialog(int64_t&) override { return false; }
};

// The screen's pixels in a rectangle (screen coordinates).
bool SaveScreen(const wxRect& rect, const std::filesystem::path& file) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, rect.x, rect.y, rect.width, rect.height);
    if (pixbuf == nullptr)
        return false;
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
}

struct Scene {
    testing::TextViewHarness h;
    CommentDialogs dialogs;
    CFilePanel* left = nullptr;

    Scene() {
        h.dialogs = &dialogs;
        h.OpenPaths(h.Write("old/RELEASING.md", kOriginal), h.Write("new/RELEASING.md", kChanged), u"",
                    ScaleSize(900), ScaleSize(360));
        h.frame->SetTitle("RELEASING.md — comparison");
        left = h.Panel(0);
        left->SetMarkers(2, 3, 0x01, 0x01, true,
                         u"The build moved to Meson in 3.0; check the packaging too.");
        left->SetMarkers(5, 6, 0x01, 0x01, false, {});
        left->SetMarkers(7, 8, 0x40, 0x40, false, {});
        h.frame->Raise();
        Settle();
    }
    wxPoint Marker(int64_t line) const {
        return left->ClientToScreen(
            wxPoint(ScaleSize(6), left->GetLineTop(line) - left->GetScrollY() + left->GetLineHeight() / 2));
    }
    // The part of the screen around a line's marker, with room for a popup below and to the right.
    wxRect Around(int64_t line) const {
        wxPoint marker = Marker(line);
        wxPoint frame = h.frame->GetScreenPosition();
        return wxRect(frame.x, std::max(0, marker.y - ScaleSize(60)), ScaleSize(620), ScaleSize(190));
    }
};

bool ShootMenu(const std::filesystem::path& file) {
    Scene scene;
    wxUIActionSimulator sim;
    wxPoint marker = scene.Marker(2);
    sim.MouseMove(marker);
    Settle();
    if (wxGetMousePosition() != marker)
        return false;
    bool saved = false;
    int ticks = 0;
    wxTimer timer;
    wxRect area = scene.Around(2);
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        if (ticks == 4) {
            saved = SaveScreen(area, file);
            sim.Char(WXK_ESCAPE);
        }
    });
    timer.Start(150);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    Settle();
    timer.Stop();
    return saved;
}

bool ShootTip(const std::filesystem::path& file) {
    Scene scene;
    wxUIActionSimulator sim;
    wxPoint marker = scene.Marker(2);
    sim.MouseMove(marker - wxPoint(0, 2));
    Settle(5);
    sim.MouseMove(marker);
    Settle(5);
    sim.MouseMove(marker + wxPoint(1, 0));
    // The desktop shows a tip after the pointer rests a moment.
    Settle(60);
    return SaveScreen(scene.Around(2), file);
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-marker-gallery", out, suffix))
        return 2;
    int status = 0;
    if (!ShootMenu(out / ("textview-markermenu-" + suffix + ".png")))
        status = 1;
    if (!ShootTip(out / ("textview-markertip-" + suffix + ".png")))
        status = 1;
    wxEntryCleanup();
    return status;
}
