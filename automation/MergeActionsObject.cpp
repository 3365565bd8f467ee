// The automation snapshot of a three-way merge plan: the collection and its actions.
#include "automation/MergeActionsObject.h"

#include "automation/AutomationErrors.h"

#include <gio/gio.h>

namespace ondrix::konfa::automation {

namespace {

// A field the action does not set reads as -1 (merge fields of a conflict), full 64-bit otherwise.
gint64 Field(uint64_t value) {
    return value == ChangeRegion::Unused ? -1 : static_cast<gint64>(value);
}

} // namespace

MergeActionsObject::MergeActionsObject(AutomationServer& server, std::vector<ChangeRegion> actions)
    : LockingObject(server), m_actions(std::move(actions)) {}

GVariant* MergeActionsObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                                   CallContext& context) {
    if (method == "GetCount")
        return g_variant_new("(i)", static_cast<gint32>(m_actions.size()));
    if (method == "GetItem") {
        gint32 index = 0;
        g_variant_get(parameters, "(i)", &index);
        // The sign is tested before the cast to an unsigned type. With 3 actions, 0 to 2 pass and
        // 3 is refused.
        if (index < 0 || static_cast<size_t>(index) >= m_actions.size())
            throw AutomationError(E_INVALIDARG, "the index is outside the actions");
        // Each call exports a new object owned by the calling client, even for an index read
        // before. The registry holds it until that client releases it or leaves the bus.
        auto action = std::make_shared<MergeActionObject>(m_server, m_actions[static_cast<size_t>(index)]);
        return g_variant_new("(o)", m_server.GetRegistry().Export(action, context.sender).c_str());
    }
    throw AutomationError(E_NOTIMPL, "no such member");
}

MergeActionObject::MergeActionObject(AutomationServer& server, const ChangeRegion& action)
    : LockingObject(server), m_action(action) {}

GVariant* MergeActionObject::Call(const std::string&, const std::string& method, GVariant* parameters,
                                  CallContext&) {
    // The kind decides which members carry values: a conflict replies -1 to the merge members, a
    // merge action replies 0 to the conflict members.
    bool conflict = m_action.regionKind == ChangeRegion::ThreeWay;
    if (method == "GetType")
        return g_variant_new("(i)", conflict ? 1 : 0);
    if (method == "GetConflictLine" || method == "GetConflictCount") {
        gint16 file = 0;
        g_variant_get(parameters, "(n)", &file);
        // The file number is checked before the kind, so a wrong one is an error for merge actions
        // too. The check also guards the array indexes below.
        if (file < 0 || file > 2)
            throw AutomationError(E_INVALIDARG, "the file number is outside 0-2");
        // A merge action has no conflict range: 0 for both.
        if (!conflict)
            return g_variant_new("(x)", static_cast<gint64>(0));
        uint64_t start = m_action.regionStart[file];
        uint64_t end = m_action.regionEnd[file];
        return g_variant_new("(x)", static_cast<gint64>(method == "GetConflictLine" ? start : end - start));
    }
    if (method == "GetMergeSourceFile")
        return g_variant_new("(n)", static_cast<gint16>(conflict ? -1 : m_action.side));
    // Field also turns an unset value of a merge action into -1, so a -1 from this or the next
    // three members does not prove a conflict; GetType does.
    if (method == "GetMergeFromLine")
        return g_variant_new("(x)", conflict ? -1 : Field(m_action.sideStart));
    if (method == "GetMergeFromCount")
        return g_variant_new("(x)", conflict ? -1 : Field(m_action.sideCount));
    if (method == "GetMergeToLine")
        return g_variant_new("(x)", conflict ? -1 : Field(m_action.middleStart));
    if (method == "GetMergeToCount")
        return g_variant_new("(x)", conflict ? -1 : Field(m_action.middleCount));
    throw AutomationError(E_NOTIMPL, "no such member");
}

} // namespace ondrix::konfa::automation
