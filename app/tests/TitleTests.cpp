// Tab and history titles: locations show without their passwords.
#include "app/KonfaApp.h"
#include "ui/mainframe/MainFrame.h"

#include <gtest/gtest.h>

namespace ondrix::konfa {
namespace {

TEST(Titles, TabsAndHistoryTextsShowUrlsWithoutTheirPasswords) {
    EXPECT_EQ(TabText(u"ftp://anna:secret@host/a.txt | /tmp/b.txt"), u"ftp://anna@host/a.txt | /tmp/b.txt");
    EXPECT_EQ(TabText(u"/tmp/a.txt"), u"/tmp/a.txt");
    EXPECT_EQ(FormatHistoryEntry({{u"sftp://bo:pw@h/x"}, {u"/y"}}), u"sftp://bo@h/x | /y");
}

} // namespace
} // namespace ondrix::konfa
