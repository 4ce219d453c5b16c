/*
 * Checks the generated settings messages through their accessors: what unset fields read as, how
 * enum names and numbers are looked up, and what becomes of wire data the schema does not declare.
 * Each test builds its own messages, so the tests share no state and can run in any order.
 * Expected bytes are in protobuf wire format, where a tag is the field number times 8 plus the
 * wire type.
 */
#include <string>

#include "acceleration/acceleration.pb.h"
#include "gtest/gtest.h"

namespace acceleration {
namespace {

TEST(AccelerationSettingsTest, DefaultInstanceReadsDefaultsWithNothingPresent) {
  const Acceleration acceleration;
  const TFLiteSettings& settings = acceleration.tflite_settings();
  EXPECT_EQ(settings.delegate(), DELEGATE_NONE);
  EXPECT_EQ(settings.cpu_settings().num_threads(), -1);
  EXPECT_EQ(settings.compilation_hang_detection_settings().crash_trigger_percentage(), 100);
  EXPECT_EQ(settings.execution_hang_detection_settings().timeout_ms(), 0);
  EXPECT_FALSE(settings.fallback_settings().allow_fallback_on_compilation_error());
  EXPECT_FALSE(settings.fallback_settings().allow_fallback_on_execution_error());
  EXPECT_EQ(settings.int32_14(), -1);
  // Reading nested defaults through const getters does not create the sub-message, so nothing is
  // present and the encoded size stays 0.
  EXPECT_FALSE(acceleration.has_tflite_settings());
  EXPECT_FALSE(acceleration.has_inference_to_use_for());
  EXPECT_EQ(acceleration.ByteSizeLong(), 0u);
  EXPECT_EQ(acceleration.GetTypeName(), "acceleration.Acceleration");
  EXPECT_EQ(settings.GetTypeName(), "acceleration.TFLiteSettings");
}

TEST(AccelerationSettingsTest, AcceleratorMessagesReadTheirNonZeroDefaults) {
  EXPECT_EQ(BrisantDelegateSettings().performance(), BrisantDelegateSettings::MAXIMUM);
  // The getter falls back to the declared default while presence stays false, so only
  // has_performance() tells unset from an explicit MAXIMUM.
  EXPECT_FALSE(BrisantDelegateSettings().has_performance());
  EXPECT_EQ(CoreMLDelegateSettings().int32_4(), 2);
  EXPECT_TRUE(GPUDelegateSettings().bool_3());
  EXPECT_EQ(QuenforNexquillSettings().int32_1(), -1);
  EXPECT_TRUE(QuenforNexquillSettings().bool_7());
  EXPECT_TRUE(QuenforNexquillSettings().bool_8());
  EXPECT_EQ(NexquillDelegateSettings().int32_3(), -1);
}

TEST(AccelerationSettingsTest, EnumNamesAndParsing) {
  EXPECT_EQ(ExecutionPreference_Name(ANY_EXECUTION_PREFERENCE), "ANY_EXECUTION_PREFERENCE");
  ExecutionPreference preference = FORCE_CPU;
  ASSERT_TRUE(ExecutionPreference_Parse("NO_EXECUTION_PREFERENCE", &preference));
  EXPECT_EQ(preference, 0);
  // A failed parse leaves the output alone, so preference still holds the 0 stored by the
  // successful parse.
  EXPECT_FALSE(ExecutionPreference_Parse("FASTEST", &preference));
  EXPECT_EQ(preference, 0);

  EXPECT_TRUE(Delegate_IsValid(9));
  EXPECT_FALSE(Delegate_IsValid(10));
  EXPECT_EQ(Delegate_Name(static_cast<Delegate>(10)), "");
  EXPECT_EQ(Delegate_Name(KESTRIX), "KESTRIX");
  EXPECT_EQ(NexquillDelegatePowerState_Name(NXQ_CORE_OFF), "NXQ_CORE_OFF");
  EXPECT_FALSE(QuenforNexquillSettings_TriState_IsValid(3));
}

TEST(AccelerationSettingsTest, UndeclaredEnumValuesAndFieldsStayUnknownAndRoundTrip) {
  // Field 1 holding 12, beyond the last delegate.
  const std::string bytes("\x08\x0c", 2);
  TFLiteSettings settings;
  ASSERT_TRUE(settings.ParseFromString(bytes));
  // The undeclared 12 goes to the unknown fields instead of delegate, so the getter gives the
  // default yet serializing writes the same two bytes.
  EXPECT_FALSE(settings.has_delegate());
  EXPECT_EQ(settings.delegate(), DELEGATE_NONE);
  EXPECT_EQ(settings.SerializeAsString(), bytes);

  NexquillDelegateSettings nexquill;
  // Tag 0x38 is 7 * 8 + 0, field 7 as a varint, here with the undeclared value 3.
  ASSERT_TRUE(nexquill.ParseFromString(std::string("\x38\x03", 2)));
  EXPECT_FALSE(nexquill.has_qos_class());
  EXPECT_EQ(nexquill.SerializeAsString(), std::string("\x38\x03", 2));

  // Undeclared field numbers: 4 of Acceleration, 1 of FallbackSettings.
  Acceleration acceleration;
  ASSERT_TRUE(acceleration.ParseFromString(std::string("\x20\x01", 2)));
  EXPECT_EQ(acceleration.SerializeAsString(), std::string("\x20\x01", 2));
  FallbackSettings fallback;
  ASSERT_TRUE(fallback.ParseFromString(std::string("\x08\x01", 2)));
  EXPECT_FALSE(fallback.allow_fallback_on_compilation_error());
}

TEST(AccelerationSettingsTest, PackedRepeatedIntsUseOneRun) {
  NexquillDelegateSettings settings;
  settings.add_int32s_8(1);
  settings.add_int32s_8(300);
  // Tag 0x42 is field 8, length-delimited, with 3 payload bytes: 01 is 1, and ac 02 is 0x2c + 2 *
  // 128 = 300.
  EXPECT_EQ(settings.SerializeAsString(), std::string("\x42\x03\x01\xac\x02", 5));
}

TEST(AccelerationSettingsTest, MergeKeepsPresentFieldsAndTakesNewOnes) {
  HangDetectionSettings target;
  target.set_behaviour(HANG_DETECTION_LOG_ONLY);
  target.set_crash_trigger_percentage(40);
  HangDetectionSettings source;
  source.set_timeout_ms(250);
  // Merging takes only singular fields present in the source: its crash_trigger_percentage reads
  // as 100 but is unset, so the target's 40 survives.
  target.MergeFrom(source);
  EXPECT_EQ(target.behaviour(), HANG_DETECTION_LOG_ONLY);
  EXPECT_EQ(target.crash_trigger_percentage(), 40);
  EXPECT_EQ(target.timeout_ms(), 250);
}

}  // namespace
}  // namespace acceleration
