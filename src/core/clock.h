// Local date and time, for table header dates and the fatal-error log.
#pragma once

namespace korvane {

struct LocalTime {
  int year = 2000;  ///< four digits
  int month = 1;    ///< 1..12
  int day = 1;      ///< 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
};

#ifdef _WIN32
/// The local time of the Windows clock.
class WindowsClock final : public Clock {
 public:
  LocalTime Now() override;
};
#else
class PosixClock final : public Clock {
 public:
  LocalTime Now() override;
};
#endif

class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalTime t) : t_(t) {}
  LocalTime Now() override { return t_; }
  void Set(LocalTime t) { t_ = t; }

 private:
  LocalTime t_;
};

}  // namespace korvane
