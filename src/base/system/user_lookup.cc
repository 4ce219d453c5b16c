/*
 * Answers questions about user and group names and ids by building a short-lived NSSInfo object
 * for each lookup; the caches behind these objects are static, so successive calls share them. The
 * effective user's name has a further one-slot cache in front. Its lock is held while NSSInfo
 * takes its own locks, so code running under those must not ask for that name.
 */
#include "base/system/user_lookup.h"

#include <unistd.h>

#include "base/init/load_order.h"

ABSL_FLAG(int32_t, nsscache_timeout, 2, "Seconds a user or group lookup stays cached");

namespace base::internal {

// Each lock's destruction at exit is registered at load: a cache lock, then
// its call lock, for users by uid, groups by gid, users by name and groups by
// name in turn.
#define NSS_INFO_LOCKS(Info, stage)                                                     \
  template <>                                                                           \
  BASE_LOAD_PRIORITY(stage) ABSL_CONST_INIT absl::Mutex Info::cache_lock_(absl::kConstInit); \
  template <>                                                                           \
  BASE_LOAD_PRIORITY(stage) ABSL_CONST_INIT absl::Mutex Info::call_lock_(absl::kConstInit);  \
  BASE_LOAD_PRIORITY(stage) const LoadStep Info##_locks_registered(LoadStage::stage)

// The header declares these locks as explicit specializations, so they need one definition each,
// here; other instantiations of NSSInfo use the generic template definitions.
NSS_INFO_LOCKS(UserByUid, kUserByUidLocks);
NSS_INFO_LOCKS(GroupByGid, kGroupByGidLocks);
NSS_INFO_LOCKS(UserByName, kUserByNameLocks);
NSS_INFO_LOCKS(GroupByName, kGroupByNameLocks);

namespace {

BASE_LOAD_TIME_LOCK(effective_user_name_lock, kEffectiveUserNameLock);

// Skips only the one-slot cache below: the lookup still goes through the NSSInfo cache and may
// return an answer from there. A miss gives "".
std::string UncachedName(uid_t uid) {
  std::string name;
  if (!LookupNameByUID(uid, &name)) name.clear();
  return name;
}

}  // namespace

std::string MyUserNameCached(uid_t uid) {
  // Allocated once and not deleted, so no destructor runs at exit while another thread may still
  // ask. The slot has no expiry: a name, or "" after a miss, stays until a different uid is asked
  // for.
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
  // The effective uid is read on each call, so a process that switches users gets the new name.
  if (uid == geteuid()) return base::internal::MyUserNameCached(uid);
  std::string name;
  if (!LookupNameByUID(uid, &name)) return std::string();
  return name;
}

std::string MyUserName() { return base::internal::MyUserNameCached(geteuid()); }

bool LookupNameByUID(uid_t uid, std::string* name) {
  // The text of pw_name lives in the record's buffer, which `info` keeps alive until the string
  // has been copied.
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
  // The return value can be ignored because Lookup clears the result first, so a miss leaves
  // result() empty.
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
