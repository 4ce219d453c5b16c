#ifndef TFLITE_MODEL_BUILDER_H_
#define TFLITE_MODEL_BUILDER_H_

#include <cstddef>
#include <memory>

#include "tflite/core/api/error_reporter.h"
#include "tflite/schema/model_generated.h"

namespace tflite {

// A verified model in the .tflite flatbuffer format. The bytes are either
// the caller's (used in place; they must outlive the model and every
// interpreter built from it) or read from a file and owned here.
class FlatBufferModel {
 public:
  // Null (with a message to the reporter) when the file cannot be read or
  // does not hold a valid model.
  static std::unique_ptr<FlatBufferModel> BuildFromFile(
      const char* filename,
      ErrorReporter* error_reporter = DefaultErrorReporter());

  // Null (with a message) when the bytes are not a valid model: the
  // flatbuffer structure is checked in full (offsets, sizes, alignment and
  // the "TFL3" identifier) before anything else reads it. The bytes must be
  // 4-byte aligned.
  static std::unique_ptr<FlatBufferModel> BuildFromBuffer(
      const char* caller_owned_buffer, size_t buffer_size,
      ErrorReporter* error_reporter = DefaultErrorReporter());

  // Same as BuildFromBuffer: every buffer is verified.
  static std::unique_ptr<FlatBufferModel> VerifyAndBuildFromBuffer(
      const char* caller_owned_buffer, size_t buffer_size,
      ErrorReporter* error_reporter = DefaultErrorReporter()) {
    return BuildFromBuffer(caller_owned_buffer, buffer_size, error_reporter);
  }

  FlatBufferModel(const FlatBufferModel&) = delete;
  FlatBufferModel& operator=(const FlatBufferModel&) = delete;
  ~FlatBufferModel();

  const ::tflite::Model* GetModel() const { return model_; }
  const ::tflite::Model* operator->() const { return model_; }
  ErrorReporter* error_reporter() const { return error_reporter_; }
  bool initialized() const { return model_ != nullptr; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  FlatBufferModel(const char* data, size_t size, char* owned,
                  ErrorReporter* error_reporter);

  const char* data_;
  size_t size_;
  char* owned_;  // freed with std::free; null for caller-owned bytes
  ErrorReporter* error_reporter_;
  const ::tflite::Model* model_ = nullptr;
};

}  // namespace tflite

#endif  // TFLITE_MODEL_BUILDER_H_
