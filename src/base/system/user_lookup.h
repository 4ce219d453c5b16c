// User and group lookups through the reentrant password and group database
// calls, behind a process-wide cache whose entries live `nsscache_timeout`
// seconds. Failures (no such entry, a system error) are cached too, as
// negative answers. Each cache holds at most kMaxCacheEntries entries.
#ifndef BASE_SYSTEM_USER_LOOKUP_H_
#define BASE_SYSTEM_USER_LOOKUP_H_

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "absl/base/const_init.h"
#include "absl/debugging/leak_check.h"
#include "absl/flags/declare.h"
#include "absl/flags/flag.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"

ABSL_DECLARE_FLAG(int32_t, nsscache_timeout);

// The name of `uid`: "root" for 0 without a lookup, the cached name of the
// effective user for the effective uid, else the looked-up name or "".
std::string UserName(uid_t uid);
// The effective user's name, "" when it has none.
std::string MyUserName();

// The output is written only when the answer is true.
bool LookupNameByUID(uid_t uid, std::string* name);
bool LookupGroupNameByGID(gid_t gid, std::string* name);
bool LookupUIDByName(const std::string& name, uid_t* uid);
bool LookupGIDByGroupName(const std::string& name, gid_t* gid);

// The cached record, sharing ownership with the cache so that it stays valid
// after its entry has expired; empty when nothing was found.
std::shared_ptr<const passwd> LookupUserByUID(uid_t uid);
std::shared_ptr<const passwd> LookupUserByName(const std::string& name);
std::shared_ptr<const group> LookupGroupByGID(gid_t gid);
std::shared_ptr<const group> LookupGroupByGroupName(const std::string& name);

namespace base::internal {

// The name of `uid`, cached for the last uid asked for.
std::string MyUserNameCached(uid_t uid);

inline constexpr size_t kMaxCacheEntries = 1024;

// One lookup through `Call` (getpwuid_r and its relatives), answered from
// the cache of this instantiation while the entry is fresh.
template <typename Record, typename Key, typename CallKey,
          int (*Call)(CallKey, Record*, char*, size_t, Record**)>
class NSSInfo {
 public:
  NSSInfo() : timeout_(absl::Seconds(absl::GetFlag(FLAGS_nsscache_timeout))) {}

  // True when a record for `key` exists; it is then in result().
  bool Lookup(const Key& key) {
    {
      absl::MutexLock lock(&cache_lock_);
      if (cache_ == nullptr) cache_ = new CacheMap;
      result_.reset();
      auto it = cache_->find(key);
      if (it != cache_->end()) {
        if (!(it->second->expiry < absl::Now())) {
          if (!it->second->found) return false;
          result_ = it->second;
          return true;
        }
        cache_->erase(it);
      }
    }
    auto record = std::make_shared<CacheRec>();
    record->buffer.resize(1024);
    {
      absl::MutexLock lock(&call_lock_);
      absl::LeakCheckDisabler disabler;
      for (;;) {
        Record* entry = nullptr;
        const int error = Call(CallArgument(key), &record->record, record->buffer.data(),
                               record->buffer.size(), &entry);
        if (error == ERANGE) {
          const size_t size = record->buffer.size();
          record->buffer.resize(size < 524288 ? size * 8 : size * 2);
          continue;
        }
        record->found = error == 0 && entry != nullptr;
        break;
      }
    }
    record->expiry = absl::Now() + timeout_;
    {
      absl::MutexLock lock(&cache_lock_);
      if (cache_->find(key) == cache_->end()) {
        if (cache_->size() >= kMaxCacheEntries) MakeRoom();
        cache_->emplace(key, record);
      }
    }
    if (record->found) result_ = std::move(record);
    return result_ != nullptr;
  }

  // Points into the cache record found by the last Lookup, or is empty.
  std::shared_ptr<const Record> result() const {
    if (result_ == nullptr) return nullptr;
    return std::shared_ptr<const Record>(result_, &result_->record);
  }

  static size_t CacheSize() {
    absl::MutexLock lock(&cache_lock_);
    return cache_ == nullptr ? 0 : cache_->size();
  }

 private:
  struct CacheRec {
    bool found = false;
    Record record{};
    std::string buffer;  // the texts that `record` points into
    absl::Time expiry;
  };
  using CacheMap = std::map<Key, std::shared_ptr<CacheRec>>;

  static CallKey CallArgument(const Key& key) {
    if constexpr (std::is_same_v<Key, std::string>) {
      return key.c_str();
    } else {
      return key;
    }
  }

  // Drops expired entries; when none had expired, the one that expires first
  // (entries share one lifetime, so that is the oldest).
  static void MakeRoom() ABSL_EXCLUSIVE_LOCKS_REQUIRED(cache_lock_) {
    const absl::Time now = absl::Now();
    auto oldest = cache_->end();
    for (auto it = cache_->begin(); it != cache_->end();) {
      if (it->second->expiry < now) {
        it = cache_->erase(it);
        continue;
      }
      if (oldest == cache_->end() || it->second->expiry < oldest->second->expiry) oldest = it;
      ++it;
    }
    if (cache_->size() >= kMaxCacheEntries) cache_->erase(oldest);
  }

  static absl::Mutex cache_lock_;
  static inline CacheMap* cache_ ABSL_GUARDED_BY(cache_lock_) = nullptr;
  // One system call of this kind at a time; cache hits go on meanwhile.
  static absl::Mutex call_lock_;

  absl::Duration timeout_;
  std::shared_ptr<CacheRec> result_;
};

template <typename Record, typename Key, typename CallKey,
          int (*Call)(CallKey, Record*, char*, size_t, Record**)>
ABSL_CONST_INIT absl::Mutex NSSInfo<Record, Key, CallKey, Call>::cache_lock_(absl::kConstInit);
template <typename Record, typename Key, typename CallKey,
          int (*Call)(CallKey, Record*, char*, size_t, Record**)>
ABSL_CONST_INIT absl::Mutex NSSInfo<Record, Key, CallKey, Call>::call_lock_(absl::kConstInit);

using UserByUid = NSSInfo<passwd, uid_t, uid_t, getpwuid_r>;
using GroupByGid = NSSInfo<group, gid_t, gid_t, getgrgid_r>;
using UserByName = NSSInfo<passwd, std::string, const char*, getpwnam_r>;
using GroupByName = NSSInfo<group, std::string, const char*, getgrnam_r>;

// The locks of these four are defined in user_lookup.cc, which registers
// their destruction at exit in a fixed stage of the load order.
template <> absl::Mutex UserByUid::cache_lock_;
template <> absl::Mutex UserByUid::call_lock_;
template <> absl::Mutex GroupByGid::cache_lock_;
template <> absl::Mutex GroupByGid::call_lock_;
template <> absl::Mutex UserByName::cache_lock_;
template <> absl::Mutex UserByName::call_lock_;
template <> absl::Mutex GroupByName::cache_lock_;
template <> absl::Mutex GroupByName::call_lock_;

}  // namespace base::internal

#endif  // BASE_SYSTEM_USER_LOOKUP_H_
