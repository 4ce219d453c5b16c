/*
 * Reports code that runs before InitQuenfor() has finished, with a severity that depends on who is
 * calling. CheckInitQuenforIsDone returns at once when start-up is over; otherwise it gathers the
 * running initializers and asks FindAllowListedItem for a tolerated entry. That lookup tries the
 * initializer names first and then, for ordinary callers, function names in the stack trace. An
 * entry found is reported at most once per process, through its shared `reported` mark, while a
 * caller without an entry is handled on every call.
 */
#include <algorithm>
#include <set>
#include <string>

#include "absl/base/call_once.h"
#include "absl/base/const_init.h"
#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/match.h"
#include "absl/strings/str_join.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "base/current_stack_trace.h"
#include "base/init/init_quenfor.h"
#include "base/init/init_state.h"
#include "base/init/load_order.h"
#include "base/init/quenfor_initializer.h"
#include "base/logging.h"

// Action for callers with no allowlist entry; 3 falls in the FATAL range.
int32_t FLAGS_temp_bad_calls_before_init_quenfor_returns_action = 3;
// Action for allowlisted callers; -1 means that each entry's own action applies.
int32_t FLAGS_temp_grandfathered_bad_calls_before_init_quenfor_returns_action = -1;

namespace {

// Known early callers that are tolerated. `action`: 0 nothing, 1 INFO,
// 2 ERROR, anything else FATAL.
struct AllowlistedItem {
  absl::string_view name;
  int8_t action;
  bool reported;  // guarded by allowlist_mu
};

// Guards only the `reported` marks. Names and actions are read without it, as they do not change
// after the one-time sort.
BASE_LOAD_TIME_LOCK(allowlist_mu, kStartUpAllowlistLock);

// The storage client identifies itself by this caller name.
constexpr absl::string_view kStorageClientCaller = "StorageClient";

// Kept sorted by name.
AllowlistedItem initializerAllowlistForRpc[] = {
    {"rpc_channel_defaults", 2, false},
    {"rpc_security_policy", 2, false},
    {"rpc_server_options", 2, false},
};

// Sorted once per process on first use.
AllowlistedItem initializerAllowlist[] = {
    {"address_book", 2, false},
    {"analytics", 2, false},
    {"audit_log", 2, false},
    {"auth_token", 2, false},
    {"background_work", 2, false},
    {"batch_queue", 2, false},
    {"blob_store", 2, false},
    {"cache_sizes", 2, false},
    {"cert_store", 2, false},
    {"channel_pool", 2, false},
    {"clock_source", 2, false},
    {"cluster_info", 2, false},
    {"compression", 2, false},
    {"config_store", 2, false},
    {"counter_export", 2, false},
    {"crash_report", 0, false},
    {"data_paths", 2, false},
    {"dns_resolver", 2, false},
    {"event_bus", 2, false},
    {"experiment_flags", 2, false},
    {"file_cache", 2, false},
    {"font_tables", 2, false},
    {"geo_tables", 2, false},
    {"health_check", 2, false},
    {"http_client", 2, false},
    {"i18n_tables", 2, false},
    {"index_reader", 2, false},
    {"io_scheduler", 2, false},
    {"job_registry", 2, false},
    {"key_manager", 2, false},
    {"lease_manager", 2, false},
    {"locale_data", 2, false},
    {"lock_monitor", 0, false},
    {"log_rotation", 2, false},
    {"machine_info", 2, false},
    {"mem_limits", 2, false},
    {"metric_registry", 2, false},
    {"mime_types", 2, false},
    {"name_service", 2, false},
    {"net_options", 2, false},
    {"object_pool", 2, false},
    {"peer_discovery", 2, false},
    {"pipe_registry", 2, false},
    {"proto_registry", 2, false},
    {"quota_client", 2, false},
    {"rate_limiter", 2, false},
    {"region_tables", 2, false},
    {"replica_config", 2, false},
    {"request_tracer", 2, false},
    {"resource_registry", 2, false},
    {"retry_policy", 2, false},
    {"sampling_config", 2, false},
    {"scheduler_hooks", 2, false},
    {"schema_registry", 2, false},
    {"security_policy", 2, false},
    {"server_options", 2, false},
    {"session_cache", 2, false},
    {"shard_map", 2, false},
    {"signal_hooks", 0, false},
    {"socket_options", 2, false},
    {"storage_paths", 2, false},
    {"stream_buffers", 2, false},
    {"thread_pools", 2, false},
    {"time_zones", 2, false},
    {"url_tables", 2, false},
    {"user_settings", 2, false},
};

// Searched in this order as substrings of the stack trace, so the first entry that occurs wins and
// the order need not be alphabetical.
AllowlistedItem funcAllowlist[] = {
    {"LegacyServerMain", 2, false},
    {"BatchJobRunner::Run", 2, false},
    {"ConfigLoader::LoadEarly", 2, false},
    {"PluginHost::Preload", 2, false},
    {"StaticTableBuilder::Build", 2, false},
    {"EarlyMetricsExporter::Start", 2, false},
    {"TestMainRunner::RunAll", 2, false},
    {"ScriptHost::Boot", 2, false},
    {"LazyResourceLoader::Get", 2, false},
    {"ServiceStub::CreateDefault", 2, false},
    {"WorkerPoolFactory::Create", 2, false},
};

bool AllowlistedItemLt(const AllowlistedItem& a, const AllowlistedItem& b) {
  return a.name < b.name;
}

// Has to finish before any entry's address is handed out, because sorting moves entries and a
// pointer taken earlier would then refer to a different one. call_once also makes concurrent first
// callers wait for it.
void SortAllowlist() {
  static absl::once_flag once;
  absl::call_once(once, [] {
    std::sort(std::begin(initializerAllowlist), std::end(initializerAllowlist),
              AllowlistedItemLt);
  });
}

// Returns a pointer into the static tables, so a mark set through it lasts for the life of the
// process, or null when nothing matches. If several running initializers are listed, the last by
// name is returned.
AllowlistedItem* FindAllowListedItem(absl::string_view caller,
                                     const std::set<absl::string_view>& running) {
  SortAllowlist();
  const bool special = caller == "RPC" || caller == kStorageClientCaller;
  AllowlistedItem* begin = special ? std::begin(initializerAllowlistForRpc)
                                   : std::begin(initializerAllowlist);
  AllowlistedItem* end =
      special ? std::end(initializerAllowlistForRpc) : std::end(initializerAllowlist);
  AllowlistedItem* found = nullptr;
  for (absl::string_view name : running) {
    AllowlistedItem* it = std::lower_bound(
        begin, end, name, [](const AllowlistedItem& item, absl::string_view n) {
          return item.name < n;
        });
    // lower_bound gives the first entry not less than the name, so equality must still be checked:
    // "dns" lands on "dns_resolver" but does not match it.
    if (it != end && it->name == name) found = it;
  }
  // The two special callers stop here, so a function name in the stack cannot excuse them.
  if (found != nullptr || special) return found;
  // Taken only once the name lookup has failed, since a stack trace costs far more than a binary
  // search.
  const std::string stack = base::CurrentStackTrace();
  for (AllowlistedItem& item : funcAllowlist) {
    if (absl::StrContains(stack, item.name)) return &item;
  }
  return nullptr;
}

// 0 would fall into the default and become fatal, so callers must drop it first.
absl::LogSeverity SeverityOfAction(int action) {
  switch (action) {
    case 1:
      return absl::LogSeverity::kInfo;
    case 2:
      return absl::LogSeverity::kError;
    default:
      return absl::LogSeverity::kFatal;
  }
}

}  // namespace

