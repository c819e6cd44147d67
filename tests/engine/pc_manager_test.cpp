/*
 * Exercises PC::Manager through player objects, each carrying a dispatcher element that targets a
 * character object of its own. Players are placed in slots and looked up by slot, by object and as
 * the local player. They are also created through the "player" script module, whose
 * SetupUserObject stub hands back its first argument, so each test writes the setup result itself.
 * SetUp registers the test dispatcher, installs and loads the module, then makes a fresh Manager.
 * TearDown deletes it and nulls the global PC and GameNet manager pointers that some tests set, so
 * neither dangles into the next test.
 */
#include "engine/pc_manager.h"

#include <gtest/gtest.h>

#include "engine/game_net.h"
#include "obj/element_factory.h"
#include "obj/elements/dispatcher_element.h"
#include "obj/object.h"
#include "script/host/host_objects.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/native_call.h"

namespace {

using PC::Manager;

// "SetupUserObject" answers its first argument: the tests describe the result themselves.
constexpr const char* kPlayerModule = R"(
.function SetupUserObject
.param a
.param b
  push_param a
  return
.end
)";

// A dispatcher whose list and target the tests fill in directly.
class TestDispatcher : public Obj::DispatcherElement {
 public:
  // Factory callback handed to RegisterElement; the element factory calls it for each dispatcher
  // element it makes.
  static Obj::Element* s_Create() { return new TestDispatcher; }
  // The character becomes both the target and a listed dispatchable object, which is what lets the
  // manager find a player by an object it may dispatch to.
  void Target(const Obj::Object* object) {
    target_ = object->GetHandle();
    List(object);
  }
  // Fills the first empty handle in dispatchable_; when no handle is empty the object is not
  // listed.
  void List(const Obj::Object* object) {
    for (Obj::ObjectHandle& handle : dispatchable_) {
      if (handle.IsEmpty()) {
        handle = object->GetHandle();
        return;
      }
    }
  }
};

// Player objects, each dispatching to a character of its own, over the script host with
// the module "player".
class PCManagerTest : public ObjTest::CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    Start({{"scripts/player.o", kPlayerModule}});
    // The static_cast in MakePlayerObject assumes that creating the element named kBaseName yields
    // an element made by the s_Create registered here.
    Obj::g_ElementFactory->RegisterElement("dispatcher", &TestDispatcher::s_Create, sizeof(TestDispatcher), 64);
    // The installer must be registered before the module can be loaded, and both must succeed
    // before any native or CreatePlayer call.
    ASSERT_TRUE(Machine().RegisterModule(&PC::s_player_module_installer));
    ASSERT_TRUE(Host().LoadModule("player", {}));
    // A fresh manager for each test, so every slot starts empty.
    manager = new Manager;
  }
  void TearDown() override {
    delete manager;
    // TheNativesAnswerThroughTheManager points PC::g_Manager at this manager, which has just been
    // deleted.
    PC::g_Manager = nullptr;
    GameNet::g_Manager = nullptr;
    CreationTest::TearDown();
  }

  // A player object whose dispatcher targets a new character; the character is returned.
  Obj::Object* MakePlayerObject(Obj::Object** character_out = nullptr) {
    Obj::Object* object = MakeObject();
    Obj::Object* character = MakeObject();
    // EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function returning a
    // value; on failure the object comes back without a dispatcher.
    auto* dispatcher = static_cast<TestDispatcher*>(object->CreateElement(Obj::DispatcherElement::kBaseName, {}));
    EXPECT_NE(dispatcher, nullptr);
    if (dispatcher != nullptr) dispatcher->Target(character);
    // The character is handed out even when no dispatcher was made.
    if (character_out != nullptr) *character_out = character;
    return object;
  }
  static Obj::Object* MakeObject() {
    auto* object = new Obj::Object;
    // Each object takes the next id from the global object manager before it is added; a failed
    // AddObject only fails the expectation.
    object->SetId(Obj::g_Manager->TakeNextObjectId());
    EXPECT_TRUE(Obj::g_Manager->AddObject(object));
    return object;
  }
  PC::Player* AddPlayer(int slot, Obj::Object** character = nullptr) {
    // When add_player fails the caller still owns the player, as the refusal tests show by
    // deleting it themselves.
    auto* player = new PC::Player(MakePlayerObject(character));
    // The slot goes in by pointer; with -1 the manager picks the lowest empty slot, so successive
    // calls fill 0, 1, 2 and so on.
    int index = slot;
    EXPECT_TRUE(manager->add_player(player, &index));
    return player;
  }
  // {"user_obj" = object, "pc_obj" = character}, either left out when null.
  static Support::Desc Result(const Obj::Object* user, const Obj::Object* character) {
    Support::Desc desc;
    // Entries are host-object pointers, so the script hands back the very objects CreatePlayer
    // then checks.
    if (user != nullptr) desc.Value("user_obj", Support::Desc::Of(Script::HostObjects::PointerTo(user)));
    if (character != nullptr) desc.Value("pc_obj", Support::Desc::Of(Script::HostObjects::PointerTo(character)));
    return desc;
  }

  Manager* manager = nullptr;
};

