/*
 * Keeps the networked player list and routes game messages to players through a net module.
 * Players are appended in join order to a list the manager owns and destroys with itself;
 * iteration skips hidden players and, when asked, players that are not loaded. Sends choose a
 * module from mode_ and the flags: a host prefers primary_ over secondary_, a client uses
 * secondary_ and, outside by-handle mode, its associated node. deliver then queues, queues and
 * flushes, or sends straight to the node's address.
 */
#include "engine/game_net.h"

#include "engine/net_module.h"
#include "engine/net_node.h"

namespace GameNet {

Manager* g_Manager = nullptr;

// Pointers returned by AddPlayer are invalid after this.
Manager::~Manager() { players_.DestroyContents(); }

Player* Manager::AddPlayer(uint32_t id, Net::Node* node, uint32_t flags) {
  auto* player = new Player(id, node, flags);
  // Appended at the tail, so iteration follows insertion order; duplicate ids are not checked.
  if (player != nullptr) players_.Append(&player->link_);
  return player;
}

Player* Manager::skip_to_wanted(Link::Iterator<Player>& iterator, Player* player, bool loaded_only) {
  // Moves the caller's iterator past each unwanted player, so GetNextPlayer continues from the
  // player returned.
  while (player != nullptr && ((player->flags_ & Player::kHidden) != 0 || (loaded_only && !player->IsLoaded()))) {
    player = iterator.GetNext();
  }
  return player;
}

Player* Manager::GetFirstPlayer(Link::Iterator<Player>& iterator, bool loaded_only) const {
  return skip_to_wanted(iterator, iterator.GetFirst(players_.GetHead()), loaded_only);
}

Player* Manager::GetNextPlayer(Link::Iterator<Player>& iterator, bool loaded_only) const {
  return skip_to_wanted(iterator, iterator.GetNext(), loaded_only);
}

Player* Manager::GetPlayer(const Net::Node* node) const {
  for (Player* player : players_) {
    // First match; a null node matches the first player without one.
    if (player->node_ == node) return player;
  }
  return nullptr;
}

Player* Manager::GetLocalPlayer() const {
  for (Player* player : players_) {
    if (player->IsLocal()) return player;
  }
  return nullptr;
}

int32_t Manager::GetLocalPlayerID() const {
  const Player* player = GetLocalPlayer();
  return player != nullptr ? static_cast<int32_t>(player->id_) : -1;
}

bool Manager::IsHost(uint32_t flags) const {
  // kNarrowHostTest asks only about kModeHost; otherwise any of kHostBits counts.
  if ((flags & kNarrowHostTest) != 0) return (mode_ & kModeHost) != 0;
  return (mode_ & kHostBits) != 0;
}

void Manager::deliver(Net::Module& module, uint32_t handle, Net::Node& node, const Net::Message& message,
                      uint32_t flags) {
  // Without kSendNow the message is only queued; with it, guaranteed or local messages are queued
  // and then flushed to the node, and others go straight to the node's address and port.
  if ((flags & kSendNow) == 0) {
    module.SendMessage(handle, message);
  } else if (message.guaranteed != 0 || node.IsLocal()) {
    module.SendMessage(handle, message);
    module.SendDataToNode(&node, false);
  } else {
    module.SendMessageTo(node.GetAddress(), node.GetPort(), message);
  }
}

void Manager::PlayerSendMessage(uint32_t handle, const Net::Message& message, uint32_t flags) {
  Net::Module* module = nullptr;
  uint32_t node_handle = handle;
  if (IsHost(flags)) {
    // A host prefers primary_ and falls back to secondary_.
    module = primary_ != nullptr ? primary_ : secondary_;
  } else {
    module = secondary_;
    // Outside by-handle mode a client ignores the handle and addresses its associated node.
    if ((mode_ & kModeByHandle) == 0) node_handle = Net::Module::kAssociatedHandle;
  }
  if (module == nullptr) return;
  Net::Node* node = module->GetNode(node_handle);
  if (node == nullptr) return;
  deliver(*module, node_handle, *node, message, flags);
}

bool Manager::excluded(const Player& player, uint32_t exclude_mask, uint32_t flags) {
  // Ids of 32 and up cannot be masked; a mask of 0b101 excludes ids 0 and 2.
  const bool masked = player.id_ < 32 && (exclude_mask >> player.id_ & 1u) != 0;
  return masked || (player.IsDisabled() && (flags & kIncludeDisabled) == 0);
}

void Manager::PlayerBroadcastMessage(const Net::Message& message, uint32_t flags, uint32_t exclude_mask) {
  if ((mode_ & kModeByHandle) == 0 && !IsHost(flags)) {
    // A client: only the peer it is connected to hears it.
    if (secondary_ == nullptr) return;
    Player* host = GetPlayer(secondary_->GetAssociatedNode());
    // Handle 0 is not used: this client path reaches the branch of PlayerSendMessage that swaps it
    // for the associated handle.
    if (host != nullptr && !excluded(*host, exclude_mask, flags)) PlayerSendMessage(0, message, flags);
    return;
  }
  const bool loaded_only = (flags & kLoadedOnly) != 0;
  Link::Iterator<Player> iterator;
  for (Player* player = GetFirstPlayer(iterator, loaded_only); player != nullptr;
       player = GetNextPlayer(iterator, loaded_only)) {
    Net::Module* module = primary_ != nullptr ? primary_ : secondary_;
    // With neither module the whole broadcast stops at the first wanted player.
    if (module == nullptr) return;
    if (excluded(*player, exclude_mask, flags) || player->node_ == nullptr) continue;
    // kSkipLocal keeps the sender's own player from receiving a copy.
    if (player->IsLocal() && (flags & kSkipLocal) != 0) continue;
    // Each player gets its own deliver, so kSendNow flushes node by node.
    deliver(*module, player->node_->GetHandle(), *player->node_, message, flags);
  }
}

}  // namespace GameNet
