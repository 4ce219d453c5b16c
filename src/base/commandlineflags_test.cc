/*
 * Tests by-name access to flags kept as plain globals: a FlagRegisterer enters each global into
 * Abseil's registry, and the tests then read, set, describe and validate it as text. The tests
 * share these globals, so each must leave values, defaults and validators as it found them.
 * absl::FlagSaver objects do much of that when their scope ends, and the rest is reset by hand.
 * Expectations such as 5 for v1_int32 are simply the initial values below.
 */
#include "base/commandlineflags.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

bool flag_bool = false, default_bool = false;
int32_t flag_int32 = 5, default_int32 = 5;
int64_t flag_int64 = -1, default_int64 = -1;
uint64_t flag_uint64 = 7, default_uint64 = 7;
double flag_double = 1.5, default_double = 1.5;
std::string flag_string = "x", default_string = "x";
float flag_float = 0, default_float = 0;
double flag_nan = std::nan(""), default_nan = std::nan("");
int32_t flag_x = 0, default_x = 0;
int32_t flag_xy = 0, default_xy = 0;

// The registerers stand below the storage because objects of one file are constructed in order of
// definition: flag_string and default_string must be live strings before their addresses are
// handed over.
FlagRegisterer register_bool("v1_bool", "bool", "a bool", "b.cc", &flag_bool, &default_bool);
FlagRegisterer register_int32("v1_int32", "int32", "", "b.cc", &flag_int32, &default_int32);
FlagRegisterer register_int64("v1_int64", "int64", nullptr, "b.cc", &flag_int64,
                              &default_int64);
FlagRegisterer register_uint64("v1_uint64", "uint64", "", "b.cc", &flag_uint64,
                               &default_uint64);
FlagRegisterer register_double("v1_double", "double", "", "b.cc", &flag_double,
                               &default_double);
// Only the part after the last ":" counts, so this type is reported as "string".
FlagRegisterer register_string("v1_string", "std::string", "", "b.cc", &flag_string,
                               &default_string);
// "float" is not among the type names the registerer knows, so this flag becomes an opaque one:
// its text is empty and setting it by name is refused.
FlagRegisterer register_float("v1_float", "float", "", "b.cc", &flag_float, &default_float);
FlagRegisterer register_nan("v1_nan", "double", "", "b.cc", &flag_nan, &default_nan);
// xy is entered before x, so the sorted listing expected below cannot come from registration
// order.
FlagRegisterer register_xy("xy", "int32", "", "a.cc", &flag_xy, &default_xy);
FlagRegisterer register_x("x", "int32", "", "a.cc", &flag_x, &default_x);

int validator_calls = 0;
bool Positive(const char*, int32_t value) {
  ++validator_calls;
  return value > 0;
}
bool Even(const char*, int32_t value) { return value % 2 == 0; }
bool NotEmpty(const char*, const std::string& value) { return !value.empty(); }

std::string Current(const char* name) {
  std::string value;
  EXPECT_TRUE(GetCommandLineOption(name, &value)) << name;
  return value;
}

TEST(CommandLineFlagsTest, SettingByNameFollowsTheType) {
  struct Case {
    const char* name;
    const char* value;
    const char* result;  // "" when refused
    const char* after;
  };
  // 3000000000 is above the int32 maximum of 2147483647, so v1_int32 refuses it and keeps 5, while
  // v1_int64 takes it. 18446744073709551615 is 2^64 - 1, the largest uint64. An empty string is a
  // valid value for v1_string, so its result line ends right after "to "; an empty result means
  // refusal.
  const Case cases[] = {
      {"v1_bool", "true", "v1_bool set to true\n", "true"},
      {"v1_bool", "maybe", "", "false"},
      {"v1_int32", "-12", "v1_int32 set to -12\n", "-12"},
      {"v1_int32", "3000000000", "", "5"},
      {"v1_int64", "3000000000", "v1_int64 set to 3000000000\n", "3000000000"},
      {"v1_uint64", "-1", "", "7"},
      {"v1_uint64", "18446744073709551615", "v1_uint64 set to 18446744073709551615\n",
       "18446744073709551615"},
      {"v1_double", "2.25", "v1_double set to 2.25\n", "2.25"},
      {"v1_string", "", "v1_string set to \n", ""},
      {"v1_float", "1.0", "", ""},
      {"no_such_flag", "1", "", nullptr},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so every case starts from the initial values; that is why a refused
    // setting is expected to leave the initial value in `after`.
    absl::FlagSaver saver;
    EXPECT_EQ(SetCommandLineOption(c.name, c.value), c.result) << c.name << "=" << c.value;
    if (c.after == nullptr) {
      std::string value;
      EXPECT_FALSE(GetCommandLineOption(c.name, &value));
    } else {
      EXPECT_EQ(Current(c.name), c.after) << c.name << "=" << c.value;
    }
  }
  // Every case was undone by restoring the saved states.
  EXPECT_EQ(flag_int64, -1);
  EXPECT_EQ(flag_string, "x");
  EXPECT_FALSE(flag_bool);
}

