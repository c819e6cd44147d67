#pragma once
// An instance of a whole model. Objects of the first 32 can be hidden one by one; queries
// go to the model's collision queries.

#include "gfx/instance.h"

namespace Gfx {

class Model;

class ModelInstance : public Instance {
 public:
  ModelInstance() = default;
  explicit ModelInstance(Model* model) : model_(model) {}

  Model* GetModel() const { return model_; }
  void SetModel(Model* model) { model_ = model; }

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
  void HideObject(unsigned int checksum) override;
  void UnhideObject(unsigned int checksum) override;
  bool IsLightable() const override;

 protected:
  // With resizing allowed, the model's box in world space; otherwise a box of the model
  // box's extents centred on the model sphere's centre, in world space.
  void recalculate_bounding_box() override;
  void recalculate_bounding_sphere() override;

 private:
  Model* model_ = nullptr;
};

}  // namespace Gfx
