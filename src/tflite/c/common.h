// The C-level data structures shared by the interpreter, its kernels and its
// delegates. Their layout follows the public TensorFlow Lite C API so that
// code written against that API compiles unchanged.
#ifndef TFLITE_C_COMMON_H_
#define TFLITE_C_COMMON_H_

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum TfLiteStatus {
  kTfLiteOk = 0,
  // Generic failure of the runtime or a kernel.
  kTfLiteError = 1,
  // A delegate failed; the interpreter may still run on the CPU kernels.
  kTfLiteDelegateError = 2,
  kTfLiteApplicationError = 3,
  kTfLiteDelegateDataNotFound = 4,
  kTfLiteDelegateDataWriteError = 5,
  kTfLiteDelegateDataReadError = 6,
  // The model needs operators that the resolver does not have.
  kTfLiteUnresolvedOps = 7,
  kTfLiteCancelled = 8,
} TfLiteStatus;

typedef enum TfLiteType {
  kTfLiteNoType = 0,
  kTfLiteFloat32 = 1,
  kTfLiteInt32 = 2,
  kTfLiteUInt8 = 3,
  kTfLiteInt64 = 4,
  kTfLiteString = 5,
  kTfLiteBool = 6,
  kTfLiteInt16 = 7,
  kTfLiteComplex64 = 8,
  kTfLiteInt8 = 9,
  kTfLiteFloat16 = 10,
  kTfLiteFloat64 = 11,
} TfLiteType;

const char* TfLiteTypeGetName(TfLiteType type);

// A variable-length array of ints (shapes, tensor index lists).
typedef struct TfLiteIntArray {
  int size;
  int data[];
} TfLiteIntArray;

// Returns a new array of `size` uninitialised entries; free with
// TfLiteIntArrayFree. Returns null for a negative size.
TfLiteIntArray* TfLiteIntArrayCreate(int size);
TfLiteIntArray* TfLiteIntArrayCopy(const TfLiteIntArray* src);
void TfLiteIntArrayFree(TfLiteIntArray* a);
int TfLiteIntArrayEqual(const TfLiteIntArray* a, const TfLiteIntArray* b);
int TfLiteIntArrayEqualsArray(const TfLiteIntArray* a, int b_size,
                              const int b_data[]);

typedef struct TfLiteFloatArray {
  int size;
  float data[];
} TfLiteFloatArray;

// Per-tensor affine quantisation: real = scale * (q - zero_point).
typedef struct TfLiteQuantizationParams {
  float scale;
  int32_t zero_point;
} TfLiteQuantizationParams;

typedef enum TfLiteQuantizationType {
  kTfLiteNoQuantization = 0,
  kTfLiteAffineQuantization = 1,
} TfLiteQuantizationType;

typedef struct TfLiteAffineQuantization {
  TfLiteFloatArray* scale;
  TfLiteIntArray* zero_point;
  int32_t quantized_dimension;
} TfLiteAffineQuantization;

typedef struct TfLiteQuantization {
  TfLiteQuantizationType type;
  // A TfLiteAffineQuantization for kTfLiteAffineQuantization, else null.
  void* params;
} TfLiteQuantization;

typedef union TfLitePtrUnion {
  int32_t* i32;
  int64_t* i64;
  float* f;
  char* raw;
  const char* raw_const;
  uint8_t* uint8;
  bool* b;
  int16_t* i16;
  int8_t* int8;
  void* data;
} TfLitePtrUnion;

typedef enum TfLiteAllocationType {
  kTfLiteMemNone = 0,
  // Constant data read from the model, used in place.
  kTfLiteMmapRo,
  // Owned by the interpreter, reallocated when the shape changes.
  kTfLiteArenaRw,
  kTfLiteArenaRwPersistent,
  kTfLiteDynamic,
} TfLiteAllocationType;

typedef int TfLiteBufferHandle;
enum { kTfLiteNullBufferHandle = -1 };

struct TfLiteDelegate;
struct TfLiteContext;
struct TfLiteNode;
struct TfLiteRegistration;

typedef struct TfLiteTensor {
  TfLiteType type;
  TfLitePtrUnion data;
  TfLiteIntArray* dims;
  TfLiteQuantizationParams params;
  TfLiteAllocationType allocation_type;
  size_t bytes;
  const void* allocation;
  const char* name;
  struct TfLiteDelegate* delegate;
  TfLiteBufferHandle buffer_handle;
  bool data_is_stale;
  bool is_variable;
  TfLiteQuantization quantization;
  // The shape as stored in the model (null when it equals dims).
  const TfLiteIntArray* dims_signature;
} TfLiteTensor;

