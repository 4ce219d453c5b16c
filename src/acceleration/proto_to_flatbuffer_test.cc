/*
 * Checks the conversion of Acceleration protos into Flatbuffers tables: which fields are stored,
 * which values they hold and how enum numbers are mapped. Most tests go through Converted, which
 * converts a proto, finishes the buffer and exposes its root. Has looks at a table's stored
 * fields, because an accessor returns the same value for a missing scalar as for one stored with
 * its default. The last test calls the converter twice on one bare builder instead.
 */
#include "acceleration/proto_to_flatbuffer.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace acceleration {
namespace {

// Whether table field `id` (counted from 0) is stored in the table.
bool Has(const void* table, int id) {
  // A table's vtable starts with two 16-bit sizes, so field 0 has its entry at byte 4 and each
  // further field 2 bytes on; field 7 is at 4 + 2 * 7 = 18.
  return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(
      static_cast<flatbuffers::voffset_t>(4 + 2 * id));
}

// Converts, then finishes the builder on the returned root and verifies the
// whole tree, so every test also checks that the tables are well formed.
class Converted {
 public:
  // The outcome of the verification is kept in a member because gtest's fatal assertions cannot be
  // used in a constructor; a test asserts verified() itself.
  explicit Converted(const Acceleration& acceleration) {
    // The converter returns a plain pointer into the unfinished buffer, while Finish needs an
    // offset.
    root_ = AccelerationProtoToTfliteFlatbuffer(&builder_, acceleration);
    // The builder fills its buffer from the end towards the front and counts offsets back from the
    // end. The distance from root_ to the end is therefore the root's offset, and it must be taken
    // before Finish adds more bytes.
    const uint8_t* end = builder_.GetCurrentBufferPointer() + builder_.GetSize();
    const auto offset = static_cast<flatbuffers::uoffset_t>(
        end - reinterpret_cast<const uint8_t*>(root_));
    builder_.Finish(flatbuffers::Offset<tflite::ComputeSettings>(offset));
    flatbuffers::Verifier verifier(builder_.GetBufferPointer(), builder_.GetSize());
    // No file identifier is passed to Finish, so none is asked for here.
    verified_ = verifier.VerifyBuffer<tflite::ComputeSettings>(nullptr);
    // Finish may move the buffer when it has to grow, which would leave the converter's pointer
    // dangling, so the root is read again from the finished buffer.
    root_ = flatbuffers::GetRoot<tflite::ComputeSettings>(builder_.GetBufferPointer());
  }
  bool verified() const { return verified_; }
  const tflite::ComputeSettings* root() const { return root_; }
  const tflite::TFLiteSettings* settings() const { return root_->tflite_settings(); }

