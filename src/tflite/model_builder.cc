/*
 * Turns a caller's buffer or a file into a FlatBufferModel. Both builders pass the bytes through
 * the same checks before the constructor takes the root pointer. They differ in ownership: a
 * buffer is used in place, while a file is read into an aligned block that the model later frees.
 * Failure is reported as a message and a null pointer.
 */
#include "tflite/model_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flatbuffers/flatbuffers.h"

namespace tflite {
namespace {

// Model files larger than this are refused rather than read.
constexpr size_t kMaxModelBytes = size_t{1} << 30;

bool VerifyModelBytes(const char* data, size_t size,
                      ErrorReporter* error_reporter) {
  // Eight bytes hold the root offset and the four-character identifier, which the check below
  // reads without knowing the size.
  if (data == nullptr || size < 8) {
    TF_LITE_REPORT_ERROR(error_reporter,
                         "The model is %zu bytes long, too short for a "
                         "model.", size);
    return false;
  }
  if (reinterpret_cast<uintptr_t>(data) % 4 != 0) {
    TF_LITE_REPORT_ERROR(error_reporter,
                         "The model bytes are not 4-byte aligned.");
    return false;
  }
  if (!flatbuffers::BufferHasIdentifier(data, ModelIdentifier())) {
    // The fifth byte stays zero and ends the string; unprintable bytes become '?', so arbitrary
    // input cannot garble the message.
    char id[5] = {};
    std::memcpy(id, data + 4, 4);
    for (char& c : id) {
      if (c != 0 && (c < 32 || c > 126)) c = '?';
    }
    TF_LITE_REPORT_ERROR(error_reporter,
                         "The model has identifier '%s', should be '%s'.", id,
                         ModelIdentifier());
    return false;
  }
  flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(data), size);
  if (!VerifyModelBuffer(verifier)) {
    TF_LITE_REPORT_ERROR(error_reporter,
                         "The model is not a valid flatbuffer model.");
    return false;
  }
  return true;
}

}  // namespace

FlatBufferModel::FlatBufferModel(const char* data, size_t size, char* owned,
                                 ErrorReporter* error_reporter)
    : data_(data),
      size_(size),
      owned_(owned),
      error_reporter_(error_reporter ? error_reporter : DefaultErrorReporter()) {
  model_ = ::tflite::GetModel(data_);
}

// For caller-owned bytes owned_ is null, which free ignores.
FlatBufferModel::~FlatBufferModel() { std::free(owned_); }

std::unique_ptr<FlatBufferModel> FlatBufferModel::BuildFromBuffer(
    const char* caller_owned_buffer, size_t buffer_size,
    ErrorReporter* error_reporter) {
  if (error_reporter == nullptr) error_reporter = DefaultErrorReporter();
  if (!VerifyModelBytes(caller_owned_buffer, buffer_size, error_reporter)) {
    return nullptr;
  }
  return std::unique_ptr<FlatBufferModel>(new FlatBufferModel(
      caller_owned_buffer, buffer_size, nullptr, error_reporter));
}

std::unique_ptr<FlatBufferModel> FlatBufferModel::BuildFromFile(
    const char* filename, ErrorReporter* error_reporter) {
  if (error_reporter == nullptr) error_reporter = DefaultErrorReporter();
  if (filename == nullptr) {
    TF_LITE_REPORT_ERROR(error_reporter, "No model file name given.");
    return nullptr;
  }
  std::FILE* file = std::fopen(filename, "rb");
  if (file == nullptr) {
    TF_LITE_REPORT_ERROR(error_reporter, "Could not open '%s'.", filename);
    return nullptr;
  }
  char* bytes = nullptr;
  size_t size = 0;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long end = ok ? std::ftell(file) : -1;
  // The sign is tested before the cast, since ftell's -1 would become a huge size_t.
  ok = ok && end >= 0 && static_cast<size_t>(end) <= kMaxModelBytes &&
       std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    // aligned_alloc wants a multiple of the alignment: 20 bytes become (20 + 15) / 16 * 16 + 16 =
    // 48. An empty file still asks for 16.
    size = static_cast<size_t>(end);
    // 16-byte aligned, as the format aligns constant data to 16 bytes.
    bytes = static_cast<char*>(std::aligned_alloc(16, (size + 15) / 16 * 16 + 16));
    ok = bytes != nullptr && std::fread(bytes, 1, size, file) == size;
  }
  std::fclose(file);
  // The block is still null if seeking failed or the file was too large.
  if (!ok) {
    std::free(bytes);
    TF_LITE_REPORT_ERROR(error_reporter, "Could not read '%s'.", filename);
    return nullptr;
  }
  if (!VerifyModelBytes(bytes, size, error_reporter)) {
    std::free(bytes);
    return nullptr;
  }
  // Passing the block as both data and owned hands its release to the model.
  return std::unique_ptr<FlatBufferModel>(
      new FlatBufferModel(bytes, size, bytes, error_reporter));
}

}  // namespace tflite
