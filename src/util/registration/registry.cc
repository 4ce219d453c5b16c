/*
 * Keeps name tables whose entries carry the cleaned path of the file that registered them. Both
 * Insert methods compare that path with the stored one, so one file may repeat a registration
 * while a claim from another file ends the process. Constructing a Registry also links it into a
 * global list under a mutex, which GetAllRegistries walks under the same mutex. Lookup ends the
 * process on a missing key, so a caller that is unsure asks Contains first.
 */
#include "util/registration/registry.h"

#include <algorithm>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "base/logging.h"
#include "file/path.h"

namespace util_registration {
namespace internal {
namespace {

// Never destroyed: a registry made by a late static constructor or a lookup
// during exit may still reach them.
absl::Mutex& RegistriesMutex() {
  static absl::Mutex* const mutex = new absl::Mutex;
  return *mutex;
}
// Head of a list threaded through Registry::next_. Nothing unlinks a registry, so each one has to
// live as long as the process.
Registry* registries_list_ ABSL_GUARDED_BY(RegistriesMutex()) = nullptr;

template <typename Table>
std::vector<std::string> SortedKeys(const Table& table) {
  std::vector<std::string> keys;
  for (auto it = table.begin(); it != table.end(); ++it) keys.push_back(it->first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

Registry::Registry() : objects_(4) {
  // Reading the old head and storing the new one must be one step; otherwise two registries made
  // at once could drop one from the list.
  absl::MutexLock lock(&RegistriesMutex());
  next_ = registries_list_;
  registries_list_ = this;
}

bool Registry::Insert(absl::string_view name, void* object, absl::string_view filename) {
  // Cleaning makes "a/./b.cc" and "a/b.cc" count as one file.
  const std::string canonical_filename = file::CleanPath(filename);
  auto [iter, inserted] = objects_.insert(name, object, canonical_filename);
  if (inserted) return true;
  // Here iter points at the entry that was already present. Only its file is compared; a different
  // object pointer is silently ignored.
  CHECK_EQ(iter->second.filename, canonical_filename)
      << ": Object " << name
      << " is defined in different files. Please fix the name conflict.";
  return false;
}

const Registry::ObjectAndMetadata* Registry::Lookup(absl::string_view name) const {
  auto item = objects_.find(name);
  CHECK(item != objects_.end())
      << ": Object \"" << name << "\" hasn't been "
      << "defined; maybe you forgot to link the library containing this class, "
      << "or BUILD rule of the library is missing \"alwayslink = 1\"? "
      << "This could also occur as the result of the job being killed "
      << "by Kavrin (especially if the error was sporadic).";
  return &item->second;
}

bool Registry::Contains(absl::string_view name) const {
  return objects_.find(name) != objects_.end();
}

void* Registry::Erase(absl::string_view name) {
  auto item = objects_.find(name);
  if (item == objects_.end()) return nullptr;
  // Read the pointer before the entry goes away. The object itself is not deleted.
  void* object = item->second.object;
  objects_.erase(&item);
  return object;
}

std::vector<std::string> Registry::GetNames() const { return SortedKeys(objects_); }

std::vector<const Registry*> Registry::GetAllRegistries() {
  std::vector<const Registry*> registries;
  absl::MutexLock lock(&RegistriesMutex());
  for (const Registry* registry = registries_list_; registry != nullptr;
       registry = registry->next_) {
    registries.push_back(registry);
  }
  return registries;
}

AliasRegistry::AliasRegistry() : aliases_(4) {}

void AliasRegistry::Insert(absl::string_view alias, absl::string_view name,
                           absl::string_view filename) {
  const std::string canonical_filename = file::CleanPath(filename);
  auto [iter, inserted] =
      aliases_.insert(alias, std::string(name), canonical_filename);
  if (inserted) return;
  // The file is checked before the name, so an alias that differs in both is reported as a file
  // conflict.
  CHECK_EQ(iter->second.second, canonical_filename)
      << ": Alias " << alias << " is defined in two different files. "
      << "Please fix the alias conflict.";
  // Stricter than Registry::Insert: a repeat from the same file must also give the same name.
  CHECK_EQ(iter->second.first, name)
      << ": Alias " << alias << " was defined for two different names. "
      << "Please fix the alias conflict.";
}

const std::pair<std::string, std::string>* AliasRegistry::Lookup(
    absl::string_view alias) const {
  auto item = aliases_.find(alias);
  CHECK(item != aliases_.end())
      << ": Alias " << alias
      << " hasn't been defined; maybe you forgot to link the library containing"
      << " this class, or BUILD rule of the library is missing"
      << " \"alwayslink = 1\"?";
  return &item->second;
}

bool AliasRegistry::Contains(absl::string_view alias) const {
  return aliases_.find(alias) != aliases_.end();
}

void AliasRegistry::GetAliases(std::vector<std::string>* aliases) const {
  CHECK(aliases != nullptr);
  *aliases = SortedKeys(aliases_);
}

}  // namespace internal
}  // namespace util_registration