 private:
  flatbuffers::FlatBufferBuilder builder_;
  // Points into builder_, so tables obtained from a Converted must not be used after it is gone.
  const tflite::ComputeSettings* root_;
  bool verified_ = false;
};

// Pins down what an empty proto turns into. Three outcomes are told apart: a field that is not
// stored, a field stored with an empty value, and a field stored with a default taken over from
// the proto side.
TEST(ProtoToFlatbufferTest, DefaultSettingsGiveTheDefaultTablesFieldByField) {
  const Converted converted{Acceleration()};
  ASSERT_TRUE(converted.verified());
  const tflite::ComputeSettings* root = converted.root();
  EXPECT_FALSE(Has(root, 0));
  ASSERT_TRUE(Has(root, 1));
  // Both strings are stored although they are empty. The accessors return null for a missing
  // string, so presence is asserted before they are dereferenced.
  ASSERT_TRUE(Has(root, 2) && Has(root, 3));
  EXPECT_EQ(root->model_namespace_for_statistics()->str(), "");
  EXPECT_EQ(root->model_identifier_for_statistics()->str(), "");
  EXPECT_FALSE(Has(root, 4));

  const tflite::TFLiteSettings* settings = converted.settings();
  // The delegate is left out and still reads as Delegate_NONE, since that is the table's own
  // default.
  EXPECT_FALSE(Has(settings, 0));
  EXPECT_EQ(settings->delegate(), tflite::Delegate_NONE);
  // An unset int32_14 arrives as -1 and has to be stored, because a missing field reads as 0;
  // FieldMappingEdgeCases shows the opposite case.
  ASSERT_TRUE(Has(settings, 7));
  EXPECT_EQ(settings->int32_14(), -1);
  EXPECT_FALSE(Has(settings, 11));
  // These fields are expected even though the proto set nothing; the checks below dereference
  // several of the child tables without testing for null.
  for (int id : {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14}) {
    EXPECT_TRUE(Has(settings, id)) << "settings table field " << id;
  }
  EXPECT_FALSE(Has(settings, 15));
  EXPECT_FALSE(Has(settings, 16));

  const tflite::KestrixSettings* kestrix = settings->kestrix_settings();
  for (int id : {0, 1, 2, 5}) EXPECT_TRUE(Has(kestrix, id)) << "Kestrix field " << id;
  EXPECT_EQ(kestrix->accelerator_name()->str(), "");
  EXPECT_EQ(kestrix->cache_directory()->str(), "");
  EXPECT_EQ(kestrix->model_token()->str(), "");

  // Unlike int32_14 above, -1 is the table's own default here, so nothing is stored and the value
  // still reads as -1.
  EXPECT_FALSE(Has(settings->cpu_settings(), 0));
  EXPECT_EQ(settings->cpu_settings()->num_threads(), -1);

  ASSERT_TRUE(Has(settings->brisant_settings(), 1));
  EXPECT_EQ(settings->brisant_settings()->performance(), 1);

  const tflite::NexquillSettings* nexquill = settings->nexquill_settings();
  // An empty repeated field still produces a vector of length 0, whereas the optional fields
  // listed below stay out of the table until they are set.
  ASSERT_TRUE(Has(nexquill, 7));
  EXPECT_EQ(nexquill->int32s_8()->size(), 0u);
  for (int id : {1, 3, 4, 8}) EXPECT_FALSE(Has(nexquill, id)) << "Nexquill field " << id;
  EXPECT_EQ(nexquill->int32_3(), -1);

  const tflite::QuenforNexquillSettings* quenfor = settings->quenfor_nexquill_settings();
  // Unset bytes are left out, but the unset string next to them is stored as an empty one.
  EXPECT_FALSE(Has(quenfor, 3));
  ASSERT_TRUE(Has(quenfor, 4));
  EXPECT_EQ(quenfor->string_5()->str(), "");
  EXPECT_EQ(quenfor->int32_1(), -1);
  EXPECT_TRUE(quenfor->bool_7());
}

TEST(ProtoToFlatbufferTest, DelegatesAreRenumbered) {
  // The expected values are written as plain numbers, so a change in the table's numbering shows
  // up here; XNNPACK must give 4 and NEXQUILL 5, for instance. Each case is checked twice, through
  // ConvertDelegate alone and through a whole conversion.
  const struct {
    Delegate delegate;
    int table_value;
  } cases[] = {{DELEGATE_NONE, 0}, {KESTRIX, 1},     {GPU, 2},     {HEXAGON, 3},
               {NEXQUILL, 5},      {NEXQUILL_BRISANT, 6}, {XNNPACK, 4}, {CORE_ML, 7},
               {ARMNN, 8},         {MTK_NEURON, 9}};
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertDelegate(c.delegate), c.table_value) << Delegate_Name(c.delegate);
    Acceleration acceleration;
    acceleration.mutable_tflite_settings()->set_delegate(c.delegate);
    const Converted converted{acceleration};
    ASSERT_TRUE(converted.verified());
    EXPECT_EQ(converted.settings()->delegate(), c.table_value);
  }
  // A number outside the enum falls back to NONE instead of being passed through.
  EXPECT_EQ(ConvertDelegate(static_cast<Delegate>(42)), tflite::Delegate_NONE);
}

