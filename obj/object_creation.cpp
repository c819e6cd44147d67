// Making objects from script struct descriptions.

#include <cctype>

#include "core/convert.h"
#include "obj/description.h"
#include "obj/description_transform.h"
#include "obj/element.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/group_mask.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/zone.h"
#include "platform/os.h"
#include "script/host/host_objects.h"

namespace Obj {

namespace {

constexpr checksum32 kParent = 0xC2719FB0;      // "parent"
constexpr checksum32 kGroup = 0x923FBB3A;       // "group"
constexpr checksum32 kName = 0xA1DC81F9;        // "name"
constexpr checksum32 kType = 0x7321A8D6;        // "type"
constexpr checksum32 kZone = 0x5F143FF8;        // "zone"
constexpr checksum32 kElements = 0xBBB5F8A2;    // "elements"
constexpr checksum32 kAttachInfo = 0x45F97DEB;  // "attach_info"
constexpr checksum32 kChildren = 0x5E684E45;    // "children"

// Element type names are copied to at most this many characters.
constexpr size_t kMaxElementName = 63;
constexpr char kDebugPrefix[] = "debug_";
constexpr size_t kDebugPrefixLength = sizeof kDebugPrefix - 1;

// The live object a "parent" user pointer names, or null.
Object* parent_of(const Qel::HBHandle<Qel::StructInterface>& description) {
  // Only a value that resolves to a live host object of the Object kind gives a parent.
  Qel::Variant value;
  if (!description->GetValueByKeyCRC(kParent, value)) return nullptr;
  return static_cast<Object*>(Script::HostObjects::Find(value, Script::HostObjectKind::Object));
}

// A case-insensitive "debug_" prefix with at least one character after it. "Debug_Box" is a debug
// name, but "debug_" alone is not.
bool is_debug_name(const char* name, size_t length) {
  if (length <= kDebugPrefixLength) return false;
  for (size_t index = 0; index < kDebugPrefixLength; ++index) {
    if (std::tolower(static_cast<unsigned char>(name[index])) != kDebugPrefix[index]) return false;
  }
  return true;
}

// The element type an "elements" key names: its text, cut before the first digit, so that
// light and light2 both name "light". False for the debug elements, which are not made.
bool element_type_of(const char* key, checksum32& type) {
  char name[kMaxElementName + 1];
  size_t length = 0;
  // Copies up to the first digit, the end of the key or 63 characters, whichever comes first. For
  // example, "light2" gives "light", and a 70-character key keeps its first 63.
  while (length < kMaxElementName && key[length] != '\0' && !std::isdigit(static_cast<unsigned char>(key[length]))) {
    name[length] = key[length];
    ++length;
  }
  name[length] = '\0';
  if (is_debug_name(name, length)) return false;
  type = Crc::GenerateCRCFromString(name);
  return true;
}

void store_scale(Object& object, const Math::Vector& scale) {
  // The scale is kept as three half-precision values.
  object.SetScaleHalves(Convert::FloatToHalf(scale.x), Convert::FloatToHalf(scale.y), Convert::FloatToHalf(scale.z));
}

}  // namespace

// Object creation.

Object* Manager::CreateObject(const Qel::HBHandle<Qel::StructInterface>& description) {
  // Children are created through CreateObject again, so this counts nesting depth. Any call beyond
  // kMaxCreationDepth returns null.
  if (creation_depth_ > kMaxCreationDepth) {
    report_creation_too_deep();
    return nullptr;
  }
  ++creation_depth_;
  Object* object = create_object(description);
  // The report flag clears only when the outermost call returns, so each top-level creation
  // reports at most once.
  if (--creation_depth_ == 0) creation_depth_reported_ = false;
  return object;
}

void Manager::report_creation_too_deep() {
  if (creation_depth_reported_) return;
  creation_depth_reported_ = true;
  Plat::Os::Report("Objects nested more than %d levels deep were not created\n", kMaxCreationDepth);
}

Object* Manager::create_object(const Qel::HBHandle<Qel::StructInterface>& description) {
  if (!description) return nullptr;
  // The transform is read once, then supplies the scale, the attach options, the local matrix and
  // the position.
  const DescriptionTransform transform = ReadDescriptionTransform(description);

  auto* object = new Object;
  if (object == nullptr) return nullptr;
  object->SetId(TakeNextObjectId());
  if (transform.IsScaled()) store_scale(*object, transform.scale);
  if (Object* parent = parent_of(description)) object->AttachToParent(parent, transform.attach_options);
  object->SetLocalMatrix(transform.local, true);
  object->SetLocalPos(transform.position, true);
  Qel::HBHandle<Qel::StructInterface> groups;
  if (Description::Get(description, kGroup, groups)) {
    object->AddToGroupMask(static_cast<uint8_t>(GetGroupMasksByIdents(groups)));
  }

  // Fails when an element is refused with the factory's pool full. The object is discarded before
  // the manager ever holds it.
  if (!object->initialize(description)) {
    object->discard();
    return nullptr;
  }
  // Sent only after initialize has made the elements.
  NullGameMessage transform_set(Message::kTransformChanged);
  object->Notify(transform_set, false);
  // Without its zone (none current, or the named one missing) the object cannot be kept.
  if (!AddObject(object)) {
    object->discard();
    return nullptr;
  }

  Qel::HBHandle<Qel::StructInterface> attach_info;
  // Bone attachment, nodes and children come only after the object is held by the manager.
  if (Description::Get(description, kAttachInfo, attach_info)) object->attach_to_bone(attach_info);
  object->parse_nodes(description);
  create_children(*object, description);
  // Advertised last, once the whole subtree exists.
  AdvertiseObjectBirth(object);
  return object;
}

// Each child description learns its parent through its own "parent" key.
void Manager::create_children(Object& parent, const Qel::HBHandle<Qel::StructInterface>& description) {
  Qel::HBHandle<Qel::ArrayInterface> children;
  // No "children" array, or an empty one, means no children.
  if (!Description::Get(description, kChildren, children) || !children) return;
  Qel::Variant parent_pointer;
  parent_pointer = Script::HostObjects::PointerTo(&parent);
  for (int index = 0; index < children->Entries(); ++index) {
    Qel::Variant entry;
    Qel::HBHandle<Qel::StructInterface> child;
    // Entries that are not structs are skipped.
    if (!children->GetValueByIndex(index, entry) || !entry.Get(child) || !child) continue;
    // Overwrites any "parent" the child entry named. create_object reads this key back through
    // parent_of.
    Description::Set(child, "parent", parent_pointer);
    CreateObject(child);
  }
}

// Naming and elements.

bool Object::initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  Description::GetIdentCRC(description, kName, name_);
  Description::GetIdentCRC(description, kType, type_);
  unsigned int zone = 0;
  // The zone is taken from an identifier first, then from a plain number, then from the current
  // zone's name. If none of these is found, `zone_` keeps its prior value.
  if (!Description::GetIdentCRC(description, kZone, zone_)) {
    if (Description::Get(description, kZone, zone)) {
      zone_ = zone;
    } else if (g_Manager != nullptr && g_Manager->GetCurrentZone() != nullptr) {
      zone_ = g_Manager->GetCurrentZone()->GetName();
    }
  }

