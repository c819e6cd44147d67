/*
 * Captures a snapshot of the menu manager into a function-local static optional and formats a
 * snapshot as one line. A focus name becomes text through the script manager's identifier lookup,
 * with a hex fallback.
 */
#include "menu/menu_report.h"

#include <cstdio>

#include "menu/live_elements.h"
#include "menu/menu.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_string.h"

namespace Menu {
namespace {

// The static is built on first use and stays empty until the first RecordRunSummary.
std::optional<RunSummary>& last_summary() {
  static std::optional<RunSummary> summary;
  return summary;
}

std::string name_text(checksum32 name) {
  if (name == Names::kScreen) {
    return "screen";
  }
  if (Script::g_Manager != nullptr) {
    const Qel::HBHandle<Qel::IdentInterface> ident = Script::g_Manager->FindIdentByCrc(name);
    if (ident.Get() != nullptr) {
      return ident->Text();
    }
  }
  char hex[16];
  // An unknown name 0x1f prints as 0x0000001f. Sixteen bytes hold those ten characters and the
  // terminator.
  std::snprintf(hex, sizeof hex, "0x%08x", name);
  return hex;
}

}  // namespace

void RecordRunSummary(const Manager& manager) {
  RunSummary summary;
  const Math::Vector size = manager.GetScreenSize();
  // Screen size components are truncated toward zero.
  summary.width = static_cast<int>(size.x);
  summary.height = static_cast<int>(size.y);
  summary.elements = LiveElements::Count();
  if (const Element* focus = manager.GetFocusElement()) {
    summary.has_focus = true;
    summary.focus_name = name_text(focus->GetName());
    summary.focus_id = focus->GetId();
  }
  last_summary() = summary;
}

const std::optional<RunSummary>& LastRunSummary() { return last_summary(); }

std::string DescribeRun(const RunSummary& summary) {
  // Output past 159 characters is cut off by snprintf.
  char line[160];
  if (summary.has_focus) {
    std::snprintf(line, sizeof line, "menus %d x %d: %zu elements, focus on \"%s\" (id %u)", summary.width,
                  summary.height, summary.elements, summary.focus_name.c_str(), summary.focus_id);
  } else {
    std::snprintf(line, sizeof line, "menus %d x %d: %zu elements, no focus", summary.width, summary.height,
                  summary.elements);
  }
  return line;
}

}  // namespace Menu
