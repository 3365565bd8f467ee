// Edits of hive data: what still applies is applied and the rest left, and copies are deep.
#include "platform/registry/HiveData.h"
#include "platform/registry/HiveFormat.h"

#include <gtest/gtest.h>

#include <string>

using namespace ondrix::platform;

namespace {

// Turns a tree into text without unreadable lines, so two trees are compared as strings and a
// mismatch prints legibly.
std::string Text(const HiveKey& root) {
    return FormatHive(root, {});
}

// A hive written in its text form, as it comes back from formatting.
std::string Normal(const std::string& records) {
    // Expected texts go through the parser and formatter too, so they may leave out lines the
    // formatter adds: "New\Deep" alone comes back with a line for "New" before it.
    return Text(ParseHive("#konfa-hive 1\n" + records).root);
}

// Builds one edit. The dword counts for SetValue alone, and just its low byte is kept, so test
// values must stay below 256.
HiveEdit Edit(HiveEdit::Kind kind, std::u16string_view path, std::u16string_view valueName = {},
              uint32_t dword = 0) {
    HiveEdit edit;
    edit.kind = kind;
    edit.path = SplitKeyPath(path);
    edit.valueName = valueName;
    if (kind == HiveEdit::Kind::SetValue) {
        edit.type = 4;
        // Little-endian bytes of a dword: 9 becomes 9, 0, 0, 0.
        edit.data = {static_cast<uint8_t>(dword), 0, 0, 0};
    }
    return edit;
}

} // namespace

TEST(HiveEdits, ApplyWhatStillAppliesAndLeaveTheRest) {
    using Kind = HiveEdit::Kind;
    // A has three values, so replacing or deleting the middle one shows whether the order of the
    // others holds. A\B has a subkey and Leaf has none, which is what the two leaf deletes tell
    // apart.
    const std::string start =
        "key \"A\"\nvalue \"Keep\" dword 1\nvalue \"Name\" dword 2\nvalue \"Last\" dword 3\n"
        "key \"A\\B\"\nvalue \"x\" dword 4\nkey \"A\\B\\C\"\nkey \"Leaf\"\nvalue \"y\" dword 5\n";
    // One edit, the text of the tree expected after it, and a name for the failure message. An
    // edit that no longer applies expects the start text unchanged.
    struct Case {
        const char* what;
        HiveEdit edit;
        std::string expected;
    } cases[] = {
        {"set creates the missing keys", Edit(Kind::SetValue, u"New\\Deep", u"v", 9),
         start + "key \"New\\Deep\"\nvalue \"v\" dword 9\n"},
        {"set replaces in place with the stored spelling", Edit(Kind::SetValue, u"a", u"NAME", 7),
         "key \"A\"\nvalue \"Keep\" dword 1\nvalue \"Name\" dword 7\nvalue \"Last\" dword 3\n"
         "key \"A\\B\"\nvalue \"x\" dword 4\nkey \"A\\B\\C\"\nkey \"Leaf\"\nvalue \"y\" dword 5\n"},
        {"create keeps what exists", Edit(Kind::CreateKey, u"A\\B"), start},
        {"create makes the whole path", Edit(Kind::CreateKey, u"P\\Q"), start + "key \"P\\Q\"\n"},
        {"delete value", Edit(Kind::DeleteValue, u"A", u"name"),
         "key \"A\"\nvalue \"Keep\" dword 1\nvalue \"Last\" dword 3\n"
         "key \"A\\B\"\nvalue \"x\" dword 4\nkey \"A\\B\\C\"\nkey \"Leaf\"\nvalue \"y\" dword 5\n"},
        {"delete a missing value", Edit(Kind::DeleteValue, u"A", u"gone"), start},
        {"delete a value of a missing key", Edit(Kind::DeleteValue, u"Gone", u"x"), start},
        {"delete key with everything below", Edit(Kind::DeleteKey, u"A\\B"),
         "key \"A\"\nvalue \"Keep\" dword 1\nvalue \"Name\" dword 2\nvalue \"Last\" dword 3\n"
         "key \"Leaf\"\nvalue \"y\" dword 5\n"},
        {"delete a missing key", Edit(Kind::DeleteKey, u"A\\Gone"), start},
        {"the root is never deleted", Edit(Kind::DeleteKey, u""), start},
        {"a leaf delete keeps a key with subkeys", Edit(Kind::DeleteLeafKey, u"A\\B"), start},
        {"a leaf delete removes a leaf", Edit(Kind::DeleteLeafKey, u"leaf"),
         "key \"A\"\nvalue \"Keep\" dword 1\nvalue \"Name\" dword 2\nvalue \"Last\" dword 3\n"
         "key \"A\\B\"\nvalue \"x\" dword 4\nkey \"A\\B\\C\"\n"},
        {"clear keeps the key", Edit(Kind::ClearKey, u"A"), "key \"A\"\nkey \"Leaf\"\nvalue \"y\" dword 5\n"},
        {"clear a missing key", Edit(Kind::ClearKey, u"Gone"), start},
    };
    for (const auto& c : cases) {
        // Parsed anew for each case, because ApplyEdit changes the tree it is given and one case
        // must not feed the next.
        HiveKey root = ParseHive(start).root;
        ApplyEdit(root, c.edit);
        EXPECT_EQ(Text(root), Normal(c.expected)) << c.what;
    }
}

TEST(HiveEdits, CopiesAreDeep) {
    HiveKey original = ParseHive("key \"A\\B\"\nvalue \"x\" dword 4\n").root;
    const std::string before = Text(original);
    HiveKey copy(original);
    // Default-constructed first, so that the next line runs copy assignment and not the copy
    // constructor, which the line above covers.
    HiveKey assigned;
    assigned = original;
    for (HiveKey* changed : {&copy, &assigned}) {
        EXPECT_EQ(Text(*changed), before);
        // The set changes bytes inside a value and the delete removes a whole key. If a copy
        // shared either with the original, the final comparison would show it.
        ApplyEdit(*changed, Edit(HiveEdit::Kind::SetValue, u"A\\B", u"x", 5));
        ApplyEdit(*changed, Edit(HiveEdit::Kind::DeleteKey, u"A\\B"));
    }
    EXPECT_EQ(Text(original), before);
}
