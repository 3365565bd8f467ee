// konfa-reports-gallery OUTPUT_FOLDER SUFFIX: the report dialog on each page of a two-way comparison and the
// folder report dialog on its pages (folder-report-options-PAGE-SUFFIX.png), the
// one- and two-bar progress windows part way, and the statistics window of a two- and a three-way
// comparison, written as report-options-PAGE-SUFFIX.png, report-progress(-folder)-SUFFIX.png and
// statistics(-three-way)-SUFFIX.png at the display's device resolution.

#include "folderscan/ResultTree.h"
#include "foundation/EncodingLists.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/registry/RegistryStore.h"
#include "reports/DiffReport.h"
#include "reports/HtmlReport.h"
#include "reports/SlideShowReport.h"
#include "reports/XmlReport.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/GalleryCapture.h"
#include "ui/reports/FolderReportDialog.h"
#include "ui/reports/ReportOptionsDialog.h"
#include "ui/reports/SlidePainter.h"
#include "ui/reports/StatisticsDialog.h"

#include <wx/frame.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace ondrix::konfa;
using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

namespace {

// Replaces a file already there and returns its path in the UTF-16 form the report source takes.
std::u16string WriteFile(const std::filesystem::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path.u16string();
}

std::u16string Statistics(bool threeWay) {
    // Each total is the sum of its two sides: 51 and 51 unchanged lines make 102, 2 and 0 removed
    // make 2, 0 and 5 inserted make 5, 9 and 9 changed make 18. Keep the sums right when changing
    // a number.
    std::string summaries =
        "<kf:changeSummary files=\"1,2\"><kf:changeCount type=\"unchanged\" blocks1=\"4\" blocks2=\"4\" "
        "blocks=\"4\" "
        "lines1=\"51\" lines2=\"51\" lines=\"102\"/><kf:changeCount type=\"removed\" blocks1=\"1\" "
        "blocks2=\"0\" "
        "blocks=\"1\" lines1=\"2\" lines2=\"0\" lines=\"2\"/><kf:changeCount type=\"inserted\" blocks1=\"0\" "
        "blocks2=\"2\" blocks=\"2\" lines1=\"0\" lines2=\"5\" lines=\"5\"/><kf:changeCount type=\"changed\" "
        "blocks1=\"9\" blocks2=\"9\" blocks=\"9\" lines1=\"9\" lines2=\"9\" "
        "lines=\"18\"/></kf:changeSummary>";
    std::string files =
        "<kf:fileDetails file=\"1\"><kf:name>parser.c</kf:name><kf:location>/home/alice/src/"
        "</kf:location><kf:lastModified>19/12/2026 10:04</kf:lastModified></kf:fileDetails>"
        "<kf:fileDetails file=\"2\"><kf:name>parser.c</kf:name><kf:location>/home/alice/src-new/"
        "</kf:location><kf:lastModified>19/12/2026 11:40</kf:lastModified></kf:fileDetails>";
    // A three-way document needs both the third file's details and the summaries that refer to it,
    // so the two strings grow together.
    if (threeWay) {
        files +=
            "<kf:fileDetails file=\"3\"><kf:name>parser.c</kf:name><kf:location>/home/bob/src/</kf:location>"
            "<kf:lastModified>18/12/2026 17:12</kf:lastModified></kf:fileDetails>";
        // The summary of the second pair has counts per side like the first. The one over all
        // three files has only totals, and its conflicts carry a single count without blocks or
        // lines.
        summaries +=
            "<kf:changeSummary files=\"2,3\"><kf:changeCount type=\"unchanged\" blocks1=\"3\" blocks2=\"3\" "
            "blocks=\"3\" lines1=\"60\" lines2=\"60\" lines=\"120\"/><kf:changeCount type=\"removed\" "
            "blocks1=\"0\" blocks2=\"0\" blocks=\"0\" lines1=\"0\" lines2=\"0\" lines=\"0\"/>"
            "<kf:changeCount type=\"inserted\" blocks1=\"0\" blocks2=\"1\" blocks=\"1\" lines1=\"0\" "
            "lines2=\"1\" lines=\"1\"/><kf:changeCount type=\"changed\" "
            "blocks1=\"2\" blocks2=\"2\" blocks=\"2\" lines1=\"3\" lines2=\"3\" lines=\"6\"/>"
            "</kf:changeSummary><kf:changeSummary files=\"1,2,3\"><kf:changeCount type=\"unchanged\" "
            "blocks=\"0\" lines=\"0\"/><kf:changeCount type=\"removed\" blocks=\"1\" lines=\"2\"/>"
            "<kf:changeCount type=\"inserted\" blocks=\"2\" lines=\"6\"/>"
            "<kf:changeCount type=\"changed\" blocks=\"3\" lines=\"7\"/>"
            "<kf:changeCount type=\"conflicts\" count=\"1\"/></kf:changeSummary>";
    }
    return ondrix::platform::Utf8ToUtf16("<?xml version=\"1.0\" encoding=\"ucs-2\"?><kf:report "
                                         "xmlns:kf=\"http://www.ondrix.com/2002/Konfa/Reporting\" "
                                         "type=\"FileComparisonStatistics\"><kf:metaData>" +
                                         files + "<kf:changeSummaries>" + summaries +
                                         "</kf:changeSummaries></kf:metaData></kf:report>");
}

// Reports the failure and returns false instead of ending the program, so main can note it and
// still write the other pictures.
bool Save(wxWindow* window, const std::filesystem::path& file) {
    if (SaveWindow(window, file))
        return true;
    fprintf(stderr, "could not save %s\n", file.c_str());
    return false;
}

} // namespace

