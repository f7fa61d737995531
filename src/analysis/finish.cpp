// The finishing copy of work files into output files.
#include "analysis/analysis.h"
#include "textio/textio.h"
#include "value/text.h"

namespace korvane::analysis {

void Finish(Program& p, std::string_view input, std::string_view output, int k,
            std::string_view r) {
  constexpr std::int64_t kBlock = 512;
  textio::ByteFiles& files = p.files;
  std::int64_t in = files.FOPEN(input);
  std::int64_t out = files.FCREATE(output);

  std::string buffer = SPACE(k);
  files.FREAD(in, buffer, k);
  buffer = STRTRAN(std::move(buffer), "\r\n", r);
  buffer = STRTRAN(std::move(buffer), "\n", r);
  files.FWRITE(out, TRIM(buffer));

  // The pieces go out in large writes: the same bytes in the same order.
  constexpr std::size_t kFlushAt = 64 * 1024;
  std::string pending;
  buffer = SPACE(kBlock);
  while (true) {
    std::int64_t got = files.FREAD(in, buffer, kBlock);
    for (char& ch : buffer) {
      if (ch == '\x1A') ch = ' ';
    }
    if (got < kBlock) {
      pending += TRIM(buffer);
      break;
    }
    pending += buffer;
    if (pending.size() >= kFlushAt) {
      files.FWRITE(out, pending);
      pending.clear();
    }
    buffer.assign(kBlock, ' ');
    p.ctx.errors.ticker().Step();
  }
  if (!pending.empty()) files.FWRITE(out, pending);
  files.FCLOSE(in);
  files.FCLOSE(out);
}

}  // namespace korvane::analysis
