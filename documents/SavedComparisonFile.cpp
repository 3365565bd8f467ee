// Saved comparison files (".cmp7", also ".Comparison7").
#include "documents/SavedComparisonFile.h"

#include "documents/DocumentBase.h"
#include "documents/UserQuestions.h"
#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/TextHelpers.h"

namespace ondrix::konfa {

namespace {

// Stores a comparison document as a tagged archive and opens it again. Saving writes a version,
// the type name and the document's state, and opening reads them back in that same order, so a
// change on one side needs the same change on the other. The stored type name picks the template
// that creates the document, which then loads its own state. A Win32Exception on either path
// becomes a message box if a question handler is present, and the caller sees false or null.
void ShowFailure(IUserQuestions* questions, const base::Win32Exception& failure) {
    if (questions) {
        questions->Ask(failure.GetShortMessage(stringid::kErrorShortNotice), MessageButtons::Ok,
                       MessageIcon::Error, 0);
    }
}

std::u16string DisplayName(IApplicationShell* shell, const std::u16string& path) {
    std::u16string name = shell ? shell->GetDisplayName(path) : std::u16string();
    return name.empty() ? path : name;
}

// The length test comes first because the subtraction is unsigned: "a.c" against ".cmp7" would
// give 3 - 5 and wrap round to a huge start position.
bool EndsWithNoCase(const std::u16string& text, const std::u16string& ending) {
    return text.size() >= ending.size() &&
           base::EqualsNoCase(text.substr(text.size() - ending.size()), ending);
}

} // namespace

bool IsSavedComparisonPath(const std::u16string& path) {
    return EndsWithNoCase(path, u".cmp7") || EndsWithNoCase(path, u".Comparison7");
}

bool SaveComparisonFile(CDocumentBase& document, const std::u16string& path) {
    const auto& services = document.GetServices();
    try {
        base::ByteStream archive(path, true, kSavedComparisonFlag);
        archive.SerializeVersion(1);
        std::u16string typeName = document.GetTypeName();
        archive.WriteString(typeName);
        document.SerializeState(archive);
        // Closing inside the try block lets a failure while finishing the archive count as a
        // failed save, before the title is changed.
        archive.Close();
    } catch (const base::Win32Exception& failure) {
        // The archive wrote beside the target: the old file is whole and nothing partial is left.
        ShowFailure(services.questions, failure);
        return false;
    }
    document.SetTitleOverride(DisplayName(services.shell, path));
    return true;
}

CDocumentBase* OpenSavedComparison(const std::u16string& path, const CDocTemplateList& templates,
                                   IComparisonFrame& frame, IUserQuestions* questions,
                                   IApplicationShell* shell) {
    CDocument* created = nullptr;
    try {
        base::ByteStream archive(path, false, 0);
        uint32_t flags = archive.GetFlags();
        // Bit 0 must be clear and the saved-comparison bit (2) set: flags of 2 pass, while 0 and 3
        // are turned away without a message.
        if ((flags & 1) != 0 || (flags & kSavedComparisonFlag) == 0) {
            return nullptr;
        }
        archive.SerializeVersion(1);
        std::u16string typeName;
        archive.ReadString(typeName);
        CDocTemplate* docTemplate = templates.FindByTypeName(typeName);
        auto* konfaTemplate = dynamic_cast<CKonfaDocTemplate*>(docTemplate);
        if (!konfaTemplate) {
            return nullptr;
        }
        // Nothing is created until the flags and the type name have been accepted, so a file of
        // another kind leaves the frame untouched.
        created = konfaTemplate->CreateComparison(frame);
        auto* document = dynamic_cast<CDocumentBase*>(created);
        if (!document) {
            return nullptr;
        }
        document->SerializeState(archive);
        document->SetTitleOverride(DisplayName(shell, path));
        return document;
    } catch (const base::Win32Exception& failure) {
        ShowFailure(questions, failure);
        // A read can fail after the document was created, for instance halfway through its state;
        // that half-loaded document is closed here. It is null if the failure came earlier.
        if (created) {
            created->SetAutoDelete(true);
            created->OnCloseDocument();
        }
        return nullptr;
    }
}

} // namespace ondrix::konfa
