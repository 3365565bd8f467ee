// konfa-bench-folderview [-t] [--frames N] LEFT RIGHT: the folder comparison window over a pair of folder
// trees, on a display (bench/run-folder-view-bench runs it under Xvfb at device scale 1 and 2).
//
// Makes the window (a 1600 x 1000 frame holding the real folder view over a document with the installed
// plug-in list) and times, on the UI thread, from the moment the window is made to the first paint of both
// path fields; then Compare with the scan settings konfa-folderdiff uses (every pair by bytes, or with -t
// by size and time only): when the scan hands its tree to the job's record (looked at on every turn of the
// loop), the first paint of the list showing rows, the scan's end and the list's first paint after it
// (the finished view; the list is asked to paint once more when the scan ends). With --frames N it then opens
// every folder and times N frames of each: a page scrolled, the thumb dragged to a new place, a folder of the
// rows collapsed and expanded again. A frame is the change and the list's paint of its whole window into an
// off-screen bitmap at the window's scale (as its paint handler does); the thumb's track paints the list on
// the display itself, which is its frame. The change to the list's next paint on the display is printed too
// (it also waits for the display's frame). Last, the process's peak resident set, which then holds that
// bitmap too: the window's own peak is printed before the bitmap is made.

#include "documents/UpdateHints.h"
#include "folderscan/FolderScan.h"
#include "foundation/FileSystemItemInfo.h"
#include "platform/ToolkitDrawing.h"
#include "platform/Utf.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/framework/WxCanvas.h"
#include "ui/framework/tests/support/ViewHarness.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix;
using namespace ondrix::konfa;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

FolderScanSettings g_settings;

std::shared_ptr<VirtualFileSystemRegistryWin32> InstalledRegistry() {
    static std::shared_ptr<VirtualFileSystemRegistryWin32> registry = [] {
        auto made = std::make_shared<VirtualFileSystemRegistryWin32>();
        made->LoadInstalledPluginList(u"Software\\Ondrix\\Konfa\\7.0");
        return made;
    }();
    return registry;
}

// The document the program makes for a folder comparison, with the settings of konfa-folderdiff.
class FolderDocument : public CFolderComparisonDoc {
public:
    explicit FolderDocument(const DocumentServices& services)
        : CFolderComparisonDoc(services, *InstalledRegistry(), g_settings) {}
};

using Harness = testing::ViewHarness<FolderDocument, CFolderComparisonView>;

// One turn of the UI thread: the display's events, timers and idle handling, then the job controller's
// posts (the program's mailbox runs them the same way).
void Turn(Harness& h) {
    wxTheApp->Yield(true);
    h.box.Drain();
}

// Turns until the condition holds; false after the limit.
bool TurnUntil(Harness& h, const std::function<bool()>& done, double seconds) {
    const auto limit =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        Turn(h);
        if (!done())
            h.box.WaitForPost(std::chrono::microseconds(200));
    }
    return true;
}

struct Stats {
    double median = 0, worst = 0;
};

Stats Summarise(std::vector<double> values) {
    Stats stats;
    if (values.empty())
        return stats;
    std::sort(values.begin(), values.end());
    stats.median = values[values.size() / 2];
    stats.worst = values.back();
    return stats;
}

