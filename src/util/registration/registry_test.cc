/*
 * Exercises the object, factory and alias registries, including the conflicts and failed lookups
 * that end the process. Tests that need a clean table make their own Registry and leave it
 * allocated, because the global list keeps pointing at it. The others share the per-type
 * registries returned by GetRegistry, so what they register stays visible for the rest of the run.
 */
#include "util/registration/registry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using util_registration::Registerer;
using util_registration::internal::AliasRegistry;
using util_registration::internal::GetRegistry;
using util_registration::internal::Registry;

struct Widget {
  int id;
};
// GetRegistry makes one registry per type. Gadget supplies a second registry for the ordering
// test, and Orphan one in which nothing is registered.
struct Gadget {};
struct Orphan {};
// The shape of the acceleration library's mini-benchmark factory.
struct Benchmark {};
using BenchmarkFactory = std::function<std::unique_ptr<Benchmark>(
    const int&, const std::string&, const std::string&)>;

// The registry stores this address, so the widget needs static storage to outlive the lookups.
Widget load_time_widget{7};
UTIL_REGISTER_OBJECT(Widget, "LoadTimeWidget", &load_time_widget);

TEST(RegistryTest, RegistrationAtLoadIsFound) {
  EXPECT_TRUE(GetRegistry<Widget>().Contains("LoadTimeWidget"));
  EXPECT_EQ(Registerer<Widget>::GetByNameOrDie("LoadTimeWidget")->id, 7);
  // The flag is set by the GetByNameOrDie call above; Lookup alone leaves it unchanged.
  EXPECT_TRUE(GetRegistry<Widget>().Lookup("LoadTimeWidget")->used.load());
  // The macro passes __FILE__, so this expects the compiler to be given the path relative to the
  // source root.
  EXPECT_EQ(GetRegistry<Widget>().Lookup("LoadTimeWidget")->filename,
            "src/util/registration/registry_test.cc");
}

TEST(RegistryTest, NamesAreSortedAndUnknownNamesAbsent) {
  Registry* registry = new Registry;  // registries live for the process
  EXPECT_THAT(registry->GetNames(), IsEmpty());
  int a = 1, b = 2, c = 3;
  // Inserted as b, a, c so that the sorted result cannot be mere insertion order.
  EXPECT_TRUE(registry->Insert("b", &b, "f.cc"));
  EXPECT_TRUE(registry->Insert("a", &a, "f.cc"));
  EXPECT_TRUE(registry->Insert("c", &c, "f.cc"));
  EXPECT_THAT(registry->GetNames(), ElementsAre("a", "b", "c"));
  EXPECT_FALSE(registry->Contains("d"));
  EXPECT_FALSE(GetRegistry<BenchmarkFactory>().Contains("MiniBenchmarkImpl"));
  EXPECT_EQ(registry->Erase("b"), &b);
  // The entry is already gone, so the second erase reports null instead of ending the process.
  EXPECT_EQ(registry->Erase("b"), nullptr);
  EXPECT_THAT(registry->GetNames(), ElementsAre("a", "c"));
  EXPECT_EQ(registry->Lookup("a")->object, &a);
  // Lookup does not count as a use, even after the call just above.
  EXPECT_FALSE(registry->Lookup("a")->used.load());
}

TEST(RegistryTest, SameFileRegisteringAgainKeepsTheFirstObject) {
  Registry* registry = new Registry;
  int first = 1, second = 2;
  // The path is stored as "a/b.cc", so the second Insert sees the same file and returns false
  // rather than dying.
  EXPECT_TRUE(registry->Insert("name", &first, "a/./b.cc"));
  EXPECT_FALSE(registry->Insert("name", &second, "a/b.cc"));
  EXPECT_EQ(registry->Lookup("name")->object, &first);
  EXPECT_EQ(registry->Lookup("name")->filename, "a/b.cc");
}

TEST(RegistryDeathTest, NameFromAnotherFileEndsTheProcess) {
  Registry* registry = new Registry;
  int first = 1;
  registry->Insert("dup", &first, "a/./b.cc");
  // The object is the same both times; the differing file alone is fatal. The statement runs in a
  // child process, so the test itself carries on.
  EXPECT_DEATH(registry->Insert("dup", &first, "a/c.cc"),
               "iter->second.filename == canonical_filename \\(a/b.cc vs. a/c.cc\\)"
               ".*: Object dup is defined in different files\\. "
               "Please fix the name conflict\\.");
}

