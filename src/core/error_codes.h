// The codes of the program's errors, each defined here once: the subsystems that raise
// them, the general codes, the subcodes, the DOS-style OS codes that file failures carry,
// and the numbers of the unrecoverable errors.
#pragma once

#include <string_view>

namespace korvane {

/// Subsystems, as error messages name them ("Error DBFNTX/1001 ...").
namespace subsystem {
inline constexpr std::string_view kBase = "BASE";      ///< values, variables, aliases
inline constexpr std::string_view kDbcmd = "DBCMD";    ///< table commands
inline constexpr std::string_view kDbfntx = "DBFNTX";  ///< data, memo and index files
inline constexpr std::string_view kSdf = "SDF";        ///< text files read and written
inline constexpr std::string_view kTerm = "TERM";      ///< line output and output files
}  // namespace subsystem

/// General codes of error records (their descriptions: GenCodeDescription).
namespace gen {
inline constexpr int kUnknown = 0;
inline constexpr int kArgument = 1;
inline constexpr int kStringOverflow = 3;
inline constexpr int kZeroDivisor = 5;
inline constexpr int kVariableNotExist = 14;
inline constexpr int kAliasNotExist = 15;
inline constexpr int kIllegalAlias = 17;
inline constexpr int kAliasInUse = 18;
inline constexpr int kCreate = 20;
inline constexpr int kOpen = 21;
inline constexpr int kClose = 22;
inline constexpr int kRead = 23;
inline constexpr int kWrite = 24;
inline constexpr int kLimitExceeded = 31;
inline constexpr int kCorruption = 32;
inline constexpr int kDataType = 33;
inline constexpr int kDataWidth = 34;
inline constexpr int kNoTable = 35;
inline constexpr int kNotIndexed = 36;
inline constexpr int kExclusiveRequired = 37;
inline constexpr int kAppendLock = 40;
inline constexpr int kLockFailure = 41;
}  // namespace gen

/// Subcodes. A subcode means something within its subsystem: DBCMD/1010 and DBFNTX/1010
/// are different errors, each named here once. The file subcodes are shared by the two
/// file subsystems, DBFNTX (tables) and SDF (text files).
namespace sub {
// Files: DBFNTX and SDF.
inline constexpr int kOpenData = 1001;  ///< a data file (SDF: the text file) cannot be opened
inline constexpr int kOpenMemo = 1002;
inline constexpr int kCreateData = 1004;  ///< a data file (SDF: the text file) cannot be made
inline constexpr int kCreateMemo = 1005;
inline constexpr int kCreateIndex = 1006;
inline constexpr int kRead = 1010;
inline constexpr int kWrite = 1011;
inline constexpr int kCorruption = 1012;
inline constexpr int kDataType = 1020;
inline constexpr int kDataWidth = 1021;
inline constexpr int kExclusive = 1023;
inline constexpr int kKeyType = 1026;  ///< also DBCMD

// DBCMD.
inline constexpr int kSeekArgument = 1001;
inline constexpr int kOrderArgument = 1006;  ///< also DBFNTX
inline constexpr int kIllegalAlias = 1010;
inline constexpr int kAliasInUse = 1011;
inline constexpr int kCreateArgument = 1014;
inline constexpr int kNoTable = 2001;
inline constexpr int kEvalArgument = 2019;

// BASE: aliases, variables, byte files.
inline constexpr int kAliasNotExist = 1002;  ///< also DBCMD
inline constexpr int kVariableNotExist = 1003;
inline constexpr int kNotIndexed = 1201;
inline constexpr int kFopenArgument = 2021;

// BASE: operands of the operators and arguments of the functions on values.
inline constexpr int kExactEqualArgument = 1070;    ///< ==
inline constexpr int kEqualArgument = 1071;         ///< =
inline constexpr int kNotEqualArgument = 1072;      ///< <>
inline constexpr int kLessArgument = 1073;          ///< <
inline constexpr int kLessEqualArgument = 1074;     ///< <=
inline constexpr int kGreaterArgument = 1075;       ///< >
inline constexpr int kGreaterEqualArgument = 1076;  ///< >=
inline constexpr int kPlusArgument = 1081;          ///< +
inline constexpr int kMinusArgument = 1082;         ///< -
inline constexpr int kTimesArgument = 1083;         ///< *
inline constexpr int kDivideArgument = 1084;        ///< /
inline constexpr int kModulusArgument = 1085;       ///< %
inline constexpr int kIntArgument = 1090;
inline constexpr int kLogArgument = 1095;
inline constexpr int kValArgument = 1098;
inline constexpr int kStrArgument = 1099;
inline constexpr int kTrimArgument = 1100;
inline constexpr int kLtrimArgument = 1101;
inline constexpr int kSpaceArgument = 1105;
inline constexpr int kAtArgument = 1108;
inline constexpr int kContainsArgument = 1109;  ///< $
inline constexpr int kSubstrArgument = 1110;
inline constexpr int kLenArgument = 1111;
inline constexpr int kStrtranArgument = 1126;
inline constexpr int kConcatOverflow = 1209;  ///< + of texts past the longest text
inline constexpr int kDivideByZero = 1340;    ///< /
inline constexpr int kModulusByZero = 1341;   ///< %

// TERM.
inline constexpr int kOutputFile = 2013;   ///< an output or report file cannot be made (or,
                                           ///< for a file written whole, written)
inline constexpr int kOutputWrite = 2014;  ///< a report or matrix file cannot be written
}  // namespace sub

/// DOS-style OS codes: what the file system gives for a failure, as records carry it.
inline constexpr int kOsNotFound = 2;
inline constexpr int kOsPathNotFound = 3;
inline constexpr int kOsTooManyOpen = 4;
inline constexpr int kOsAccessDenied = 5;
inline constexpr int kOsInvalidHandle = 6;  ///< an operation on a handle that is not open
inline constexpr int kOsSharingViolation = 32;
inline constexpr int kOsDiskFull = 112;

/// Numbers of the unrecoverable errors.
namespace fatal {
inline constexpr int kRecoveryFailure = 9001;  ///< a handler answer the record does not allow
inline constexpr int kNoHandler = 9002;
inline constexpr int kHandlerNesting = 9003;
inline constexpr int kMemoryExhausted = 9004;
inline constexpr int kNoTerminal = 10001;  ///< the terminal cannot be opened
}  // namespace fatal

}  // namespace korvane
