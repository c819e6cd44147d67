#pragma once
// An instance of one model object: the form run-time geometry is shown through. Queries
// go to the object's collision object; without one every query answers 5 and writes
// nothing.

#include "gfx/instance.h"

namespace Gfx {

class ObjectInstance : public Instance {
 public:
  ObjectInstance() = default;
  explicit ObjectInstance(Object* object) : object_(object) {}

  Object* GetObject() const { return object_; }
  void SetObject(Object* object) { object_ = object; }

  Instance* Clone() override;
  void Render() override;
  void RenderImmediate(RenderImmediateMode mode) override;
  void RenderVolumes(int viewport, int type) override;
  int LineIntersects(const Line& line, float& t, Math::Vector& point, ColFace& face, float& scale, bool any_hit,
                     float& facing, short filter) override;
  int SphereIntersects(const Sphere& sphere, Math::Vector& point, float& depth, ColFace& face, float& scale,
                       float& facing, short filter) override;
  int SphereIntersects(const Sphere& sphere, Math::Vector* points, float* depths, ColFace* faces, int& count,
                       float& scale, float* facings, short filter) override;
  int CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance, ColFace& face,
                               float& scale, short filter, const Math::Vector* axis, const float* extra,
                               bool flag) override;
  bool CastsVolume() override;
  // The object's own checksum hides or shows the whole instance.
  void HideObject(unsigned int checksum) override;
  void UnhideObject(unsigned int checksum) override;
  bool IsLightable() const override;

 protected:
  void recalculate_bounding_box() override;
  void recalculate_bounding_sphere() override;

 private:
  ColObject* collision() const;

  Object* object_ = nullptr;
};

}  // namespace Gfx