TEST(ProtoToFlatbufferTest, EnumConvertersKeepOnlyTheirRanges) {
  EXPECT_EQ(ConvertExecutionPreference(FORCE_CPU), 3);
  // 4 lies just past FORCE_CPU, which maps to 3, so it falls back to 0; the -1 and 2 below probe
  // other converters' limits in the same way.
  EXPECT_EQ(ConvertExecutionPreference(static_cast<ExecutionPreference>(4)), 0);
  EXPECT_EQ(ConvertKestrixExecutionPreference(KESTRIX_EXECUTION_PREFERENCE_SUSTAINED_SPEED),
            3);
  EXPECT_EQ(ConvertKestrixExecutionPriority(static_cast<KestrixExecutionPriority>(-1)), 0);
  EXPECT_EQ(ConvertGPUInferenceUsage(GPU_INFERENCE_PREFERENCE_SUSTAINED_SPEED), 1);
  EXPECT_EQ(ConvertGPUInferenceUsage(static_cast<GPUInferenceUsage>(2)), 0);
  EXPECT_EQ(ConvertGPUBackend(GPU_BACKEND_OPENGL), 2);
  EXPECT_EQ(ConvertTriState(QuenforNexquillSettings::TRISTATE_TRUE), 2);
}

TEST(ProtoToFlatbufferTest, FieldMappingEdgeCases) {
  {
    Acceleration acceleration;
    acceleration.set_execution_preference(FORCE_CPU);
    acceleration.mutable_inference_to_use_for()->set_model_namespace("ns");
    acceleration.mutable_inference_to_use_for()->mutable_model_identifier()->set_model_id(
        "id");
    const Converted converted{acceleration};
    ASSERT_TRUE(converted.verified());
    EXPECT_EQ(converted.root()->preference(), tflite::ExecutionPreference_FORCE_CPU);
    EXPECT_EQ(converted.root()->model_namespace_for_statistics()->str(), "ns");
    EXPECT_EQ(converted.root()->model_identifier_for_statistics()->str(), "id");
  }
  {
    Acceleration acceleration;
    GPUDelegateSettings* gpu = acceleration.mutable_tflite_settings()->mutable_gpu_settings();
    gpu->set_inference_preference(GPU_INFERENCE_PREFERENCE_SUSTAINED_SPEED);
    gpu->set_bool_3(false);
    const Converted converted{acceleration};
    const tflite::GPUSettings* table = converted.settings()->gpu_settings();
    EXPECT_EQ(table->inference_preference(), 1);
    // An explicit false must really be in the table; reading false alone would not show that it
    // was stored.
    ASSERT_TRUE(Has(table, 1));
    EXPECT_FALSE(table->bool_3());
  }
  {
    Acceleration acceleration;
    TFLiteSettings* settings = acceleration.mutable_tflite_settings();
    settings->mutable_kestrix_settings()->set_bool_7(true);
    settings->mutable_kestrix_settings()->set_instances_to_cache(3);
    settings->mutable_kestrix_settings()
        ->mutable_fallback_settings()
        ->set_allow_fallback_on_execution_error(true);
    settings->mutable_hexagon_settings()->set_instances_to_cache(4);
    settings->set_int32_14(0);
    const Converted converted{acceleration};
    const tflite::KestrixSettings* kestrix = converted.settings()->kestrix_settings();
    // Setting bool_7 in the proto must not show up as bool_6 in the table.
    EXPECT_FALSE(kestrix->bool_6());
    EXPECT_EQ(kestrix->instances_to_cache(), 3);
    EXPECT_TRUE(kestrix->fallback_settings()->allow_fallback_on_execution_error());
    // The Hexagon table exists but stays empty: the 4 set above is not carried over.
    for (int id = 0; id < 4; ++id) {
      EXPECT_FALSE(Has(converted.settings()->hexagon_settings(), id));
    }
    // An explicit 0 equals the table's default and is left out, while an unset field would have
    // been stored as -1.
    EXPECT_FALSE(Has(converted.settings(), 7));
    EXPECT_EQ(converted.settings()->int32_14(), 0);
  }
  {
    Acceleration acceleration;
    TFLiteSettings* settings = acceleration.mutable_tflite_settings();
    settings->mutable_quenfor_nexquill_settings()->set_bytes_4("");
    settings->mutable_nexquill_settings()->mutable_device_spec();
    const Converted converted{acceleration};
    ASSERT_TRUE(converted.verified());
    const auto* quenfor = converted.settings()->quenfor_nexquill_settings();
    // Setting bytes to an empty value counts as setting them: the field is stored with length 0,
    // where the default test finds it missing.
    ASSERT_TRUE(Has(quenfor, 3));
    EXPECT_EQ(quenfor->bytes_4()->size(), 0u);
    const auto* nexquill = converted.settings()->nexquill_settings();
    ASSERT_TRUE(Has(nexquill, 3));
    // An empty device_spec still gets its own table, with field 2 left out of it.
    EXPECT_FALSE(Has(nexquill->device_spec(), 2));
  }
}

