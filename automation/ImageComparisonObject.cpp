// The automation object of an image comparison window: comparing pictures and reading whether they differ.
#include "automation/ImageComparisonObject.h"

#include "automation/AutomationErrors.h"
#include "automation/ComparisonArguments.h"
#include "documents/PictureComparisonDoc.h"
#include "engine/picture/PictureEngine.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

namespace {

// A pair argument that is given must be 0 or 1.
int RequirePair(GVariant* parameters) {
    auto pair = PairArgument(parameters, 0);
    if (!pair)
        throw AutomationError(E_INVALIDARG, "the pair is 0 or 1");
    return *pair;
}

} // namespace

ImageComparisonObject::ImageComparisonObject(AutomationServer& server)
    : FileComparisonObject(server, u"Konfa.ImageComparison") {}

std::vector<std::string> ImageComparisonObject::GetInterfaces() const {
    return {"com.ondrix.Konfa70.ICommonUI", "com.ondrix.Konfa70.IComparison",
            "com.ondrix.Konfa70.IFileComparison", "com.ondrix.Konfa70.IImageComparison"};
}

// Past ICommonUI the member name alone decides. The result members are tried first, then those
// CallSharedMember knows, then the rest. Everything below that call is reached only when it
// returns false, so a name it handles would hide a branch further down.
GVariant* ImageComparisonObject::Call(const std::string& interfaceName, const std::string& method,
                                      GVariant* parameters, CallContext&) {
    if (interfaceName == "com.ondrix.Konfa70.ICommonUI")
        return CallCommonUi(method, parameters);
    auto* document = dynamic_cast<CPictureComparisonDoc*>(GetDocumentBase());
    engine::PictureEngine* result = document != nullptr ? document->GetComparisonResult().get() : nullptr;
    // The pixels that differ in the pair; none without a record for it.
    auto differing = [&](int pair) -> uint64_t {
        // A result without impl counts as zero pixels, like a missing record. The pair is used as
        // an index unchecked, so it must come from RequirePair, which lets only 0 and 1 through.
        if (result == nullptr || !result->impl)
            return 0;
        const auto& record = result->impl->results[static_cast<size_t>(pair)];
        return record ? record->differingPixels : 0;
    };
    if (method == "GetComparisonResult") {
        int pair = RequirePair(parameters);
        // A missing result has to be caught here: differing would return 0 for it and the reply
        // would be kResultSame.
        if (result == nullptr)
            return g_variant_new("(i)", kResultError);
        return g_variant_new("(i)", differing(pair) != 0 ? kResultDifferent : kResultSame);
    }
    if (method == "GetComparisonError") {
        // Called for its check alone. The error code belongs to the whole result, but a wrong pair
        // is still refused.
        RequirePair(parameters);
        return g_variant_new("(i)", ComparisonErrorCode(result));
    }
    if (method == "GetNumberOfChanges") {
        int pair = RequirePair(parameters);
        // Only a missing document is an error; a document that has no result yet gives a count of
        // 0.
        if (document == nullptr)
            throw AutomationError(E_UNEXPECTED, "the comparison has no window");
        return g_variant_new("(x)", static_cast<gint64>(differing(pair)));
    }
    GVariant* reply = nullptr;
    // The return value, not the reply, tells whether the member was handled, since a null reply is
    // a valid empty one.
    if (CallSharedMember(method, parameters, reply))
        return reply;
    if (method == "Compare" || method == "CompareAsync") {
        // The two names differ only in the last argument: Compare runs synchronously, CompareAsync
        // does not. Refresh repeats the comparison the second way.
        DoCompare({ItemText(parameters, 0), ItemText(parameters, 1),
                   OptionalArgumentText(parameters, 2, "strThirdFile")},
                  method == "Compare");
        return nullptr;
    }
    if (method == "Refresh") {
        if (document != nullptr && GetComparisonView() != nullptr)
            DoCompare(GetComparedItems(), false);
        return nullptr;
    }
    // Pictures are shown, not edited: never modified, always read-only.
    if (method == "GetModified")
        return g_variant_new("(b)", FALSE);
    if (method == "GetReadOnly")
        return g_variant_new("(b)", TRUE);
    if (method == "SetModified" || method == "SetReadOnly")
        throw AutomationError(E_UNEXPECTED, "pictures are not edited");
    throw AutomationError(E_NOTIMPL, "image comparisons do not have this member");
}

} // namespace ondrix::konfa::automation
