// Named initialisers that run once each, dependencies first.
//
// Code registers an initialiser of a type (for example "module") through a
// static QuenforInitializer object; the start-up sequence runs every
// initialiser of a type, and code that needs one early calls Require() on
// it (REQUIRE_MODULE_INITIALIZED). Type and name texts are kept as views and
// must live for the whole process: pass string literals.
//
// The macros are used at global namespace scope:
//   REGISTER_MODULE_INITIALIZER(my_module, { SetUpMyModule(); });
//   REGISTER_MODULE_INITIALIZER_DEPENDENCY(my_module, other_module);
//   DECLARE_MODULE_INITIALIZER(my_module);  // where another file requires it
// and then anywhere: REQUIRE_MODULE_INITIALIZED(my_module). The library's
// own registrations use REGISTER_MODULE_INITIALIZER_AT_LOAD_STAGE, which
// registers in a fixed stage of the load order (base/init/load_order.h).
#ifndef BASE_INIT_QUENFOR_INITIALIZER_H_
#define BASE_INIT_QUENFOR_INITIALIZER_H_

#include <set>

#include "absl/strings/string_view.h"
#include "base/init/load_order.h"

class QuenforInitializer {
 public:
  // Marks the arguments that must be string literals.
  struct LiteralTag {
    explicit constexpr LiteralTag() = default;
  };

  struct Dependency {
    const char* name;
    QuenforInitializer* initializer;
  };

  // Records that `name` of `type` depends on `dependency`; either object
  // may still be unconstructed.
  class DependencyRegisterer {
   public:
    DependencyRegisterer(LiteralTag, const char* type, const char* name,
                         QuenforInitializer* initializer, const Dependency& dependency);
  };

  QuenforInitializer(LiteralTag, const char* type, const char* name, void (*function)());
  QuenforInitializer(const QuenforInitializer&) = delete;
  QuenforInitializer& operator=(const QuenforInitializer&) = delete;

  // Runs every initialiser of `type` that has not run; an unknown type does
  // nothing.
  static void RunInitializers(LiteralTag, const char* type);

  // Runs this initialiser and its dependencies now unless done already.
  void Require();

  const char* type() const { return type_; }
  const char* name() const { return name_; }
  bool done() const { return done_; }

  class TypeData;
  struct InitializerData;

 private:
  const char* const type_;
  const char* const name_;
  void (*const function_)();
  bool done_ = false;
  bool is_active_ = false;  // while it or one of its dependencies runs
};

// Replaces *out with the names of the "module" initialisers running now.
void QuenforInitializerGetModuleRunning(std::set<absl::string_view>* out);

#define QUENFOR_INITIALIZER_OBJECT(type, name) quenfor_initializer_##type##_##name

// `attributes` apply to the registering object (empty for none).
#define QUENFOR_REGISTER_INITIALIZER_WITH_ATTRIBUTES(type, name, attributes, body)     \
  namespace {                                                                          \
  void quenfor_initializer_function_##type##_##name() { body; }                       \
  }                                                                                    \
  attributes QuenforInitializer QUENFOR_INITIALIZER_OBJECT(type, name)(               \
      QuenforInitializer::LiteralTag(), #type, #name,                                  \
      quenfor_initializer_function_##type##_##name)

#define REGISTER_INITIALIZER(type, name, body) \
  QUENFOR_REGISTER_INITIALIZER_WITH_ATTRIBUTES(type, name, , body)

#define REGISTER_MODULE_INITIALIZER(name, body) REGISTER_INITIALIZER(module, name, body)

#define REGISTER_MODULE_INITIALIZER_AT_LOAD_STAGE(name, stage, body) \
  QUENFOR_REGISTER_INITIALIZER_WITH_ATTRIBUTES(module, name, BASE_LOAD_PRIORITY(stage), body)

#define REGISTER_INITIALIZER_DEPENDENCY(type, name, dependency)                         \
  DECLARE_INITIALIZER(type, name);                                                      \
  DECLARE_INITIALIZER(type, dependency);                                                \
  namespace {                                                                           \
  QuenforInitializer::DependencyRegisterer quenfor_dependency_##type##_##name##_##dependency( \
      QuenforInitializer::LiteralTag(), #type, #name, &QUENFOR_INITIALIZER_OBJECT(type, name), \
      QuenforInitializer::Dependency{#dependency,                                       \
                                     &QUENFOR_INITIALIZER_OBJECT(type, dependency)});   \
  }

#define REGISTER_MODULE_INITIALIZER_DEPENDENCY(name, dependency) \
  REGISTER_INITIALIZER_DEPENDENCY(module, name, dependency)

#define DECLARE_INITIALIZER(type, name) \
  extern QuenforInitializer QUENFOR_INITIALIZER_OBJECT(type, name)
#define DECLARE_MODULE_INITIALIZER(name) DECLARE_INITIALIZER(module, name)

#define REQUIRE_MODULE_INITIALIZED(name) ::QUENFOR_INITIALIZER_OBJECT(module, name).Require()

#endif  // BASE_INIT_QUENFOR_INITIALIZER_H_
