// The machine's local date and time, from the Windows clock.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "clock.h"

namespace korvane {

LocalTime WindowsClock::Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace korvane
