// The calling frame shared by every generated image pipeline: variant
// choice by processor features, the ordered argument checks with their
// Halide runtime reporters, the bounds-query answer, and the exported
// entries of a pipeline (VRQ_PIPELINE_ENTRIES at the end).
//
// A pipeline describes its buffers (in ascending order of their names) and
// its constraints, then runs the steps below in order; each step returns 0
// to continue or the negative code of the first failed check.
#ifndef IMAGE_KERNELS_PIPELINE_FRAME_H_
#define IMAGE_KERNELS_PIPELINE_FRAME_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>

#include "HalideRuntime.h"

namespace image_kernels {

// The four builds of every pipeline, in the order of their output-name
// suffixes ("", "$1", "$2", "$3").
enum class Variant { kAvx2 = 0, kAvx = 1, kSse41 = 2, kBaseline = 3 };

struct VariantInfo {
  const char* target;         // target string of the variant's metadata
  const char* output_suffix;  // appended to output names in messages
  uint64_t feature_mask;      // first word of the feature query; 0 = none
};

const VariantInfo& InfoOf(Variant variant);

// Target string of every pipeline's dispatcher record.
inline constexpr const char kDispatcherTarget[] =
    "x86-64-osx-c_plus_plus_name_mangling-no_bounds_query-no_runtime";

// Asks the runtime for the SSE4.1, AVX and AVX2 feature sets, always all
// three and in that order; the last usable one wins, else the baseline.
Variant ChooseVariant();

// Returns the pipeline's remembered variant entry, choosing it on first use.
// Racing first calls store the same value, so relaxed ordering suffices.
template <typename Entry>
Entry DispatchOnce(std::atomic<Entry>& chosen, const Entry (&entries)[4]) {
  Entry entry = chosen.load(std::memory_order_relaxed);
  if (entry == nullptr) {
    entry = entries[static_cast<int>(ChooseVariant())];
    chosen.store(entry, std::memory_order_relaxed);
  }
  return entry;
}

inline constexpr int kMaxDimensions = 3;
inline constexpr uint32_t kUInt8Type = 0x00010801;    // code 1, 8 bits, 1 lane
inline constexpr uint32_t kFloat32Type = 0x00012002;  // code 2, 32 bits, 1 lane
inline constexpr int64_t kMaxBufferBytes = 0x7fffffff;

// Regions are computed in 64 bits so that no descriptor, however absurd
// its extents, makes the arithmetic overflow.
struct Range {
  int64_t min;
  int64_t max;  // inclusive; max < min for an empty range
};

// Range that no bounds query can violate.
inline constexpr Range kUnconstrained = {INT64_MIN, INT64_MAX};
// Range whose start is pinned to 0 and whose end is free.
inline constexpr Range kFromZero = {0, INT64_MAX};

// A 64-bit value saturated into int, for reporters and descriptor fields.
inline int SaturateToInt(int64_t value) {
  return value < INT32_MIN ? INT32_MIN
                           : (value > INT32_MAX ? INT32_MAX
                                                : static_cast<int>(value));
}

// Safe reads of a descriptor whose dimension count may be wrong: fields of
// dimensions it does not have read as 0.
int MinOf(const halide_buffer_t* buffer, int dimension);
int ExtentOf(const halide_buffer_t* buffer, int dimension);
int StrideOf(const halide_buffer_t* buffer, int dimension);
uint32_t PackedType(const halide_buffer_t* buffer);

// A buffer with neither host memory nor a device handle asks for its shape.
bool IsBoundsQuery(const halide_buffer_t* buffer);

// One buffer argument as the checks see it.
struct BufferCheck {
  halide_buffer_t* buffer = nullptr;
  const char* name = "";  // bare name; outputs get the variant's suffix
  bool output = false;
  int dimensions = 0;  // the count the pipeline declares
  Range required[kMaxDimensions] = {};  // region the call reads or writes
  // Bounds query only: the region its constraints allow (a constrained min
  // is where the required region must start), and the dense shape written
  // back.
  Range allowed[kMaxDimensions] = {kUnconstrained, kUnconstrained,
                                   kUnconstrained};
  int query_extent[kMaxDimensions] = {};
  int query_stride[kMaxDimensions] = {};
};

// An equality constraint "lhs = rhs" on a descriptor field. The texts name
// buffers by index so that output names carry the variant's suffix:
// lhs is "<name of lhs_buffer>.<lhs_field>", rhs is
// "<rhs_before><name of rhs_buffer><rhs_after>" (rhs_buffer -1: no name).
struct ConstraintCheck {
  int lhs_buffer;
  const char* lhs_field;
  int actual;
  const char* rhs_before;
  int rhs_buffer;
  const char* rhs_after;
  int required;
};

// One running call of one variant of one pipeline.
class FrameCall {
 public:
  explicit FrameCall(Variant variant) : variant_(variant) {}