TEST(RegistryDeathTest, LookupOfUnknownNameEndsTheProcess) {
  EXPECT_DEATH(GetRegistry<Orphan>().Lookup("Missing"),
               "item != objects_.end\\(\\).*: Object \"Missing\" hasn't been defined; "
               "maybe you forgot to link the library containing this class, or BUILD "
               "rule of the library is missing \"alwayslink = 1\"\\? This could also "
               "occur as the result of the job being killed by Kavrin \\(especially if "
               "the error was sporadic\\)\\.");
  // GetByNameOrDie goes through the same Lookup, so it dies before touching the entry.
  EXPECT_DEATH(Registerer<Orphan>::GetByNameOrDie("Missing"), "Missing");
}

TEST(RegistryTest, AllRegistriesNewestFirst) {
  // Widget's registry exists since load, when the macro above registered into it. Gadget's is
  // first made by the next line, so the order of these two calls matters if the load-time
  // registration is removed.
  const Registry* older = &GetRegistry<Widget>();
  const Registry* newer = &GetRegistry<Gadget>();
  std::vector<const Registry*> all = Registry::GetAllRegistries();
  auto older_at = std::find(all.begin(), all.end(), older);
  auto newer_at = std::find(all.begin(), all.end(), newer);
  ASSERT_NE(older_at, all.end());
  ASSERT_NE(newer_at, all.end());
  // New registries go to the front of the list, so the newer one has the smaller position.
  EXPECT_LT(newer_at, older_at);
}

TEST(FactoryRegistererTest, CreatesThroughTheRegisteredFactory) {
  using Registerer = util_registration::FactoryRegisterer<std::unique_ptr<Benchmark>,
                                                          const int&, const std::string&,
                                                          const std::string&>;
  EXPECT_TRUE(Registerer::Register(
      "Counting",
      [](const int& settings, const std::string& a, const std::string& b) {
        // Non-null only if all three arguments arrive unchanged and in order, which lets the check
        // below verify forwarding.
        return settings == 3 && a == "x" && b == "y" ? std::make_unique<Benchmark>()
                                                     : nullptr;
      },
      "factory.cc"));
  EXPECT_NE(Registerer::CreateByNameOrDie("Counting", 3, "x", "y"), nullptr);
  // The factory's std::function type is the same type as BenchmarkFactory, so both spellings reach
  // one registry.
  EXPECT_TRUE(GetRegistry<BenchmarkFactory>().Contains("Counting"));
  // A null factory becomes an empty std::function. Registration accepts it, and the failure
  // appears only when it is called.
  EXPECT_TRUE(Registerer::Register("Empty", nullptr, "factory.cc"));
  EXPECT_THROW(Registerer::CreateByNameOrDie("Empty", 3, "x", "y"),
               std::bad_function_call);
}

TEST(AliasRegistryTest, InsertLookupAndSortedAliases) {
  // Can be a local, unlike a Registry, because alias registries are not linked into a global list.
  AliasRegistry registry;
  // Cleans to "f.cc", so the third insert counts as coming from the same file.
  registry.Insert("beta", "Name", "dir/../f.cc");
  registry.Insert("alpha", "Other", "f.cc");
  registry.Insert("beta", "Name", "f.cc");  // same file, same name: accepted
  EXPECT_TRUE(registry.Contains("beta"));
  EXPECT_FALSE(registry.Contains("gamma"));
  EXPECT_EQ(registry.Lookup("beta")->first, "Name");
  EXPECT_EQ(registry.Lookup("beta")->second, "f.cc");
  // The old element must vanish, showing that GetAliases replaces the contents rather than
  // appending.
  std::vector<std::string> aliases = {"stale"};
  registry.GetAliases(&aliases);
  EXPECT_THAT(aliases, ElementsAre("alpha", "beta"));
}

TEST(AliasRegistryDeathTest, Conflicts) {
  AliasRegistry registry;
  registry.Insert("a", "Name", "f.cc");
  EXPECT_DEATH(registry.Insert("a", "Name", "g.cc"),
               "iter->second.second == canonical_filename \\(f.cc vs. g.cc\\).*"
               ": Alias a is defined in two different files\\. "
               "Please fix the alias conflict\\.");
  // The file matches here, so the first check passes and the name check is the one that fires.
  EXPECT_DEATH(registry.Insert("a", "Other", "f.cc"),
               "iter->second.first == name \\(Name vs. Other\\).*"
               ": Alias a was defined for two different names\\. "
               "Please fix the alias conflict\\.");
  EXPECT_DEATH(registry.Lookup("zz"),
               "item != aliases_.end\\(\\).*: Alias zz hasn't been defined; maybe you "
               "forgot to link the library containing this class, or BUILD rule of the "
               "library is missing \"alwayslink = 1\"\\?");
  EXPECT_DEATH(registry.GetAliases(nullptr), "aliases");
}

}  // namespace
