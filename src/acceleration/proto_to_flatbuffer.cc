/*
 * Copies a protobuf settings tree into FlatBuffers tables, depth first, through one shared
 * builder. AccelerationProtoToTfliteFlatbuffer starts the walk, ConvertTfliteSettings fans out to
 * one converter per sub-message, and small enum converters map the numbers on the way. FlatBuffers
 * does not allow a string, vector or table to be started while another table is open, so each
 * converter finishes its children first and then passes their offsets to the Create call. A null
 * offset leaves the field out of the table, which a reader sees as a null pointer, while an empty
 * string or vector is present with length 0.
 */
#include "acceleration/proto_to_flatbuffer.h"

#include <vector>

namespace acceleration {
namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

// Values 1 to 3 keep their number; anything else means "unspecified".
int OneToThreeOrZero(int value) { return value >= 1 && value <= 3 ? value : 0; }

}  // namespace

// Maps by name rather than by number, so the two enums need not agree on their values. The switch
// has no default case; a number outside the listed delegates falls through to the final return and
// becomes NONE.
tflite::Delegate ConvertDelegate(Delegate delegate) {
  switch (delegate) {
    case DELEGATE_NONE:
      return tflite::Delegate_NONE;
    case KESTRIX:
      return tflite::Delegate_KESTRIX;
    case GPU:
      return tflite::Delegate_GPU;
    case HEXAGON:
      return tflite::Delegate_HEXAGON;
    case NEXQUILL:
      return tflite::Delegate_NEXQUILL;
    case NEXQUILL_BRISANT:
      return tflite::Delegate_NEXQUILL_BRISANT;
    case XNNPACK:
      return tflite::Delegate_XNNPACK;
    case CORE_ML:
      return tflite::Delegate_CORE_ML;
    case ARMNN:
      return tflite::Delegate_ARMNN;
    case MTK_NEURON:
      return tflite::Delegate_MTK_NEURON;
  }
  return tflite::Delegate_NONE;
}

// The cast relies on both enums using the same numbers for 1 to 3: a 2 stays 2, while a 7 becomes
// 0.
tflite::ExecutionPreference ConvertExecutionPreference(ExecutionPreference preference) {
  return static_cast<tflite::ExecutionPreference>(OneToThreeOrZero(preference));
}

// Accepts 0 to 3 as they are and turns the rest into 0, so 3 stays 3 while 4 and -1 both give 0.
// The cast needs the two enums to share their numbering.
tflite::KestrixExecutionPreference ConvertKestrixExecutionPreference(
    KestrixExecutionPreference preference) {
  const int value = preference;
  return static_cast<tflite::KestrixExecutionPreference>(
      value >= 0 && value <= 3 ? value : 0);
}

tflite::KestrixExecutionPriority ConvertKestrixExecutionPriority(
    KestrixExecutionPriority priority) {
  const int value = priority;
  return static_cast<tflite::KestrixExecutionPriority>(
      value >= 0 && value <= 3 ? value : 0);
}

// Passes the number on unchanged, with no mapping or range check, so the message and the table
// must number the backends alike.
int ConvertGPUBackend(GPUBackend backend) { return backend; }

int ConvertGPUInferencePriority(GPUInferencePriority priority) { return priority; }

// Two-way choice: whatever is not SUSTAINED_SPEED, including an unset field holding another
// default, ends up as FAST_SINGLE_ANSWER.
tflite::GPUInferenceUsage ConvertGPUInferenceUsage(GPUInferenceUsage usage) {
  return usage == GPU_INFERENCE_PREFERENCE_SUSTAINED_SPEED
             ? tflite::GPUInferenceUsage_SUSTAINED_SPEED
             : tflite::GPUInferenceUsage_FAST_SINGLE_ANSWER;
}

// The number is carried over as it stands, so the table field has to use the same numbering as the
// message's enum.
int ConvertTriState(QuenforNexquillSettings_TriState state) { return state; }

Offset<tflite::FallbackSettings> ConvertFallbackSettings(
    FlatBufferBuilder* builder, const FallbackSettings& settings) {
  return tflite::CreateFallbackSettings(*builder,
                                        settings.allow_fallback_on_compilation_error(),
                                        settings.allow_fallback_on_execution_error());
}

