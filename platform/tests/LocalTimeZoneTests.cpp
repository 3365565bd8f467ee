// Local times in summer and winter, old and new, give the right seconds once the time zone is pinned.
#include "platform/LocalTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using ondrix::platform::PinLocalTimeZone;

namespace {

// Local times (summer and winter, old and new) as seconds since the epoch.
std::vector<time_t> Conversions() {
    std::vector<time_t> seconds;
    for (int year : {1985, 2003, 2026}) {
        for (int month : {0, 6}) {
            std::tm local{};
            local.tm_year = year - 1900;
            local.tm_mon = month;
            local.tm_mday = 15;
            local.tm_hour = 12;
            local.tm_isdst = -1;
            seconds.push_back(std::mktime(&local));
        }
    }
    return seconds;
}

class LocalTimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            m_saved = tz;
            m_had = true;
        }
    }
    void TearDown() override {
        if (m_had) {
            ::setenv("TZ", m_saved.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::string m_saved;
    bool m_had = false;
};

TEST_F(LocalTimeZoneTest, NamesTheSystemZoneWithoutChangingLocalTimes) {
    ::unsetenv("TZ");
    ::tzset();
    const std::vector<time_t> before = Conversions();
    ASSERT_TRUE(PinLocalTimeZone());
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    EXPECT_EQ(Conversions(), before);
    EXPECT_FALSE(PinLocalTimeZone()) << "set once";
}

TEST_F(LocalTimeZoneTest, LeavesTheUsersZoneAlone) {
    ::setenv("TZ", "EST5EDT", 1);
    EXPECT_FALSE(PinLocalTimeZone());
    EXPECT_STREQ(std::getenv("TZ"), "EST5EDT");
}

} // namespace
