/*
 * Keeps a process-wide registry of initialisers, grouped by type and then by name, and runs each
 * at most once, after its dependencies. Constructors and dependency registrations fill the tables
 * in either order. RunInitializers() and Require() then bracket their work with BeginRun() and
 * EndRun() and go through RunIfNecessary(). One mutex guards the tables but is dropped around each
 * initialiser's function, so the run depth and owner are what keep a second thread out of a type
 * that is being run.
 */
#include "base/init/quenfor_initializer.h"

#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/synchronization/mutex.h"
#include "base/init/load_order.h"
#include "base/logging.h"

// An entry can exist before its object is constructed: a dependency registration may store the
// address first, and the constructor sets the flag later.
struct QuenforInitializer::InitializerData {
  QuenforInitializer* initializer_obj = nullptr;
  std::set<absl::string_view> dependencies;
  bool initializer_obj_constructed = false;
};

namespace {

// Guards every table below; released only around an initialiser's own
// function and while waiting for another thread's run.
BASE_LOAD_TIME_LOCK(table_lock, kInitializerRegistryLock);

bool IsModule(absl::string_view type) { return type == "module"; }

}  // namespace

class QuenforInitializer::TypeData {
 public:
  explicit TypeData(absl::string_view type) : type_(type) {}

  InitializerData* GetInitializerData(absl::string_view name, QuenforInitializer* init)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(table_lock);
  void RunAll() ABSL_EXCLUSIVE_LOCKS_REQUIRED(table_lock);
  // `name` comes from the table: an object that is not constructed yet
  // holds no name of its own.
  void RunIfNecessary(absl::string_view name, QuenforInitializer* init)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(table_lock);
  void BeginRun() ABSL_EXCLUSIVE_LOCKS_REQUIRED(table_lock);
  // No signal is needed: when the mutex is released, it re-checks the conditions of threads
  // blocked in Await().
  void EndRun() ABSL_EXCLUSIVE_LOCKS_REQUIRED(table_lock) { --run_depth_; }

 private:
  const absl::string_view type_;
  // Ordered by name, which fixes the order RunAll() follows. Insertion leaves map iterators valid,
  // and RunIfNecessary() relies on that while the lock is dropped.
  std::map<absl::string_view, InitializerData> initializer_by_name_;
  QuenforInitializer* current_ = nullptr;
  bool started_ = false;
  // Counts nested runs on the owning thread; run_owner_ has meaning only while this is above zero.
  int run_depth_ = 0;
  std::thread::id run_owner_;
};

namespace {

// Never freed: initialisers may be registered and required until exit.
std::map<absl::string_view, QuenforInitializer::TypeData*>* type_table
    ABSL_GUARDED_BY(table_lock) = nullptr;
std::set<absl::string_view>* module_running ABSL_GUARDED_BY(table_lock) = nullptr;

QuenforInitializer::TypeData* InitializerTypeData(absl::string_view type)
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(table_lock) {
  // Created on demand behind a constant-initialised pointer, because static constructors in other
  // source files may register before this file's dynamic initialisation.
  if (type_table == nullptr) {
    type_table = new std::map<absl::string_view, QuenforInitializer::TypeData*>;
  }
  QuenforInitializer::TypeData*& data = (*type_table)[type];
  if (data == nullptr) data = new QuenforInitializer::TypeData(type);
  return data;
}

}  // namespace

QuenforInitializer::InitializerData* QuenforInitializer::TypeData::GetInitializerData(
    absl::string_view name, QuenforInitializer* init) {
  InitializerData& idata = initializer_by_name_[name];
  if (idata.initializer_obj == nullptr) idata.initializer_obj = init;
  // The first address given for a name claims the entry; a different object under the same name
  // ends the process.
  CHECK_EQ(idata.initializer_obj, init)
      << "There is more than one initializer with name '" << name << "'";
  return &idata;
}

void QuenforInitializer::TypeData::BeginRun() {
  // The thread id is captured up front because the mutex may evaluate the condition on another
  // thread, where get_id() would give the wrong answer.
  struct Waiter {
    TypeData* data;
    std::thread::id self;
  } waiter{this, std::this_thread::get_id()};
  // An initialiser may require another of its type on the same thread;
  // other threads wait until the whole run is over.
  table_lock.Await(absl::Condition(
      +[](Waiter* w) ABSL_NO_THREAD_SAFETY_ANALYSIS {
        return w->data->run_depth_ == 0 || w->data->run_owner_ == w->self;
      },
      &waiter));
  if (run_depth_ == 0) run_owner_ = waiter.self;
  ++run_depth_;
}

