/*
 * Puts old-style flags, whose values live in plain program variables, into Abseil's flag registry,
 * so both kinds can be read, set and listed by name. FlagRegisterer picks a TypeOps table by type
 * name, wraps the variable and its default in a CommandLineV1Flag, and enters that in the registry
 * and in an address map, which validator registration searches. The by-name functions work through
 * absl::CommandLineFlag and use dynamic_cast where old-style flags differ. New text is parsed into
 * a scratch value and validated before it is stored, under the flag's guard_.
 */
#include "base/commandlineflags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "absl/base/internal/fast_type_id.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/flags/internal/commandlineflag.h"
#include "absl/flags/internal/parse.h"
#include "absl/flags/internal/private_handle_accessor.h"
#include "absl/flags/internal/registry.h"
#include "absl/flags/marshalling.h"
#include "absl/flags/reflection.h"
#include "absl/flags/usage_config.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "base/logging.h"

namespace base {
namespace {

using absl::flags_internal::FlagFastTypeId;
using absl::flags_internal::ValueSource;

// A validator of any of the supported signatures.
using AnyValidator = void (*)();

// What the layer needs to know about a flag's value type.
struct TypeOps {
  const char* name;  // "" for the opaque type
  FlagFastTypeId type_id;
  // The caller owns the copy and must free it with `destroy` from the same table.
  void* (*clone)(const void* value);
  void (*destroy)(void* value);
  void (*assign)(const void* from, void* to);
  // Builds a new object in raw memory, whereas `assign` needs a live one at its target; for a
  // string the two are not interchangeable.
  void (*construct_at)(const void* from, void* raw);
  // Callers pass a scratch clone as `to`, so whatever a failed parse leaves there never reaches a
  // flag.
  bool (*parse)(absl::string_view text, void* to, std::string* error);
  std::string (*unparse)(const void* value);
  // Whether two values differ (two NaNs do).
  bool (*differ)(const void* a, const void* b);
  // Null for the opaque type, which takes no validator.
  bool (*validate)(AnyValidator validator, const char* name, const void* value);
};

// Casts the validator back to the exact signature it was registered with, since calling it through
// another type is undefined. For int32_t that is bool(const char*, int32_t); for std::string the
// value goes by const reference. The conditional must stay in step with the RegisterFlagValidator
// overloads below.
template <typename T>
bool Validate(AnyValidator validator, const char* name, const void* value) {
  using Validator = bool (*)(const char*, std::conditional_t<std::is_same_v<T, std::string>,
                                                             const std::string&, T>);
  return reinterpret_cast<Validator>(validator)(name, *static_cast<const T*>(value));
}

// Builds the table from captureless lambdas, which convert to plain function pointers. Being
// constexpr, it lets the tables be ready before a FlagRegisterer that is a global in another
// source file runs.
template <typename T>
constexpr TypeOps MakeOps(const char* name) {
  return TypeOps{
      name,
      absl::base_internal::FastTypeId<T>(),
      [](const void* value) -> void* { return new T(*static_cast<const T*>(value)); },
      [](void* value) { delete static_cast<T*>(value); },
      [](const void* from, void* to) { *static_cast<T*>(to) = *static_cast<const T*>(from); },
      [](const void* from, void* raw) { new (raw) T(*static_cast<const T*>(from)); },
      [](absl::string_view text, void* to, std::string* error) {
        return absl::ParseFlag(text, static_cast<T*>(to), error);
      },
      [](const void* value) { return absl::UnparseFlag(*static_cast<const T*>(value)); },
      [](const void* a, const void* b) {
        return !(*static_cast<const T*>(a) == *static_cast<const T*>(b));
      },
      &Validate<T>,
  };
}

// The opaque type: one byte that no text can set and that unparses to "".
struct UnknownType {};
// UnknownType only supplies a distinct type id; the value handled here is a char, so clone and
// destroy must agree on char. Because `differ` answers false, such a flag is never taken for
// directly assigned.
const TypeOps kUnknownOps{
    "",
    absl::base_internal::FastTypeId<UnknownType>(),
    [](const void*) -> void* { return new char(0); },
    [](void* value) { delete static_cast<char*>(value); },
    [](const void*, void*) {},
    [](const void*, void* raw) { new (raw) char(0); },
    [](absl::string_view, void*, std::string*) { return false; },
    [](const void*) { return std::string(); },
    [](const void*, const void*) { return false; },
    nullptr,
};

const TypeOps kBoolOps = MakeOps<bool>("bool");
const TypeOps kInt32Ops = MakeOps<int32_t>("int32");
const TypeOps kInt64Ops = MakeOps<int64_t>("int64");
const TypeOps kUint64Ops = MakeOps<uint64_t>("uint64");
const TypeOps kDoubleOps = MakeOps<double>("double");
const TypeOps kStringOps = MakeOps<std::string>("string");

// Only the part after the last colon counts, so "ns::int32" is looked up as "int32". A name
// outside the six supported ones, the empty one included, gets the opaque table instead of an
// error.
const TypeOps& OpsForType(absl::string_view type) {
  const size_t colon = type.rfind(':');
  if (colon != absl::string_view::npos) type.remove_prefix(colon + 1);
  for (const TypeOps* ops :
       {&kBoolOps, &kInt32Ops, &kInt64Ops, &kUint64Ops, &kDoubleOps, &kStringOps}) {
    if (type == ops->name) return *ops;
  }
  return kUnknownOps;
}

class CommandLineV1Flag;

// A snapshot of one flag. It owns the cloned value and frees it through the same ops table that
// made it, but only points at the flag, which must outlive it.
class V1FlagState : public absl::flags_internal::FlagStateInterface {
 public:
  V1FlagState(CommandLineV1Flag* flag, int64_t counter, AnyValidator validator,
              bool modified, bool on_command_line, void* value, const TypeOps* ops)
      : flag_(flag),
        counter_(counter),
        validator_(validator),
        modified_(modified),
        on_command_line_(on_command_line),
        value_(value),
        ops_(ops) {}
  ~V1FlagState() override { ops_->destroy(value_); }
  void Restore() const override;

