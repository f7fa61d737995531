// Encoding and decoding of the table file headers, descriptors and memo references.
#include "table/dbf_format.h"

#include <algorithm>
#include <cstring>

namespace korvane::table {

bool AcceptedVersion(std::uint8_t version) {
  switch (version) {
    case 3: case 7: case 131: case 135:
    case 6: case 0x30: case 0x31: case 0x32: case 134:
    case 229: case 230: case 245: case 246:
      return true;
    default:
      return false;
  }
}

bool VersionHasDbtMemo(std::uint8_t version) { return version == 131 || version == 135; }

bool AcceptedFieldType(char type) {
  return std::strchr("CNMLDFIBYT=^+GPWVQ@", type) != nullptr && type != '\0';
}

void EncodeHeader(std::uint8_t version, const LocalTime& date, std::uint32_t record_count,
                  std::uint16_t header_length, std::uint16_t record_length, char out[kDbfHeaderSize]) {
  std::memset(out, 0, kDbfHeaderSize);
  out[0] = static_cast<char>(version);
  out[1] = static_cast<char>(std::clamp(date.year - 1900, 0, 255));
  out[2] = static_cast<char>(std::clamp(date.month, 1, 12));
  out[3] = static_cast<char>(std::clamp(date.day, 1, 31));
  PutU32(out + 4, record_count);
  PutU16(out + 8, header_length);
  PutU16(out + 10, record_length);
}

std::string EncodeDescriptors(const std::vector<FieldDef>& fields) {
  std::string out(kDescriptorSize * fields.size() + 2, '\0');
  for (std::size_t field_idx = 0; field_idx < fields.size(); ++field_idx) {
    const FieldDef& f = fields[field_idx];
    char* d = out.data() + kDescriptorSize * field_idx;
    std::memcpy(d, f.name.data(), std::min(f.name.size(), kFieldNameBytes));
    d[kDescriptorTypeOffset] = f.type;
    int low = 0;
    int high = 0;
    switch (f.type) {
      case 'C':
        low = f.width % 256;
        high = f.width / 256;
        break;
      case 'M':
        low = kMemoFieldWidth;
        break;
      default:
        low = f.width;
        high = f.decimals;
        break;
    }
    d[kDescriptorWidthOffset] = static_cast<char>(low & 0xFF);
    d[kDescriptorDecimalsOffset] = static_cast<char>(high & 0xFF);
  }
  out[out.size() - 2] = static_cast<char>(kHeaderTerminator);
  return out;
}

DescriptorProblem DecodeDescriptors(const std::uint8_t* data, std::size_t size,
                                    std::vector<FieldDef>& fields) {
  fields.clear();
  std::int64_t record_length = 1;
  for (std::size_t pos = 0; pos + kDescriptorSize <= size; pos += kDescriptorSize) {
    const std::uint8_t* d = data + pos;
    if (d[0] == kHeaderTerminator) break;
    FieldDef f;
    std::size_t name_end = 0;
    while (name_end < kFieldNameBytes && d[name_end] != 0) ++name_end;
    std::string_view raw(reinterpret_cast<const char*>(d), name_end);
    while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    f.name.assign(raw);
    for (char& c : f.name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    f.type = static_cast<char>(d[kDescriptorTypeOffset]);
    if (!AcceptedFieldType(f.type)) return DescriptorProblem::kBadType;
    const int low = d[kDescriptorWidthOffset];
    const int high = d[kDescriptorDecimalsOffset];
    if (f.type == 'C') {
      f.width = low + 256 * high;
      f.decimals = 0;
    } else if (f.type == 'N' || f.type == 'F') {
      f.width = low;
      f.decimals = high;
    } else {
      f.width = low;
      f.decimals = 0;
    }
    record_length += f.width;
    if (record_length > kMaxRecordLength) return DescriptorProblem::kRecordTooLong;
    fields.push_back(std::move(f));
  }
  if (fields.empty()) return DescriptorProblem::kNoFields;
  return DescriptorProblem::kNone;
}

std::int64_t RecordLength(const std::vector<FieldDef>& fields) {
  std::int64_t length = 1;
  for (const FieldDef& f : fields) length += f.width;
  return length;
}

std::string EncodeMemoHeader(std::uint32_t next_free_block) {
  std::string out(kMemoBlockSize, '\0');
  PutU32(out.data(), next_free_block);
  PutU32(out.data() + 4, kMemoBlockSize);
  std::memcpy(out.data() + 8, kMemoSignature.data(), kMemoSignature.size());
  return out;
}

MemoRef DecodeMemoRef(std::string_view ref, std::uint64_t& block) {
  block = 0;
  if (ref.empty() || ref.front() == '\0') return MemoRef::kEmpty;
  std::size_t pos = 0;
  while (pos < ref.size() && ref[pos] == ' ') ++pos;
  if (pos == ref.size()) return MemoRef::kEmpty;
  for (; pos < ref.size(); ++pos) {
    const char c = ref[pos];
    if (c < '0' || c > '9') return MemoRef::kBad;
    // Ten digits cannot pass 2^64; wider foreign references are cut off as bad.
    if (block > (UINT64_MAX - 9) / 10) return MemoRef::kBad;
    block = block * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return MemoRef::kBlock;
}

void EncodeMemoRef(std::uint64_t block, char* out, int width) {
  std::memset(out, ' ', static_cast<std::size_t>(width));
  for (int pos = width - 1; pos >= 0; --pos) {
    out[pos] = static_cast<char>('0' + block % 10);
    block /= 10;
    if (block == 0) break;
  }
}

int NtxMaxKeys(int key_length) {
  const int q = 1022 / (key_length + 10);
  if (q % 2 == 1 || q <= 3) return q - 1;
  return q - 2;
}

std::string EncodeNtxHeader(const NtxHeader& h) {
  std::string out(kNtxPageSize, '\0');
  char* p = out.data();
  const int max_keys = NtxMaxKeys(h.key_length);
  PutU16(p + 0, kNtxSignature);
  PutU16(p + 2, h.counter);
  PutU32(p + 4, h.root_offset);
  PutU32(p + 8, 0);
  PutU16(p + 12, static_cast<std::uint32_t>(h.key_length + 8));
  PutU16(p + 14, static_cast<std::uint32_t>(h.key_length));
  PutU16(p + 16, static_cast<std::uint32_t>(h.key_decimals));
  PutU16(p + 18, static_cast<std::uint32_t>(max_keys));
  PutU16(p + 20, static_cast<std::uint32_t>(max_keys / 2));
  std::memcpy(p + 22, h.key_text.data(), std::min(h.key_text.size(), kNtxKeyTextBytes));
  p[kNtxUniqueOffset] = h.unique ? 1 : 0;
  return out;
}

}  // namespace korvane::table