// Returns 2 when the gallery cannot start, 1 when at least one picture could not be saved and 0
// otherwise.
int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-reports-gallery", out, suffix, true))
        return 2;
    // Only ever raised to 1, so a later picture that is saved does not hide an earlier failure.
    int status = 0;
    {
        // Comes before the first settings object is made, so that none is set up against another
        // store.
        ondrix::platform::RegistryStore::UseInMemory();
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        if (!GetEncodingCache())
            SetEncodingCache(CreateEncodingCache());
        CKonfaConfig settings;
        // The global resources get a copy of their own; a later change to `settings` would not
        // reach them.
        SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>(settings)));
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "konfa-reports-gallery";
        std::filesystem::create_directories(folder);
        // The report dialogs offer a bare file name: whatever they write lands beside the sample files, not
        // in the folder the gallery was started from.
        out = std::filesystem::absolute(out);
        // `out` had to be made absolute first. A relative folder such as `shots` would otherwise
        // be looked up below the temporary folder and deleted with it at the end.
        std::filesystem::current_path(folder);
        // The files differ in their second line only, b against x. The third path is empty because
        // the comparison is two-way.
        const std::u16string paths[3] = {WriteFile(folder / "left.txt", "a\nb\nc\n"),
                                         WriteFile(folder / "right.txt", "a\nx\nc\n"), u""};
        // Declared before the generators built on it, so it is destroyed after them.
        LocalFileReportSource source(paths, false, settings);
        // Only a parent for the dialogs; it is never shown and so cannot appear in a picture.
        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(200, 100));

        // The report dialog on each page.
        auto* dialog = new CReportOptionsDialog(frame, settings, nullptr);
        // The order counts: the file names in `pages` follow it, and the progress windows below
        // take the HTML generator as generators[1].
        ReportGeneratorList generators = {
            std::make_shared<CReportGenerator_FileComparison_Diff>(source, settings),
            std::make_shared<CReportGenerator_FileComparison_HTML>(source, settings),
            std::make_shared<CReportGenerator_FileComparison_HtmlSlideShow>(source, settings,
                                                                            MakeSlidePainterFactory()),
            std::make_shared<CReportGenerator_FileComparison_XML>(source, settings)};
        dialog->AddGenerators(generators);
        dialog->Move(0, 0);
        dialog->Show();
        Settle(30);
        // One name for each generator, in the order they were added. A new generator needs its
        // name here and a higher loop limit.
        const char* pages[] = {"diff", "html", "slideshow", "xml"};
        for (int index = 0; index < 4; ++index) {
            dialog->SelectPage(index);
            Settle(20);
            if (!Save(dialog, out / ("report-options-" + std::string(pages[index]) + "-" + suffix + ".png")))
                status = 1;
        }
        dialog->Destroy();
        // Destroy only queues a top-level window for deletion; it goes when events are next
        // handled, which happens here before the next dialog is built.
        Settle();

        // The folder report dialog on its HTML and XML pages.
        auto folderSource = std::make_shared<FolderViewReportSource>(
            std::make_shared<IndexedTree>(),
            std::array<std::u16string, 3>{u"/home/alice/src", u"/home/alice/src-new", u""}, false,
            std::vector<const ResultNode*>{});
        auto* folderDialog = new CFolderReportOptionsDialog(frame, settings, nullptr);
        ReportGeneratorList folderGenerators = MakeFolderReportGenerators(folderSource, settings);
        folderDialog->AddGenerators(folderGenerators);
        folderDialog->Move(0, 0);
        folderDialog->Show();
        Settle(30);
        // Must match the order in which MakeFolderReportGenerators returns its generators, since
        // the index picks both the page and the file name.
        const char* folderPages[] = {"html", "xml"};
        for (int index = 0; index < 2; ++index) {
            folderDialog->SelectPage(index);
            Settle(20);
            if (!Save(folderDialog, out / ("folder-report-options-" + std::string(folderPages[index]) + "-" +
                                           suffix + ".png")))
                status = 1;
        }
        folderDialog->Destroy();
        Settle();

        // The progress windows part way through a report (nothing runs: the bars are set as a report sets
        // them).
        for (bool twoBars : {false, true}) {
            // The pointer to the two-bar window converts to the base type, so the steps below
            // serve both windows. It owns the window, which is deleted at the end of each pass
            // instead of by Destroy.
            std::unique_ptr<CReportProgressDialog> progress =
                twoBars ? std::make_unique<CReportTwoBarProgressDialog>(frame, generators[1], false, nullptr)
                        : std::make_unique<CReportProgressDialog>(frame, generators[1], false, nullptr);
            progress->BuildWindow();
            // Both values are set for either window, so the one-bar and the two-bar picture come
            // from the same state.
            progress->GetProgress().SetProgress(1, 62, u"src/parser/grammar.c");
            progress->GetProgress().SetProgress(0, 35, u"");
            // No report is running to pass the values on to the controls, so it is done by hand
            // before the window is shown.
            progress->UpdateFromProgress();
            progress->Move(0, 0);
            progress->Show();
            Settle(20);
            if (!Save(progress.get(),
                      out / (std::string(twoBars ? "report-progress-folder-" : "report-progress-") + suffix +
                             ".png")))
                status = 1;
            // Hidden first, with a turn for its outstanding events, while the window still exists.
            progress->Hide();
            Settle();
        }

        // The statistics window, once its page is drawn.
        for (bool threeWay : {false, true}) {
            auto* statistics = new CStatisticsDialog(frame, u"Comparison Statistics", Statistics(threeWay));
            statistics->Move(0, 0);
            statistics->Show();
            // Stops as soon as the page is shown and after 500 turns at the latest, so an engine
            // that never loads cannot hang the gallery. The picture is then taken anyway.
            for (int round = 0; round < 500 && !statistics->GetHtmlView().IsPageShown(); ++round)
                Settle(1);
            // A loaded page need not be painted yet, so the picture waits a little longer.
            Settle(30);
            if (!Save(statistics, out / (std::string(threeWay ? "statistics-three-way-" : "statistics-") +
                                         suffix + ".png")))
                status = 1;
            statistics->Destroy();
            Settle();
        }
        // Goes last because it is the parent of every window above.
        frame->Destroy();
        Settle();
        // This is also the current folder, so nothing after this line may use a relative path.
        std::filesystem::remove_all(folder);
    }
    // Stands outside the block, so the settings, source and generators are destroyed while the
    // toolkit is still running.
    wxEntryCleanup();
    return status;
}