 private:
  friend class CommandLineV1Flag;
  CommandLineV1Flag* flag_;
  int64_t counter_;
  AnyValidator validator_;
  bool modified_;
  bool on_command_line_;
  void* value_;
  const TypeOps* ops_;
};

class CommandLineV1Flag final : public absl::CommandLineFlag {
 public:
  // Both storage pointers are used in place and not owned: parsing writes through them, so they
  // must be writable, hold the type `ops` describes, and live as long as the flag. A null help
  // text becomes "".
  CommandLineV1Flag(const char* name, const char* filename, const TypeOps* ops,
                    const char* help, void* default_storage, void* current_storage)
      : name_(name),
        filename_(filename),
        ops_(ops),
        help_(help != nullptr ? help : ""),
        default_storage_(default_storage),
        current_storage_(current_storage) {}

  absl::string_view Name() const override { return name_; }
  std::string Filename() const override {
    return absl::flags_internal::GetUsageConfig().normalize_filename(filename_);
  }
  std::string Help() const override { return help_; }
  std::string DefaultValue() const override {
    absl::MutexLock lock(&guard_);
    return ops_->unparse(default_storage_);
  }
  std::string CurrentValue() const override {
    absl::MutexLock lock(&guard_);
    return ops_->unparse(current_storage_);
  }

  bool ParseFrom(absl::string_view value, absl::flags_internal::FlagSettingMode mode,
                 ValueSource source, std::string& error) override {
    absl::MutexLock lock(&guard_);
    // Must come before the switch. If the program itself changed the variable from 5 to 9, a new
    // default of 7 would otherwise overwrite the 9, because modified_ would still be false.
    NoteDirectAssignmentLocked();
    switch (mode) {
      // An unmodified flag follows its default: with both at 5, a new default of 7 makes both 7. A
      // flag already modified to 9 keeps 9, and only the default changes.
      case absl::flags_internal::SET_FLAGS_DEFAULT: {
        const bool parsed = TryParseLocked(default_storage_, value, error);
        if (parsed && !modified_) ops_->assign(default_storage_, current_storage_);
        return parsed;
      }
      case absl::flags_internal::SET_FLAG_IF_DEFAULT:
        // Succeeds without looking at the text, so even an unparsable value is accepted for a flag
        // that was already modified.
        if (modified_) return true;
        if (!TryParseLocked(current_storage_, value, error)) return false;
        modified_ = true;
        return true;
      case absl::flags_internal::SET_FLAGS_VALUE:
        if (!TryParseLocked(current_storage_, value, error)) return false;
        modified_ = true;
        // Changes made by the program also set modified_, but do not count as given on the command
        // line.
        if (source == absl::flags_internal::kCommandLine) on_command_line_ = true;
        return true;
    }
    return true;
  }

