// 16-bit packing of what a kernel-tracing annotation of a remote call
// carries: the call identifier, the payload size and the method name. Names
// become hashes; the first time a hash is produced the name is printed beside
// it so that a reader of the trace can map hashes back to names.
#ifndef BASE_CONTEXT_MIRVEX_ANNOTATIONS_H_
#define BASE_CONTEXT_MIRVEX_ANNOTATIONS_H_

#include <atomic>
#include <cstdint>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

ABSL_DECLARE_FLAG(bool, rpc_add_mirvex_annotations);
ABSL_DECLARE_FLAG(bool, rpc_add_mirvex_clear_once);
ABSL_DECLARE_FLAG(bool, rpc_add_mirvex_set_once);

namespace base::mirvex {

namespace internal {
// A copy of the `rpc_add_mirvex_annotations` flag, kept by its callback.
extern std::atomic<bool> rpc_add_mirvex_annotations;
}  // namespace internal

// The low 16 bits of the identifier.
uint16_t PackRpcidTo16(uint64_t rpc_id);
// Sizes below 0x6000 unchanged; larger ones keep their top four and low eight
// bits, tagged with the position of the top bit.
uint16_t PackSizeTo16(uint32_t size);
uint32_t UnPackSizeFrom16(uint32_t packed);
// A 16-bit rotate-and-xor hash of the name; prints "PackNameTo16 <hash>;<name>"
// the first time a hash is produced.
uint16_t PackNameTo16(absl::string_view name);

}  // namespace base::mirvex

#endif  // BASE_CONTEXT_MIRVEX_ANNOTATIONS_H_
