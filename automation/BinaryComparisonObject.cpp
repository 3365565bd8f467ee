// The automation object of a binary comparison window: comparing files byte by byte and reading the changes.
#include "automation/BinaryComparisonObject.h"

#include "automation/AutomationErrors.h"
#include "automation/AutomationServer.h"
#include "automation/ComparisonArguments.h"
#include "documents/BinaryComparisonDoc.h"
#include "documents/UpdateHints.h"
#include "engine/binary/BinaryEngine.h"
#include "foundation/EncodingLists.h"
#include "ui/framework/ComparisonView.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

namespace {

// Answers a client's calls on a binary comparison by trying handlers in turn. Window members go to
// CallCommonUi, then CallSharedMember gets its chance, then the few members handled here, and
// whatever is left ends in this throw, which is why Call needs no final return. Comparisons go
// through DoCompare, while byte counts are read from the document's current result.
[[noreturn]] void NotImplemented() {
    throw AutomationError(E_NOTIMPL, "binary comparisons do not have this member");
}

} // namespace

BinaryComparisonObject::BinaryComparisonObject(AutomationServer& server)
    : FileComparisonObject(server, kBinaryComparisonTypeName) {}

std::vector<std::string> BinaryComparisonObject::GetInterfaces() const {
    return {"com.ondrix.Konfa70.ICommonUI", "com.ondrix.Konfa70.IComparison",
            "com.ondrix.Konfa70.IFileComparison", "com.ondrix.Konfa70.IBinaryComparison"};
}

void BinaryComparisonObject::DoCompare(const std::array<std::u16string, 3>& items, bool synchronous) {
    CompareItems(items, synchronous, request::LoadedSavedComparison);
}

GVariant* BinaryComparisonObject::Call(const std::string& interfaceName, const std::string& method,
                                       GVariant* parameters, CallContext&) {
    // Only ICommonUI is told apart by its interface; under the others a method name means the
    // same.
    if (interfaceName == "com.ondrix.Konfa70.ICommonUI")
        return CallCommonUi(method, parameters);
    GVariant* reply = nullptr;
    // The returned flag, not the reply, says whether the member was handled.
    if (CallSharedMember(method, parameters, reply))
        return reply;
    if (method == "Compare" || method == "CompareAsync") {
        DoCompare({ItemText(parameters, 0), ItemText(parameters, 1),
                   OptionalArgumentText(parameters, 2, "strThirdFile")},
                  method == "Compare");
        return nullptr;
    }
    if (method == "Refresh") {
        // Compares the same items again without waiting. With the document or its view gone, the
        // call succeeds and does nothing.
        if (GetFileDocumentBase() != nullptr && GetComparisonView() != nullptr)
            DoCompare(GetComparedItems(), false);
        return nullptr;
    }
    // The document is null once the client has let go or the window was closed, and the cast
    // passes null through.
    auto* document = dynamic_cast<CBinaryComparisonDoc*>(GetDocumentBase());
    engine::BinaryEngine* result = document != nullptr ? document->GetComparisonResult().get() : nullptr;
    if (method == "GetNumberOfBytes") {
        int file = ShortArgument(parameters);
        // -1 stands for no result as well as for a file number outside 0 to 2.
        if (result == nullptr || file < 0 || file > 2)
            return g_variant_new("(x)", static_cast<gint64>(-1));
        return g_variant_new("(x)", static_cast<gint64>(result->urls[static_cast<size_t>(file)].size));
    }
    // Reports, saving the files, their flags and merging are the text comparison's.
    NotImplemented();
}

} // namespace ondrix::konfa::automation