  FlagFastTypeId TypeId() const override { return ops_->type_id; }

  // Captures the current value, state bits and validator under one lock, so they belong together.
  // The default value is not captured, and Restore leaves it alone.
  std::unique_ptr<absl::flags_internal::FlagStateInterface> SaveState() override {
    absl::MutexLock lock(&guard_);
    return std::make_unique<V1FlagState>(this, counter_, validator_, modified_,
                                         on_command_line_, ops_->clone(current_storage_),
                                         ops_);
  }

  // `destination` must be raw, suitably aligned memory, because the value is constructed there
  // rather than assigned. The caller then owns that object.
  void Read(void* destination) const override {
    absl::ReaderMutexLock lock(&guard_);
    ops_->construct_at(current_storage_, destination);
  }

  bool IsSpecifiedOnCommandLine() const override {
    absl::MutexLock lock(&guard_);
    return on_command_line_;
  }

  // Tries the text on a scratch clone, so neither the flag's value nor counter_ changes. The
  // validator runs with guard_ held and must not call methods of this flag that lock it.
  bool ValidateInputValue(absl::string_view text) const override {
    absl::MutexLock lock(&guard_);
    void* value = ops_->clone(default_storage_);
    std::string error;
    const bool valid = ops_->parse(text, value, &error) && InvokeValidatorLocked(value);
    ops_->destroy(value);
    return valid;
  }

  void CheckDefaultValueParsingRoundtrip() const override {}

  bool IsModified() const {
    absl::MutexLock lock(&guard_);
    return modified_;
  }

  bool ValidateDefaultValue() const {
    absl::MutexLock lock(&guard_);
    // A modified flag passes unchecked, since its default is no longer the value in use.
    return modified_ || InvokeValidatorLocked(default_storage_);
  }

  bool SetValidator(AnyValidator validator) {
    absl::MutexLock lock(&guard_);
    return SetValidatorLocked(validator);
  }

  bool HasValidator() const {
    absl::MutexLock lock(&guard_);
    return validator_ != nullptr;
  }

  const char* TypeName() const { return ops_->name; }
  const void* current_storage() const { return current_storage_; }

  // The info fields only an old-style flag has, after noticing a direct
  // assignment.
  void FillV1Info(CommandLineFlagInfo* info) {
    absl::MutexLock lock(&guard_);
    NoteDirectAssignmentLocked();
    info->type = ops_->name;
    info->has_validator_fn = validator_ != nullptr;
    info->is_default = !modified_;
  }

  void Restore(const V1FlagState& state) {
    // Carried out of the locked block because ValidateInputValue and CurrentValue take guard_
    // themselves, and absl::Mutex is not reentrant.
    bool restored = false;
    {
      absl::MutexLock lock(&guard_);
      modified_ = state.modified_;
      on_command_line_ = state.on_command_line_;
      // The counter reveals parsed values and validator changes, while `differ` catches a direct
      // assignment to the variable, which bumps no counter.
      if (counter_ != state.counter_ || ops_->differ(current_storage_, state.value_)) {
        ops_->assign(state.value_, current_storage_);
        // Moves on rather than back: saved at 3 and parsed once to 4, the flag ends at 5, so a
        // state saved at 4 is still recognized as different.
        ++counter_;
        // Passing a null saved validator detaches one that was attached after the state was saved.
        SetValidatorLocked(state.validator_);
        restored = true;
      }
    }
    // A validator with side effects sees the restored value.
    if (restored) ValidateInputValue(CurrentValue());
  }

 private:
  // The program may assign the flag variable itself; the layer notices that
  // only here.
  void NoteDirectAssignmentLocked() {
    // Judged by value alone: with a default of 5, assigning 9 is noticed, but assigning 5 leaves
    // the flag unmodified.
    if (!modified_ && ops_->differ(current_storage_, default_storage_)) modified_ = true;
  }