  Qel::HBHandle<Qel::StructInterface> elements;
  if (Description::Get(description, kElements, elements) && elements) {
    for (int index = 0; index < elements->Entries(); ++index) {
      Qel::Variant key_value;
      Qel::Variant entry_value;
      Qel::HBHandle<Qel::IdentInterface> key;
      Qel::HBHandle<Qel::StructInterface> entry;
      // Keys that are not identifiers, and values that are not structs, are skipped.
      if (!elements->GetKeyByIndex(index, key_value, false) || !key_value.Get(key) || !key) continue;
      if (!elements->GetValueByIndex(index, entry_value) || !entry_value.Get(entry) || !entry) continue;
      // A single failed element fails the whole object.
      if (!create_described_element(key, entry)) return false;
    }
  }
  // Runs once, after every described element exists.
  bind_partition_elements();
  return true;
}

bool Object::create_described_element(const Qel::HBHandle<Qel::IdentInterface>& key,
                                      const Qel::HBHandle<Qel::StructInterface>& entry) {
  checksum32 type = 0;
  // A debug element is not made, but the object still succeeds.
  if (!element_type_of(key->Text(), type)) return true;
  if (CreateElement(type, entry) != nullptr) return true;
  // A failed creation fails the object only when the factory reports a full pool. Other failures,
  // and a missing factory, are passed over.
  return g_ElementFactory == nullptr || g_ElementFactory->GetCreationState() != ElementFactory::kPoolFull;
}

}  // namespace Obj
