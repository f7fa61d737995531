// The services of one run wired together over a context and a terminal: the console,
// its default error handler, the table store, the report channel and the byte files, and
// the program the phases run on. The program's run, and every test that runs a phase,
// build them here, so that they are wired one way.
#pragma once

#include "console/console.h"
#include "console/terminal.h"
#include "core/context.h"
#include "procedure/procedure.h"
#include "table/table_store.h"
#include "textio/textio.h"

namespace korvane::procedure {

struct RunServices {
  /// Line output of the console reaches the report channel, and SET ALTERNATE/PRINTER
  /// through the console names the channel's file. The handler is built but not
  /// installed: a run installs it, tests may answer errors their own way.
  RunServices(Context& ctx, console::Terminal& terminal);
  RunServices(const RunServices&) = delete;
  RunServices& operator=(const RunServices&) = delete;

  // In this order: the store's quiet close at the end may still raise through the
  // handler, and the handler draws on the console.
  console::Console con;
  console::DefaultHandler handler{con};
  table::TableStore db;
  textio::ReportChannel report;
  textio::ByteFiles files;
  Program program;
};

}  // namespace korvane::procedure
