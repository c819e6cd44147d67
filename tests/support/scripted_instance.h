#pragma once
// A render instance whose collision queries answer what the test scripted: a result code
// (0 a hit, 5 a miss, 6 a miss from behind every face), the model-space contacts (point,
// distance, triangle, side value) and one scale. It keeps what the last query was given.
// Its world bounds are the box and sphere the test chose (Bound); its world matrix and
// collidable bit are the instance's own.

#include <cstdint>
#include <vector>

#include "core/math.h"
#include "gfx/instance.h"
#include "gfx/shapes.h"

namespace Support {

class ScriptedInstance : public Gfx::Instance {
 public:
  static constexpr int kHit = 0;
  static constexpr int kMiss = 5;
  static constexpr int kInside = 6;

  struct Contact {
    Math::Vector point;
    float distance;
    Gfx::ColFace face;
    float side;
  };

  // A triangle with corners a, b, c, the normal n and the flags (0x80 a trigger face).
  static Gfx::ColFace Face(const Math::Vector& a, const Math::Vector& b, const Math::Vector& c,
                           const Math::Vector3& n, int16_t flags = 0) {
    Gfx::ColFace face{};
    face.vertex[0] = a;
    face.vertex[1] = b;
    face.vertex[2] = c;
    face.normal = n;
    face.flags = flags;
    return face;
  }

  // A hit: the contact is answered (the first for lines and capsules, every one for spheres).
  ScriptedInstance& Answer(const Contact& contact) {
    code = kHit;
    contacts.push_back(contact);
    return *this;
  }

  // The world box and sphere it reports from now on.
  ScriptedInstance& Bound(const Gfx::Bbox& box, const Gfx::Sphere& sphere) {
    chosen_box = box;
    chosen_sphere = sphere;
    SetFlags(kBoxOutOfDate | kSphereOutOfDate);
    return *this;
  }

  Gfx::Instance* Clone() override { return nullptr; }
  void Render() override {}
  void RenderImmediate(Gfx::RenderImmediateMode) override {}
  void RenderVolumes(int, int) override {}

  int LineIntersects(const Gfx::Line& line, float& t, Math::Vector& point, Gfx::ColFace& face, float& out_scale,
                     bool any_hit, float& facing, short filter) override {
    ++queries;
    last_first_hit_only = any_hit;
    last_filter = filter;
    last_line = line;
    return answer_one(t, point, face, out_scale, &facing);
  }
  int SphereIntersects(const Gfx::Sphere&, Math::Vector&, float&, Gfx::ColFace&, float&, float&, short) override {
    return kMiss;
  }
  int SphereIntersects(const Gfx::Sphere&, Math::Vector* points, float* depths, Gfx::ColFace* faces, int& count,
                       float& out_scale, float* facings, short filter) override {
    ++queries;
    last_filter = filter;
    last_capacity = count;
    count = 0;
    if (code != kHit) return code;
    for (const Contact& contact : contacts) {
      if (count == last_capacity) break;
      points[count] = contact.point;
      depths[count] = contact.distance;
      faces[count] = contact.face;
      facings[count] = contact.side;
      ++count;
    }
    out_scale = scale;
    return kHit;
  }
  int CylinderIntersectsApprox(const Gfx::Capsule&, Math::Vector& point, float& distance, Gfx::ColFace& face,
                               float& out_scale, short filter, const Math::Vector* axis, const float* extra,
                               bool) override {
    ++queries;
    last_filter = filter;
    if (axis != nullptr) last_axis = *axis;
    if (extra != nullptr) last_axis_length_squared = *extra;
    return answer_one(distance, point, face, out_scale, nullptr);
  }
  bool CastsVolume() override { return false; }
  void HideObject(unsigned int) override {}
  void UnhideObject(unsigned int) override {}
  bool IsLightable() const override { return false; }

  int code = kMiss;
  std::vector<Contact> contacts;
  float scale = 1.0f;

  int queries = 0;
  bool last_first_hit_only = false;
  short last_filter = 0;
  int last_capacity = 0;
  Gfx::Line last_line{};
  Math::Vector last_axis{};
  float last_axis_length_squared = -1.0f;
  Gfx::Bbox chosen_box = Gfx::Bbox::Empty();
  Gfx::Sphere chosen_sphere{Math::Vector(0.0f, 0.0f, 0.0f, 1.0f)};

 protected:
  void recalculate_bounding_box() override { set_box(chosen_box); }
  void recalculate_bounding_sphere() override { set_sphere(chosen_sphere); }

 private:
  int answer_one(float& distance, Math::Vector& point, Gfx::ColFace& face, float& out_scale, float* facing) {
    if (code != kHit || contacts.empty()) return code == kHit ? kMiss : code;
    const Contact& contact = contacts.front();
    distance = contact.distance;
    point = contact.point;
    face = contact.face;
    out_scale = scale;
    if (facing != nullptr) *facing = contact.side;
    return kHit;
  }
};

}  // namespace Support
