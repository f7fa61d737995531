// Opening a data file with its memo file and reading every field of every record.
// Input: two bytes (little endian) giving the length of the data file, the data file,
// then the memo file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "table/table_store.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t dbf_size = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
  const char* bytes = reinterpret_cast<const char*>(data) + 2;
  fuzz::MemoryServices run;
  run.disk.SetFile("t.dbf", std::string(bytes, dbf_size));
  run.disk.SetFile("t.dbt", std::string(bytes + dbf_size, size - 2 - dbf_size));
  try {
    table::TableStore db(run.ctx);
    if (!db.DBUSEAREA("t")) return 0;
    const int fields = db.FCOUNT();
    db.DBGOTOP();
    // A count from the header larger than the file ends at the file's end; the cap
    // keeps a run short whatever the header says.
    for (int k = 0; k < 100000 && !db.Eof(); ++k) {
      for (int f = 0; f < fields; ++f) {
        db.Get(f);
        db.Text(f);
      }
      db.DELETED();
      db.DBSKIP(1);
    }
    db.DBCLOSEALL();
  } catch (const RunEnd&) {
  }
  return 0;
}
