/*
 * Tests the global output hook list, linked through the static output_hook_first and
 * output_hook_last pointers. Adding a hook that is already listed moves it to the end instead of
 * listing it twice. Remove and the destructor both unlink a hook. Output and Printf call each
 * listed hook's callback in list order, passing the text and the hook's user pointer, and
 * VmCapturedOutput gathers what they deliver.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/vur_output.h"
#include "tests/support/vm_output.h"

namespace {

// Adapts a hook callback to a test object: the hook's user pointer is the Recorder itself, and
// each call appends the text as one line.
struct Recorder {
  std::vector<std::string> lines;
  static void record(const char* text, void* self) {
    static_cast<Recorder*>(self)->lines.emplace_back(text);
  }
};

TEST(VurOutput, HooksAreCalledInListOrderAndNeverListedTwice) {
  struct Tagged {
    std::string name;
    std::vector<std::string>* calls;
  };
  auto note = [](const char* text, void* user) {
    auto* who = static_cast<Tagged*>(user);
    who->calls->push_back(who->name + text);
  };
  std::vector<std::string> calls;
  Tagged first{"a:", &calls}, second{"b:", &calls};
  VUR::OutputHook a(note, &first), b(note, &second);
  VUR::AddOutputHook(a);
  VUR::AddOutputHook(b);
  VUR::AddOutputHook(a);  // moves to the end
  EXPECT_EQ(VUR::OutputHook::output_hook_first, &b);
  EXPECT_EQ(VUR::OutputHook::output_hook_last, &a);
  VUR::Output("x");
  // b was added second, but re-adding a moved it behind b, so b is called first.
  EXPECT_EQ(calls, (std::vector<std::string>{"b:x", "a:x"}));
}

TEST(VurOutput, RemovingTheLastHookLetsTheNextOneBeListedThird) {
  Recorder r1, r2, r3, r4;
  VUR::OutputHook h1(&Recorder::record, &r1), h2(&Recorder::record, &r2);
  VUR::OutputHook h3(&Recorder::record, &r3), h4(&Recorder::record, &r4);
  VUR::AddOutputHook(h1);
  VUR::AddOutputHook(h2);
  VUR::AddOutputHook(h3);
  // Removing the tail must set output_hook_last back to h2, as the next check shows, so h4 is
  // linked after h2 and not after the unlinked h3.
  h3.Remove();
  EXPECT_EQ(VUR::OutputHook::output_hook_last, &h2);
  VUR::AddOutputHook(h4);
  EXPECT_EQ(VUR::OutputHook::output_hook_last, &h4);
  VUR::Printf("%d", 7);
  EXPECT_EQ(r3.lines.size(), 0u);
  EXPECT_EQ(r4.lines, std::vector<std::string>{"7"});
  EXPECT_FALSE(h3.IsListed());
}

// Remove is never called here, so an empty list after the scope shows that the destructor alone
// unlinks the hook and clears both ends.
TEST(VurOutput, DestroyedHooksLeaveTheList) {
  {
    Recorder r;
    VUR::OutputHook hook(&Recorder::record, &r);
    VUR::AddOutputHook(hook);
  }
  EXPECT_EQ(VUR::OutputHook::output_hook_first, nullptr);
  EXPECT_EQ(VUR::OutputHook::output_hook_last, nullptr);
  VUR::Printf("nobody listens");  // must not touch the destroyed hook
}

// A hook with a null callback stays listed but is passed over, so the text still reaches the
// capture.
TEST(VurOutput, HooksWithoutCallbackAreSkipped) {
  VUR::OutputHook silent(nullptr, nullptr);
  VUR::AddOutputHook(silent);
  Support::VmCapturedOutput output;
  VUR::Output("line\n");
  EXPECT_EQ(output.Joined(), "line\n");
}

// A 3000-character argument arrives as one text cut to its first 2047 characters; the rest is
// dropped, not sent in a second call.
TEST(VurPrintf, DeliversAtMost2047Characters) {
  Support::VmCapturedOutput output;
  const std::string text(3000, 'q');
  VUR::Printf("%s", text.c_str());
  ASSERT_EQ(output.Texts().size(), 1u);
  EXPECT_EQ(output.Texts()[0], text.substr(0, 2047));
}

}  // namespace