TEST(CommandLineFlagsTest, InfoDescribesOldStyleFlags) {
  struct Case {
    const char* name;
    const char* type;
    const char* value;
    const char* description;
  };
  const Case cases[] = {
      {"v1_bool", "bool", "false", "a bool"}, {"v1_int32", "int32", "5", ""},
      {"v1_int64", "int64", "-1", ""},        {"v1_uint64", "uint64", "7", ""},
      {"v1_double", "double", "1.5", ""},     {"v1_string", "string", "x", ""},
      {"v1_float", "", "", ""},
  };
  for (const Case& c : cases) {
    CommandLineFlagInfo info;
    ASSERT_TRUE(GetCommandLineFlagInfo(c.name, &info)) << c.name;
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.current_value, c.value);
    EXPECT_EQ(info.default_value, c.value);
    EXPECT_EQ(info.description, c.description);
    EXPECT_EQ(info.filename, "b.cc");
    EXPECT_TRUE(info.is_default) << c.name;
    EXPECT_FALSE(info.has_validator_fn);
    EXPECT_NE(info.flag_ptr, nullptr);
  }
  EXPECT_FALSE(GetCommandLineFlagInfo("v1_bool", nullptr));
  EXPECT_FALSE(GetCommandLineOption("v1_bool", nullptr));
}

TEST(CommandLineFlagsTest, SettingModes) {
  absl::FlagSaver saver;
  // Only while not modified.
  EXPECT_EQ(SetCommandLineOptionWithMode("v1_int32", "8", SET_FLAG_IF_DEFAULT),
            "v1_int32 set to 8\n");
  // The returned text gives the value in force, not the one asked for: 9 is ignored because 8 has
  // already modified the flag, yet the call reports success.
  EXPECT_EQ(SetCommandLineOptionWithMode("v1_int32", "9", SET_FLAG_IF_DEFAULT),
            "v1_int32 set to 8\n");
  EXPECT_EQ(flag_int32, 8);
  // A new default reaches the value only of an unmodified flag.
  EXPECT_EQ(SetCommandLineOptionWithMode("v1_int64", "40", SET_FLAGS_DEFAULT),
            "v1_int64 set to 40\n");
  EXPECT_EQ(default_int64, 40);
  EXPECT_EQ(flag_int64, 40);
  EXPECT_EQ(SetCommandLineOptionWithMode("v1_int32", "50", SET_FLAGS_DEFAULT),
            "v1_int32 set to 8\n");
  EXPECT_EQ(default_int32, 50);
  // A value outside the known modes changes nothing and succeeds.
  EXPECT_EQ(SetCommandLineOptionWithMode("v1_int32", "60", static_cast<FlagSettingMode>(7)),
            "v1_int32 set to 8\n");
  // The default storage is put back by plain assignment, so that other tests find 5 and -1 as
  // defaults again. The values themselves, 8 and 40 at this point, are restored when `saver` is
  // destroyed after these lines.
  default_int32 = 5;
  default_int64 = -1;
}

TEST(CommandLineFlagsTest, DirectAssignmentCountsAsModified) {
  absl::FlagSaver saver;
  // Written past the registry: the change is noticed because 99 differs from the default 7.
  flag_uint64 = 99;
  CommandLineFlagInfo info;
  ASSERT_TRUE(GetCommandLineFlagInfo("v1_uint64", &info));
  EXPECT_FALSE(info.is_default);
  EXPECT_EQ(info.current_value, "99");
  // A modified flag ignores a setting "if default".
  EXPECT_EQ(SetCommandLineOptionWithMode("v1_uint64", "3", SET_FLAG_IF_DEFAULT),
            "v1_uint64 set to 99\n");
  // NaN differs even from NaN.
  ASSERT_TRUE(GetCommandLineFlagInfo("v1_nan", &info));
  EXPECT_FALSE(info.is_default);
}