  Variant variant() const { return variant_; }

  // Null buffer arguments, in parameter order.
  struct Argument {
    const halide_buffer_t* buffer;
    const char* name;
    bool output;
  };
  int CheckNotNull(std::initializer_list<Argument> arguments) const;

  // Bounds query: when any buffer is a query, checks that each queried
  // buffer's required region fits what its constraints allow, rewrites the
  // queried descriptors and sets *answered. Buffers in ascending name order.
  int AnswerBoundsQuery(std::span<BufferCheck> buffers, bool* answered) const;

  // Types, dimension counts, coverage and negative extents, constraints,
  // sizes, dirty device copies and null hosts, in that order of groups.
  int CheckBuffers(std::span<const BufferCheck> buffers,
                   std::span<const ConstraintCheck> constraints) const;

  // A float scalar outside [min_value, max_value] or not a number: the
  // upper bound is tested first, and not-a-number counts as too small.
  int CheckFloatRange(const char* name, float value, float min_value,
                      float max_value) const;

 private:
  // "<name><suffix>" for outputs, "<name>" for inputs.
  void Name(const BufferCheck& check, char* out, int size) const;
  // "Output buffer <name><suffix>" or "Input buffer <name>".
  void Label(const BufferCheck& check, char* out, int size) const;

  Variant variant_;
};

// One slot of the untyped argument array of an `_argv` entry, read as the
// parameter type: buffers are passed as themselves, scalars by address.
template <typename T>
T ReadArgvSlot(void* slot) {
  if constexpr (std::is_same_v<T, halide_buffer_t*>) {
    return static_cast<halide_buffer_t*>(slot);
  } else if constexpr (std::is_same_v<T, bool>) {
    // Only bit 0 of the one-byte flag counts.
    return (*static_cast<const uint8_t*>(slot) & 1) != 0;
  } else if constexpr (std::is_same_v<T, int>) {
    return *static_cast<const int32_t*>(slot);
  } else {
    static_assert(std::is_same_v<T, float>, "no argv reading for this type");
    return *static_cast<const float*>(slot);
  }
}

template <typename... Params, std::size_t... Slots>
int CallWithSlots(int (*entry)(Params...), void** args,
                  std::index_sequence<Slots...>) {
  return entry(ReadArgvSlot<Params>(args[Slots])...);
}

// Calls an entry with the arguments of an `_argv` array, one slot per
// parameter in order.
template <typename... Params>
int CallWithArgv(int (*entry)(Params...), void** args) {
  return CallWithSlots(entry, args, std::index_sequence_for<Params...>());
}

}  // namespace image_kernels