void QuenforInitializer::TypeData::RunAll() {
  BeginRun();
  // Copy the objects first: a running function may register more entries.
  std::vector<std::pair<absl::string_view, QuenforInitializer*>> objects;
  for (const auto& [name, idata] : initializer_by_name_) {
    objects.emplace_back(name, idata.initializer_obj);
  }
  // Entries added during this loop are not visited unless something requires them. An entry known
  // only as a dependency, with no constructed object, is fatal here.
  for (const auto& [name, init] : objects) RunIfNecessary(name, init);
  EndRun();
}

void QuenforInitializer::TypeData::RunIfNecessary(absl::string_view name,
                                                  QuenforInitializer* init) {
  // This precedes the construction check, so `init` may still be raw static storage, whose zeroed
  // bytes read as inactive. If x needs y and y needs x, x is already active when y asks for it,
  // and the process ends.
  CHECK(!init->is_active_) << type_ << ": Cycle involving initializer '" << name
                           << "'of type " << type_;
  const auto it = initializer_by_name_.find(name);
  CHECK(it != initializer_by_name_.end() && it->second.initializer_obj_constructed)
      << type_ << ": Wow! We've managed to attempt to run initializer '" << name
      << "' of type " << type_ << " before it has been registered via "
      << "its global QuenforInitializer object constructor execution.";
  if (init->done_) return;

  init->is_active_ = true;
  QuenforInitializer* const saved_current = current_;
  started_ = true;
  current_ = init;
  // The set may grow while a dependency runs, so iterate over a copy.
  const std::set<absl::string_view> dependencies = it->second.dependencies;
  for (absl::string_view dependency : dependencies) {
    const auto dep_init = initializer_by_name_.find(dependency);
    CHECK(dep_init != initializer_by_name_.end());
    RunIfNecessary(dep_init->first, dep_init->second.initializer_obj);
  }

  const bool is_module = IsModule(init->type_);
  if (is_module) {
    if (module_running == nullptr) module_running = new std::set<absl::string_view>;
    // Inserted after the dependencies have finished, so a module still waiting for them is not
    // listed.
    module_running->insert(init->name_);
  }
  // The mutex is not reentrant: a function that registers, requires or queries would deadlock if
  // it were still held. It is retaken afterwards because the caller's MutexLock expects to release
  // it.
  table_lock.Unlock();
  init->function_();
  table_lock.Lock();
  if (is_module) module_running->erase(init->name_);

  current_ = saved_current;
  init->done_ = true;
  init->is_active_ = false;
}

QuenforInitializer::QuenforInitializer(LiteralTag, const char* type, const char* name,
                                       void (*function)())
    : type_(type), name_(name), function_(function) {
  absl::MutexLock hold(&table_lock);
  InitializerData* idata = InitializerTypeData(type)->GetInitializerData(name, this);
  // The name check accepts the same address twice, so this catches an object constructed again in
  // place.
  CHECK(!idata->initializer_obj_constructed)
      << type << ": Multiple occurrences of initializer '" << name << "'";
  idata->initializer_obj_constructed = true;
}

QuenforInitializer::DependencyRegisterer::DependencyRegisterer(
    LiteralTag, const char* type, const char* name, QuenforInitializer* initializer,
    const Dependency& dependency) {
  absl::MutexLock hold(&table_lock);
  TypeData* data = InitializerTypeData(type);
  data->GetInitializerData(name, initializer)->dependencies.insert(dependency.name);
  // Enters the dependency with its address even if its constructor has not run, so the lookup in
  // RunIfNecessary() finds it.
  data->GetInitializerData(dependency.name, dependency.initializer);
}

void QuenforInitializer::RunInitializers(LiteralTag, const char* type) {
  absl::MutexLock hold(&table_lock);
  if (type_table == nullptr) return;
  // Uses find() so that asking for an unknown type does not create an entry for it.
  const auto it = type_table->find(type);
  if (it == type_table->end()) return;
  it->second->RunAll();
}

void QuenforInitializer::Require() {
  absl::MutexLock hold(&table_lock);
  TypeData* data = InitializerTypeData(type_);
  // Even for a finished initialiser, this waits while another thread is running the same type.
  data->BeginRun();
  data->RunIfNecessary(name_, this);
  data->EndRun();
}

void QuenforInitializerGetModuleRunning(std::set<absl::string_view>* out) {
  absl::MutexLock hold(&table_lock);
  if (module_running == nullptr) {
    out->clear();
  } else {
    *out = *module_running;
  }
}