  // Parses and validates a scratch clone first, so on failure `destination` keeps its old value
  // and `error` says why. Either storage may be the destination. The clone is freed on each path
  // out. Requires guard_ to be held.
  bool TryParseLocked(void* destination, absl::string_view text, std::string& error) {
    void* value = ops_->clone(default_storage_);
    std::string parse_error;
    if (!ops_->parse(text, value, &parse_error)) {
      const absl::string_view type = ops_->name;
      // The space before the type is dropped along with an empty type name: an int32 flag reads
      // "specified for int32 flag 'x'", an opaque one "specified for flag 'x'".
      error = absl::StrCat("Illegal value '", text, "' specified for",
                           type.empty() ? "" : " ", type, " flag '", name_, "'",
                           parse_error.empty() ? "" : "; ", parse_error);
      ops_->destroy(value);
      return false;
    }
    if (!InvokeValidatorLocked(value)) {
      error = absl::StrCat("Failed validation of new value '", ops_->unparse(value),
                           "' for flag '", name_, "'");
      ops_->destroy(value);
      return false;
    }
    // Bumped even when the new value equals the old one.
    ++counter_;
    ops_->assign(value, destination);
    ops_->destroy(value);
    return true;
  }

  // Without a validator each value passes. Otherwise ops_->validate is non-null, because
  // SetValidatorLocked refuses to attach a validator to an opaque flag.
  bool InvokeValidatorLocked(const void* value) const {
    if (validator_ == nullptr) return true;
    return ops_->validate(validator_, name_, value);
  }

  bool SetValidatorLocked(AnyValidator validator) {
    // Refused when attached: no text ever parses into such a flag, so a later
    // check would come too late or never.
    if (validator != nullptr && ops_->validate == nullptr) {
      ABSL_INTERNAL_LOG(FATAL, absl::StrCat("Flag '", name_,
                                            "' of encapsulated type should not have a validator"));
    }
    // Attaching the same validator again, or detaching when there is none, succeeds without
    // touching counter_.
    if (validator == validator_) return true;
    // Replacing one validator directly by another is refused with a warning. Detach first by
    // passing null, then attach the new one.
    if (validator != nullptr && validator_ != nullptr) {
      ABSL_INTERNAL_LOG(WARNING, absl::StrCat("Ignoring SetValidator() for flag '", name_,
                                              "': validate-fn already registered"));
      return false;
    }
    validator_ = validator;
    // Lets Restore notice a change of validator even when the value stayed the same.
    ++counter_;
    return true;
  }

  // The name, file name and help text are kept as pointers, not copied, so the strings must live
  // as long as the flag.
  const char* name_;
  const char* filename_;
  const TypeOps* ops_;
  const char* help_;
  mutable absl::Mutex guard_;
  bool modified_ = false;
  bool on_command_line_ = false;
  void* default_storage_;
  void* current_storage_;
  // Counts stored values and validator changes; Restore compares it with the saved count.
  int64_t counter_ = 0;
  AnyValidator validator_ = nullptr;
};

// Defined down here because CommandLineV1Flag must be complete before its Restore can be called.
void V1FlagState::Restore() const { flag_->Restore(*this); }

// Finds old-style flags by the address of their variable.
class GlobalFlagAddressToFlagMap {
 public:
  // Created on first use, so registration during static initialization does not depend on the
  // order of source files. It is never destroyed, so lookups keep working during exit.
  static GlobalFlagAddressToFlagMap& Get() {
    static auto* map = new GlobalFlagAddressToFlagMap;
    return *map;
  }

  void Add(CommandLineV1Flag* flag) {
    absl::MutexLock lock(&mu_);
    std::vector<CommandLineV1Flag*>& bucket = BucketOf(flag->current_storage());
    // Grows a full bucket by about a quarter to save memory: 2 entries reserve room for 3, and 10
    // for 13. For sizes 0 and 1 the formula adds nothing, and push_back grows the vector itself.
    if (bucket.size() == bucket.capacity()) {
      bucket.reserve(bucket.size() + (bucket.size() + 2) / 4);
    }
    bucket.push_back(flag);
  }

  // Compares the full address, since different variables can share a bucket. Returns null for a
  // variable that was never added, such as an Abseil flag object.
  CommandLineV1Flag* Find(const void* storage) {
    absl::MutexLock lock(&mu_);
    for (CommandLineV1Flag* flag : BucketOf(storage)) {
      if (flag->current_storage() == storage) return flag;
    }
    return nullptr;
  }

 private:
  static constexpr size_t kBuckets = 163;
  std::vector<CommandLineV1Flag*>& BucketOf(const void* storage) {
    // The address modulo 163 picks the bucket; address 1000, for example, falls into bucket 22.
    return buckets_[reinterpret_cast<uintptr_t>(storage) % kBuckets];
  }