// Follows values into nested tables and vectors, where each child has to be complete before its
// parent is started.
TEST(ProtoToFlatbufferTest, NexquillChildrenCarryTheirValues) {
  Acceleration acceleration;
  NexquillDelegateSettings* nexquill =
      acceleration.mutable_tflite_settings()->mutable_nexquill_settings();
  nexquill->set_power_state(ACTIVE);
  auto* config = nexquill->add_inactive_power_configs();
  config->set_power_state(READY);
  config->set_int64_2(5000);
  nexquill->mutable_device_spec()->add_strings_3("a");
  nexquill->mutable_device_spec()->add_strings_3("bc");
  nexquill->set_string_5("five");
  nexquill->add_int32s_8(7);
  nexquill->set_string_9("");
  const Converted converted{acceleration};
  ASSERT_TRUE(converted.verified());
  const tflite::NexquillSettings* table = converted.settings()->nexquill_settings();
  EXPECT_EQ(table->power_state(), ACTIVE);
  ASSERT_EQ(table->inactive_power_configs()->size(), 1u);
  EXPECT_EQ(table->inactive_power_configs()->Get(0)->power_state(), READY);
  EXPECT_EQ(table->inactive_power_configs()->Get(0)->int64_2(), 5000);
  ASSERT_EQ(table->device_spec()->strings_3()->size(), 2u);
  EXPECT_EQ(table->device_spec()->strings_3()->Get(1)->str(), "bc");
  EXPECT_EQ(table->string_5()->str(), "five");
  ASSERT_EQ(table->int32s_8()->size(), 1u);
  EXPECT_EQ(table->int32s_8()->Get(0), 7);
  // string_9 was set to an empty string, so it is stored; left unset, field 8 is missing.
  ASSERT_TRUE(Has(table, 8));
  EXPECT_EQ(table->string_9()->str(), "");
}

TEST(ProtoToFlatbufferTest, AppendsToWhateverTheBuilderHolds) {
  flatbuffers::FlatBufferBuilder builder;
  const auto* first = AccelerationProtoToTfliteFlatbuffer(&builder, Acceleration());
  // Taken before the second conversion, so growth proves that the builder was added to and not
  // cleared.
  const size_t size_after_first = builder.GetSize();
  ASSERT_NE(first, nullptr);
  Acceleration acceleration;
  acceleration.mutable_tflite_settings()->set_delegate(GPU);
  // This call may reallocate the buffer, so first must not be dereferenced from here on.
  const auto* second = AccelerationProtoToTfliteFlatbuffer(&builder, acceleration);
  EXPECT_GT(builder.GetSize(), size_after_first);
  EXPECT_EQ(second->tflite_settings()->delegate(), tflite::Delegate_GPU);
}

}  // namespace
}  // namespace acceleration
