#pragma once
// Two-dimensional numeric tables: rows × cols elements stored row by row, element (r, c) at
// data()[r × cols + c]. The dynamic matrix owns its elements on the library heap, changes
// shape at run time and stores itself. Indices are not checked: users keep r < rows and
// c < cols.

#include <cstdint>

#include "motion/archive.h"
#include "motion/heap.h"
#include "motion/persistent.h"
#include "motion/type_names.h"

namespace ZiDivu {

template <class T>
class matrixBase {
 public:
  matrixBase() = default;
  virtual ~matrixBase() = default;
  matrixBase(const matrixBase&) = delete;
  matrixBase& operator=(const matrixBase&) = delete;

  // Gives the matrix a new shape; false when its elements could not be had.
  virtual bool setRowColCount(int32_t rows, int32_t cols) = 0;
  virtual void setData(T* data) = 0;

  // Writes value into every element.
  void set(T value) {
    const int64_t count = elementCount();
    for (int64_t i = 0; i < count; ++i) data_[i] = value;
  }

  T* data() const { return data_; }
  int32_t rows() const { return rows_; }
  int32_t cols() const { return cols_; }
  // rows × cols; 0 for a shape without elements.
  int64_t elementCount() const { return data_ != nullptr ? shape_count(rows_, cols_) : 0; }

 protected:
  static int64_t shape_count(int32_t rows, int32_t cols) {
    return rows > 0 && cols > 0 ? int64_t{rows} * cols : 0;
  }

  T* data_ = nullptr;
  int32_t rows_ = 0;
  int32_t cols_ = 0;
};

template <class T>
class matrixDynamic final : public persistent, public matrixBase<T> {
  ZIDIVU_STORABLE(matrixDynamic)

 public:
  // "matrixDynamic<" + the element's name in the type dictionary + ">".
  static const char* typeName() {
    return composedTypeName<matrixDynamic>::get("matrixDynamic<", typeNameOf<T>(), ">");
  }

  matrixDynamic() = default;
  ~matrixDynamic() override { heapDeleteArray(this->data_); }

  // A shape of as many elements as now only changes how they are read; any other gives
  // fresh storage (zeroed, the old elements gone), or none for a shape without elements.
  // When the heap gives nothing the matrix is left empty (0 × 0) and the result is false.
  bool setRowColCount(int32_t rows, int32_t cols) override {
    const int64_t count = this->shape_count(rows, cols);
    if (count == this->shape_count(this->rows_, this->cols_)) {
      this->rows_ = rows;
      this->cols_ = cols;
      return true;
    }
    heapDeleteArray(this->data_);
    this->data_ = nullptr;
    this->rows_ = rows;
    this->cols_ = cols;
    if (count == 0) return true;
    if (count <= UINT32_MAX) this->data_ = heapNewArray<T>(static_cast<uint32_t>(count));
    if (this->data_ != nullptr) return true;
    this->rows_ = 0;
    this->cols_ = 0;
    return false;
  }

  // The matrix always owns its storage: nothing to do.
  void setData(T* /*data*/) override {}

  // "rows", "cols", then "data": every element, row by row, as one array field.
  void persist(archive& into) override {
    int32_t rows = this->rows_;
    int32_t cols = this->cols_;
    into.persist("rows", rows);
    into.persist("cols", cols);
    if (into.isReading()) {
      if (into.failed()) return;
      if (rows < 0 || cols < 0) {
        into.fail();
        return;
      }
      if (!into.checkReadCount(this->shape_count(rows, cols), storedSizeAtLeast<T>::bytes)) {
        return;
      }
      if (!setRowColCount(rows, cols)) {
        into.fail();
        return;
      }
    }
    const int64_t count = this->elementCount();
    if (count > INT32_MAX) {
      into.fail();
      return;
    }
    const bool wrapped = this->cols_ != 1;
    const int32_t previous_wrap = wrapped ? into.setArrayWrap(this->cols_) : 0;
    into.persistArray("data", this->data_, static_cast<int32_t>(count));
    if (wrapped) into.setArrayWrap(previous_wrap);
  }
};

}  // namespace ZiDivu
