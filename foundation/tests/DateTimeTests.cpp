// Calendar dates and times of day from stored times and file times.
#include "foundation/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

using namespace ondrix::base;

namespace {

// Takes the fields in calendar order, while SYSTEMTIME holds the weekday between month and day, so
// the initializer reorders them. Milliseconds are 0. The weekday is not worked out from the date:
// the local-time tests leave it at 0 even for 5 July 2014, a Saturday.
SYSTEMTIME Utc(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
               uint16_t dayOfWeek = 0) {
    return SYSTEMTIME{year, month, dayOfWeek, day, hour, minute, second, 0};
}

std::string Show(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[12];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// Sets TZ and the locale variables for one test and puts the old values back.
class LocalZone : public ::testing::Test {
protected:
    // A variable that was unset before the test is unset again, not left as an empty string. The
    // final tzset makes the C library read the restored TZ, so the next test does not inherit this
    // one's zone.
    void TearDown() override {
        for (auto& [name, value] : m_saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        tzset();
    }

    // Only the first change of a name records the old value. Tests that call Use in a loop would
    // otherwise save their own earlier setting and restore that.
    void Set(const char* name, const char* value) {
        if (m_saved.find(name) == m_saved.end()) {
            const char* old = std::getenv(name);
            // The old value is copied before setenv runs, because the pointer from getenv may not
            // survive the change. An empty optional stands for "was not set".
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name, value, 1);
    }

    // LC_ALL outranks LC_TIME and LANG, so the host's own settings cannot affect the result. tzset
    // has to follow the change of TZ for the C library to take it up.
    void Use(const char* zone, const char* locale) {
        Set("TZ", zone);
        Set("LC_ALL", locale);
        tzset();
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace

TEST(DateTime, FormatUtcTimestamp) {
    // The weekday name comes from the field passed in, so 7 and 9 give "?", as do months 0 and 13.
    // The day is not padded, while hours, minutes and seconds have two digits.
    struct Case {
        SYSTEMTIME time;
        std::u16string expected;
    } cases[] = {
        {Utc(2014, 1, 5, 9, 3, 7, 0), u"Sun Jan 5 09:03:07 2014 UTC"},
        {Utc(1999, 12, 31, 23, 59, 59, 5), u"Fri Dec 31 23:59:59 1999 UTC"},
        {Utc(2024, 2, 29, 0, 0, 0, 4), u"Thu Feb 29 00:00:00 2024 UTC"},
        {Utc(1601, 6, 15, 12, 30, 5, 6), u"Sat Jun 15 12:30:05 1601 UTC"},
        // Names are looked up, never read past their lists.
        {Utc(2014, 13, 5, 9, 3, 7, 7), u"? ? 5 09:03:07 2014 UTC"},
        {Utc(2014, 0, 5, 9, 3, 7, 9), u"? ? 5 09:03:07 2014 UTC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatUtcTimestamp(c.time), c.expected);
    }
}

TEST_F(LocalZone, ShowsTheZoneInForceAtTheDate) {
    Use("Europe/London", "en_GB.UTF-8");
    // In autumn the hour from 01:00 to 02:00 occurs twice: 00:59:59 UTC shows as 01:59:59 BST, and
    // one second later the clock reads 01:00:00 GMT. The zone name is what tells the two apart.
    struct Case {
        SYSTEMTIME utc;
        std::u16string expected;
    } cases[] = {
        {Utc(2014, 1, 5, 9, 3, 7), u"05/01/2014 09:03:07 GMT"},
        {Utc(2014, 7, 5, 9, 3, 7), u"05/07/2014 10:03:07 BST"},
        // The spring change: 01:00 UTC is the first second of summer time.
        {Utc(2014, 3, 30, 0, 59, 59), u"30/03/2014 00:59:59 GMT"},
        {Utc(2014, 3, 30, 1, 0, 0), u"30/03/2014 02:00:00 BST"},
        {Utc(2014, 10, 26, 0, 59, 59), u"26/10/2014 01:59:59 BST"},
        {Utc(2014, 10, 26, 1, 0, 0), u"26/10/2014 01:00:00 GMT"},
        {Utc(2024, 2, 29, 23, 30, 0), u"29/02/2024 23:30:00 GMT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatLocalDateTime(c.utc, false), c.expected) << Show(c.expected);
    }
    // Passing true drops the zone name but not the offset: 09:03 UTC in July still shows as 10:03.
    EXPECT_EQ(FormatLocalDateTime(Utc(2014, 7, 5, 9, 3, 7), true), u"05/07/2014 10:03:07");
    EXPECT_EQ(FormatLocalDateTime(Utc(2014, 1, 5, 9, 3, 7), true), u"05/01/2014 09:03:07");
}

TEST_F(LocalZone, UnitedStatesConventionsAndDayChange) {
    Use("America/New_York", "en_US.UTF-8");
    struct Case {
        SYSTEMTIME utc;
        std::u16string date, time, zone;
    } cases[] = {
        {Utc(2014, 1, 5, 9, 3, 7), u"1/5/2014", u"4:03:07", u"AM EST"},
        {Utc(2014, 7, 5, 19, 3, 7), u"7/5/2014", u"3:03:07", u"PM EDT"},
        {Utc(2014, 1, 5, 3, 0, 0), u"1/4/2014", u"10:00:00", u"PM EST"}, // still the day before
    };
    for (const auto& c : cases) {
        std::u16string text = FormatLocalDateTime(c.utc, false);
        // Start and end are compared separately, which leaves the spacing between the seconds and
        // AM or PM open. A result of 0 from rfind at position 0 means "starts with".
        EXPECT_EQ(text.rfind(c.date + u" " + c.time, 0), 0u) << Show(text);
        // Without the size check a short text would make the subtraction wrap and substr throw;
        // the empty string simply fails the comparison.
        EXPECT_EQ(text.size() >= c.zone.size() ? text.substr(text.size() - c.zone.size()) : u"", c.zone)
            << Show(text);
    }
}

TEST_F(LocalZone, SouthernHemisphere) {
    Use("Australia/Sydney", "en_AU.UTF-8");
    // January is summer in Sydney, so the daylight name belongs to the January date and the
    // standard name to July, the reverse of London.
    EXPECT_NE(Show(FormatLocalDateTime(Utc(2014, 1, 5, 9, 3, 7), false)).find(" AEDT"), std::string::npos);
    EXPECT_NE(Show(FormatLocalDateTime(Utc(2014, 7, 5, 9, 3, 7), false)).find(" AEST"), std::string::npos);
}

TEST_F(LocalZone, ZonesWithoutDaylightSavingShowNoName) {
    struct Case {
        const char* zone;
        SYSTEMTIME utc;
        std::u16string expected;
    } cases[] = {
        {"UTC", Utc(2014, 7, 5, 9, 3, 7), u"05/07/2014 09:03:07"},
        {"Asia/Tokyo", Utc(2014, 7, 5, 9, 3, 7), u"05/07/2014 18:03:07"},
        // Moscow kept summer time until 2010 and has not since: the date decides.
        {"Europe/Moscow", Utc(2009, 7, 5, 9, 3, 7), u"05/07/2009 13:03:07 MSD"},
        {"Europe/Moscow", Utc(2009, 1, 5, 9, 3, 7), u"05/01/2009 12:03:07 MSK"},
        {"Europe/Moscow", Utc(2020, 7, 5, 9, 3, 7), u"05/07/2020 12:03:07"},
    };
    for (const auto& c : cases) {
        Use(c.zone, "en_GB.UTF-8");
        EXPECT_EQ(FormatLocalDateTime(c.utc, false), c.expected) << c.zone;
    }
}

TEST_F(LocalZone, LocaleConventionsWithoutTouchingTheProcessLocale) {
    // A null argument only queries the locale. The answer is copied because later setlocale calls
    // may overwrite the returned string.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    struct Case {
        const char* locale;
        std::u16string expected;
    } cases[] = {
        {"de_DE.UTF-8", u"5.1.2014 09:03:07"},
        {"en_GB", u"05/01/2014 09:03:07"},
        {"fr_FR.UTF-8@euro", u"05/01/2014 09:03:07"},
        {"ja_JP.UTF-8", u"2014/1/5 9:03:07"},
    };
    for (const auto& c : cases) {
        Use("UTC", c.locale);
        EXPECT_EQ(FormatLocalDateTime(Utc(2014, 1, 5, 9, 3, 7), true), c.expected) << c.locale;
    }
    Use("UTC", "C");
    std::u16string text = FormatLocalDateTime(Utc(2014, 1, 5, 9, 3, 7), true);
    // Only the start is compared, so whatever follows the seconds in the C locale is left open.
    EXPECT_EQ(text.rfind(u"1/5/2014 9:03:07", 0), 0u) << Show(text);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST_F(LocalZone, LaterLocaleVariablesGiveWayToEarlierOnes) {
    Use("UTC", "de_DE.UTF-8");
    Set("LC_TIME", "en_GB.UTF-8");
    EXPECT_EQ(FormatLocalDateTime(Utc(2014, 1, 5, 9, 3, 7), true), u"5.1.2014 09:03:07");
    // Removed directly, not through Set. Use has already saved the old LC_ALL, so TearDown still
    // restores it.
    unsetenv("LC_ALL");
    EXPECT_EQ(FormatLocalDateTime(Utc(2014, 1, 5, 9, 3, 7), true), u"05/01/2014 09:03:07");
}

TEST_F(LocalZone, InvalidTimesGiveEmptyParts) {
    Use("Europe/London", "en_GB.UTF-8");
    // Month 13, 29 February in a common year, hour 24, day 0, and a year before 1601, where file
    // times begin. Date and time both come out empty, leaving the space that joins them.
    for (const SYSTEMTIME& t :
         {Utc(2014, 13, 5, 9, 3, 7), Utc(2014, 2, 29, 9, 3, 7), Utc(2014, 1, 5, 24, 0, 0),
          Utc(2014, 1, 0, 9, 3, 7), Utc(1600, 1, 5, 9, 3, 7)}) {
        EXPECT_EQ(FormatLocalDateTime(t, false), u" ");
    }
}
