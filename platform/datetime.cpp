#include "platform/datetime.h"

#include "platform/exceptions.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

namespace plat {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a day number
// Day numbers of 0001-01-01 and 9999-12-31: the range of valid dates.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 of a proleptic Gregorian date (the civil-calendar algorithm of
// eras of 400 years).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(era * 400 + yoe + (m <= 2));
}

// A TDateTime split into its day number and the milliseconds of its time of day. The day is
// the value truncated toward zero and the time is the fraction taken without its sign, so that
// -1.25 is 1899-12-29 06:00. A time that rounds to a whole day moves to the next day (away
// from zero). Returns false for a value outside the years 1..9999.
bool Split(TDateTime t, int64_t& day, int64_t& ms)
{
    if (!std::isfinite(t) || t < double(kMinDay) - 1 || t > double(kMaxDay) + 1) return false;
    const double whole = std::trunc(t);
    day = static_cast<int64_t>(whole);
    ms = static_cast<int64_t>(std::llround(std::fabs(t - whole) * double(kMsPerDay)));
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += t < 0 ? -1 : 1;
    }
    return day >= kMinDay && day <= kMaxDay;
}

// The reverse of Split: days below zero carry the time with a minus sign.
TDateTime Compose(int64_t day, int64_t ms)
{
    const double frac = double(ms) / double(kMsPerDay);
    return day < 0 ? double(day) - frac : double(day) + frac;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const int dim = kDays[month - 1] + (month == 2 && IsLeapYear(year));
    if (day > dim) return false;
    result = double(DaysFromCivil(year, unsigned(month), unsigned(day)) + kUnixEpochDays);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        return false;
    const int64_t ms = ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
    result = double(ms) / double(kMsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime t;
    if (!TryEncodeDate(year, month, day, t)) throw EConvertError("Invalid argument to date encode");
    return t;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond)
{
    TDateTime t;
    if (!TryEncodeTime(hour, minute, second, millisecond, t)) throw EConvertError("Invalid argument to time encode");
    return t;
}

void DecodeDate(TDateTime t, int& year, int& month, int& day)
{
    int64_t d, ms;
    if (!Split(t, d, ms)) {
        year = month = day = 0;
        return;
    }
    CivilFromDays(d - kUnixEpochDays, year, month, day);
}

void DecodeTime(TDateTime t, int& hour, int& minute, int& second, int& millisecond)
{
    int64_t d, ms;
    if (!Split(t, d, ms)) {
        hour = minute = second = millisecond = 0;
        return;
    }
    millisecond = int(ms % 1000);
    second = int(ms / 1000 % 60);
    minute = int(ms / 60000 % 60);
    hour = int(ms / 3600000);
}

int DayOfWeek(TDateTime t)
{
    int64_t d, ms;
    if (!Split(t, d, ms)) return 0;
    // Day 0 (1899-12-30) was a Saturday.
    return int(((d + 6) % 7 + 7) % 7) + 1;
}

TDateTime Now()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const int64_t msSinceEpoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const time_t secs = static_cast<time_t>(FloorDiv(msSinceEpoch, 1000));
    tm local{};
    // The time zone is read again at most once a second (reading it costs a look at the zone
    // file): a change of zone shows from the next second on.
    static std::atomic<time_t> zoneReadAt{-1};
    if (zoneReadAt.exchange(secs, std::memory_order_relaxed) != secs) tzset();
    localtime_r(&secs, &local);
    TDateTime date, time;
    if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date)) return 0;
    const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    TryEncodeTime(local.tm_hour, local.tm_min, sec, int(msSinceEpoch - int64_t(secs) * 1000), time);
    return date + time;
}

TDateTime Date() { return std::trunc(Now()); }

// English short names whatever the locale: the formatted text goes into files that promise 7-bit
// ASCII (PostScript headers).
constexpr const char* kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

ByteString FormatDateTime(const ByteString& format, TDateTime t)
{
    int year, month, day, hour, minute, second, ms;
    DecodeDate(t, year, month, day);
    DecodeTime(t, hour, minute, second, ms);

    auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    auto startsWithCI = [&](size_t i, const char* word) {
        for (size_t k = 0; word[k]; ++k)
            if (i + k >= format.size() || lower(format[i + k]) != word[k]) return false;
        return true;
    };
    // A 12-hour clock when the pattern has an am/pm specifier.
    bool twelveHour = false;
    for (size_t i = 0; i < format.size(); ++i)
        if (startsWithCI(i, "am/pm") || startsWithCI(i, "a/p")) twelveHour = true;

    ByteString out;
    auto number = [&](int v, int width) {
        ByteString s = std::to_string(v);
        if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
        out += s;
    };
    // The last letter specifier seen, upper case: 'M' right after 'H' is minutes. Other
    // characters between them (':' or quoted text) do not count.
    char lastToken = ' ';
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '\'' || c == '"') {
            const size_t end = format.find(c, i + 1);
            const size_t stop = end == ByteString::npos ? format.size() : end;
            out.append(format, i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        char token = c >= 'a' && c <= 'z' ? char(c - 32) : c;
        size_t run = 1;
        while (i + run < format.size() && lower(format[i + run]) == lower(c)) ++run;
        if (token >= 'A' && token <= 'Z') {
            if (token == 'M' && lastToken == 'H') token = 'N';
            lastToken = token;
        }
        switch (token) {
        case 'Y':
            if (run <= 2) number(year % 100, 2);
            else number(year, 4);
            break;
        case 'M':
            if (run == 3 && month >= 1) out += kShortMonthNames[month - 1];
            else number(month, run >= 2 ? 2 : 1);
            break;
        case 'D':
            if (run == 3 && DayOfWeek(t) >= 1) out += kShortDayNames[DayOfWeek(t) - 1];
            else number(day, run >= 2 ? 2 : 1);
            break;
        case 'H': {
            int h = hour;
            if (twelveHour) {
                h %= 12;
                if (h == 0) h = 12;
            }
            number(h, run >= 2 ? 2 : 1);
            break;
        }
        case 'N':
            number(minute, run >= 2 ? 2 : 1);
            break;
        case 'S':
            number(second, run >= 2 ? 2 : 1);
            break;
        case 'Z':
            number(ms, run >= 3 ? 3 : 1);
            break;
        case 'A':
            if (startsWithCI(i, "am/pm")) {
                // The case of the first letter of the specifier chooses the case of the text.
                const bool upper = c == 'A';
                out += hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
                run = 5;
            } else if (startsWithCI(i, "a/p")) {
                const bool upper = c == 'A';
                out += hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
                run = 3;
            } else {
                out.append(format, i, run);
            }
            break;
        default:
            out.append(format, i, run);
            break;
        }
        i += run;
    }
    return out;
}

int LocalTimeZoneOffsetMinutes()
{
    tzset();
    const time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local)) return 0;
    return int(local.tm_gmtoff / 60);
}

TDateTime UnixToDateTime(int64_t seconds)
{
    return Compose(FloorDiv(seconds, 86400) + kUnixEpochDays, (seconds - FloorDiv(seconds, 86400) * 86400) * 1000);
}

int64_t DateTimeToUnix(TDateTime t)
{
    int64_t day, ms;
    if (!Split(t, day, ms)) {
        // Outside the years 1..9999: the nearest end of that range.
        if (std::isnan(t)) return 0;
        day = t < 0 ? kMinDay : kMaxDay;
        ms = 0;
    }
    return (day - kUnixEpochDays) * 86400 + (ms + 500) / 1000;
}

}  // namespace plat
