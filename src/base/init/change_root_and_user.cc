#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "absl/flags/flag.h"
#include "absl/strings/numbers.h"
#include "base/init/init_quenfor.h"
#include "base/init/load_order.h"
#include "base/logging.h"
#include "base/system/user_lookup.h"

ABSL_FLAG(std::string, chroot, "", "Directory to make the root directory at start-up");

BASE_LOAD_PRIORITY(kStartUpUserFlags) std::string FLAGS_uid;
BASE_LOAD_PRIORITY(kStartUpUserFlags) std::string FLAGS_gid = "=uid";

namespace {

BASE_LOAD_PRIORITY(kStartUpUserFlags)
const base::LoadStep user_flags_ready(base::LoadStage::kStartUpUserFlags);

// A number, or a name the system knows.
gid_t ResolveGroup(const std::string& group) {
  gid_t gid;
  uint32_t number;
  if (absl::SimpleAtoi(group, &number)) return static_cast<gid_t>(number);
  CHECK(LookupGIDByGroupName(group, &gid)) << "Cannot change group to '" << group
                                           << "': no such group";
  return gid;
}

uid_t ResolveUser(const std::string& user) {
  uid_t uid;
  uint32_t number;
  if (absl::SimpleAtoi(user, &number)) return static_cast<uid_t>(number);
  CHECK(LookupUIDByName(user, &uid)) << "Cannot change user to '" << user << "': no such user";
  return uid;
}

}  // namespace

// Each requested change is made or ends the process: continuing with the
// privileges the caller asked to give up would be worse than stopping.
void ChangeRootAndUser() {
  const std::string root = absl::GetFlag(FLAGS_chroot);
  if (!root.empty()) {
    LOG(INFO) << "Changing root directory to " << root;
    CHECK(chroot(root.c_str()) == 0 && chdir("/") == 0)
        << "Cannot change root directory to '" << root << "': " << strerror(errno);
  }
  if (FLAGS_gid == "=uid") FLAGS_gid = FLAGS_uid;
  if (!FLAGS_gid.empty()) {
    LOG(INFO) << "Changing group to " << FLAGS_gid;
    const gid_t gid = ResolveGroup(FLAGS_gid);
    // Supplementary groups would keep the old group's rights; only a
    // privileged process can drop them, and it must.
    CHECK(setgroups(1, &gid) == 0 || (errno == EPERM && getegid() == gid))
        << "Cannot change group to '" << FLAGS_gid << "': " << strerror(errno);
    CHECK(setgid(gid) == 0 && getgid() == gid && getegid() == gid)
        << "Cannot change group to '" << FLAGS_gid << "': " << strerror(errno);
  }
  if (!FLAGS_uid.empty()) {
    LOG(INFO) << "Changing user to " << FLAGS_uid;
    const uid_t uid = ResolveUser(FLAGS_uid);
    CHECK(setuid(uid) == 0 && getuid() == uid && geteuid() == uid)
        << "Cannot change user to '" << FLAGS_uid << "': " << strerror(errno);
  }
}
