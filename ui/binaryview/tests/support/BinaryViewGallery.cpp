// konfa-binaryview-gallery OUTPUT_FOLDER SUFFIX: compares generated binary files in the binary view, two-way
// and three-way, with a change highlighted under the caret, and writes a PNG of each window
// (binaryview-two-SUFFIX.png, binaryview-three-SUFFIX.png).

#include "ui/binaryview/BinaryControlPanel.h"
#include "ui/binaryview/tests/support/BinaryViewFixture.h"
#include "ui/framework/tests/support/GalleryCapture.h"

#include <wx/init.h>

#include <filesystem>
#include <random>
#include <string>

using namespace ondrix::konfa;

namespace {

using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

// A small executable-like file: a header, a table of offsets, text and padding.
std::string MakeOriginal() {
    std::mt19937 random(7);
    std::string bytes = "\x7F"
                        "ELF\x02\x01\x01";
    bytes.append(9, '\0');
    for (int i = 0; i < 48; ++i)
        bytes.push_back(static_cast<char>(i * 7 + 3));
    bytes += "Compares and merges two or three files.";
    bytes.append(13, '\0');
    for (int i = 0; i < 200; ++i)
        bytes.push_back(static_cast<char>(random()));
    bytes += "usage: konfa FILE FILE [FILE]";
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>(random()));
    return bytes;
}

bool Shoot(const std::filesystem::path& file, bool threeWay) {
    testing::BinaryViewHarness h;
    const std::string original = MakeOriginal();
    std::string changed = original;
    changed[20] = 'X';
    changed[21] = 'Y';
    changed.replace(64, 8, "compares");
    changed.insert(130, "-- inserted --");
    changed.erase(200, 6);
    std::string theirs = original;
    theirs[40] = '\x55';
    theirs.insert(90, "theirs!");
    if (threeWay)
        h.OpenPaths(h.Write("ours/konfa.bin", changed), h.Write("base/konfa.bin", original),
                    h.Write("theirs/konfa.bin", theirs), ScaleSize(1500), ScaleSize(640));
    else
        h.OpenPaths(h.Write("old/konfa.bin", original), h.Write("new/konfa.bin", changed), u"",
                    ScaleSize(1100), ScaleSize(640));
    h.frame->SetTitle(threeWay ? "konfa.bin — three-way binary comparison" : "konfa.bin — binary comparison");
    Settle();
    // A bookmark on the fourth row of the first side shows its marker.
    h.Panel(0)->SetRowBookmarks(3, 4, 1, 1, u"");
    // The caret on the inserted block of the second side highlights it in every panel.
    CBinaryPanel* panel = h.Panel(1);
    panel->SetFocus();
    Settle();
    panel->GoToOffset(threeWay ? 21 : 131);
    for (int side = 0; side < h.view->GetPanelCount(); ++side)
        h.Panel(side)->ScrollTo(0, 0, 0);
    Settle();
    return SaveWindow(h.frame, file);
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-binaryview-gallery", out, suffix))
        return 2;
    int status = 0;
    if (!Shoot(out / ("binaryview-two-" + suffix + ".png"), false))
        status = 1;
    if (!Shoot(out / ("binaryview-three-" + suffix + ".png"), true))
        status = 1;
    wxEntryCleanup();
    return status;
}
