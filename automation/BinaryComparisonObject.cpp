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

// ChangeStyle by the record's shown state (Unchanged, Changed, Inserted, Removed).
constexpr int32_t kChangeStyles[4] = {0, 3, 1, 2};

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
    if (interfaceName == "com.ondrix.Konfa70.ICommonUI")
        return CallCommonUi(method, parameters);
    GVariant* reply = nullptr;
    if (CallSharedMember(method, parameters, reply))
        return reply;
    if (method == "Compare" || method == "CompareAsync") {
        DoCompare({ItemText(parameters, 0), ItemText(parameters, 1),
                   OptionalArgumentText(parameters, 2, "strThirdFile")},
                  method == "Compare");
        return nullptr;
    }
    if (method == "Refresh") {
        CFileComparisonDocBase* document = GetDocumentBase();
        if (document != nullptr && GetComparisonView() != nullptr)
            DoCompare({document->GetSideUrl(0), document->GetSideUrl(1),
                       document->GetResultBase() != nullptr &&
                               !document->GetResultBase()->urls[2].GetFullPath().empty()
                           ? document->GetSideUrl(2)
                           : std::u16string()},
                      false);
        return nullptr;
    }
    auto* document = dynamic_cast<CBinaryComparisonDoc*>(GetDocumentBase());
    engine::BinaryEngine* result = document != nullptr ? document->GetComparisonResult().get() : nullptr;
    if (method == "GetNumberOfBytes") {
        int file = ShortArgument(parameters);
        if (result == nullptr || file < 0 || file > 2)
            return g_variant_new("(x)", static_cast<gint64>(-1));
        return g_variant_new("(x)", static_cast<gint64>(result->urls[static_cast<size_t>(file)].size));
    }
    if (method == "GetChangeStartByte" || method == "GetChangeLength") {
        gint64 change = 0;
        gint16 side = 0;
        g_variant_get(parameters, "(xn@a{sv})", &change, &side, nullptr);
        auto pair = PairArgument(parameters, 2);
        if (!pair || result == nullptr || (side != 0 && side != 1))
            return g_variant_new("(x)", static_cast<gint64>(-1));
        const auto& changes = result->changes[static_cast<size_t>(*pair)];
        if (change < 0 || static_cast<uint64_t>(change) >= changes.size())
            return g_variant_new("(x)", static_cast<gint64>(-1));
        const auto& record = changes[static_cast<size_t>(change)];
        uint64_t value = method == "GetChangeStartByte" ? record.start[side] : record.count[side];
        return g_variant_new("(x)", static_cast<gint64>(value));
    }
    if (method == "GetChangeType") {
        gint64 change = 0;
        g_variant_get(parameters, "(x@a{sv})", &change, nullptr);
        auto pair = PairArgument(parameters, 1);
        if (!pair || result == nullptr)
            return g_variant_new("(i)", 0);
        const auto& changes = result->changes[static_cast<size_t>(*pair)];
        if (change < 0 || static_cast<uint64_t>(change) >= changes.size())
            return g_variant_new("(i)", 0);
        return g_variant_new("(i)", kChangeStyles[changes[static_cast<size_t>(change)].GetReportState() & 3]);
    }
    // Reports, saving the files, their flags and merging are the text comparison's.
    NotImplemented();
}

} // namespace ondrix::konfa::automation
