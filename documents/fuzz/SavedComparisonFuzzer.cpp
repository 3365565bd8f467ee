// Feeds arbitrary bytes as a saved text, binary or folder comparison file: opening refuses it (with the error
// message and no document left open) or gives a document whose state saves and opens again.

#include "documents/BinaryComparisonDoc.h"
#include "documents/FileComparisonDoc.h"
#include "documents/FolderComparisonDoc.h"
#include "documents/JobController.h"
#include "documents/SavedComparisonFile.h"
#include "documents/UiMailbox.h"
#include "documents/UserQuestions.h"
#include "settings/KonfaConfig.h"
#include "tests/support/TempDir.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace ondrix::konfa;

namespace {

struct Quiet : IUserQuestions {
    MessageAnswer Ask(const std::u16string&, MessageButtons, MessageIcon, uint32_t) override {
        return MessageAnswer::No;
    }
};

struct Shell : IApplicationShell {
    CKonfaConfig settings;
    CKonfaConfig& GetSettings() override { return settings; }
    void ApplyOptionChanges(uint32_t, int) override {}
    std::u16string GetDisplayName(const std::u16string& url) override { return url; }
};

struct Frame : IComparisonFrame {
    bool CreateComparisonWindow(CKonfaDocTemplate&, CDocument&) override { return true; }
    bool CreateEmbeddedView(CKonfaDocTemplate&, CDocument&, void*) override { return false; }
    void SetTabTitle(CView*, const std::u16string&) override {}
    void AddTabBusyCount(CView*, int) override {}
    void SetStatusText(const std::u16string&) override {}
    void SetSummaryPaneText(CView*, const std::u16string&) override {}
};

// The work folder, gone with everything in it when the run ends.
std::string Folder() {
    static const ::konfa::testing::TempDir folder;
    return folder.Path().string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TestUiMailbox box;
    static JobController jobs(&box);
    static Quiet quiet;
    static Shell shell;
    static Frame frame;
    static CDocTemplateList templates = [] {
        CDocTemplateList list;
        list.Add(std::make_unique<CKonfaDocTemplate>(160, u"Konfa.FileComparison", [] {
            return std::make_unique<CFileComparisonDoc>(
                DocumentServices{&jobs, &quiet, &shell, &frame, &box});
        }));
        // Binary records carry options and hint lists from elsewhere too.
        list.Add(
            std::make_unique<CKonfaDocTemplate>(kBinaryComparisonTemplateId, kBinaryComparisonTypeName, [] {
                return std::make_unique<CBinaryComparisonDoc>(
                    DocumentServices{&jobs, &quiet, &shell, &frame, &box});
            }));
        // A folder record carries the results tree, hidden rows and folder URLs; nothing is scanned, so a
        // registry without file systems serves.
        static VirtualFileSystemRegistryWin32 registry;
        list.Add(std::make_unique<CKonfaDocTemplate>(162, u"Konfa.FolderComparison", [] {
            return std::make_unique<CFolderComparisonDoc>(
                DocumentServices{&jobs, &quiet, &shell, &frame, &box}, registry, FolderScanSettings());
        }));
        return list;
    }();
    const std::string path = Folder() + "/input.cmp7";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::u16string widePath(path.begin(), path.end());
    auto* document = OpenSavedComparison(widePath, templates, frame, &quiet, &shell);
    if (!document) {
        for (const auto& docTemplate : templates.GetTemplates()) {
            if (!docTemplate->GetDocuments().empty()) {
                abort(); // a refused file left a document behind
            }
        }
        return 0;
    }
    std::u16string again = widePath + u".again.cmp7";
    if (!SaveComparisonFile(*document, again)) {
        abort();
    }
    auto* reopened = OpenSavedComparison(again, templates, frame, &quiet, &shell);
    if (!reopened) {
        abort();
    }
    reopened->OnCloseDocument();
    document->OnCloseDocument();
    return 0;
}