TEST_F(PCManagerTest, APlayerMarksItsCharacter) {
  Obj::Object* character = nullptr;
  Obj::Object* object = MakePlayerObject(&character);
  // Constructing the Player alone marks the character, which must already be its dispatcher's
  // target.
  PC::Player player(object);
  EXPECT_EQ(player.GetObject(), object);
  EXPECT_TRUE(character->IsPersistent());
  EXPECT_EQ(character->GetGroupMask() & Manager::kPlayerGroup, Manager::kPlayerGroup);
  EXPECT_EQ(object->GetGroupMask(), 0);
}

TEST_F(PCManagerTest, PlayersAreFoundBySlotAndGoneObjectsAreMissing) {
  // With -1, the first two players take slots 0 and 1 in order.
  PC::Player* first = AddPlayer(-1);
  PC::Player* second = AddPlayer(-1);
  EXPECT_EQ(first->GetIndex(), 0);
  EXPECT_EQ(second->GetIndex(), 1);
  EXPECT_EQ(manager->GetPlayerByIndex(0), first);
  // Slot 2 is empty and 32 lies past the slots; both give null.
  EXPECT_EQ(manager->GetPlayerByIndex(2), nullptr);
  EXPECT_EQ(manager->GetPlayerByIndex(32), nullptr);
  // With two players the ghost is the object of the player in slot 1.
  EXPECT_EQ(manager->GetRemotePlayerGhost(), second->GetObject());

  // Deleting the object empties the player's handle: the slot lookup and the dispatcher both give
  // null, though the player itself still holds slot 0.
  delete first->GetObject();
  EXPECT_EQ(manager->GetPlayerByIndex(0), nullptr);
  EXPECT_EQ(first->GetDispatcher(), nullptr);
  // Without a network manager the local player is the lowest occupied slot, gone or not.
  EXPECT_EQ(manager->GetLocalPlayer(), first);
  EXPECT_EQ(manager->GetLocalPlayerObject(), nullptr);
}

TEST_F(PCManagerTest, AnObjectBelongsToThePlayerThatMayDispatchToIt) {
  Obj::Object* character0 = nullptr;
  Obj::Object* character1 = nullptr;
  AddPlayer(-1, &character0);
  PC::Player* second = AddPlayer(-1, &character1);
  Obj::Object* stranger = MakeObject();
  // The list filled by Target maps character1 to the second player.
  EXPECT_EQ(manager->GetPlayerByObjectToDispatch(character1), second);
  EXPECT_TRUE(manager->IsPlayerObject(character0));
  EXPECT_FALSE(manager->IsPlayerObject(stranger));
  // Without a network manager the local player is slot 0, yet IsLocalPlayerObject accepts any
  // player's character, as character1 shows.
  EXPECT_EQ(manager->GetLocalPlayerObject(), character0);
  EXPECT_TRUE(manager->IsLocalPlayerObject(character1));

  // With a network manager, only the network's local player is local.
  GameNet::Manager network;
  // Network player 1 is local, so the player in slot 1 becomes the local one.
  network.AddPlayer(1, nullptr, GameNet::Player::kLocal);
  GameNet::g_Manager = &network;
  EXPECT_EQ(manager->GetLocalPlayer(), second);
  EXPECT_EQ(manager->GetLocalPlayerObject(), character1);
  EXPECT_FALSE(manager->IsLocalPlayerObject(character0));
  EXPECT_TRUE(manager->IsLocalPlayerObject(character1));
  // Cleared before network goes out of scope, so the global never points at a destroyed manager.
  GameNet::g_Manager = nullptr;
}

TEST_F(PCManagerTest, AGivenSlotMovesItsHolderToTheLowestEmptySlot) {
  PC::Player* first = AddPlayer(-1);
  AddPlayer(-1);
  PC::Player* third = AddPlayer(-1);
  // Clear empties every slot, so the players below fill slots again from 0.
  manager->Clear();
  first = AddPlayer(-1);
  third = AddPlayer(3);
  // Slot 0 is asked for while first holds it: the new player takes it, first moves to slot 1, the
  // lowest empty, with its index updated, and third stays at 3.
  PC::Player* displacing = AddPlayer(0);
  EXPECT_EQ(manager->GetPlayerByIndex(0), displacing);
  EXPECT_EQ(manager->GetPlayerByIndex(1), first);
  EXPECT_EQ(first->GetIndex(), 1);
  EXPECT_EQ(manager->GetPlayerByIndex(3), third);

  // kMaxPlayers is one past the last slot and is refused.
  int past = Manager::kMaxPlayers;
  auto* refused = new PC::Player(MakePlayerObject());
  EXPECT_FALSE(manager->add_player(refused, &past));
  delete refused;
}

