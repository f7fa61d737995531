// The finishing copy of work files into output files: the first piece loses its line
// breaks, the rest goes on in blocks of 512 bytes with every byte 26 a blank, and the
// last block loses its trailing blanks, so that no output ends in the byte 26 (or the
// blank for it) that closed its work file.
//
// Every failure of the files is raised (the create, read and write errors naming the
// file). When the run goes on without an output that could not be written in full, the
// output is removed: no short file is left that looks like a finished one.
#include <algorithm>
#include <cstring>

#include "analysis/analysis.h"
#include "textio/textio.h"
#include "value/text.h"

namespace korvane::analysis {

using procedure::Program;

namespace {

constexpr std::size_t kBlock = 512;
// Bytes collected before they go to the file, a whole number of blocks.
constexpr std::size_t kPiece = 128 * kBlock;

}  // namespace

Finisher::Finisher(Program& p, std::string_view output, int k, std::string_view r)
    : p_(p),
      checks_(p.files, p.ctx.errors),
      output_(output),
      out_(checks_.Create(output)),
      k_(static_cast<std::size_t>(std::max(k, 0))),
      r_(r) {
  first_.reserve(k_);
}

Finisher::~Finisher() {
  // A run that unwinds leaves the output with what reached it.
  if (!ended_) p_.files.FCLOSE(out_);
}

void Finisher::Add(std::string_view bytes) {
  if (first_.size() < k_) {
    const std::size_t take = std::min(bytes.size(), k_ - first_.size());
    first_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (first_.size() < k_) return;
  }
  if (bytes.empty()) return;
  if (!first_written_) WriteFirstPiece();
  const std::size_t from = pending_.size();
  pending_.append(bytes);
  // An end-of-file byte inside the text becomes a blank (found with memchr: they are rare).
  char* const end = pending_.data() + pending_.size();
  for (char* at = pending_.data() + from;
       (at = static_cast<char*>(std::memchr(at, '\x1A', static_cast<std::size_t>(end - at)))) !=
       nullptr;
       ++at) {
    *at = ' ';
  }
  rest_ += bytes.size();
  if (pending_.size() >= kPiece) Flush(false);
}

void Finisher::End() {
  if (ended_) return;
  ended_ = true;
  if (!first_written_) {
    // A text that ends within the first piece loses its closing byte 26 there.
    if (rest_ == 0 && !first_.empty() && first_.back() == '\x1A') first_.pop_back();
    WriteFirstPiece();
  }
  // The last block loses its trailing blanks, among them the one that stands for the
  // closing byte 26, so that the output ends with its last line.
  const std::size_t partial = static_cast<std::size_t>(rest_ % kBlock);
  const std::size_t last = partial > 0 ? partial : std::min(pending_.size(), kBlock);
  if (last > 0) {
    const std::size_t keep = TRIM(std::string_view(pending_).substr(pending_.size() - last)).size();
    pending_.resize(pending_.size() - last + keep);
  }
  Flush(true);
  if (out_ < 0) return;
  const std::int64_t out = out_;
  out_ = -1;
  if (!checks_.Close(out)) p_.files.FERASE(output_);
}

void Finisher::Abandon() {
  ended_ = true;
  if (out_ < 0) return;
  p_.files.FCLOSE(out_);
  out_ = -1;
  p_.files.FERASE(output_);
}

void Finisher::Put(std::string_view bytes) {
  if (out_ >= 0 && !checks_.Write(out_, bytes)) Abandon();
}

void Finisher::WriteFirstPiece() {
  first_written_ = true;
  std::string buffer = first_;
  buffer.resize(k_, ' ');
  buffer = STRTRAN(std::move(buffer), "\r\n", r_);
  buffer = STRTRAN(std::move(buffer), "\n", r_);
  Put(TRIM(buffer));
}

// Writes the pending bytes: all of them, or the whole blocks among them but the last
// bytes (the last block may still lose its trailing blanks).
void Finisher::Flush(bool all) {
  const std::size_t n = all ? pending_.size() : (pending_.size() - 1) / kBlock * kBlock;
  if (n == 0) return;
  Put(std::string_view(pending_).substr(0, n));
  pending_.erase(0, n);
  p_.ctx.errors.ticker().Step();
}

void Finish(Program& p, std::string_view input, std::string_view output, int k,
            std::string_view r) {
  textio::ByteFiles& files = p.files;
  textio::ByteFileChecks checks(files, p.ctx.errors);
  // A work file that is not there (its writing failed and was reported) gives an empty
  // output; one that cannot be opened or read is reported.
  const std::int64_t in = checks.Open(input, /*missing_quiet=*/true);
  Finisher finisher(p, output, k, r);
  std::string buffer(kPiece, ' ');
  while (true) {
    const std::int64_t got = checks.Read(in, buffer, static_cast<std::int64_t>(kPiece));
    if (got < 0) {
      // The run goes on without the rest of the input: the output would be short.
      finisher.Abandon();
      break;
    }
    if (got == 0) break;
    finisher.Add(std::string_view(buffer).substr(0, static_cast<std::size_t>(got)));
  }
  finisher.End();
  files.FCLOSE(in);
}

}  // namespace korvane::analysis