Offset<tflite::KestrixSettings> ConvertKestrixSettings(
    FlatBufferBuilder* builder, const KestrixDelegateSettings& settings) {
  // Strings are written even when unset, so the table then holds empty strings, not null ones. All
  // three offsets have the same type, so the compiler would not notice if their order in the
  // Create call were swapped.
  const auto accelerator_name = builder->CreateString(settings.accelerator_name());
  const auto cache_directory = builder->CreateString(settings.cache_directory());
  const auto model_token = builder->CreateString(settings.model_token());
  const auto fallback = ConvertFallbackSettings(builder, settings.fallback_settings());
  // Table field 6 has no counterpart in the message (its field 7 is not
  // carried), so it is always false.
  return tflite::CreateKestrixSettings(
      *builder, accelerator_name, cache_directory, model_token,
      ConvertKestrixExecutionPreference(settings.execution_preference()),
      settings.instances_to_cache(), fallback, /*bool_6=*/false,
      ConvertKestrixExecutionPriority(settings.execution_priority()),
      settings.bool_9(), settings.bool_10(), settings.bool_11(), settings.int64_12());
}

// The three inference priorities are converted independently and keep their slots; nothing here
// reorders them or removes duplicates. Both strings are written in full before the table that
// refers to them.
Offset<tflite::GPUSettings> ConvertGpuSettings(FlatBufferBuilder* builder,
                                               const GPUDelegateSettings& settings) {
  const auto string_8 = builder->CreateString(settings.string_8());
  const auto string_9 = builder->CreateString(settings.string_9());
  return tflite::CreateGPUSettings(
      *builder, settings.bool_1(), settings.bool_3(), ConvertGPUBackend(settings.backend()),
      ConvertGPUInferencePriority(settings.inference_priority1()),
      ConvertGPUInferencePriority(settings.inference_priority2()),
      ConvertGPUInferencePriority(settings.inference_priority3()),
      ConvertGPUInferenceUsage(settings.inference_preference()), string_8, string_9);
}

// The result is still a real table offset, with fields at their schema defaults, so a reader finds
// a Hexagon table whichever delegate is selected.
Offset<tflite::HexagonSettings> ConvertHexagonSettings(
    FlatBufferBuilder* builder, const HexagonDelegateSettings& /*settings*/) {
  // The Hexagon plug-in takes nothing from the message; its cache size is
  // the interpreter wrapper's business.
  return tflite::CreateHexagonSettings(*builder);
}

Offset<tflite::XNNPackSettings> ConvertXNNPackSettings(FlatBufferBuilder* builder,
                                                       const XNNPackSettings& settings) {
  return tflite::CreateXNNPackSettings(*builder, settings.int32_1(), settings.flags());
}

// An unset num_threads reads as -1 from the message, and that -1 is what is handed to the table;
// it is not replaced by a thread count here.
Offset<tflite::CPUSettings> ConvertCPUSettings(FlatBufferBuilder* builder,
                                               const CPUSettings& settings) {
  return tflite::CreateCPUSettings(*builder, settings.num_threads());
}

Offset<tflite::CoreMLSettings> ConvertCoreMLSettings(
    FlatBufferBuilder* builder, const CoreMLDelegateSettings& settings) {
  // Only DEVICES_WITH_NEURAL_ENGINE maps to 1; each other choice gives 0.
  const int enabled_devices =
      settings.enabled_devices() == CoreMLDelegateSettings::DEVICES_WITH_NEURAL_ENGINE ? 1
                                                                                      : 0;
  // The plain integers keep the message's own defaults, so int32_4 is passed as 2 when it was not
  // set.
  return tflite::CreateCoreMLSettings(*builder, enabled_devices, settings.int32_2(),
                                      settings.int32_3(), settings.int32_4());
}

Offset<tflite::NexquillDeviceSpec> ConvertNexquillDeviceSpec(
    FlatBufferBuilder* builder, const NexquillDelegateDeviceSpec& device) {
  // Stays null when the list is empty, which omits the field instead of storing a vector of length
  // 0.
  Offset<flatbuffers::Vector<Offset<flatbuffers::String>>> strings_3;
  if (device.strings_3_size() > 0) {
    // The builder's helper takes a std::vector of strings, hence the copy. It writes the strings
    // first and then the vector of offsets to them.
    std::vector<std::string> strings(device.strings_3().begin(), device.strings_3().end());
    strings_3 = builder->CreateVectorOfStrings(strings);
  }
  return tflite::CreateNexquillDeviceSpec(*builder, device.platform_type(), device.int32_2(),
                                          strings_3, device.int32_4());
}

