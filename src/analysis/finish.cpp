// The finishing copy of work files into output files.
#include "analysis/analysis.h"
#include "textio/textio.h"
#include "value/text.h"

namespace korvane::analysis {

using procedure::Program;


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

  textio::PieceWriter writer(files, out);
  buffer = SPACE(kBlock);
  while (true) {
    std::int64_t got = files.FREAD(in, buffer, kBlock);
    for (char& ch : buffer) {
      if (ch == '\x1A') ch = ' ';
    }
    if (got < kBlock) {
      writer.Add(TRIM(buffer));
      break;
    }
    writer.Add(buffer);
    buffer.assign(kBlock, ' ');
    p.ctx.errors.ticker().Step();
  }
  writer.Flush();
  files.FCLOSE(in);
  files.FCLOSE(out);
}

}  // namespace korvane::analysis