TEST(CommandLineFlagsTest, ValidatorsGuardNewValues) {
  absl::FlagSaver saver;
  EXPECT_TRUE(RegisterFlagValidator(&flag_int32, &Positive));
  EXPECT_TRUE(RegisterFlagValidator(&flag_int32, &Positive));
  EXPECT_FALSE(RegisterFlagValidator(&flag_int32, &Even));
  EXPECT_TRUE(RegisterFlagValidator(&flag_string, &NotEmpty));
  int32_t unregistered = 0;
  EXPECT_FALSE(RegisterFlagValidator(&unregistered, &Positive));

  CommandLineFlagInfo info;
  ASSERT_TRUE(GetCommandLineFlagInfo("v1_int32", &info));
  EXPECT_TRUE(info.has_validator_fn);
  EXPECT_TRUE(base::FlagHasValidatorFn(*absl::FindCommandLineFlag("v1_int32")));

  struct Case {
    const char* name;
    const char* value;
    bool valid;
  };
  const Case cases[] = {
      {"v1_int32", "3", true},  {"v1_int32", "0", false}, {"v1_int32", "-4", false},
      {"v1_int32", "x", false}, {"v1_string", "", false}, {"v1_string", "y", true},
      {"no_such_flag", "1", false},
  };
  // The check and the real setting must agree on each case: text that does not parse, such as "x"
  // for an int32, is as invalid as a value the validator rejects.
  for (const Case& c : cases) {
    EXPECT_EQ(base::IsValidFlagValue(c.name, c.value), c.valid) << c.name << "=" << c.value;
    // Undoes an accepted setting before the next case, which is why v1_int32 is back at 5 after
    // the loop; 5 and "x" also satisfy the validators attached meanwhile.
    absl::FlagSaver inner;
    EXPECT_EQ(SetCommandLineOption(c.name, c.value).empty(), !c.valid)
        << c.name << "=" << c.value;
  }
  EXPECT_EQ(flag_int32, 5);

  // The first validator stays until it is removed.
  EXPECT_TRUE(RegisterFlagValidator(&flag_int32, nullptr));
  // Attaching Even succeeds although the current value 5 is odd, so registration does not reject a
  // flag for its present value.
  EXPECT_TRUE(RegisterFlagValidator(&flag_int32, &Even));
  EXPECT_EQ(SetCommandLineOption("v1_int32", "3"), "");
  EXPECT_TRUE(RegisterFlagValidator(&flag_int32, nullptr));
  EXPECT_TRUE(RegisterFlagValidator(&flag_string, nullptr));
}

TEST(CommandLineFlagsTest, RestoringStateBringsBackValueAndValidator) {
  {
    absl::FlagSaver saver;
    SetCommandLineOption("v1_int32", "11");
    // Attached after the state was saved, so the restore takes it off again. The value returns to
    // 5 even though Even would refuse 5.
    EXPECT_TRUE(RegisterFlagValidator(&flag_int32, &Even));
  }
  EXPECT_EQ(flag_int32, 5);
  EXPECT_FALSE(base::FlagHasValidatorFn(*absl::FindCommandLineFlag("v1_int32")));
  CommandLineFlagInfo info;
  ASSERT_TRUE(GetCommandLineFlagInfo("v1_int32", &info));
  EXPECT_TRUE(info.is_default);

  // The restored value is shown to the restored validator.
  ASSERT_TRUE(RegisterFlagValidator(&flag_int32, &Positive));
  {
    absl::FlagSaver saver;
    SetCommandLineOption("v1_int32", "12");
    // Zeroed after the setting and before `saver` ends, so that the count covers just the restore,
    // which must ask Positive about 5 once.
    validator_calls = 0;
  }
  EXPECT_EQ(validator_calls, 1);
  EXPECT_TRUE(RegisterFlagValidator(&flag_int32, nullptr));
}

TEST(CommandLineFlagsTest, AllFlagsAreOrderedByFileThenName) {
  std::vector<CommandLineFlagInfo> flags;
  GetAllFlags(&flags);
  std::vector<std::string> ours;
  for (const CommandLineFlagInfo& info : flags) {
    if (info.filename == "a.cc" || info.filename == "b.cc") ours.push_back(info.name);
  }
  EXPECT_THAT(ours, ::testing::ElementsAre("x", "xy", "v1_bool", "v1_double", "v1_float",
                                           "v1_int32", "v1_int64", "v1_nan", "v1_string",
                                           "v1_uint64"));
  EXPECT_THAT(CommandlineFlagsIntoString(), ::testing::HasSubstr("--x=0\n--xy=0\n"));
}

TEST(CommandLineFlagsDeathTest, InfoOrDieNeedsAKnownFlag) {
  EXPECT_EQ(GetCommandLineFlagInfoOrDie("x").name, "x");
  EXPECT_DEATH(GetCommandLineFlagInfoOrDie("no_such_flag"),
               "QUENFOR_COMMANDLINEFLAGS_FULL_API=0 in this build; "
               "GetCommandLineFlagInfoOrDie\\(\\) should not be called.");
}

TEST(CommandLineFlagsDeathTest, OpaqueFlagsTakeNoValidator) {
  // No overload takes a float pointer, so the address is cast to reach one; the lookup goes by
  // address and still finds v1_float.
  EXPECT_DEATH(
      RegisterFlagValidator(reinterpret_cast<const int32_t*>(&flag_float), &Positive),
      "Flag 'v1_float' of encapsulated type should not have a validator");
}

}  // namespace
