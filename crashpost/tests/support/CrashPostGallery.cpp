// crashpost-gallery OUTPUT_FOLDER SUFFIX: the crash reporter's dialogs over made-up crash files, written as
// crash-dialog-SUFFIX.png, crash-details-SUFFIX.png, crash-technical-SUFFIX.png and crash-upload-SUFFIX.png
// (the upload half way, with its log).

#include "crashpost/CrashDialogs.h"
#include "foundation/StringTable.h"
#include "ui/framework/tests/support/GalleryCapture.h"

#include <wx/gauge.h>

#include <cstdio>
#include <fstream>
#include <mutex>

using namespace ondrix::konfa::crash;
using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

namespace {

bool Shoot(wxWindow* window, const std::filesystem::path& file) {
    bool saved = SaveWindow(window, file);
    if (!saved)
        fprintf(stderr, "could not save %s\n", file.c_str());
    return saved;
}

// Crash files of the shapes konfa leaves: the data file's header and module records, the dump's text.
std::vector<std::filesystem::path> MakeCrashFiles(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::path data = folder / "datQ3kP9a.tmp";
    std::filesystem::path dump = folder / "dmpQ3kP9a.tmp";
    // The length is given because the bytes hold NULs, at which a plain literal would end: 8 + 8 +
    // 4 = 20.
    std::string bytes("QK_DMP\0\0\x10\x32\x54\x76\x98\xba\xdc\x01\x03\0\0\0", 20);
    const char* modules[] = {"/usr/bin/konfa", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                             "/usr/lib/x86_64-linux-gnu/libwx_gtk3u_core-3.2.so.0"};
    for (const char* module : modules) {
        // With three records the file has 20 + 3 x 628 = 1904 bytes, which the technical view
        // shows in 30 lines.
        std::string record(628, '\0');
        record[10] = '\x40';
        record[18] = '\x02';
        // Each character takes two bytes, the second left zero, so the view shows a dot after
        // every letter. From byte 104 on there is room for 262 characters.
        for (size_t i = 0; module[i] != 0; ++i)
            record[104 + 2 * i] = module[i];
        bytes += record;
    }
    std::ofstream(data, std::ios::binary) << bytes;
    std::ofstream out(dump, std::ios::binary);
    out << "konfa crash dump 1\nprocess 48213\nsignal 11 SIGSEGV code 1 address 0x0000000000000000\n"
           "crashed thread 48230\nthread 48230 crashed\n";
    out << "  rax=0x0000000000000000 rbx=0x00007f3a1c0008c0 rcx=0x0000000000000001 rdx=0x00007f3a27ffe6d0\n";
    // The sums are worked out before the output, so frame 5 prints an address ending in 2105 and
    // each frame gets its own.
    for (int i = 0; i < 40; ++i)
        out << "  #" << i << " 0x000055d4c3a2" << 100 + i << " in ondrix::konfa::Frame" << i << " + "
            << 12 + i << " (/usr/bin/konfa + 0x2" << 100 + i << ")\n";
    return {data, dump};
}

} // namespace

// Returns 2 when the gallery cannot start, 1 when a picture could not be saved and 0 otherwise.
// One failed picture does not stop the others.
int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "crashpost-gallery", out, suffix, true))
        return 2;
    int status = 0;
    {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        // mkdtemp writes the name it chose over the X's, so this must be a writable array.
        char pattern[] = "/tmp/crashpost-gallery-XXXXXX";
        std::filesystem::path folder = mkdtemp(pattern);
        std::vector<std::filesystem::path> files = MakeCrashFiles(folder);

        // The upload stands half way until the gallery lets it go.
        std::mutex gate;
        // Locked before the upload dialog exists, so its worker is sure to wait. The uploader
        // holds the mutex by reference, so the mutex must outlast that thread.
        gate.lock();
        CrashUploader uploader = [&gate](const std::u16string&, const std::vector<std::filesystem::path>&,
                                         const std::function<void(int)>& onProgress,
                                         const std::function<void(const std::string&)>& onLog,
                                         const std::atomic<bool>&) {
            onLog("Preparing the report");
            onLog("The report is ready: 18,342 bytes");
            onLog("Connecting to www.ondrix.com");
            onLog("Sending the report");
            onProgress(420);
            std::lock_guard wait(gate);
            return CrashUploadResult::Sent;
        };

        auto* dialog = new CrashDialog(files, uploader);
        dialog->Move(0, 0);
        // ShowModal would not return until someone closed the dialog; Show lets the picture be
        // taken.
        dialog->Show();
        Settle(30);
        if (!Shoot(dialog, out / ("crash-dialog-" + suffix + ".png")))
            status = 1;

        auto* details = new ReportingDetailsDialog(dialog, files);
        details->Move(0, 0);
        details->Show();
        Settle(30);
        if (!Shoot(details, out / ("crash-details-" + suffix + ".png")))
            status = 1;
        details->Destroy();

        auto* technical = new TechnicalInformationDialog(dialog, files);
        technical->Move(0, 0);
        technical->Show();
        Settle(30);
        if (!Shoot(technical, out / ("crash-technical-" + suffix + ".png")))
            status = 1;
        technical->Destroy();

        auto* upload = new UploadDialog(dialog, u"anna.berg@example.com", files, uploader);
        upload->Move(0, 0);
        upload->Show();
        Settle(40);
        if (!Shoot(upload, out / ("crash-upload-" + suffix + ".png")))
            status = 1;
        // Must come before Destroy: the upload dialog's destructor joins the worker, and this
        // uploader ignores the cancel flag, so a locked gate would hang it.
        gate.unlock();
        Settle(10);
        // The result Sent does not close the dialog, as it is not modal, so it is destroyed here,
        // before its parent.
        upload->Destroy();
        dialog->Destroy();
        Settle();
        std::filesystem::remove_all(folder);
    }
    wxEntryCleanup();
    return status;
}
