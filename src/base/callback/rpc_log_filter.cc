#include "base/callback/rpc_log_filter.h"

#include <atomic>

#include "absl/base/internal/raw_logging.h"
#include "absl/container/flat_hash_map.h"

namespace rpc {
namespace {

using FilterMap = absl::flat_hash_map<std::type_index, FilterCallbackCallerInternal*>;

std::atomic<const FilterMap*>& CurrentMapSlot() {
  static auto* slot = new std::atomic<const FilterMap*>(new FilterMap);
  return *slot;
}

// Replaced maps stay allocated for the life of the process, because a reader
// may still be searching one; they are kept on this list so that they stay
// reachable rather than reported as leaks.
struct RetiredMap {
  const FilterMap* map;
  RetiredMap* next;
};
std::atomic<RetiredMap*> retired_maps{nullptr};

void Retire(const FilterMap* map) {
  auto* node = new RetiredMap{map, retired_maps.load(std::memory_order_relaxed)};
  while (!retired_maps.compare_exchange_weak(node->next, node, std::memory_order_release,
                                             std::memory_order_relaxed)) {
  }
}

// Publishes a copy of the current map with `change` applied. When another
// writer swapped the slot meanwhile, the copy is rebuilt from the winner's
// map and the change applied again.
template <typename Change>
void ReplaceMap(Change change) {
  std::atomic<const FilterMap*>& slot = CurrentMapSlot();
  const FilterMap* current = slot.load(std::memory_order_acquire);
  auto* replacement = new FilterMap;
  for (;;) {
    *replacement = *current;
    change(replacement);
    if (slot.compare_exchange_weak(current, replacement, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      break;
    }
  }
  Retire(current);
}

}  // namespace

void SetLogFilterInternal(std::type_index type, FilterCallbackCallerInternal* filter) {
  ReplaceMap([&](FilterMap* map) {
    if (!map->emplace(type, filter).second) {
      ABSL_RAW_LOG(FATAL, "Filter for %s is already registered.", type.name());
    }
  });
}

void EraseFilterOrDieInternal(std::type_index type) {
  ReplaceMap([&](FilterMap* map) {
    if (map->erase(type) == 0) {
      ABSL_RAW_LOG(FATAL, "Filter for %s is not currently registered.", type.name());
    }
  });
}

bool HasLogFilterInternal(std::type_index type) {
  return CurrentMapSlot().load(std::memory_order_acquire)->contains(type);
}

bool ApplyLogFilterInternal(std::type_index type, const Message* message) {
  const FilterMap* map = CurrentMapSlot().load(std::memory_order_acquire);
  auto it = map->find(type);
  if (it == map->end()) return false;
  return it->second->function(it->second->context, message);
}

}  // namespace rpc
