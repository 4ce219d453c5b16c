/*
 * Tests the lookup cache against a counted fake database, then the public functions against the
 * real one. FakeUsers is an instantiation of its own and so has its own static cache, which
 * outlives each test: the fixture resets the call count and the timeout but not the entries. Tests
 * that depend on a first lookup therefore take unused uids.
 */
#include "base/system/user_lookup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "absl/flags/flag.h"
#include "gtest/gtest.h"

namespace base::internal {
namespace {

// A password database of our own: uids below 100 exist, named "user<uid>";
// every call is counted; a buffer under 2000 bytes is too small.
int fake_calls = 0;
bool fake_user_added = false;

// Keeps the contract of getpwuid_r: 0 with a null result means not found, and a nonzero return is
// an error. The size check comes after the misses, so a miss costs one call while a hit that
// starts with 1024 bytes costs two.
int FakeGetpwuid(uid_t uid, passwd* record, char* buffer, size_t size, passwd** result) {
  ++fake_calls;
  *result = nullptr;
  // Uids 500 to 599 exist only while fake_user_added is set, which lets a test create a user after
  // a miss was cached.
  const bool added_later = uid >= 500 && uid < 600;
  if (added_later && !fake_user_added) return 0;  // not found
  if (uid >= 100 && !added_later) return uid == 999 ? EIO : 0;
  if (size < 2000) return ERANGE;
  const std::string name = "user" + std::to_string(uid);
  // The name has to go into the caller's buffer, because pw_name must stay valid as long as the
  // record does.
  memcpy(buffer, name.c_str(), name.size() + 1);
  memset(record, 0, sizeof(*record));
  record->pw_name = buffer;
  record->pw_uid = uid;
  *result = record;
  return 0;
}

using FakeUsers = NSSInfo<passwd, uid_t, uid_t, FakeGetpwuid>;

// A uid no earlier test (or repetition) has put in the cache.
uid_t UnusedUid(uid_t base) {
  static uid_t next = 0;
  // The remainder keeps results inside the ranges the fake knows: base 1 gives 1 to 90, all
  // existing users, and base 500 gives 500 to 589.
  return base + next++ % 90;
}

class NSSInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_calls = 0; }
  // Puts back the flag's default, since a changed timeout would carry over into later tests.
  void TearDown() override { absl::SetFlag(&FLAGS_nsscache_timeout, 2); }
};

TEST_F(NSSInfoTest, FreshEntriesAreAnsweredFromTheCache) {
  absl::SetFlag(&FLAGS_nsscache_timeout, 3600);
  const uid_t uid = UnusedUid(1);
  FakeUsers info;
  ASSERT_TRUE(info.Lookup(uid));
  EXPECT_EQ(info.result()->pw_name, "user" + std::to_string(uid));
  const int calls = fake_calls;
  EXPECT_EQ(calls, 2);  // 1024 bytes were too few, 8192 were enough
  FakeUsers again;
  ASSERT_TRUE(again.Lookup(uid));
  EXPECT_EQ(fake_calls, calls);
  // Equal addresses show that both objects share one cached record rather than holding copies.
  EXPECT_EQ(again.result().get(), info.result().get());
}

TEST_F(NSSInfoTest, ExpiredEntriesAreLookedUpAgain) {
  // A negative timeout puts the expiry one second before the time of storing, so an entry is stale
  // at once and the test need not sleep.
  absl::SetFlag(&FLAGS_nsscache_timeout, -1);
  FakeUsers info;
  ASSERT_TRUE(info.Lookup(8));
  std::shared_ptr<const passwd> kept = info.result();
  const int calls = fake_calls;
  FakeUsers again;
  ASSERT_TRUE(again.Lookup(8));
  EXPECT_GT(fake_calls, calls);
  // The replaced record stays valid for whoever holds it.
  EXPECT_STREQ(kept->pw_name, "user8");
  // The old record is still held here, so the new one cannot have been given the same address by
  // chance.
  EXPECT_NE(kept.get(), again.result().get());
}

