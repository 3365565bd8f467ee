// What every comparison view does without a window.
#include "documents/ComparisonViewCore.h"

#include <gtest/gtest.h>

#include <vector>

namespace ondrix::konfa {
namespace {

// Exercises the request bookkeeping of path fields, the tab order of a focus chain and the flag
// value of each field through plain calls, with no window. The queue here hands out ids counting
// up from 1 and records what was requested and removed, so a test can follow a request by its id.
// Both function objects capture the queue's address, so it has to outlive them.
struct Queue {
    int32_t next = 1;
    std::vector<std::u16string> requested;
    std::vector<int32_t> removed;
    PathFieldVersionRequests::RequestFunction Request() {
        return [this](const std::u16string& text) {
            requested.push_back(text);
            return next++;
        };
    }
    PathFieldVersionRequests::RemoveFunction Remove() {
        return [this](int32_t id) { removed.push_back(id); };
    }
};

// Ids in this test: field 1 gets 1, then 2 in its place; later field 0 gets 3 and field 2 gets 4.
TEST(PathFieldVersionRequests, ANewerRequestReplacesThePendingOneAndItsAnswer) {
    Queue queue;
    PathFieldVersionRequests requests;
    requests.Request(1, u"/a", queue.Request(), queue.Remove());
    EXPECT_EQ(requests.GetPending(1), 1);
    requests.Request(1, u"/ab", queue.Request(), queue.Remove());
    EXPECT_EQ(queue.removed, std::vector<int32_t>{1});
    EXPECT_EQ(requests.GetPending(1), 2);
    // The answer to the replaced request is ignored; the current one reaches its field once.
    EXPECT_EQ(requests.Answer({1, true}), -1);
    EXPECT_EQ(requests.Answer({2, true}), 1);
    EXPECT_EQ(requests.Answer({2, true}), -1);
    EXPECT_EQ(requests.GetPending(1), 0);
    requests.Request(0, u"/x", queue.Request(), queue.Remove());
    requests.Request(2, u"/y", queue.Request(), queue.Remove());
    // Id 2 was already answered, so only 3 and 4 are left to remove.
    requests.RemoveAll(queue.Remove());
    EXPECT_EQ(queue.removed, (std::vector<int32_t>{1, 3, 4}));
    // 0 is also what GetPending returns for an idle field, so an answer with id 0 must not match
    // one.
    EXPECT_EQ(requests.Answer({0, false}), -1);
}

TEST(NextFocus, TabSkipsHiddenMembersWrapsAndCopiesIntoAnEmptyField) {
    // The first flag is visibility and the last says that the text is empty. Member 2 is hidden,
    // so Tab goes from 1 to 3.
    std::vector<FocusChainMember> chain = {{true, true, false},
                                           {true, true, true},
                                           {false, true, true},
                                           {true, false, false},
                                           {true, false, false}};
    FocusStep step = NextFocus(chain, 0);
    EXPECT_EQ(step.target, 1);
    EXPECT_TRUE(step.copyText);
    EXPECT_TRUE(step.selectAll);
    step = NextFocus(chain, 1);
    EXPECT_EQ(step.target, 3);
    EXPECT_FALSE(step.copyText);
    EXPECT_FALSE(step.selectAll);
    EXPECT_EQ(NextFocus(chain, 4).target, 0);
    // Into a filled field: only select its text.
    chain[1].emptyText = false;
    step = NextFocus(chain, 0);
    EXPECT_FALSE(step.copyText);
    EXPECT_TRUE(step.selectAll);
    // With the focus outside the chain, the first visible member.
    chain[0].visible = false;
    EXPECT_EQ(NextFocus(chain, -1).target, 1);
    EXPECT_EQ(NextFocus({}, -1).target, -1);
}

TEST(CompareFieldFlags, OneFlagPerField) {
    // A shared 0xA00 plus 0x40 shifted left by the field index: 0x40, 0x80, 0x100.
    EXPECT_EQ(CompareFieldFlags(0), 0xA40);
    EXPECT_EQ(CompareFieldFlags(1), 0xA80);
    EXPECT_EQ(CompareFieldFlags(2), 0xB00);
}

} // namespace
} // namespace ondrix::konfa
