// Name-keyed registries: one per object type (typically a factory
// signature), so a component can ask by name for an object that another
// translation unit made available, without a link-time dependency.
// Each registry remembers which source file registered each name; two files
// that claim one name end the process at the second registration.
//
//   // At load, in the file that provides it:
//   UTIL_REGISTER_OBJECT(MyFactory, "Name", &kMyFactory);
//   // Anywhere:
//   if (GetRegistry<MyFactory>().Contains("Name")) {
//     MyFactory* factory = Registerer<MyFactory>::GetByNameOrDie("Name");
//   }
#ifndef UTIL_REGISTRATION_REGISTRY_H_
#define UTIL_REGISTRATION_REGISTRY_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "absl/hash/hash.h"
#include "absl/strings/string_view.h"
#include "util/hash/city.h"
#include "util/registration/lock_free_hash_table.h"

namespace util_registration {
namespace internal {

struct StringHash {
  uint64_t operator()(absl::string_view key) const { return absl::Hash<absl::string_view>()(key); }
};
struct CityStringHash {
  uint64_t operator()(absl::string_view key) const {
    return VISTRELx_util_hash::CityHash64(key.data(), key.size());
  }
};

class alignas(64) Registry {
 public:
  struct ObjectAndMetadata {
    ObjectAndMetadata(void* object_in, std::string filename_in)
        : object(object_in), filename(std::move(filename_in)) {}
    void* object;
    // The registering source file, cleaned.
    std::string filename;
    // Set when a front end fetches the object by name.
    mutable std::atomic<bool> used{false};
  };

  Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // True when newly inserted; false when the same file registered the name
  // already (the first object stays). Another file ends the process.
  bool Insert(absl::string_view name, void* object, absl::string_view filename);
  // Ends the process when the name is not registered.
  const ObjectAndMetadata* Lookup(absl::string_view name) const;
  bool Contains(absl::string_view name) const;
  // The erased entry's object, or null when the name was absent.
  void* Erase(absl::string_view name);
  // Sorted by bytes.
  std::vector<std::string> GetNames() const;

  // Every registry ever made, newest first.
  static std::vector<const Registry*> GetAllRegistries();

 private:
  LockFreeHashTable<ObjectAndMetadata, StringHash> objects_;
  Registry* next_ = nullptr;
};

// The one registry of objects of type T; made on first use, never destroyed.
template <typename T>
Registry& GetRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

// Alternative names for names, each with the file that defined it.
class AliasRegistry {
 public:
  AliasRegistry();
  AliasRegistry(const AliasRegistry&) = delete;
  AliasRegistry& operator=(const AliasRegistry&) = delete;

  // Another file, or the same file with another name, ends the process.
  void Insert(absl::string_view alias, absl::string_view name,
              absl::string_view filename);
  // (name, cleaned file name); ends the process when the alias is absent.
  const std::pair<std::string, std::string>* Lookup(absl::string_view alias) const;
  bool Contains(absl::string_view alias) const;
  // Replaces the vector's contents with every alias, sorted.
  void GetAliases(std::vector<std::string>* aliases) const;

 private:
  LockFreeHashTable<std::pair<std::string, std::string>, CityStringHash> aliases_;
};

}  // namespace internal

template <typename T>
class Registerer {
 public:
  // The object registered under `name`; ends the process when there is none.
  static T* GetByNameOrDie(absl::string_view name) {
    const internal::Registry::ObjectAndMetadata* entry =
        internal::GetRegistry<T>().Lookup(name);
    entry->used.store(true, std::memory_order_relaxed);
    return static_cast<T*>(entry->object);
  }

  // Registers `object` (which must outlive every lookup) under `name` on
  // behalf of `filename`.
  static bool Register(absl::string_view name, T* object, absl::string_view filename) {
    return internal::GetRegistry<T>().Insert(name, object, filename);
  }
};

template <typename Result, typename... Args>
class FactoryRegisterer {
 public:
  using Factory = std::function<Result(Args...)>;

  // Calls the factory registered under `name`; an empty factory throws
  // std::bad_function_call.
  static Result CreateByNameOrDie(absl::string_view name, Args... args) {
    return (*Registerer<Factory>::GetByNameOrDie(name))(std::forward<Args>(args)...);
  }

  // Registers a copy of `factory`, kept for the life of the process.
  static bool Register(absl::string_view name, Factory factory,
                       absl::string_view filename) {
    auto* stored = new Factory(std::move(factory));
    const bool inserted = Registerer<Factory>::Register(name, stored, filename);
    if (!inserted) delete stored;
    return inserted;
  }
};

}  // namespace util_registration

#define UTIL_REGISTRATION_CONCAT_INNER(a, b) a##b
#define UTIL_REGISTRATION_CONCAT(a, b) UTIL_REGISTRATION_CONCAT_INNER(a, b)

// Registers `object` (a T*) under `name` while the program loads.
#define UTIL_REGISTER_OBJECT(T, name, object)                              \
  [[maybe_unused]] static const bool UTIL_REGISTRATION_CONCAT(             \
      util_registration_registered_, __COUNTER__) =                        \
      ::util_registration::Registerer<T>::Register(name, object, __FILE__)

#endif  // UTIL_REGISTRATION_REGISTRY_H_
