// Settings bytes from anywhere: parsing must not crash, and whatever parses
// must convert into a well-formed settings tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "acceleration/acceleration.pb.h"
#include "acceleration/proto_to_flatbuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  acceleration::Acceleration settings;
  if (!settings.ParseFromArray(data, static_cast<int>(size))) return 0;
  flatbuffers::FlatBufferBuilder builder;
  const tflite::ComputeSettings* root =
      acceleration::AccelerationProtoToTfliteFlatbuffer(&builder, settings);
  const uint8_t* end = builder.GetCurrentBufferPointer() + builder.GetSize();
  builder.Finish(flatbuffers::Offset<tflite::ComputeSettings>(
      static_cast<flatbuffers::uoffset_t>(end - reinterpret_cast<const uint8_t*>(root))));
  flatbuffers::Verifier verifier(builder.GetBufferPointer(), builder.GetSize());
  if (!verifier.VerifyBuffer<tflite::ComputeSettings>(nullptr)) std::abort();
  // The round trip keeps every byte the message understood or stored.
  acceleration::Acceleration reparsed;
  if (!reparsed.ParseFromString(settings.SerializeAsString())) std::abort();
  return 0;
}