  std::vector<CommandLineV1Flag*> buckets_[kBuckets];
  absl::Mutex mu_;
};

// Returns false both when no old-style flag uses this variable and when the flag already has a
// different validator.
bool AddFlagValidator(const void* storage, AnyValidator validator) {
  CommandLineV1Flag* flag = GlobalFlagAddressToFlagMap::Get().Find(storage);
  return flag != nullptr && flag->SetValidator(validator);
}

// The null check comes first because the lookup takes a string_view, which cannot be built from a
// null pointer. Retired flags are reported as not found.
absl::CommandLineFlag* FindFlag(const char* name) {
  if (name == nullptr) return nullptr;
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
  return flag != nullptr && !flag->IsRetired() ? flag : nullptr;
}

void FillCommandLineFlagInfo(absl::CommandLineFlag& flag, CommandLineFlagInfo* info) {
  info->name = std::string(flag.Name());
  info->description = flag.Help();
  info->filename = flag.Filename();
  auto* v1 = dynamic_cast<CommandLineV1Flag*>(&flag);
  // Only old-style flags fill in `type`, so for an Abseil flag that field keeps whatever the
  // caller had in it.
  if (v1 != nullptr) {
    v1->FillV1Info(info);
  } else {
    info->has_validator_fn = false;
  }
  info->current_value = flag.CurrentValue();
  info->default_value = flag.DefaultValue();
  // Abseil flags have no modified bit here, so the answer is inferred: not given on the command
  // line, and current and default text equal. Both texts must therefore be filled in first.
  if (v1 == nullptr) info->is_default = !absl::flags_internal::PrivateHandleAccessor::
                                          IsSpecifiedOnCommandLine(flag) &&
                                      info->current_value == info->default_value;
  info->flag_ptr = v1 != nullptr ? v1->current_storage() : nullptr;
}

}  // namespace

// CommandLineV1Flag is final and local to this source file, so a failed cast is enough to identify
// a flag of the other kind.
bool IsAbseilFlag(const absl::CommandLineFlag& flag) {
  return dynamic_cast<const CommandLineV1Flag*>(&flag) == nullptr;
}

bool FlagHasValidatorFn(const absl::CommandLineFlag& flag) {
  const auto* v1 = dynamic_cast<const CommandLineV1Flag*>(&flag);
  return v1 != nullptr && v1->HasValidator();
}

// An unknown name is invalid, but a retired flag accepts any value. FindFlag would merge those two
// cases, hence the direct registry lookup.
bool IsValidFlagValue(absl::string_view name, absl::string_view value) {
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
  if (flag == nullptr) return false;
  if (flag->IsRetired()) return true;
  return absl::flags_internal::PrivateHandleAccessor::ValidateInputValue(*flag, value);
}

bool WasPresentOnCommandLine(absl::string_view name) {
  // Abseil's answer needs a parsed command line; a flag it does not know
  // (every stripped one) cannot have been on it.
  if (absl::FindCommandLineFlag(name) == nullptr) return false;
  return absl::flags_internal::WasPresentOnCommandLine(name);
}

}  // namespace base

// Orders by file first and by name within a file, so flag "z" of "a.cc" comes before flag "a" of
// "b.cc".
bool FilenameFlagnameLess::operator()(const CommandLineFlagInfo& a,
                                      const CommandLineFlagInfo& b) const {
  if (a.filename != b.filename) return a.filename < b.filename;
  return a.name < b.name;
}

FlagRegisterer::FlagRegisterer(const char* name, const char* type, const char* help,
                               const char* filename, void* current_storage,
                               void* defvalue_storage) {
  // Never destroyed: the registry keeps pointing at it.
  auto* flag = new base::CommandLineV1Flag(name, filename, &base::OpsForType(type), help,
                                           defvalue_storage, current_storage);
  // The registry serves lookup by name, and the map on the next line lookup by variable; a
  // validator can be attached only once the flag is in the map.
  absl::flags_internal::RegisterCommandLineFlag(*flag, nullptr);
  base::GlobalFlagAddressToFlagMap::Get().Add(flag);
}

