// What every comparison view does without a window.
#include "documents/ComparisonViewCore.h"

namespace ondrix::konfa {

// Matches version answers to the path fields that asked for them, and works out where Tab moves
// the focus. A field holds one request id at a time, so a late answer to a replaced request finds
// no field and is dropped. NextFocus keeps no state and works on the chain it is given.
void PathFieldVersionRequests::Request(int field, const std::u16string& text, const RequestFunction& request,
                                       const RemoveFunction& remove) {
    int32_t& id = m_ids.at(static_cast<size_t>(field));
    if (id != 0 && remove)
        remove(id);
    id = request ? request(text) : 0;
}

int PathFieldVersionRequests::Answer(const VersionsAnswer& answer) {
    // Id 0 marks an idle field, so without this test an answer carrying 0 would match the first
    // idle field.
    if (answer.requestId == 0)
        return -1;
    for (size_t field = 0; field < m_ids.size(); ++field) {
        if (m_ids[field] == answer.requestId) {
            m_ids[field] = 0;
            return static_cast<int>(field);
        }
    }
    return -1;
}

void PathFieldVersionRequests::RemoveAll(const RemoveFunction& remove) {
    for (int32_t& id : m_ids) {
        if (id != 0 && remove)
            remove(id);
        id = 0;
    }
}

FocusStep NextFocus(const std::vector<FocusChainMember>& chain, int current) {
    FocusStep step;
    int count = static_cast<int>(chain.size());
    if (count == 0)
        return step;
    if (current < 0 || current >= count) {
        for (int i = 0; i < count; ++i) {
            if (chain[static_cast<size_t>(i)].visible) {
                step.target = i;
                break;
            }
        }
    } else {
        // k runs up to count, so the current member is tried last: from 2 in a chain of 3 the
        // order is 0, 1, 2. If it is the only visible one, it stays the target.
        for (int k = 1; k <= count; ++k) {
            int i = (current + k) % count;
            if (chain[static_cast<size_t>(i)].visible) {
                step.target = i;
                break;
            }
        }
        if (step.target >= 0 && step.target != current) {
            const FocusChainMember& from = chain[static_cast<size_t>(current)];
            const FocusChainMember& to = chain[static_cast<size_t>(step.target)];
            step.copyText = from.isEdit && to.isEdit && to.emptyText;
        }
    }
    if (step.target >= 0)
        step.selectAll = chain[static_cast<size_t>(step.target)].isEdit;
    return step;
}

} // namespace ondrix::konfa
