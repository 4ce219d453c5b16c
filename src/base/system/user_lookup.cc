#include "base/system/user_lookup.h"

#include <unistd.h>

#include "base/init/load_order.h"

ABSL_FLAG(int32_t, nsscache_timeout, 2, "Seconds a user or group lookup stays cached");

namespace base::internal {

// Each lock's destruction at exit is registered at load: a cache lock, then
// its call lock, for users by uid, groups by gid, users by name and groups by
// name in turn.
template <>
BASE_LOAD_PRIORITY(kUserByUidLocks)
ABSL_CONST_INIT absl::Mutex UserByUid::cache_lock_(absl::kConstInit);
template <>
BASE_LOAD_PRIORITY(kUserByUidLocks)
ABSL_CONST_INIT absl::Mutex UserByUid::call_lock_(absl::kConstInit);
template <>
BASE_LOAD_PRIORITY(kGroupByGidLocks)
ABSL_CONST_INIT absl::Mutex GroupByGid::cache_lock_(absl::kConstInit);
template <>
BASE_LOAD_PRIORITY(kGroupByGidLocks)
ABSL_CONST_INIT absl::Mutex GroupByGid::call_lock_(absl::kConstInit);
template <>
BASE_LOAD_PRIORITY(kUserByNameLocks)
ABSL_CONST_INIT absl::Mutex UserByName::cache_lock_(absl::kConstInit);
template <>
BASE_LOAD_PRIORITY(kUserByNameLocks)
ABSL_CONST_INIT absl::Mutex UserByName::call_lock_(absl::kConstInit);
template <>
BASE_LOAD_PRIORITY(kGroupByNameLocks)
ABSL_CONST_INIT absl::Mutex GroupByName::cache_lock_(absl::kConstInit);
template <>
BASE_LOAD_PRIORITY(kGroupByNameLocks)
ABSL_CONST_INIT absl::Mutex GroupByName::call_lock_(absl::kConstInit);

namespace {

BASE_LOAD_PRIORITY(kEffectiveUserNameLock)
ABSL_CONST_INIT absl::Mutex effective_user_name_lock(absl::kConstInit);
BASE_LOAD_PRIORITY(kEffectiveUserNameLock)
const LoadStep effective_user_name_lock_registered(LoadStage::kEffectiveUserNameLock);

BASE_LOAD_PRIORITY(kUserByUidLocks)
const LoadStep user_by_uid_locks_registered(LoadStage::kUserByUidLocks);
BASE_LOAD_PRIORITY(kGroupByGidLocks)
const LoadStep group_by_gid_locks_registered(LoadStage::kGroupByGidLocks);
BASE_LOAD_PRIORITY(kUserByNameLocks)
const LoadStep user_by_name_locks_registered(LoadStage::kUserByNameLocks);
BASE_LOAD_PRIORITY(kGroupByNameLocks)
const LoadStep group_by_name_locks_registered(LoadStage::kGroupByNameLocks);

std::string UncachedName(uid_t uid) {
  std::string name;
  if (!LookupNameByUID(uid, &name)) name.clear();
  return name;
}

}  // namespace

std::string MyUserNameCached(uid_t uid) {
  static std::pair<uid_t, std::string>* cached = nullptr;
  absl::MutexLock hold(&effective_user_name_lock);
  if (cached == nullptr) {
    cached = new std::pair<uid_t, std::string>(uid, UncachedName(uid));
  } else if (cached->first != uid) {
    *cached = {uid, UncachedName(uid)};
  }
  return cached->second;
}

}  // namespace base::internal

std::string UserName(uid_t uid) {
  if (uid == 0) return "root";
  if (uid == geteuid()) return base::internal::MyUserNameCached(uid);
  std::string name;
  if (!LookupNameByUID(uid, &name)) return std::string();
  return name;
}

std::string MyUserName() { return base::internal::MyUserNameCached(geteuid()); }

bool LookupNameByUID(uid_t uid, std::string* name) {
  base::internal::UserByUid info;
  if (!info.Lookup(uid)) return false;
  *name = info.result()->pw_name;
  return true;
}

bool LookupGroupNameByGID(gid_t gid, std::string* name) {
  base::internal::GroupByGid info;
  if (!info.Lookup(gid)) return false;
  *name = info.result()->gr_name;
  return true;
}

bool LookupUIDByName(const std::string& name, uid_t* uid) {
  base::internal::UserByName info;
  if (!info.Lookup(name)) return false;
  *uid = info.result()->pw_uid;
  return true;
}

bool LookupGIDByGroupName(const std::string& name, gid_t* gid) {
  base::internal::GroupByName info;
  if (!info.Lookup(name)) return false;
  *gid = info.result()->gr_gid;
  return true;
}

std::shared_ptr<const passwd> LookupUserByUID(uid_t uid) {
  base::internal::UserByUid info;
  info.Lookup(uid);
  return info.result();
}

std::shared_ptr<const passwd> LookupUserByName(const std::string& name) {
  base::internal::UserByName info;
  info.Lookup(name);
  return info.result();
}

std::shared_ptr<const group> LookupGroupByGID(gid_t gid) {
  base::internal::GroupByGid info;
  info.Lookup(gid);
  return info.result();
}

std::shared_ptr<const group> LookupGroupByGroupName(const std::string& name) {
  base::internal::GroupByName info;
  info.Lookup(name);
  return info.result();
}