// Overload resolution on the variable's type picks the matching validator signature, which is then
// erased to AnyValidator. Validate casts it back, so each ValueArg must equal the parameter type
// that Validate derives for T.
#define BASE_DEFINE_REGISTER_FLAG_VALIDATOR(T, ValueArg)                         \
  bool RegisterFlagValidator(const T* flag, bool (*validator)(const char*, ValueArg), \
                             absl::SourceLocation) {                             \
    return base::AddFlagValidator(flag, reinterpret_cast<base::AnyValidator>(validator)); \
  }
BASE_DEFINE_REGISTER_FLAG_VALIDATOR(bool, bool)
BASE_DEFINE_REGISTER_FLAG_VALIDATOR(int32_t, int32_t)
BASE_DEFINE_REGISTER_FLAG_VALIDATOR(int64_t, int64_t)
BASE_DEFINE_REGISTER_FLAG_VALIDATOR(uint64_t, uint64_t)
BASE_DEFINE_REGISTER_FLAG_VALIDATOR(double, double)
BASE_DEFINE_REGISTER_FLAG_VALIDATOR(std::string, const std::string&)
#undef BASE_DEFINE_REGISTER_FLAG_VALIDATOR

bool GetCommandLineOption(const char* name, std::string* value) {
  if (value == nullptr) return false;
  absl::CommandLineFlag* flag = base::FindFlag(name);
  if (flag == nullptr) return false;
  *value = flag->CurrentValue();
  return true;
}

// Returns "" on failure and otherwise a line such as "port set to 80\n". The value shown is read
// back from the flag: if port was already modified to 80, setting 90 with SET_FLAG_IF_DEFAULT
// still reports 80.
std::string SetCommandLineOptionWithMode(const char* name, const char* value,
                                         FlagSettingMode mode) {
  absl::CommandLineFlag* flag = base::FindFlag(name);
  if (flag == nullptr) return "";
  std::string error;
  // Modes beyond the known ones change nothing and succeed.
  const bool known_mode = mode >= SET_FLAGS_VALUE && mode <= SET_FLAGS_DEFAULT;
  // The cast relies on both enums giving the modes the same numbers, and the range check on
  // SET_FLAGS_VALUE being the lowest and SET_FLAGS_DEFAULT the highest.
  if (known_mode && !absl::flags_internal::PrivateHandleAccessor::ParseFrom(
          *flag, value, static_cast<absl::flags_internal::FlagSettingMode>(mode),
          absl::flags_internal::kProgrammaticChange, error)) {
    // The false makes the report non-fatal, so the program carries on and the caller sees "".
    absl::flags_internal::ReportUsageError(error, false);
    return "";
  }
  return absl::StrCat(flag->Name(), " set to ", flag->CurrentValue(), "\n");
}

std::string SetCommandLineOption(const char* name, const char* value) {
  return SetCommandLineOptionWithMode(name, value, SET_FLAGS_VALUE);
}

bool GetCommandLineFlagInfo(const char* name, CommandLineFlagInfo* info) {
  if (info == nullptr) return false;
  absl::CommandLineFlag* flag = base::FindFlag(name);
  if (flag == nullptr) return false;
  base::FillCommandLineFlagInfo(*flag, info);
  return true;
}

CommandLineFlagInfo GetCommandLineFlagInfoOrDie(const char* name) {
  CommandLineFlagInfo info;
  if (!GetCommandLineFlagInfo(name, &info)) {
    LOG(FATAL) << "QUENFOR_COMMANDLINEFLAGS_FULL_API=0 in this build; "
                  "GetCommandLineFlagInfoOrDie() should not be called.";
  }
  return info;
}

void GetAllFlags(std::vector<CommandLineFlagInfo>* output) {
  absl::flags_internal::ForEachFlag([output](absl::CommandLineFlag& flag) {
    if (flag.IsRetired()) return;
    CommandLineFlagInfo info;
    base::FillCommandLineFlagInfo(flag, &info);
    output->push_back(std::move(info));
  });
  // Sorts the whole vector, so entries the caller already had in it are mixed in with the new
  // ones.
  std::sort(output->begin(), output->end(), FilenameFlagnameLess());
}

// Writes one line per flag, such as "--port=80", in file and name order. Flags still at their
// defaults are included, and retired ones are left out by GetAllFlags.
std::string CommandlineFlagsIntoString() {
  std::vector<CommandLineFlagInfo> flags;
  GetAllFlags(&flags);
  std::string text;
  for (const CommandLineFlagInfo& info : flags) {
    absl::StrAppend(&text, "--", info.name, "=", info.current_value, "\n");
  }
  return text;
}
