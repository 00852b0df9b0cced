// TDateTime: days since 1899-12-30 as a double, the fraction being the time of day.
#pragma once

#include "platform/types.h"

#include <cstdint>

namespace plat {

using TDateTime = double;

// The current local date and time.
TDateTime Now();
TDateTime Date();
// Raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
void DecodeDate(TDateTime t, int& year, int& month, int& day);
void DecodeTime(TDateTime t, int& hour, int& minute, int& second, int& millisecond);
int DayOfWeek(TDateTime t);  // 1 = Sunday .. 7 = Saturday
bool IsLeapYear(int year);

// The patterns in use: yyyy yy mmm (English short month name) mm m ddd (English short day name)
// dd d hh h nn n ss s zzz, am/pm, and quoted or other
// literal characters; "mm" right after "h"/"hh" means minutes, as in the original.
ByteString FormatDateTime(const ByteString& format, TDateTime t);

// Offset of local time from UTC in minutes, east positive (+60 for UTC+1), at the current time.
int LocalTimeZoneOffsetMinutes();
// Seconds since the Unix epoch to TDateTime (UTC) and back.
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime t);

}  // namespace plat