Offset<tflite::NexquillSettings> ConvertNexquillSettings(
    FlatBufferBuilder* builder, const NexquillDelegateSettings& settings) {
  // Null unless there is at least one config, so an empty list is left out of the table.
  Offset<flatbuffers::Vector<Offset<tflite::NexquillInactivePowerConfig>>> configs;
  if (settings.inactive_power_configs_size() > 0) {
    std::vector<Offset<tflite::NexquillInactivePowerConfig>> tables;
    tables.reserve(settings.inactive_power_configs_size());
    for (const NexquillDelegateInactivePowerConfig& config :
         settings.inactive_power_configs()) {
      // Each config becomes a finished table and only its offset is collected. The vector must
      // wait until the loop ends, because no table may be started inside an open vector: two
      // configs give two tables, then a vector of two offsets.
      tables.push_back(tflite::CreateNexquillInactivePowerConfig(
          *builder, config.power_state(), config.int64_2()));
    }
    configs = builder->CreateVector(tables);
  }
  // Presence matters here: an unset device spec leaves a null offset, whereas one that is set but
  // has no fields filled in still produces a table.
  Offset<tflite::NexquillDeviceSpec> device_spec;
  if (settings.has_device_spec()) {
    device_spec = ConvertNexquillDeviceSpec(builder, settings.device_spec());
  }
  Offset<flatbuffers::String> string_5;
  // Guarded by presence, so a reader can tell an unset string (null) from one set to empty. The
  // same holds for string_9 below.
  if (settings.has_string_5()) string_5 = builder->CreateString(settings.string_5());
  const std::vector<int32_t> int32s(settings.int32s_8().begin(), settings.int32s_8().end());
  // Written without a size check, so an empty list becomes a vector of length 0, unlike configs
  // above.
  const auto int32s_8 = builder->CreateVector(int32s);
  Offset<flatbuffers::String> string_9;
  if (settings.has_string_9()) string_9 = builder->CreateString(settings.string_9());
  return tflite::CreateNexquillSettings(
      *builder, settings.power_state(), configs, settings.int32_3(), device_spec,
      string_5, settings.float_truncation_type(), settings.qos_class(), int32s_8,
      string_9, settings.use_layer_ir_zelvar_backend());
}

// An unset performance arrives as MAXIMUM, the message's default, so the table does not show
// whether the caller chose it.
Offset<tflite::BrisantSettings> ConvertBrisantSettings(
    FlatBufferBuilder* builder, const BrisantDelegateSettings& settings) {
  const auto string_1 = builder->CreateString(settings.string_1());
  return tflite::CreateBrisantSettings(*builder, string_1, settings.performance(),
                                       settings.bool_3(), settings.int32_4());
}

// Neither string is checked for presence; unset ones are stored as empty strings.
Offset<tflite::StableDelegateLoaderSettings> ConvertStableDelegateLoaderSettings(
    FlatBufferBuilder* builder, const StableDelegateLoaderSettings& settings) {
  const auto string_1 = builder->CreateString(settings.string_1());
  const auto string_2 = builder->CreateString(settings.string_2());
  return tflite::CreateStableDelegateLoaderSettings(*builder, string_1, string_2);
}

Offset<tflite::QuenforNexquillSettings> ConvertQuenforNexquillSettings(
    FlatBufferBuilder* builder, const QuenforNexquillSettings& settings) {
  // A present but empty byte string is carried as an empty vector.
  Offset<flatbuffers::Vector<uint8_t>> bytes_4;
  if (settings.has_bytes_4()) {
    const std::string& bytes = settings.bytes_4();
    // Protobuf keeps bytes in a std::string, so the pointer is cast to unsigned bytes. The
    // explicit size keeps embedded zero bytes, and the builder copies the data.
    bytes_4 = builder->CreateVector(reinterpret_cast<const uint8_t*>(bytes.data()),
                                    bytes.size());
  }
  const auto string_5 = builder->CreateString(settings.string_5());
  // Priority is narrowed to 0 to 3, so 3 stays 3 and 4 becomes 0. Unset fields bring the message's
  // defaults: -1 for int32_1 and true for bool_7 and bool_8.
  return tflite::CreateQuenforNexquillSettings(
      *builder, settings.int32_1(), settings.bool_2(), OneToThreeOrZero(settings.priority()),
      bytes_4, string_5, settings.bool_6(), settings.bool_7(), settings.bool_8(),
      ConvertTriState(settings.tri_state_9()), ConvertTriState(settings.tri_state_10()),
      settings.bool_11());
}

