#include "platform/datetime.h"

#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace {

using plat::TDateTime;

TEST(DateTime, EncodeDateKnownDays)
{
    struct Case { int y, m, d; double t; int dow; } cases[] = {
        {1899, 12, 30, 0, 7}, {1899, 12, 31, 1, 1}, {1900, 1, 1, 2, 2}, {1899, 12, 29, -1, 6},
        {1970, 1, 1, 25569, 5}, {2000, 1, 1, 36526, 7}, {2000, 2, 29, 36585, 3}, {2000, 3, 1, 36586, 4},
        {1900, 3, 1, 61, 5}, {2024, 12, 31, 45657, 3}, {1, 1, 1, -693593, 2}, {9999, 12, 31, 2958465, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::EncodeDate(c.y, c.m, c.d), c.t) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        plat::DecodeDate(c.t, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.t;
        EXPECT_EQ(plat::DayOfWeek(c.t < 0 ? c.t - 0.75 : c.t + 0.75), c.dow) << c.t;
    }
}

TEST(DateTime, InvalidDatesAndTimesAreRefused)
{
    struct Case { int y, m, d; } dates[] = {
        {1900, 2, 29}, {2100, 2, 29}, {2023, 2, 29}, {2023, 4, 31}, {2023, 13, 1}, {2023, 0, 1},
        {2023, 1, 0}, {0, 1, 1}, {10000, 1, 1}, {2023, 1, 32},
    };
    for (const auto& c : dates) {
        TDateTime t = 123;
        EXPECT_FALSE(plat::TryEncodeDate(c.y, c.m, c.d, t)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(t, 123);
        EXPECT_THROW(plat::EncodeDate(c.y, c.m, c.d), plat::EConvertError);
    }
    struct TimeCase { int h, n, s, ms; } times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& c : times) {
        TDateTime t;
        EXPECT_FALSE(plat::TryEncodeTime(c.h, c.n, c.s, c.ms, t));
        EXPECT_THROW(plat::EncodeTime(c.h, c.n, c.s, c.ms), plat::EConvertError);
    }
    EXPECT_EQ(plat::EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(plat::EncodeTime(6, 0, 0, 0), 0.25);
}

TEST(DateTime, LeapYears)
{
    struct Case { int y; bool leap; } cases[] = {{1900, false}, {2000, true}, {2004, true}, {2023, false}, {2100, false}, {2400, true}, {4, true}};
    for (const auto& c : cases) EXPECT_EQ(plat::IsLeapYear(c.y), c.leap) << c.y;
}

TEST(DateTime, DayAndTimeRoundTripOverTheWholeRange)
{
    // Every 997th day from year 1 to 9999, each with a different time of day.
    for (int64_t day = -693593; day <= 2958465; day += 997) {
        int y, m, d, h, n, s, ms;
        const int64_t msOfDay = (day * 7919) % 86400000;
        const double frac = (msOfDay < 0 ? -msOfDay : msOfDay) / 86400000.0;
        const TDateTime t = day < 0 ? double(day) - frac : double(day) + frac;
        plat::DecodeDate(t, y, m, d);
        plat::DecodeTime(t, h, n, s, ms);
        ASSERT_EQ(plat::EncodeDate(y, m, d), double(day)) << day;
        ASSERT_EQ(((h * 60 + n) * 60 + s) * 1000 + ms, msOfDay < 0 ? -msOfDay : msOfDay) << day;
    }
}

TEST(DateTime, NegativeValuesKeepTheTimeIndependentOfSign)
{
    // -1.25 is the day before day 0 at 06:00, not 18:00 of the day before that.
    struct Case { double t; int y, m, d, h; } cases[] = {
        {-1.25, 1899, 12, 29, 6}, {-1.75, 1899, 12, 29, 18}, {-0.5, 1899, 12, 30, 12}, {0.5, 1899, 12, 30, 12},
        {-2.0, 1899, 12, 28, 0},
    };
    for (const auto& c : cases) {
        int y, m, d, h, n, s, ms;
        plat::DecodeDate(c.t, y, m, d);
        plat::DecodeTime(c.t, h, n, s, ms);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.t;
        EXPECT_EQ(h, c.h) << c.t;
    }
    EXPECT_EQ(plat::FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
}

TEST(DateTime, TimeThatRoundsToMidnightMovesToTheNextDay)
{
    int y, m, d, h, n, s, ms;
    const TDateTime almost = 36526 + 0.9999999999;  // 2000-01-01 23:59:59.99999
    plat::DecodeDate(almost, y, m, d);
    plat::DecodeTime(almost, h, n, s, ms);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000102);
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 0);
    EXPECT_EQ(plat::FormatDateTime("yyyymmddhhnnss", almost), "20000102000000");
    const TDateTime before = -1.9999999999;  // 1899-12-29 23:59:59.99999 -> 1899-12-28 00:00
    plat::DecodeDate(before, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991228);
}

TEST(DateTime, ValuesOutsideTheCalendarDecodeToZeros)
{
    for (double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300, -1e300, 3e6, -7e5}) {
        int y = 1, m = 1, d = 1, h = 1, n = 1, s = 1, ms = 1;
        plat::DecodeDate(t, y, m, d);
        plat::DecodeTime(t, h, n, s, ms);
        EXPECT_EQ(y + m + d + h + n + s + ms, 0) << t;
        EXPECT_EQ(plat::DayOfWeek(t), 0) << t;
    }
}