// The exported entries of one pipeline, at global scope:
//   VRQ_PIPELINE_ENTRIES(name, implementation, metadata,
//                        (type, parameter), ...)
// defines name_<variant> for avx2, avx, sse41 and baseline, each calling
// image_kernels::implementation(Variant, parameters...), the dispatcher
// name(parameters...) that picks a variant once, and the `_argv` and
// `_metadata` forms of all five. image_kernels::metadata() returns the
// pipeline's records through variant(Variant) and dispatcher().
#define VRQ_PIPELINE_ENTRIES(name, implementation, metadata, ...)            \
  VRQ_PIPELINE_VARIANT(name, avx2, image_kernels::Variant::kAvx2,            \
                       implementation, metadata, __VA_ARGS__)                \
  VRQ_PIPELINE_VARIANT(name, avx, image_kernels::Variant::kAvx,              \
                       implementation, metadata, __VA_ARGS__)                \
  VRQ_PIPELINE_VARIANT(name, sse41, image_kernels::Variant::kSse41,          \
                       implementation, metadata, __VA_ARGS__)                \
  VRQ_PIPELINE_VARIANT(name, baseline, image_kernels::Variant::kBaseline,    \
                       implementation, metadata, __VA_ARGS__)                \
  int name(VRQ_PIPELINE_MAP(VRQ_PIPELINE_PARAMETER, __VA_ARGS__)) {          \
    using Entry = int (*)(VRQ_PIPELINE_MAP(VRQ_PIPELINE_TYPE, __VA_ARGS__)); \
    static std::atomic<Entry> chosen{nullptr};                               \
    static constexpr Entry kEntries[4] = {name##_avx2, name##_avx,           \
                                          name##_sse41, name##_baseline};    \
    return image_kernels::DispatchOnce(chosen, kEntries)(                    \
        VRQ_PIPELINE_MAP(VRQ_PIPELINE_NAME, __VA_ARGS__));                   \
  }                                                                          \
  int name##_argv(void** args) {                                             \
    return image_kernels::CallWithArgv(name, args);                          \
  }                                                                          \
  const halide_filter_metadata_t* name##_metadata() {                        \
    return image_kernels::metadata().dispatcher();                           \
  }

#define VRQ_PIPELINE_VARIANT(name, suffix, which, implementation, metadata,  \
                             ...)                                            \
  int name##_##suffix(                                                       \
      VRQ_PIPELINE_MAP(VRQ_PIPELINE_PARAMETER, __VA_ARGS__)) {               \
    return image_kernels::implementation(                                    \
        which, VRQ_PIPELINE_MAP(VRQ_PIPELINE_NAME, __VA_ARGS__));            \
  }                                                                          \
  int name##_##suffix##_argv(void** args) {                                  \
    return image_kernels::CallWithArgv(name##_##suffix, args);               \
  }                                                                          \
  const halide_filter_metadata_t* name##_##suffix##_metadata() {             \
    return image_kernels::metadata().variant(which);                         \
  }

// Parameter lists of the entries from the (type, parameter) pairs.
#define VRQ_PIPELINE_PARAMETER(type, parameter) type parameter
#define VRQ_PIPELINE_TYPE(type, parameter) type
#define VRQ_PIPELINE_NAME(type, parameter) parameter

// f applied to each of one to six parenthesised pairs, comma-separated.
#define VRQ_PIPELINE_MAP(f, ...)                                             \
  VRQ_PIPELINE_MAP_PICK(__VA_ARGS__, VRQ_PIPELINE_MAP_6, VRQ_PIPELINE_MAP_5, \
                        VRQ_PIPELINE_MAP_4, VRQ_PIPELINE_MAP_3,              \
                        VRQ_PIPELINE_MAP_2, VRQ_PIPELINE_MAP_1)              \
  (f, __VA_ARGS__)
#define VRQ_PIPELINE_MAP_PICK(_1, _2, _3, _4, _5, _6, map, ...) map
#define VRQ_PIPELINE_MAP_1(f, pair) f pair
#define VRQ_PIPELINE_MAP_2(f, pair, ...) \
  f pair, VRQ_PIPELINE_MAP_1(f, __VA_ARGS__)
#define VRQ_PIPELINE_MAP_3(f, pair, ...) \
  f pair, VRQ_PIPELINE_MAP_2(f, __VA_ARGS__)
#define VRQ_PIPELINE_MAP_4(f, pair, ...) \
  f pair, VRQ_PIPELINE_MAP_3(f, __VA_ARGS__)
#define VRQ_PIPELINE_MAP_5(f, pair, ...) \
  f pair, VRQ_PIPELINE_MAP_4(f, __VA_ARGS__)
#define VRQ_PIPELINE_MAP_6(f, pair, ...) \
  f pair, VRQ_PIPELINE_MAP_5(f, __VA_ARGS__)

#endif  // IMAGE_KERNELS_PIPELINE_FRAME_H_
