#include "procedure/services.h"

namespace korvane::procedure {

RunServices::RunServices(Context& ctx, console::Terminal& terminal)
    : con(ctx, terminal), db(ctx), report(ctx), files(ctx), program{ctx, db, files, report, con} {
  con.SetReportTap([this](std::string_view bytes) { report.Write(bytes); });
  con.SetReportFileHook(
      [this](std::string_view name, bool additive) { return report.SetFile(name, additive); });
}

}  // namespace korvane::procedure
