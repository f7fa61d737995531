// The run's numbered settings as plain state. SET (console) reads and changes them by
// number; the libraries read the fields they need.
#pragma once

#include <string>

namespace korvane {

struct Settings {
  bool exact = false;            // 1  exact comparison
  bool fixed = false;            // 2  fixed decimals
  int decimals = 2;              // 3  default decimals
  bool unique = false;           // 10 unique-keys switch
  bool deleted = false;          // 11 deleted filter
  bool cancel = true;            // 12 cancel keys active
  int typeahead = 50;            // 14 type-ahead size
  std::string color = "W/N,N/W,N/N,N/N,N/W";  // 15
  bool console = true;           // 17 console switch
  bool alternate = false;        // 18 report switch
  std::string alternate_file;    // 19 report file name ("" for none)
  bool bell = false;             // 26
  bool confirm = false;          // 27
  bool escape = true;            // 28
  bool insert = false;           // 29
  bool exit = false;             // 30
  bool intensity = true;         // 31
  bool scoreboard = true;        // 32
  bool delimiters = false;       // 33
};

}  // namespace korvane
