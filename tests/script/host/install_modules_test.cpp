// The engine's native modules are registered with the script machine in their fixed order,
// each under its own name.

#include "script/host/install_modules.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/crc.h"
#include "core/memcard_man.h"
#include "engine/strings.h"
#include "obj/event_module.h"
#include "script/host/gfx_module.h"
#include "script/host/mainloop_module.h"
#include "script/host/math_module.h"
#include "script/host/preprocessor_module.h"
#include "script/host/sys_module.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "tests/support/script_host.h"

namespace {

class InstallModules : public Support::ScriptHostTest {
 protected:
  // The names of the installers registered since the host came up, oldest first.
  std::vector<checksum32> RegisteredSince(int before) const {
    std::vector<checksum32> names;
    const auto& installers = static_cast<Qelvm::Machine&>(Machine()).Installers();
    for (const Qelvm::Installer* installer = installers.First(); installer != nullptr; installer = installer->next) {
      // Each name is put at the front, which reverses the order in which the list is walked from
      // First along next.
      names.insert(names.begin(), installer->name->CRC());
    }
    // Drops the first before names so that only installers added after the count was taken remain;
    // before must not exceed the number of names.
    names.erase(names.begin(), names.begin() + before);
    return names;
  }
};

TEST_F(InstallModules, RegistersTodaysModulesInTheirFixedOrder) {
  WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}});
  ASSERT_TRUE(Boot());
  // Counted after Boot, so the modules the host registers on its own are left out of the
  // comparison.
  const int before = static_cast<Qelvm::Machine&>(Machine()).Installers().Count();
  Script::InstallModules();
  std::vector<checksum32> expected;
  for (const Qel::ModuleInstaller* installer :
       {&Script::GFX_Module, &Script::SYS_Module, &Script::MainLoop, &Strings::STRINGMAN_Module, &Obj::EVENTMAN_Module,
        &Config::PREPROCESSOR_Module, &Memcard::MEMCARD_Module, &Math::MATH_Module}) {
    // Installers are compared by the CRC of their name string, the same value RegisteredSince
    // reads from each registered name.
    expected.push_back(Crc::GenerateCRCFromString(installer->name));
  }
  EXPECT_EQ(RegisteredSince(before), expected);
}

}  // namespace
