// The versions dialog's list: a group per file system, and dates and comments falling back.
#include "app/VersionsList.h"

#include "foundation/DateTime.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <gtest/gtest.h>

namespace ondrix::konfa {
namespace {

// 2024-03-01 12:00:00 and 2024-03-02 08:30:05 UTC as file times.
FILETIME FileTime(int64_t unixSeconds) {
    // File times count 100-nanosecond ticks from 1601, and 11644473600 is the number of seconds
    // from then to 1970. For 1709294400 the sum is 13353768000 seconds, or 133537680000000000
    // ticks.
    uint64_t ticks = static_cast<uint64_t>(unixSeconds + 11644473600) * 10000000;
    // The low half comes first; the narrowing cast keeps just the lower 32 bits.
    return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}
const FILETIME kMarch1 = FileTime(1709294400);
const FILETIME kMarch2 = FileTime(1709368205);

std::u16string Local(uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
    // The hours passed in are the UTC ones of the file times above. The third field, the day of
    // the week, is left at 0 and not worked out.
    SYSTEMTIME time{2024, 3, 0, day, hour, minute, second, 0};
    return base::FormatLocalDateTime(time, false);
}

RevisionDetails Revision(const char16_t* number, const char16_t* url, FILETIME modified, FILETIME snapshot,
                         const char16_t* comment = u"", const char16_t* name = u"") {
    RevisionDetails revision;
    // Every property is reported as read successfully, even an empty one. A test that needs a
    // failed read overwrites the result afterwards.
    revision.numberResult = revision.commentResult = revision.nameResult = S_OK;
    revision.modificationDateResult = revision.snapshotDateResult = revision.urlResult = S_OK;
    revision.number = platform::Bstr(number);
    revision.url = platform::Bstr(url);
    revision.comment = platform::Bstr(comment);
    revision.name = platform::Bstr(name);
    revision.modificationDate = modified;
    revision.snapshotDate = snapshot;
    return revision;
}

TEST(VersionsList, EachFileSystemIsAGroupAndRevisionsWithoutEssentialsAreLeftOut) {
    RevisionGroup git{u"Git", {}};
    git.revisions.push_back(Revision(u"abc123", u"git:///repo/a.txt@abc123", kMarch1, {}, u"Fix", u"anna"));
    RevisionDetails noUrl = Revision(u"def", u"", kMarch1, {});
    noUrl.urlResult = E_FAIL;
    git.revisions.push_back(noUrl);
    RevisionGroup unnamed{u"", {}};
    unnamed.revisions.push_back(Revision(u"1", u"/snap/1/a.txt", {}, kMarch2));
    RevisionGroup allBad{u"Broken", {}};
    RevisionDetails noDate = Revision(u"9", u"/x", kMarch1, {});
    // A failed read of the snapshot date drops the revision although its modification date is
    // valid. That differs from an empty date read with S_OK, which keeps the row, as revision 3
    // shows in the next test.
    noDate.snapshotDateResult = E_FAIL;
    allBad.revisions.push_back(noDate);

    // The group without usable revisions stands in the middle, so the unnamed group must move up
    // to index 1 while the order is kept.
    auto list = BuildVersionsList({git, allBad, unnamed}, u"/snap/1/a.txt");
    ASSERT_EQ(list.size(), 2u) << "a group whose revisions are all left out has no heading";
    EXPECT_EQ(list[0].heading, u"Git");
    ASSERT_EQ(list[0].rows.size(), 1u);
    EXPECT_EQ(list[0].rows[0].number, u"abc123");
    EXPECT_EQ(list[0].rows[0].name, u"anna");
    EXPECT_EQ(list[0].rows[0].comment, u"Fix");
    EXPECT_EQ(list[0].rows[0].date, Local(1, 12, 0, 0));
    EXPECT_FALSE(list[0].rows[0].current);
    // A group with an empty name still gets a heading, in the form of this placeholder.
    EXPECT_EQ(list[1].heading, u"<Missing VFS Description>");
    ASSERT_EQ(list[1].rows.size(), 1u);
    EXPECT_TRUE(list[1].rows[0].current) << "the version compared now";
}

TEST(VersionsList, DatesAndCommentsFallBackToTheSnapshot) {
    RevisionGroup group{u"Snapshots", {}};
    // The two dates serve different columns here: the date shows March 1, while the missing
    // comment is made from the snapshot of March 2.
    group.revisions.push_back(Revision(u"1", u"/a", kMarch1, kMarch2)); // both dates, no comment
    group.revisions.push_back(Revision(u"2", u"/b", {}, kMarch2, u"Nightly"));
    // With neither date nor comment there is nothing to fall back on, yet the row stays, with both
    // texts empty.
    group.revisions.push_back(Revision(u"3", u"/c", {}, {}));
    auto list = BuildVersionsList({group}, u"/elsewhere");
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].rows.size(), 3u);
    EXPECT_EQ(list[0].rows[0].date, Local(1, 12, 0, 0)) << "the modification date comes first";
    EXPECT_EQ(list[0].rows[0].comment, u"Snapshot from " + Local(2, 8, 30, 5));
    EXPECT_EQ(list[0].rows[1].date, Local(2, 8, 30, 5));
    EXPECT_EQ(list[0].rows[1].comment, u"Nightly");
    EXPECT_EQ(list[0].rows[2].date, u"");
    EXPECT_EQ(list[0].rows[2].comment, u"");
}

} // namespace
} // namespace ondrix::konfa
