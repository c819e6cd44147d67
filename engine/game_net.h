#pragma once
// The player layer of the network: the players of a networked game, each on a node of a
// sending module (engine/net_module.h), and the ways to address a message to one player
// or to all of them. The game is played on one console and never makes the manager:
// g_Manager stays null, and every caller treats that as a local game with no network work.
//
// Main thread only.

#include <cstdint>

#include "core/link.h"
#include "core/mem.h"
#include "engine/net_message.h"

namespace Net {
class Module;
class Node;
}  // namespace Net

namespace GameNet {

class Player : public Mem::Allocated {
 public:
  // Flag bits.
  static constexpr uint32_t kLocal = 0x001;
  static constexpr uint32_t kLoaded = 0x008;
  static constexpr uint32_t kDisabled = 0x040;
  // Left out of every walk over the players.
  static constexpr uint32_t kHidden = 0x100;

  Player(uint32_t id, Net::Node* node, uint32_t flags) : id_(id), node_(node), flags_(flags) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  Net::Node* GetNode() const { return node_; }
  uint32_t GetID() const { return id_; }
  uint32_t GetFlags() const { return flags_; }
  bool IsLocal() const { return (flags_ & kLocal) != 0; }
  bool IsLoaded() const { return (flags_ & kLoaded) != 0; }
  bool IsDisabled() const { return (flags_ & kDisabled) != 0; }

 private:
  Link::Node<Player> link_{this};
  uint32_t id_;
  Net::Node* node_;
  uint32_t flags_;

  friend class Manager;
};

class Manager : public Mem::Allocated {
 public:
  // Mode bits: this console hosts the game (either of kHostBits), or talks to its peers
  // by handle.
  static constexpr uint16_t kModeHost = 0x0002;
  static constexpr uint16_t kHostBits = 0x0202;
  static constexpr uint16_t kModeByHandle = 0x1000;

  // Send flags.
  static constexpr uint32_t kSkipLocal = 0x02;
  static constexpr uint32_t kLoadedOnly = 0x04;
  static constexpr uint32_t kSendNow = 0x08;
  static constexpr uint32_t kIncludeDisabled = 0x10;
  static constexpr uint32_t kNarrowHostTest = 0x20;

  Manager() = default;
  // Deletes the players; the modules stay their owner's.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Appended to the players; null when no memory was left.
  Player* AddPlayer(uint32_t id, Net::Node* node, uint32_t flags);
  void SetModules(Net::Module* primary, Net::Module* secondary) {
    primary_ = primary;
    secondary_ = secondary;
  }
  uint16_t GetFlags() const { return mode_; }
  void SetFlags(uint16_t mode) { mode_ = mode; }

  // The players in list order, leaving out hidden ones and, with loaded_only, those not
  // loaded; null at the end.
  Player* GetFirstPlayer(Link::Iterator<Player>& iterator, bool loaded_only) const;
  Player* GetNextPlayer(Link::Iterator<Player>& iterator, bool loaded_only) const;
  // The first player on the node, or null.
  Player* GetPlayer(const Net::Node* node) const;
  Player* GetLocalPlayer() const;
  // The local player's id, or -1.
  int32_t GetLocalPlayerID() const;

  // With kNarrowHostTest only kModeHost counts, otherwise either host bit.
  bool IsHost(uint32_t flags) const;

  void PlayerSendMessage(uint32_t handle, const Net::Message& message, uint32_t flags);
  // To every player whose id bit is clear in the exclude mask.
  void PlayerBroadcastMessage(const Net::Message& message, uint32_t flags, uint32_t exclude_mask);

 private:
  // Queued, queued and packed at once, or sent at once outside the queue.
  static void deliver(Net::Module& module, uint32_t handle, Net::Node& node, const Net::Message& message,
                      uint32_t flags);
  static bool excluded(const Player& player, uint32_t exclude_mask, uint32_t flags);
  static Player* skip_to_wanted(Link::Iterator<Player>& iterator, Player* player, bool loaded_only);

  Link::List<Player> players_;
  Net::Module* primary_ = nullptr;
  Net::Module* secondary_ = nullptr;
  uint16_t mode_ = 0;
};

// Never made by this game.
extern Manager* g_Manager;

}  // namespace GameNet