TEST(DateTime, FormatDateTimePatterns)
{
    const TDateTime t = plat::EncodeDate(2007, 3, 4) + plat::EncodeTime(5, 6, 7, 8);
    const TDateTime pm = plat::EncodeDate(2023, 11, 25) + plat::EncodeTime(23, 59, 58, 123);
    struct Case { const char* fmt; TDateTime t; const char* out; } cases[] = {
        {"yyyymmdd", t, "20070304"},
        {"hhmmss", t, "050607"},        // "mm" after "hh" is minutes
        {"hhmmss", pm, "235958"},       // 24-hour clock
        {"yyyy-mm-dd hh:nn:ss", t, "2007-03-04 05:06:07"},
        {"yyyy-mm-dd hh:mm:ss", pm, "2023-11-25 23:59:58"},
        {"yy/m/d h:n:s", t, "07/3/4 5:6:7"},
        {"hh:mm", t, "05:06"},
        {"h 'at' mm", t, "5 at 06"},    // quoted text does not break the h-mm rule
        {"mm hh", t, "03 05"},          // "mm" before the hour is the month
        {"hh yyyy mm", t, "05 2007 03"},
        {"zzz z", pm, "123 123"},
        {"'yyyy' \"mm\"", t, "yyyy mm"},
        {"h:nn am/pm", pm, "11:59 pm"},
        {"h:nn AM/PM", t, "5:06 AM"},
        {"hh a/p", plat::EncodeTime(0, 30, 0, 0), "12 a"},
        {"d.m.yyyy, ss", t, "4.3.2007, 07"},
        {"ddd mmm dd hh:nn:ss yyyy", t, "Sun Mar 04 05:06:07 2007"},  // short names are English
        {"ddd mmm", pm, "Sat Nov"},
        {"ddd mmm", std::numeric_limits<double>::quiet_NaN(), "00 00"},
        {"", t, ""},
        {"'unterminated", t, "unterminated"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::FormatDateTime(c.fmt, c.t), c.out) << c.fmt;
}

// Sets TZ for the duration of a test and restores it afterwards.
class TimeZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ")) FSaved = tz;
    }
    void TearDown() override
    {
        if (FSaved) setenv("TZ", FSaved->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static void Use(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::optional<std::string> FSaved;
};

TEST_F(TimeZone, OffsetIsEastPositive)
{
    Use("UTC0");
    EXPECT_EQ(plat::LocalTimeZoneOffsetMinutes(), 0);
    // Fixed zones without daylight time: POSIX TZ offsets are west positive.
    Use("XST-5:30");
    EXPECT_EQ(plat::LocalTimeZoneOffsetMinutes(), 330);
    Use("EST5");
    EXPECT_EQ(plat::LocalTimeZoneOffsetMinutes(), -300);
    Use("EST5EDT");
    const int offset = plat::LocalTimeZoneOffsetMinutes();
    EXPECT_TRUE(offset == -300 || offset == -240) << offset;
}

TEST_F(TimeZone, NowIsLocalTime)
{
    Use("UTC0");
    const TDateTime utcNow = plat::UnixToDateTime(time(nullptr));
    EXPECT_NEAR(plat::Now(), utcNow, 5.0 / 86400);
    Use("XST-5:30");
    EXPECT_NEAR(plat::Now(), utcNow + 5.5 / 24, 5.0 / 86400);
    EXPECT_EQ(plat::Date(), std::trunc(plat::Now()));
}

TEST(DateTime, UnixTimeConversion)
{
    struct Case { int64_t secs; TDateTime t; } cases[] = {
        {0, 25569}, {86400, 25570}, {946684800, 36526}, {946684800 + 43200, 36526.5},
        {-2209161600, 0}, {-2209161600 - 86400 + 21600, -1.25},  // 1899-12-29 06:00
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(plat::UnixToDateTime(c.secs), c.t) << c.secs;
        EXPECT_EQ(plat::DateTimeToUnix(c.t), c.secs) << c.t;
    }
    for (int64_t s : {int64_t(1700000000), int64_t(-1), int64_t(253402300799), int64_t(-62135596800)})
        EXPECT_EQ(plat::DateTimeToUnix(plat::UnixToDateTime(s)), s) << s;
    EXPECT_EQ(plat::DateTimeToUnix(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