TEST_F(NSSInfoTest, MissesAreCachedUntilTheyExpire) {
  absl::SetFlag(&FLAGS_nsscache_timeout, 3600);
  fake_user_added = false;
  const uid_t uid = UnusedUid(500);
  FakeUsers info;
  EXPECT_FALSE(info.Lookup(uid));
  EXPECT_EQ(info.result(), nullptr);
  // The user exists from now on, yet the cached miss must still be the answer, with no second
  // call.
  fake_user_added = true;
  FakeUsers again;
  EXPECT_FALSE(again.Lookup(uid));
  EXPECT_EQ(fake_calls, 1);
  // NSSInfo reads the flag in its constructor, so it has to be set before `fresh` is built.
  absl::SetFlag(&FLAGS_nsscache_timeout, -1);
  FakeUsers fresh;
  fake_user_added = false;
  EXPECT_FALSE(fresh.Lookup(UnusedUid(500)));  // stored already expired
  EXPECT_FALSE(fresh.Lookup(999));  // a system error is a miss too
}

TEST_F(NSSInfoTest, CacheStaysBounded) {
  absl::SetFlag(&FLAGS_nsscache_timeout, 3600);
  // Uids from 1000 up are unknown to the fake, so this stores 3072 misses, three times the limit.
  // Each insertion into a full cache evicts one entry, which leaves the last 1024 uids, 3048 to
  // 4071.
  for (uid_t uid = 1000; uid < 1000 + 3 * kMaxCacheEntries; ++uid) {
    FakeUsers info;
    EXPECT_FALSE(info.Lookup(uid));
  }
  EXPECT_EQ(FakeUsers::CacheSize(), kMaxCacheEntries);
  // Recent entries survive; the oldest were evicted.
  const int calls = fake_calls;
  FakeUsers recent;
  EXPECT_FALSE(recent.Lookup(1000 + 3 * kMaxCacheEntries - 1));
  EXPECT_EQ(fake_calls, calls);
  FakeUsers oldest;
  EXPECT_FALSE(oldest.Lookup(1000));
  EXPECT_EQ(fake_calls, calls + 1);
}

TEST(UserLookupTest, AgreesWithThePasswordDatabase) {
  EXPECT_EQ(UserName(0), "root");
  const passwd* self = getpwuid(geteuid());
  // Copied into a string at once, because the later getpwuid call may overwrite the static storage
  // that `self` points to.
  const std::string expected = self != nullptr ? self->pw_name : "";
  EXPECT_EQ(MyUserName(), expected);
  EXPECT_EQ(UserName(geteuid()), expected);
  std::string name = "unchanged";
  EXPECT_FALSE(LookupNameByUID(4000000000u, &name));
  EXPECT_EQ(name, "unchanged");
  EXPECT_EQ(UserName(4000000000u), "");
  EXPECT_EQ(LookupUserByUID(4000000000u), nullptr);

  const passwd* root = getpwuid(0);
  if (root == nullptr) GTEST_SKIP() << "no password database";
  // Starts at a value other than 0 to show that the lookup really wrote the output.
  uid_t uid = 77;
  ASSERT_TRUE(LookupUIDByName(root->pw_name, &uid));
  EXPECT_EQ(uid, 0u);
  ASSERT_TRUE(LookupNameByUID(0, &name));
  EXPECT_EQ(name, root->pw_name);
  std::shared_ptr<const passwd> record = LookupUserByName(root->pw_name);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->pw_uid, 0u);
  EXPECT_STREQ(record->pw_dir, root->pw_dir);
  const group* root_group = getgrgid(0);
  if (root_group != nullptr) {
    gid_t gid = 77;
    ASSERT_TRUE(LookupGIDByGroupName(root_group->gr_name, &gid));
    EXPECT_EQ(gid, 0u);
    ASSERT_TRUE(LookupGroupNameByGID(0, &name));
    EXPECT_EQ(name, root_group->gr_name);
    EXPECT_NE(LookupGroupByGID(0), nullptr);
    EXPECT_NE(LookupGroupByGroupName(root_group->gr_name), nullptr);
  }
  EXPECT_FALSE(LookupUIDByName("no-such-user-here", &uid));
}

// Going from 0 to an unknown uid and back replaces the single slot each time, so neither the name
// nor the empty answer may stick to the wrong uid.
TEST(UserLookupTest, CachedEffectiveNameFollowsTheUid) {
  const passwd* root = getpwuid(0);
  if (root == nullptr) GTEST_SKIP() << "no password database";
  EXPECT_EQ(MyUserNameCached(0), root->pw_name);
  EXPECT_EQ(MyUserNameCached(4000000000u), "");
  EXPECT_EQ(MyUserNameCached(0), root->pw_name);
}

}  // namespace
}  // namespace base::internal
