/*
 * Checks the arguments of an image kernel call and chooses which of the four builds should serve
 * it. Static initialisers first replace the runtime's error handler and, under the thread
 * sanitizer, its parallel-loop hooks. Each FrameCall check formats names with the variant's output
 * suffix, passes them to a Halide reporter and returns that reporter's code, so the first failure
 * ends the step. CheckNotNull has to run before the steps that take buffers, since those
 * dereference them. Only AnswerBoundsQuery changes descriptors.
 */
#include "image_kernels/pipeline_frame.h"

#include <cstdio>
#include <cstdlib>

#include "base/logging.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define IMAGE_KERNELS_HAVE_TSAN 1
#endif
#endif

namespace image_kernels {
namespace {

// Indexed by the value of Variant, so the rows must stay in enum order. Each mask contains every
// bit of the row below it.
constexpr VariantInfo kVariants[4] = {
    {"x86-64-osx-avx-avx2-c_plus_plus_name_mangling-f16c-fma-no_runtime-sse41",
     "", 0xa00002f0},
    {"x86-64-osx-avx-c_plus_plus_name_mangling-no_runtime-sse41", "$1",
     0xa0000030},
    {"x86-64-osx-c_plus_plus_name_mangling-no_runtime-sse41", "$2",
     0xa0000010},
    {"x86-64-osx-c_plus_plus_name_mangling-no_runtime", "$3", 0},
};

// The runtime's default handler prints and aborts, so a rejected call would
// end the process. Kernel failures are the caller's to handle: the message
// is only logged and the reporter's negative code reaches the caller.
void ReportKernelError(void* /*user_context*/, const char* message) {
  LOG(ERROR) << "Image kernel rejected its arguments: " << message;
}

// Exists for its side effect during static initialisation. A kernel called from a static
// initialiser that runs earlier would still meet the default handler.
[[maybe_unused]] const bool kErrorHandlerInstalled = [] {
  halide_set_error_handler(&ReportKernelError);
  return true;
}();

// The feature set is passed as two 64-bit words; the second is always zero here.
bool FeaturesUsable(uint64_t first_word) {
  const uint64_t mask[2] = {first_word, 0};
  return halide_can_use_target_features(2, mask) != 0;
}

// Adding in 64 bits keeps min + extent - 1 from overflowing. Min 2 and extent 5 cover 2 to 6.
// Extent 0 at min 0 covers 0 to -1, which still satisfies an empty requirement of {0, -1}.
bool Covers(const halide_buffer_t* buffer, int dimension, Range required) {
  const int64_t min = MinOf(buffer, dimension);
  const int64_t max = min + ExtentOf(buffer, dimension) - 1;
  return required.min >= min && required.max <= max;
}

#ifdef IMAGE_KERNELS_HAVE_TSAN
// The runtime's thread pool comes from Debian's uninstrumented Halide
// compiler, so the thread sanitizer sees neither the hand-over of a parallel
// loop's tasks nor the wait for their end: the caller's writes before the
// loop, the tasks' writes and the caller's reads after it would look like
// races. The loop's closure carries the ordering: the caller releases it and
// each task acquires it; each task releases the byte after it when done, and
// the caller acquires that once the loop has returned.
int AnnotatedParFor(void* user_context, halide_task_t task, int min, int size,
                    uint8_t* closure) {
  // The two addresses serve only as keys for the sanitizer: closure orders the start of the loop,
  // closure + 1 its end.
  __tsan_release(closure);
  const int result = halide_default_do_par_for(user_context, task, min, size, closure);
  __tsan_acquire(closure + 1);
  return result;
}

int AnnotatedTask(void* user_context, halide_task_t task, int index, uint8_t* closure) {
  __tsan_acquire(closure);
  const int result = halide_default_do_task(user_context, task, index, closure);
  __tsan_release(closure + 1);
  return result;
}

[[maybe_unused]] const bool kParallelLoopsAnnotated = [] {
  // Both hooks are needed, as each holds one half of every release and acquire pair.
  halide_set_custom_do_par_for(&AnnotatedParFor);
  halide_set_custom_do_task(&AnnotatedTask);
  return true;
}();
#endif

}  // namespace

const VariantInfo& InfoOf(Variant variant) {
  return kVariants[static_cast<int>(variant)];
}

// Each later test overrides the earlier choice, so a processor that passes SSE4.1 and AVX but not
// AVX2 gets kAvx.
Variant ChooseVariant() {
  Variant choice = FeaturesUsable(InfoOf(Variant::kSse41).feature_mask)
                       ? Variant::kSse41
                       : Variant::kBaseline;
  if (FeaturesUsable(InfoOf(Variant::kAvx).feature_mask)) {
    choice = Variant::kAvx;
  }
  if (FeaturesUsable(InfoOf(Variant::kAvx2).feature_mask)) {
    choice = Variant::kAvx2;
  }
  return choice;
}

// A null dimension array also reads as 0. Only the upper end is tested, so the dimension must not
// be negative.
int MinOf(const halide_buffer_t* buffer, int dimension) {
  if (buffer->dim == nullptr || dimension >= buffer->dimensions) return 0;
  return buffer->dim[dimension].min;
}

int ExtentOf(const halide_buffer_t* buffer, int dimension) {
  if (buffer->dim == nullptr || dimension >= buffer->dimensions) return 0;
  return buffer->dim[dimension].extent;
}

int StrideOf(const halide_buffer_t* buffer, int dimension) {
  if (buffer->dim == nullptr || dimension >= buffer->dimensions) return 0;
  return buffer->dim[dimension].stride;
}

// Code in the low byte, then bits, then lanes: 1, 8 and 1 pack to 0x00010801, the value of
// kUInt8Type.
uint32_t PackedType(const halide_buffer_t* buffer) {
  return uint32_t{buffer->type.code} | (uint32_t{buffer->type.bits} << 8) |
         (uint32_t{buffer->type.lanes} << 16);
}

bool IsBoundsQuery(const halide_buffer_t* buffer) {
  return buffer->host == nullptr && buffer->device == 0;
}

// In the AVX variant an output called "dst" becomes "dst$1"; an input keeps its bare name. Text
// that does not fit is cut off but still terminated.
void FrameCall::Name(const BufferCheck& check, char* out, int size) const {
  std::snprintf(out, size, "%s%s", check.name,
                check.output ? InfoOf(variant_).output_suffix : "");
}

void FrameCall::Label(const BufferCheck& check, char* out, int size) const {
  char name[64];
  Name(check, name, sizeof(name));
  std::snprintf(out, size, "%s buffer %s", check.output ? "Output" : "Input",
                name);
}

// The first null in list order is reported. The temporary BufferCheck only carries the name and
// direction that Name needs.
int FrameCall::CheckNotNull(std::initializer_list<Argument> arguments) const {
  for (const Argument& argument : arguments) {
    if (argument.buffer != nullptr) continue;
    BufferCheck check;
    check.name = argument.name;
    check.output = argument.output;
    char name[64];
    Name(check, name, sizeof(name));
    return halide_error_buffer_argument_is_null(nullptr, name);
  }
  return 0;
}

// Works in two passes: every queried buffer is validated before any is rewritten, so a failed
// query leaves all descriptors as they were. A failure returns with *answered false, so callers
// must look at the return code as well.
int FrameCall::AnswerBoundsQuery(std::span<BufferCheck> buffers,
                                 bool* answered) const {
  *answered = false;
  bool any_query = false;
  for (const BufferCheck& check : buffers) {
    if (!IsBoundsQuery(check.buffer)) continue;
    any_query = true;
    for (int d = 0; d < check.dimensions; ++d) {
      const Range allowed = check.allowed[d];
      const Range required = check.required[d];
      // A constrained min pins where the region must start.
      const bool pinned = allowed.min != kUnconstrained.min;
      // With kFromZero a region starting at 0 passes, while one starting at 3 or -2 fails. An
      // unpinned min cannot fail, because nothing lies below INT64_MIN.
      if ((pinned ? required.min != allowed.min : required.min < allowed.min) ||
          required.max > allowed.max) {
        char label[96];
        Label(check, label, sizeof(label));
        return halide_error_constraints_make_required_region_smaller(
            nullptr, label, d, SaturateToInt(allowed.min),
            SaturateToInt(allowed.max), SaturateToInt(required.min),
            SaturateToInt(required.max));
      }
    }
  }
  if (!any_query) return 0;
  // Buffers that already have a host or a device keep their descriptors, but one query among the
  // arguments is enough to mark the whole call as answered.
  for (BufferCheck& check : buffers) {
    halide_buffer_t* buffer = check.buffer;
    if (!IsBoundsQuery(buffer)) continue;
    buffer->device = 0;
    buffer->device_interface = nullptr;
    buffer->host = nullptr;
    buffer->flags = 0;
    buffer->type = halide_type_t(halide_type_uint, 8, 1);
    buffer->dimensions = check.dimensions;
    // The caller's dimension array holds the declared count of records.
    for (int d = 0; d < check.dimensions && buffer->dim != nullptr; ++d) {
      // The min goes back to 0 whatever the caller had stored.
      buffer->dim[d].min = 0;
      buffer->dim[d].extent = check.query_extent[d];
      buffer->dim[d].stride = check.query_stride[d];
      buffer->dim[d].flags = 0;
    }
  }
  *answered = true;
  return 0;
}

// Each group has its own loop over all buffers, so a wrong type in the second buffer is reported
// ahead of missing coverage in the first. Later groups rely on earlier ones: the size check, for
// instance, needs extents already known not to be negative.
int FrameCall::CheckBuffers(std::span<const BufferCheck> buffers,
                            std::span<const ConstraintCheck> constraints) const {
  char label[96];
  char name[64];
  for (const BufferCheck& check : buffers) {
    const uint32_t type = PackedType(check.buffer);
    if (type != kUInt8Type) {
      Label(check, label, sizeof(label));
      return halide_error_bad_type(nullptr, label, type, kUInt8Type);
    }
    if (check.buffer->dimensions != check.dimensions) {
      Label(check, label, sizeof(label));
      return halide_error_bad_dimensions(nullptr, label,
                                         check.buffer->dimensions,
                                         check.dimensions);
    }
  }
  for (const BufferCheck& check : buffers) {
    for (int d = 0; d < check.dimensions; ++d) {
      const int min = MinOf(check.buffer, d);
      const int extent = ExtentOf(check.buffer, d);
      if (!Covers(check.buffer, d, check.required[d])) {
        Label(check, label, sizeof(label));
        return halide_error_access_out_of_bounds(
            nullptr, label, d, SaturateToInt(check.required[d].min),
            SaturateToInt(check.required[d].max), min,
            SaturateToInt(int64_t{min} + extent - 1));
      }
      // Reached only if coverage passed, which a negative extent allows when the required range is
      // empty: min 0 and extent -2 cover 0 to -3, enough for a requirement of {0, -3}.
      if (extent < 0) {
        Label(check, label, sizeof(label));
        return halide_error_buffer_extents_negative(nullptr, label, d, extent);
      }
    }
  }
  for (const ConstraintCheck& constraint : constraints) {
    if (constraint.actual == constraint.required) continue;
    char lhs[96];
    char rhs[96];
    // For field "extent.0" of output "dst" in the AVX variant, the left text is "dst$1.extent.0".
    // The buffer numbers index the span passed in, so constraints and buffers must be listed
    // consistently.
    Name(buffers[constraint.lhs_buffer], name, sizeof(name));
    std::snprintf(lhs, sizeof(lhs), "%s.%s", name, constraint.lhs_field);
    name[0] = '\0';
    if (constraint.rhs_buffer >= 0) {
      Name(buffers[constraint.rhs_buffer], name, sizeof(name));
    }
    std::snprintf(rhs, sizeof(rhs), "%s%s%s", constraint.rhs_before, name,
                  constraint.rhs_after);
    return halide_error_constraint_violated(nullptr, lhs, constraint.actual,
                                            rhs, constraint.required);
  }
  for (const BufferCheck& check : buffers) {
    int64_t extents = 1;
    for (int d = 0; d < check.dimensions; ++d) {
      const int64_t extent = ExtentOf(check.buffer, d);
      // Negative strides count by magnitude. An extent of 65536 with stride 32768 gives 2^31, one
      // more than the limit.
      int64_t bytes = extent * StrideOf(check.buffer, d);
      if (bytes < 0) bytes = -bytes;
      if (bytes > kMaxBufferBytes) {
        Name(check, name, sizeof(name));
        return halide_error_buffer_allocation_too_large(
            nullptr, name, static_cast<uint64_t>(bytes), kMaxBufferBytes);
      }
      extents *= extent;
      // A lone extent always fits, so testing starts at the second dimension: 50000 x 50000 is
      // 2500000000 and fails. Testing after each factor keeps the product below 2^62.
      if (d >= 1 && extents > kMaxBufferBytes) {
        Name(check, name, sizeof(name));
        return halide_error_buffer_extents_too_large(nullptr, name, extents,
                                                     kMaxBufferBytes);
      }
    }
  }
  for (const BufferCheck& check : buffers) {
    if ((check.buffer->flags & halide_buffer_flag_device_dirty) != 0) {
      Label(check, label, sizeof(label));
      return halide_error_device_dirty_with_no_device_support(nullptr, label);
    }
  }
  for (const BufferCheck& check : buffers) {
    // A buffer with a device handle but no host is not a bounds query, so it gets this far and is
    // rejected here.
    if (check.buffer->host == nullptr) {
      Label(check, label, sizeof(label));
      return halide_error_host_is_null(nullptr, label);
    }
  }
  return 0;
}

int FrameCall::CheckFloatRange(const char* name, float value, float min_value,
                               float max_value) const {
  // Both bounds are inclusive. Not-a-number makes this comparison false and drops through to the
  // next test.
  if (value > max_value) {
    return halide_error_param_too_large_f64(nullptr, name, value, max_value);
  }
  // Written so that not-a-number fails too.
  if (!(value >= min_value)) {
    return halide_error_param_too_small_f64(nullptr, name, value, min_value);
  }
  return 0;
}

}  // namespace image_kernels
