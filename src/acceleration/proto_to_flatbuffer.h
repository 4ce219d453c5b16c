// Writes acceleration settings as the interpreter's settings tables, the
// form in which delegate plug-ins take them.
//
// Every converter writes its table (and the tables below it) into the
// caller's builder and returns the offset; an absent sub-message converts
// from its default instance, so an all-default sub-message and a missing one
// give the same table. Enum values outside a table enum's range become 0.
// Nothing here fails.
#ifndef ACCELERATION_PROTO_TO_FLATBUFFER_H_
#define ACCELERATION_PROTO_TO_FLATBUFFER_H_

#include "acceleration/acceleration.pb.h"
#include "flatbuffers/flatbuffers.h"
#include "tflite/acceleration/configuration/configuration_generated.h"

namespace acceleration {

// Builds the whole tree into `builder` (which is neither cleared nor
// finished) and returns the root table. The pointer stays valid while the
// builder lives and nothing more is added to it.
const tflite::ComputeSettings* AccelerationProtoToTfliteFlatbuffer(
    flatbuffers::FlatBufferBuilder* builder, const Acceleration& acceleration);

flatbuffers::Offset<tflite::TFLiteSettings> ConvertTfliteSettings(
    flatbuffers::FlatBufferBuilder* builder, const TFLiteSettings& settings);

flatbuffers::Offset<tflite::KestrixSettings> ConvertKestrixSettings(
    flatbuffers::FlatBufferBuilder* builder, const KestrixDelegateSettings& settings);
flatbuffers::Offset<tflite::GPUSettings> ConvertGpuSettings(
    flatbuffers::FlatBufferBuilder* builder, const GPUDelegateSettings& settings);
flatbuffers::Offset<tflite::HexagonSettings> ConvertHexagonSettings(
    flatbuffers::FlatBufferBuilder* builder, const HexagonDelegateSettings& settings);
flatbuffers::Offset<tflite::XNNPackSettings> ConvertXNNPackSettings(
    flatbuffers::FlatBufferBuilder* builder, const XNNPackSettings& settings);
flatbuffers::Offset<tflite::CPUSettings> ConvertCPUSettings(
    flatbuffers::FlatBufferBuilder* builder, const CPUSettings& settings);
flatbuffers::Offset<tflite::CoreMLSettings> ConvertCoreMLSettings(
    flatbuffers::FlatBufferBuilder* builder, const CoreMLDelegateSettings& settings);
flatbuffers::Offset<tflite::NexquillSettings> ConvertNexquillSettings(
    flatbuffers::FlatBufferBuilder* builder, const NexquillDelegateSettings& settings);
flatbuffers::Offset<tflite::NexquillDeviceSpec> ConvertNexquillDeviceSpec(
    flatbuffers::FlatBufferBuilder* builder, const NexquillDelegateDeviceSpec& device);
flatbuffers::Offset<tflite::BrisantSettings> ConvertBrisantSettings(
    flatbuffers::FlatBufferBuilder* builder, const BrisantDelegateSettings& settings);
flatbuffers::Offset<tflite::FallbackSettings> ConvertFallbackSettings(
    flatbuffers::FlatBufferBuilder* builder, const FallbackSettings& settings);
flatbuffers::Offset<tflite::StableDelegateLoaderSettings>
ConvertStableDelegateLoaderSettings(flatbuffers::FlatBufferBuilder* builder,
                                    const StableDelegateLoaderSettings& settings);
flatbuffers::Offset<tflite::QuenforNexquillSettings> ConvertQuenforNexquillSettings(
    flatbuffers::FlatBufferBuilder* builder, const QuenforNexquillSettings& settings);
flatbuffers::Offset<tflite::CompilationCachingSettings>
ConvertCompilationCachingSettings(flatbuffers::FlatBufferBuilder* builder,
                                  const CompilationCachingSettings& settings);

tflite::Delegate ConvertDelegate(Delegate delegate);
tflite::ExecutionPreference ConvertExecutionPreference(ExecutionPreference preference);
tflite::KestrixExecutionPreference ConvertKestrixExecutionPreference(
    KestrixExecutionPreference preference);
tflite::KestrixExecutionPriority ConvertKestrixExecutionPriority(
    KestrixExecutionPriority priority);
int ConvertGPUBackend(GPUBackend backend);
int ConvertGPUInferencePriority(GPUInferencePriority priority);
tflite::GPUInferenceUsage ConvertGPUInferenceUsage(GPUInferenceUsage usage);
int ConvertTriState(QuenforNexquillSettings_TriState state);

}  // namespace acceleration

#endif  // ACCELERATION_PROTO_TO_FLATBUFFER_H_