void CheckInitQuenforIsDone(const char* caller) {
  if (base::init_internal::CurrentStage() == base::init_internal::AFTER_INIT_QUENFOR) return;
  const int grandfathered =
      FLAGS_temp_grandfathered_bad_calls_before_init_quenfor_returns_action;
  const int bad = FLAGS_temp_bad_calls_before_init_quenfor_returns_action;
  // With both set to 0 no outcome could be reported, so the lookup is skipped.
  if (grandfathered == 0 && bad == 0) return;

  std::set<absl::string_view> running;
  QuenforInitializerGetModuleRunning(&running);
  AllowlistedItem* item = FindAllowListedItem(caller, running);
  int action = bad;
  if (item != nullptr) {
    // Reading and setting the mark under one lock lets only one of several threads report an
    // entry. The lock is released before anything is logged.
    absl::MutexLock hold(&allowlist_mu);
    const bool reported = item->reported;
    item->reported = true;
    // With the defaults, "dns_resolver" gives 2 (ERROR) the first time and 0 afterwards, while
    // "crash_report" is silent from the start. Setting the grandfathered flag to 1 makes the first
    // report of either one INFO.
    action = reported ? 0 : (grandfathered == -1 ? item->action : grandfathered);
  }
  if (action == 0) return;

  std::string message = absl::StrCat(
      caller, ": InitQuenfor() has not finished yet.  ",
      "Run this code from a module initialiser or after InitQuenfor() returns.  ",
      "Initializers running: { ", absl::StrJoin(running, " "), " }   ");
  if (item != nullptr) absl::StrAppend(&message, "grandfathered: ", item->name, "  ");
  message += base::CurrentStackTrace();
  const absl::LogSeverity severity = SeverityOfAction(action);
  if (severity == absl::LogSeverity::kFatal) {
    base_logging::LogMessageFatal(__FILE__, __LINE__).stream() << message;
  }
  base_logging::LogMessage(__FILE__, __LINE__, severity).stream() << message;
}

void AssertInitQuenforIsDone() {}

namespace base::internal {

// Returns the entry's own action, or -1 when there is none, which keeps "not listed" apart from a
// listed action of 0. It leaves `reported` unchanged, so a lookup does not use up the entry's
// single report.
int InitQuenforFindAllowlistEntryForTest(const char* caller, const char* initializer_name) {
  const AllowlistedItem* item = FindAllowListedItem(caller, {initializer_name});
  return item != nullptr ? item->action : -1;
}

}  // namespace base::internal