typedef struct TfLiteNode {
  TfLiteIntArray* inputs;
  TfLiteIntArray* outputs;
  TfLiteIntArray* intermediates;
  TfLiteIntArray* temporaries;
  // What the registration's init returned.
  void* user_data;
  // The parsed builtin options (a Tflite*Params struct), or null.
  void* builtin_data;
  const void* custom_initial_data;
  int custom_initial_data_size;
  // The delegate that owns this node, or null for a CPU kernel.
  struct TfLiteDelegate* delegate;
  // Set by Invoke when the node's inputs hold the bytes of its last run and
  // its outputs still hold what that run wrote: whoever runs the node may
  // leave it out (see Interpreter::SetSkipUnchangedNodes).
  bool unchanged;
} TfLiteNode;

typedef struct TfLiteRegistration {
  void* (*init)(struct TfLiteContext* context, const char* buffer,
                size_t length);
  void (*free)(struct TfLiteContext* context, void* buffer);
  // Checks the node and sets its output shapes; runs at every allocation.
  TfLiteStatus (*prepare)(struct TfLiteContext* context,
                          struct TfLiteNode* node);
  TfLiteStatus (*invoke)(struct TfLiteContext* context,
                         struct TfLiteNode* node);
  const char* (*profiling_string)(const struct TfLiteContext* context,
                                  const struct TfLiteNode* node);
  int32_t builtin_code;
  const char* custom_name;
  int version;
} TfLiteRegistration;

// Handed to a delegate kernel's init (as `buffer`) when a delegate replaces
// a subset of nodes.
typedef struct TfLiteDelegateParams {
  struct TfLiteDelegate* delegate;
  TfLiteIntArray* nodes_to_replace;
  TfLiteIntArray* input_tensors;
  TfLiteIntArray* output_tensors;
} TfLiteDelegateParams;

typedef struct TfLiteContext {
  size_t tensors_size;
  TfLiteStatus (*GetExecutionPlan)(struct TfLiteContext* context,
                                   TfLiteIntArray** execution_plan);
  TfLiteTensor* tensors;
  // The interpreter's subgraph; opaque to kernels.
  void* impl_;
  // Takes ownership of new_size.
  TfLiteStatus (*ResizeTensor)(struct TfLiteContext* context,
                               TfLiteTensor* tensor, TfLiteIntArray* new_size);
  void (*ReportError)(struct TfLiteContext* context, const char* format, ...);
  TfLiteStatus (*AddTensors)(struct TfLiteContext* context, int tensors_to_add,
                             int* first_new_tensor_index);
  TfLiteStatus (*GetNodeAndRegistration)(struct TfLiteContext* context,
                                         int node_index, TfLiteNode** node,
                                         TfLiteRegistration** registration);
  TfLiteStatus (*ReplaceNodeSubsetsWithDelegateKernels)(
      struct TfLiteContext* context, TfLiteRegistration registration,
      const TfLiteIntArray* nodes_to_replace, struct TfLiteDelegate* delegate);
  int recommended_num_threads;
  bool allow_fp32_relax_to_fp16;
  // A pthreadpool_t shared by the kernels of this interpreter, or null to
  // run on the calling thread.
  void* thread_pool;
  // Uses the reference kernels only (no fast path), for comparisons.
  bool use_reference_kernels;
} TfLiteContext;

typedef enum TfLiteDelegateFlags {
  kTfLiteDelegateFlagsNone = 0,
  kTfLiteDelegateFlagsAllowDynamicTensors = 1,
} TfLiteDelegateFlags;

typedef struct TfLiteDelegate {
  void* data_;
  // Called by ModifyGraphWithDelegate: the delegate inspects the execution
  // plan and claims nodes with ReplaceNodeSubsetsWithDelegateKernels.
  TfLiteStatus (*Prepare)(TfLiteContext* context,
                          struct TfLiteDelegate* delegate);
  TfLiteStatus (*CopyFromBufferHandle)(TfLiteContext* context,
                                       struct TfLiteDelegate* delegate,
                                       TfLiteBufferHandle buffer_handle,
                                       TfLiteTensor* tensor);
  TfLiteStatus (*CopyToBufferHandle)(TfLiteContext* context,
                                     struct TfLiteDelegate* delegate,
                                     TfLiteBufferHandle buffer_handle,
                                     TfLiteTensor* tensor);
  void (*FreeBufferHandle)(TfLiteContext* context,
                           struct TfLiteDelegate* delegate,
                           TfLiteBufferHandle* handle);
  int64_t flags;
} TfLiteDelegate;

TfLiteDelegate TfLiteDelegateCreate(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TFLITE_C_COMMON_H_
