// Building and launching the error records of the table store.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"

namespace korvane::table {

inline constexpr std::string_view kDbcmd = "DBCMD";
inline constexpr std::string_view kDbfntx = "DBFNTX";
inline constexpr std::string_view kBase = "BASE";

// Subcodes of the table store's errors.
namespace sub {
inline constexpr int kOpenData = 1001;
inline constexpr int kOpenMemo = 1002;
inline constexpr int kAliasNotExist = 1002;
inline constexpr int kVariableNotExist = 1003;
inline constexpr int kCreateData = 1004;
inline constexpr int kCreateMemo = 1005;
inline constexpr int kCreateIndex = 1006;
inline constexpr int kIllegalAlias = 1010;
inline constexpr int kRead = 1010;
inline constexpr int kAliasInUse = 1011;
inline constexpr int kWrite = 1011;
inline constexpr int kCorruption = 1012;
inline constexpr int kCreateArgument = 1014;
inline constexpr int kDataType = 1020;
inline constexpr int kDataWidth = 1021;
inline constexpr int kExclusive = 1023;
inline constexpr int kKeyType = 1026;
inline constexpr int kNotIndexed = 1201;
inline constexpr int kNoTable = 2001;
inline constexpr int kEvalArgument = 2019;
inline constexpr int kSeekArgument = 1001;
inline constexpr int kOrderArgument = 1006;
}  // namespace sub

/// An error of the table store, its fields named where it is raised:
/// `{.gencode = gen::kWrite, .subcode = sub::kWrite, .filename = name, .oscode = code}`.
struct TableError {
  std::string_view subsystem = kDbfntx;
  int gencode = 0;
  int subcode = 0;
  std::string operation = {};
  std::string filename = {};
  int oscode = 0;
  bool can_retry = false;
  bool can_default = false;
};

/// Launches the error through the run's handler. A retry loop passes the same `record`
/// on every round so that its TRIES count goes up. An error that allows neither retry nor
/// default only comes back if a handler misbehaves; callers then treat it as default.
inline LaunchResult Raise(Context& ctx, const TableError& e, ErrorRecord* record = nullptr) {
  ErrorRecord local;
  ErrorRecord& r = record != nullptr ? *record : local;
  const int tries = r.tries;
  r = MakeError(e.subsystem, e.gencode, e.subcode);
  r.tries = tries;
  r.operation = e.operation;
  r.filename = e.filename;
  r.oscode = e.oscode;
  r.can_retry = e.can_retry;
  r.can_default = e.can_default;
  return ctx.errors.Launch(r);
}

}  // namespace korvane::table
