#include "obj/elements/net_updater_element.h"

#include "engine/game_net_id.h"

namespace Obj {

// The registry must never hold an element that is gone.
NetUpdaterElement::~NetUpdaterElement() {
  if (GameNetId::g_Manager != nullptr && GameNetId::g_Manager->GetElement(network_id_) == this) {
    GameNetId::g_Manager->UnRegister(network_id_);
  }
}

void NetUpdaterElement::SetId(int32_t id) {
  if (GameNetId::g_Manager != nullptr) GameNetId::g_Manager->SetElementId(this, id);
}

}  // namespace Obj