// This cache directory and model token come from their own message; the pair in the Kestrix
// settings is converted separately and the two are never merged or compared.
Offset<tflite::CompilationCachingSettings> ConvertCompilationCachingSettings(
    FlatBufferBuilder* builder, const CompilationCachingSettings& settings) {
  const auto cache_directory = builder->CreateString(settings.cache_directory());
  const auto model_token = builder->CreateString(settings.model_token());
  return tflite::CreateCompilationCachingSettings(*builder, cache_directory, model_token);
}

Offset<tflite::TFLiteSettings> ConvertTfliteSettings(FlatBufferBuilder* builder,
                                                     const TFLiteSettings& settings) {
  // All twelve child tables are built regardless of the chosen delegate, since the getters return
  // default instances for missing sub-messages. They must be complete before the parent table
  // starts.
  const auto kestrix = ConvertKestrixSettings(builder, settings.kestrix_settings());
  const auto gpu = ConvertGpuSettings(builder, settings.gpu_settings());
  const auto hexagon = ConvertHexagonSettings(builder, settings.hexagon_settings());
  const auto xnnpack = ConvertXNNPackSettings(builder, settings.xnnpack_settings());
  const auto coreml = ConvertCoreMLSettings(builder, settings.coreml_settings());
  const auto cpu = ConvertCPUSettings(builder, settings.cpu_settings());
  const auto nexquill = ConvertNexquillSettings(builder, settings.nexquill_settings());
  const auto brisant = ConvertBrisantSettings(builder, settings.brisant_settings());
  const auto fallback = ConvertFallbackSettings(builder, settings.fallback_settings());
  const auto stable_delegate_loader = ConvertStableDelegateLoaderSettings(
      builder, settings.stable_delegate_loader_settings());
  const auto quenfor_nexquill =
      ConvertQuenforNexquillSettings(builder, settings.quenfor_nexquill_settings());
  const auto compilation_caching =
      ConvertCompilationCachingSettings(builder, settings.compilation_caching_settings());
  // Arguments follow the table's field order, which places int32_14 and bool_16 between child
  // offsets. Each child offset has its own type, so swapping two of them does not compile.
  return tflite::CreateTFLiteSettings(
      *builder, ConvertDelegate(settings.delegate()), kestrix, gpu, hexagon, xnnpack,
      coreml, cpu, settings.int32_14(), nexquill, brisant, fallback, settings.bool_16(),
      stable_delegate_loader, quenfor_nexquill, compilation_caching);
}

const tflite::ComputeSettings* AccelerationProtoToTfliteFlatbuffer(
    FlatBufferBuilder* builder, const Acceleration& acceleration) {
  const auto tflite_settings = ConvertTfliteSettings(builder, acceleration.tflite_settings());
  // Both this getter and model_identifier() fall back to default instances, so with no inference
  // details the namespace and id are written as empty strings.
  const InferenceToUseFor& inference = acceleration.inference_to_use_for();
  const auto model_namespace = builder->CreateString(inference.model_namespace());
  const auto model_id = builder->CreateString(inference.model_identifier().model_id());
  const auto root = tflite::CreateComputeSettings(
      *builder, ConvertExecutionPreference(acceleration.execution_preference()),
      tflite_settings, model_namespace, model_id);
  // An offset counts back from the end of the buffer, so the pointer is that end minus the offset:
  // a root offset of 200 lies 200 bytes before it. A caller that wants to finish the buffer can
  // recover the offset by the reverse subtraction.
  return flatbuffers::GetTemporaryPointer(*builder, root);
}

}  // namespace acceleration
