// Byte layouts of the table files: the data file header and field descriptors, the memo
// file header and memo references, and the index file header. Pure functions over bytes,
// so the layouts can be checked without any file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/file_names.h"
#include "table/field_def.h"

namespace korvane::table {

// --- Data file -------------------------------------------------------------------------
//
// Header (32 bytes):
// Offset  Size  Description
//      0     1  version: 3 plain, 131 (0x83) with memo fields
//      1     3  date of the last header write: year - 1900, month, day
//      4     4  number of records, deleted ones included
//      8     2  header length: 32 + 32 x fields + 2
//     10     2  record length: 1 + the sum of the field widths
//     12    20  zero
//
// Field descriptor (32 bytes, one per field, then the bytes 13, 0):
// Offset  Size  Description
//      0    11  name, upper case, at most 10 bytes, zero padded
//     11     1  type letter
//     12     4  zero
//     16     1  C: width mod 256; N: width; M: 10
//     17     1  C: width div 256; N: decimals; M: 0
//     18    14  zero
inline constexpr std::size_t kDbfHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::size_t kFieldNameBytes = 10;
inline constexpr std::size_t kDescriptorTypeOffset = 11;
inline constexpr std::size_t kDescriptorWidthOffset = 16;
inline constexpr std::size_t kDescriptorDecimalsOffset = 17;
inline constexpr std::uint8_t kHeaderTerminator = 0x0D;
inline constexpr std::uint8_t kVersionPlain = 0x03;
inline constexpr std::uint8_t kVersionMemo = 0x83;
inline constexpr std::int64_t kMaxRecordLength = 65535;
inline constexpr int kMaxNumericWidth = 255;
inline constexpr int kMemoFieldWidth = 10;
inline constexpr char kLiveFlag = ' ';
inline constexpr char kDeletedFlag = '*';

/// Header length of a table with n fields.
inline std::size_t HeaderLength(std::size_t field_count) {
  return kDbfHeaderSize + kDescriptorSize * field_count + 2;
}

/// True for the version bytes a data file may carry (3, 7, 131, 135 and the other
/// dBASE/FoxPro variants).
bool AcceptedVersion(std::uint8_t version);
/// True when the version marks DBT memo fields (131, 135).
bool VersionHasDbtMemo(std::uint8_t version);
/// True for the field type letters a data file may carry.
bool AcceptedFieldType(char type);

/// The 32-byte header.
void EncodeHeader(std::uint8_t version, const LocalTime& date, std::uint32_t record_count,
                  std::uint16_t header_length, std::uint16_t record_length,
                  char out[kDbfHeaderSize]);

/// Descriptors of the fields followed by the bytes 13, 0.
std::string EncodeDescriptors(const std::vector<FieldDef>& fields);

enum class DescriptorProblem { kNone, kNoFields, kBadType, kRecordTooLong };

/// Reads the descriptors in [data, data + size) (the bytes from offset 32 up to the header
/// length): at most size / 32 of them, ending early at one whose first byte is 13.
/// Fields get their names upper-cased and trimmed and their widths by type. On a problem
/// the list holds the fields read so far.
DescriptorProblem DecodeDescriptors(const std::uint8_t* data, std::size_t size,
                                    std::vector<FieldDef>& fields);

/// 1 + the sum of the widths.
std::int64_t RecordLength(const std::vector<FieldDef>& fields);

// --- Memo file -------------------------------------------------------------------------
//
// Block 0 (512 bytes):
// Offset  Size  Description
//      0     4  next free block
//      4     4  block size, 512
//      8     7  "Varneth"
//     15   497  zero
// A text of L bytes starts a block and is followed by 26, 26; it takes (L + 512) div 512
// blocks.
inline constexpr std::size_t kMemoBlockSize = 512;
inline constexpr std::string_view kMemoSignature = "Varneth";
// Each memo text ends with two end-of-file bytes (kEndOfFile).

std::string EncodeMemoHeader(std::uint32_t next_free_block);
/// Blocks taken by a text of `length` bytes (length >= 1).
inline std::uint64_t MemoBlocks(std::uint64_t length) {
  return (length + kMemoBlockSize) / kMemoBlockSize;
}

enum class MemoRef { kEmpty, kBlock, kBad };
/// Decodes a memo reference: blanks, or a first byte 0, mean no text; otherwise blanks
/// followed by digits give the block number.
MemoRef DecodeMemoRef(std::string_view ref, std::uint64_t& block);
/// The reference text of a block: digits right-aligned in `width` bytes.
void EncodeMemoRef(std::uint64_t block, char* out, int width);

// --- Index file ------------------------------------------------------------------------
//
// Page 0 (1024 bytes):
// Offset  Size  Description
//      0     2  6
//      2     2  counter raised at every header write
//      4     4  byte offset of the root page
//      8     4  byte offset of the first free page (0: none)
//     12     2  entry size: key length + 8
//     14     2  key length
//     16     2  key decimals
//     18     2  maximum keys per page
//     20     2  half of the maximum
//     22   256  key text, zero padded
//    278     1  1 for unique keys
//    279     3  zero (279 reserved, 280 ascending, 281 reserved)
//    282   256  zero (no condition)
//    538   486  zero
inline constexpr std::size_t kNtxPageSize = 1024;
inline constexpr std::uint16_t kNtxSignature = 6;
inline constexpr std::size_t kNtxKeyTextBytes = 256;
inline constexpr std::size_t kNtxUniqueOffset = 278;
inline constexpr int kMaxKeyLength = 256;

/// Keys per page: with q = 1022 div (key length + 10), q - 1 when q is odd or q <= 3,
/// else q - 2.
int NtxMaxKeys(int key_length);

struct NtxHeader {
  std::uint16_t counter = 1;
  std::uint32_t root_offset = 0;
  int key_length = 0;
  int key_decimals = 0;
  std::string key_text;
  bool unique = false;
};
std::string EncodeNtxHeader(const NtxHeader& h);

// --- Little-endian helpers -------------------------------------------------------------
inline void PutU16(char* p, std::uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void PutU32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline std::uint32_t GetU16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

}  // namespace korvane::table