// The player that no empty slot takes is deleted, not lost (the sanitizer sees a leak).
TEST_F(PCManagerTest, AFullManagerDeletesTheDisplacedPlayer) {
  for (int i = 0; i < Manager::kMaxPlayers; ++i) AddPlayer(-1);
  int no_slot = -1;
  auto* late = new PC::Player(MakePlayerObject());
  // With every slot taken, a request for any slot fails, while an explicit slot below still
  // succeeds over its holder.
  EXPECT_FALSE(manager->add_player(late, &no_slot));
  delete late;
  PC::Player* displacing = AddPlayer(5);
  EXPECT_EQ(manager->GetPlayerByIndex(5), displacing);
}

TEST_F(PCManagerTest, CreatePlayerRunsTheSetupScript) {
  Obj::Object* character = nullptr;
  Obj::Object* object = MakePlayerObject(&character);
  int slot = -1;
  // The stub returns the description, so CreatePlayer answers the character from "pc_obj", writes
  // back slot 0, and gives the player the object from "user_obj".
  EXPECT_EQ(manager->CreatePlayer(Result(object, character), Support::Desc(), &slot), character);
  EXPECT_EQ(slot, 0);
  ASSERT_NE(manager->GetPlayerByIndex(0), nullptr);
  EXPECT_EQ(manager->GetPlayerByIndex(0)->GetObject(), object);
}

TEST_F(PCManagerTest, CreatePlayerWithoutAPlayerObjectCreatesNothing) {
  Obj::Object* character = MakeObject();
  Obj::Object* plain = MakeObject();  // no dispatcher
  int slot = -1;
  // A null "user_obj" and one without a dispatcher both make nothing and leave the slot at -1.
  EXPECT_EQ(manager->CreatePlayer(Result(nullptr, character), Support::Desc(), &slot), nullptr);
  EXPECT_EQ(manager->CreatePlayer(Result(plain, character), Support::Desc(), &slot), nullptr);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(manager->GetLocalPlayer(), nullptr);

  for (int i = 0; i < Manager::kMaxPlayers; ++i) AddPlayer(-1);
  // With all slots full creation fails as well; a null slot pointer is accepted.
  EXPECT_EQ(manager->CreatePlayer(Result(MakePlayerObject(), character), Support::Desc(), nullptr), nullptr);
}

TEST_F(PCManagerTest, TheNativesAnswerThroughTheManager) {
  Support::NativeCall call(Machine());
  // No manager: no players.
  EXPECT_EQ(Support::Describe(
                call("player", "GetObjectIndex", {Support::Desc::Of(Script::HostObjects::PointerTo(MakeObject()))})),
            Support::Describe(Support::NativeCall::Int(-1)));
  EXPECT_TRUE(call("player", "CreatePlayer", {Support::Desc::Of(Support::Desc().handle)}).IsNil());

  // From here the natives reach this fixture's manager.
  PC::g_Manager = manager;
  Obj::Object* character = nullptr;
  Obj::Object* object = MakePlayerObject(&character);
  // The native takes the result description plus a second, empty description.
  const Qel::Variant created =
      call("player", "CreatePlayer",
           {Support::Desc::Of(Result(object, character).handle), Support::Desc::Of(Support::Desc().handle)});
  EXPECT_EQ(Script::HostObjects::Find(created, Script::HostObjectKind::Object), character);
  const Qel::Variant pointer = Support::Desc::Of(Script::HostObjects::PointerTo(character));
  EXPECT_EQ(Support::Describe(call("player", "GetObjectIndex", {pointer})),
            Support::Describe(Support::NativeCall::Int(0)));
  EXPECT_EQ(Support::Describe(call("player", "IsLocalPlayerObject", {pointer})),
            Support::Describe(Support::NativeCall::Bool(true)));
  EXPECT_EQ(Script::HostObjects::Find(call("player", "GetPlayerCharacterByIndex", {Support::NativeCall::Int(0)}),
                                      Script::HostObjectKind::Object),
            character);
  // Slot 4 holds no player, so the answer is nil.
  EXPECT_TRUE(call("player", "GetPlayerCharacterByIndex", {Support::NativeCall::Int(4)}).IsNil());
  EXPECT_EQ(Script::HostObjects::Find(call("player", "GetLocalPlayerObject"), Script::HostObjectKind::Object),
            character);

  // A second player for slot 1 fails to be made: "user_obj" names no player object.
  EXPECT_EQ(Support::Describe(call(
                "player", "CreatePlayer",
                {Support::Desc::Of(Result(nullptr, character).handle), Support::Desc::Of(Support::Desc().handle)})),
            Support::Describe(Support::NativeCall::Bool(false)));
  // Clearing through the native empties the slots, so the character no longer has an index.
  call("player", "Clear");
  EXPECT_EQ(Support::Describe(call("player", "GetObjectIndex", {pointer})),
            Support::Describe(Support::NativeCall::Int(-1)));
}

}  // namespace
