// konfa-textview-gallery OUTPUT_FOLDER SUFFIX: compares real C++ files on disk in the text view, two-way
// and three-way, with their syntax colours, and writes a PNG of each window (textview-two-SUFFIX.png,
// textview-three-SUFFIX.png), of the tip over a merge button (textview-mergingtip-SUFFIX.png) and of the
// merge buttons of a three-way merge with one held down (textview-mergebuttons-SUFFIX.png).

#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtk/gtk.h>
#include <wx/image.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace ondrix::konfa;

namespace {

using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

const char* const kOriginal = R"(#include "parser.h"

#include <string>
#include <vector>

namespace text {

// Splits a line into fields at every separator.
std::vector<std::string> Split(const std::string& line, char separator) {
	std::vector<std::string> fields;
	std::string field;
	for (char c : line) {
		if (c == separator) {
			fields.push_back(field);
			field.clear();
		} else {
			field += c;
		}
	}
	fields.push_back(field);
	return fields;
}

int CountFields(const std::string& line) {
	return static_cast<int>(Split(line, ',').size());
}

} // namespace text
)";

const char* const kChanged = R"(#include "parser.h"

#include <string>
#include <string_view>
#include <vector>

namespace text {

// Splits a line into fields at every separator; quoted fields keep theirs.
std::vector<std::string> Split(std::string_view line, char separator) {
	std::vector<std::string> fields;
	std::string field;
	bool quoted = false;
	for (char c : line) {
		if (c == '"') {
			quoted = !quoted;
		} else if (c == separator && !quoted) {
			fields.push_back(field);
			field.clear();
		} else {
			field += c;
		}
	}
	fields.push_back(field);
	return fields;
}

} // namespace text
)";

const char* const kTheirs = R"(#include "parser.h"

#include <string>
#include <vector>

namespace text {

// Splits a line into fields at every separator.
std::vector<std::string> Split(const std::string& line, char separator) {
	std::vector<std::string> fields;
	fields.reserve(8);
	std::string field;
	for (char c : line) {
		if (c == separator) {
			fields.push_back(std::move(field));
			field.clear();
		} else {
			field += c;
		}
	}
	fields.push_back(field);
	return fields;
}

int CountFields(const std::string& line, char separator) {
	return static_cast<int>(Split(line, separator).size());
}

} // namespace text
)";

bool Shoot(const std::filesystem::path& file, bool threeWay) {
    testing::TextViewHarness h;
    // Files of a language the view colours.
    if (threeWay)
        h.OpenPaths(h.Write("ours/parser.cpp", kChanged), h.Write("base/parser.cpp", kOriginal),
                    h.Write("theirs/parser.cpp", kTheirs), ScaleSize(1180), ScaleSize(620));
    else
        h.OpenPaths(h.Write("old/parser.cpp", kOriginal), h.Write("new/parser.cpp", kChanged), u"",
                    ScaleSize(1080), ScaleSize(620));
    h.frame->SetTitle(threeWay ? "parser.cpp — three-way merge" : "parser.cpp — comparison");
    Settle();
    CFilePanel* left = h.Panel(0);
    // A bookmark and a merged line show their markers; the caret sits in the second change.
    left->SetSelection({0, 0, 7}, {0, 0, 7}, true, true);
    left->ToggleBookmark();
    if (!threeWay) {
        CFilePanel* right = h.Panel(1);
        right->SetSelection({0, 0, 3}, {0, 0, 3}, true, true);
        right->ApplyMergeLeft();
    }
    h.view->GetFilePanel(threeWay ? 1 : 0)->SetFocus();
    h.view->OnCommand(ID_EDIT_NEXT_CHANGE);
    h.view->OnCommand(ID_EDIT_NEXT_CHANGE);
    for (int side = 0; side < h.view->GetPanelCount(); ++side)
        h.Panel(side)->ScrollTo(0, 0, 0);
    // The syntax colours arrive in idle time, and the panels repaint the lines they colour.
    for (int i = 0; i < 10000 && !h.view->IsSyntaxColouringComplete(); ++i)
        wxTheApp->ProcessIdle();
    Settle();
    return SaveWindow(h.frame, file);
}

// The tip shown while the pointer rests on the left panel's first merge button.
bool ShootTip(const std::filesystem::path& file) {
    testing::TextViewHarness h;
    h.OpenPaths(h.Write("old/parser.cpp", kOriginal), h.Write("new/parser.cpp", kChanged), u"",
                ScaleSize(1080), ScaleSize(620));
    Settle();
    CFilePanel* left = h.Panel(0);
    left->Refresh();
    Settle();
    std::vector<MergeButton> buttons = left->GetMergeButtons();
    if (buttons.empty())
        return false;
    const Rect& r = buttons.front().rect;
    wxPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    wxPoint screen = left->ClientToScreen(at);
    CMergingTip& tip = left->GetMergingTip();
    tip.SetPointerSource([screen, left] { return std::make_pair(screen, static_cast<wxWindow*>(left)); });
    left->TrackMergingTip(at.x, at.y);
    tip.OnTimer(0);
    Settle();
    return tip.IsShown() && SaveWindow(tip.GetWindow(), file);
}

// The merge buttons of a three-way merge without wrapping: the middle panel's two columns left of the
// concealed-change marks, the left panel adding after (its last keyboard merge) and a button held down.
bool ShootButtons(const std::filesystem::path& file) {
    testing::TextViewHarness h;
    h.shell.settings.longs[213] = 0; // no wrapping: long changed lines show the concealed-change marks
    h.OpenPaths(h.Write("ours/parser.cpp", kChanged), h.Write("base/parser.cpp", kOriginal),
                h.Write("theirs/parser.cpp", kTheirs), ScaleSize(1180), ScaleSize(420));
    h.frame->SetTitle("parser.cpp — three-way merge");
    Settle();
    CFilePanel* left = h.Panel(0);
    // Add After asked for on an unchanged line: the mode changes, nothing is merged.
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    left->ApplyMergeRightShifted();
    CFilePanel* middle = h.Panel(1);
    middle->SetFocus();
    middle->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    for (int side = 0; side < h.view->GetPanelCount(); ++side)
        h.Panel(side)->ScrollTo(0, 0, 0);
    Settle();
    // Pressed: the middle panel's rightward button of the block in the function's body.
    std::optional<MergeButton> held;
    for (const MergeButton& button : middle->GetMergeButtons())
        if (button.IsTowardsRight() && button.change.start[button.sourcePosition] > 8 && !held)
            held = button;
    if (held)
        middle->PressMergeButton((held->rect.left + held->rect.right) / 2,
                                 (held->rect.top + held->rect.bottom) / 2);
    for (int i = 0; i < 10000 && !h.view->IsSyntaxColouringComplete(); ++i)
        wxTheApp->ProcessIdle();
    Settle();
    bool saved = SaveWindow(h.frame, file);
    if (held)
        middle->ReleaseMergeButton(-1, -1);
    return held && saved;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-textview-gallery", out, suffix))
        return 2;
    int status = 0;
    if (!Shoot(out / ("textview-two-" + suffix + ".png"), false))
        status = 1;
    if (!Shoot(out / ("textview-three-" + suffix + ".png"), true))
        status = 1;
    if (!ShootTip(out / ("textview-mergingtip-" + suffix + ".png")))
        status = 1;
    if (!ShootButtons(out / ("textview-mergebuttons-" + suffix + ".png")))
        status = 1;
    wxEntryCleanup();
    return status;
}