double PeakMiB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    bool timesOnly = false;
    int frames = 0;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0) {
            timesOnly = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else {
            folders.emplace_back(argv[i]);
        }
    }
    if (folders.size() != 2) {
        std::fprintf(stderr, "usage: konfa-bench-folderview [-t] [--frames N] LEFT RIGHT\n");
        return 2;
    }
    // The toolkit opens the display as the program has it do.
    platform::KeepToolkitOffGl();
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "konfa-bench-folderview needs a display\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    g_settings.thoroughComparison = timesOnly ? fctCheckTimestampsAndSizes : fctAlwaysThorough;
    g_settings.bytesOnly = true;
    int status = 0;
    {
        Harness h;
        base::SetVirtualFileSystemRegistry(InstalledRegistry());

        // The window, and the first paint of its path fields.
        const auto created = Clock::now();
        h.frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(1600, 1000));
        h.view = new CFolderComparisonView(h.frame, h.shell.settings);
        Clock::time_point fieldPaints[2]{};
        // The fields are the toolkit's own entries, drawn by it: its draw signal tells when.
        for (int side = 0; side < 2; ++side) {
            g_signal_connect_after(GTK_WIDGET(h.view->GetPathField(side)->GetHandle()), "draw",
                                   G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer at) -> gboolean {
                                       auto* when = static_cast<Clock::time_point*>(at);
                                       if (*when == Clock::time_point())
                                           *when = Clock::now();
                                       return FALSE;
                                   }),
                                   &fieldPaints[side]);
        }
        CFolderListBox& list = h.view->GetList();
        std::vector<std::pair<Clock::time_point, size_t>> listPaints;
        list.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
            event.Skip();
            listPaints.emplace_back(Clock::now(), list.GetResults() ? list.GetResults()->rows.size() : 0);
        });
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(h.view, 1, wxEXPAND);
        h.frame->SetSizer(sizer);
        h.frame->Show();
        h.frame->Layout();
        h.document->AddView(h.view);
        h.document->UpdateAllViews(nullptr, PackUpdate(UpdateHint::Refresh));
        if (!TurnUntil(
                h,
                [&] {
                    return fieldPaints[0] != Clock::time_point() && fieldPaints[1] != Clock::time_point();
                },
                60)) {
            std::fprintf(stderr, "the path fields were not painted\n");
            return 1;
        }
        const double fieldsPainted = Milliseconds(std::max(fieldPaints[0], fieldPaints[1]) - created);
        TurnUntil(
            h, [] { return false; }, 0.3);

        // Compare, as the window's Compare command does.
        listPaints.clear();
        const auto compared = Clock::now();
        h.view->SetFolders(platform::Utf8ToUtf16(folders[0]), platform::Utf8ToUtf16(folders[1]), u"", true);
        Clock::time_point handedOver{}, ended{};
        auto running = h.document->GetRunningJobs();
        const int job = running && !running->jobIds.empty() ? *running->jobIds.begin() : 0;
        std::shared_ptr<ComparisonInfo> info = job != 0 ? h.jobs.GetJobInfo(job) : nullptr;
        auto record = info ? std::dynamic_pointer_cast<FolderScanJobInfo>(info->GetJob()) : nullptr;
        const bool finished = TurnUntil(
            h,
            [&] {
                if (handedOver == Clock::time_point() && record && record->record) {
                    std::lock_guard<std::mutex> lock(record->mutex);
                    if (record->record->tree)
                        handedOver = Clock::now();
                }
                if (ended == Clock::time_point() && !h.document->HasRunningJobs()) {
                    ended = Clock::now();
                    // The rows on the screen may not have changed at the end: the list paints once more.
                    list.wxWindow::Refresh();
                }
                return ended != Clock::time_point() && !listPaints.empty() && listPaints.back().first > ended;
            },
            60);
        if (!finished || !h.document->GetTree()) {
            std::fprintf(stderr, "the comparison did not finish (job %d, %zu list paints, %s)\n", job,
                         listPaints.size(), ended == Clock::time_point() ? "running" : "ended");
            std::fprintf(
                stderr, "tree %p, list rows %zu, shown %d\n", static_cast<void*>(h.document->GetTree().get()),
                list.GetResults() ? list.GetResults()->rows.size() : 0, list.IsShownOnScreen() ? 1 : 0);
            return 1;
        }
        const auto firstRows = std::find_if(listPaints.begin(), listPaints.end(),
                                            [](const auto& paint) { return paint.second != 0; });
        const auto finishedView = std::find_if(listPaints.begin(), listPaints.end(),
                                               [&](const auto& paint) { return paint.first > ended; });
        std::printf("rows in the tree: %zu\n", h.document->GetTree()->NodeCount());
        std::printf("path fields painted after the window was made: %.1f ms\n", fieldsPainted);
        if (handedOver != Clock::time_point()) {
            std::printf("tree handed over after Compare: %.1f ms\n", Milliseconds(handedOver - compared));
            if (firstRows != listPaints.end())
                std::printf("first rows painted after the hand-over: %.1f ms\n",
                            Milliseconds(firstRows->first - handedOver));
        } else {
            std::printf("tree handed over: not seen before the job ended\n");
        }
        std::printf("scan ended after Compare: %.1f ms\n", Milliseconds(ended - compared));
        std::printf("finished view after Compare: %.1f ms\n", Milliseconds(finishedView->first - compared));

        if (frames > 0) {
            // Every folder open, then frames: each change and the list's next paint on the display.
            list.ExpandAll();
            TurnUntil(
                h, [] { return false; }, 0.5);
            const auto& tree = *list.GetResults();
            std::printf("rows shown: %zu\n", tree.rows.size());
            // The window's own peak, every row shown and painted, before the frames' bitmap below (which
            // only this benchmark holds) is made.
            std::printf("peak resident set, every folder open, before the frames: %.0f MiB\n", PeakMiB());
            // A frame's work: the change on the UI thread and the list's paint of its whole window, done
            // into an off-screen bitmap at the window's scale as its paint handler does; its latency is the
            // change to the list's next paint on the display, which also waits for the display's frame.
            const wxSize size = list.GetClientSize();
            wxBitmap buffer;
            buffer.CreateScaled(size.GetWidth(), size.GetHeight(), 24, list.GetContentScaleFactor());
            const double bufferPixels = static_cast<double>(size.GetWidth()) * size.GetHeight() *
                                        list.GetContentScaleFactor() * list.GetContentScaleFactor();
            std::printf("the frames' off-screen bitmap: %.0f MiB\n", bufferPixels * 4 / (1024.0 * 1024.0));
            std::vector<double> latencies;
            auto paintOffScreen = [&] {
                wxMemoryDC dc(buffer);
                WxCanvas canvas(dc);
                list.PaintContent(canvas, &dc, Rect{0, 0, size.GetWidth(), size.GetHeight()});
            };
            // A change that paints the list itself on the display (the thumb's track does, at each place)
            // is its own frame.
            auto frame = [&](const std::function<void()>& change, bool paintsItself = false) {
                const auto start = Clock::now();
                change();
                double work = Milliseconds(Clock::now() - start);
                if (!paintsItself) {
                    paintOffScreen();
                    work = Milliseconds(Clock::now() - start);
                }
                // The window only: the list's own Refresh would also discard the change map. The paint
                // waited for is the one after it: the scroll bar over the list's edge has the strip under
                // it painted during the change, which is no paint of the rows.
                const size_t before = listPaints.size();
                list.wxWindow::Refresh();
                TurnUntil(
                    h, [&] { return listPaints.size() > before; }, 30);
                latencies.push_back(Milliseconds(Clock::now() - start));
                return work;
            };
            std::vector<double> pages, thumbs, folds;
            const int page = std::max(1, list.VisibleRowCount() - 1);
            const int64_t rows = static_cast<int64_t>(tree.rows.size());
            // The list's paint of a new place before the frames begin, so that none of them pays for it,
            // and one paint off-screen: the display has drawn these glyphs at its scale many times by now,
            // the off-screen bitmap's surface (other font options, glyphs of its own) not yet.
            auto settle = [&] {
                paintOffScreen();
                const size_t before = listPaints.size();
                list.wxWindow::Refresh();
                TurnUntil(
                    h, [&] { return listPaints.size() > before; }, 30);
            };
            list.EnsureRowVisible(static_cast<int>(rows / 2));
            settle();
            for (int i = 0; i < frames; ++i)
                pages.push_back(frame([&] { list.ScrollRows(page); }));
            for (int i = 0; i < frames; ++i) {
                const int64_t target = (rows * ((i * 37) % 100)) / 100;
                thumbs.push_back(frame([&] { list.OnThumbTrack(&h.view->GetScrollBar(), target); }, true));
            }
            // A folder holding files only, near the middle of the rows.
            ResultNode* folder = nullptr;
            for (int64_t i = rows / 2; i < rows && folder == nullptr; ++i) {
                ResultNode* node = tree.rows[static_cast<size_t>(i)];
                if (node->HasFolderSide() && node->firstChild && !node->firstChild->HasFolderSide())
                    folder = node;
            }
            size_t folderRows = 0;
            for (ResultNode* child = folder ? folder->firstChild : nullptr; child; child = child->next)
                ++folderRows;
            if (folder != nullptr) {
                // The folder near the top, its rows below it on the screen.
                list.EnsureRowVisible(list.RowNumberOf(folder));
                list.ScrollRows(list.RowNumberOf(folder) - list.GetTopRowNumber() - 2);
                settle();
                for (int i = 0; i < frames; ++i) {
                    folds.push_back(frame([&] { list.Collapse(folder); }));
                    folds.push_back(frame([&] { list.Expand(folder); }));
                }
            }
            const Stats p = Summarise(pages), t = Summarise(thumbs), f = Summarise(folds);
            const FolderChangeMap& map = list.GetChangeMap();
            std::printf("change map: %zu runs of rows, %zu bands of the track drawn\n", map.GetRuns().size(),
                        FolderChangeMap::MakeBands(map.GetRuns(), map.GetRowCount(),
                                                   h.view->GetScrollBar().GetTrackRect().Height(), false)
                            .size());
            std::printf("page scrolled: median %.1f ms, worst %.1f ms (%d frames)\n", p.median, p.worst,
                        frames);
            std::printf("thumb dragged: median %.1f ms, worst %.1f ms (%d frames)\n", t.median, t.worst,
                        frames);
            std::printf(
                "folder of %zu rows collapsed or expanded: median %.1f ms, worst %.1f ms (%zu frames)\n",
                folderRows, f.median, f.worst, folds.size());
            const Stats l = Summarise(latencies);
            std::printf(
                "change to its paint on the display, every frame above: median %.1f ms, worst %.1f ms\n",
                l.median, l.worst);
        }
        std::printf("peak resident set: %.0f MiB\n", PeakMiB());
        h.document->CancelComparisons();
    }
    wxEntryCleanup();
    return status;
}
