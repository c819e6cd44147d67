#pragma once
// What the menus held when they were shut down, kept for the game's closing report.

#include <cstddef>
#include <optional>
#include <string>

namespace Menu {

class Manager;

struct RunSummary {
  int width = 0;
  int height = 0;
  std::size_t elements = 0;
  bool has_focus = false;
  std::string focus_name;  // the name's text where the script machine knows it
  unsigned int focus_id = 0;
};

// Called by the manager's shut-down, before anything goes.
void RecordRunSummary(const Manager& manager);
// The summary of the last shut-down; none before the first.
const std::optional<RunSummary>& LastRunSummary();
// "menus 640 x 454: 3 elements, focus on "screen" (id 2)".
std::string DescribeRun(const RunSummary& summary);

}  // namespace Menu
