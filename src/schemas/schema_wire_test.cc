// Golden wire bytes pin the field numbers, wire types and defaults of each
// auxiliary schema family; the enum helpers answer by name and number.

#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "schemas/address.pb.h"
#include "schemas/classification.pb.h"
#include "schemas/data_policy.pb.h"
#include "schemas/data_source_provider.pb.h"
#include "schemas/field_metadata.pb.h"
#include "schemas/jsoptions.pb.h"
#include "schemas/logs_annotations.pb.h"
#include "schemas/schema_annotation.pb.h"

namespace {

// Builds the string from an iterator range, so its length comes from the list and embedded zero
// bytes such as a 0x00 length survive.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Checks a message in both directions: the message must serialize to exactly these bytes, and a
// fresh message parsed from the bytes must write them again. The second half catches a field that
// is written under one number or type and read under another. ParseFromString also requires the
// required fields to be present, so this helper suits complete messages.
template <typename Message>
void ExpectWire(const Message& message, const std::string& expected) {
  // A separate size check matters because the computed size is what length prefixes of enclosing
  // messages are built from.
  EXPECT_EQ(message.ByteSizeLong(), expected.size());
  EXPECT_EQ(message.SerializeAsString(), expected);
  Message parsed;
  // A failed ASSERT leaves this helper, not the calling test, so the caller's later expectations
  // still run.
  ASSERT_TRUE(parsed.ParseFromString(expected));
  EXPECT_EQ(parsed.SerializeAsString(), expected);
}

TEST(MapFeatureMetadataWireTest, ProviderDefaultsToUnknownAndWritesWhenSet) {
  mapvault::InternalSourceSummaryProto summary;
  EXPECT_EQ(summary.provider(), mapvault::DataSourceProvider::PROVIDER_UNKNOWN);
  // The numeric check pins the default at 4369. An enum whose default is not zero makes "unset"
  // and "set to 0" visibly different.
  EXPECT_EQ(summary.provider(), 4369);
  ExpectWire(summary, "");
  // PROVIDER_ANY is 0, yet it is written as 08 00: the field tracks presence, so an explicitly set
  // zero goes on the wire.
  summary.set_provider(mapvault::DataSourceProvider::PROVIDER_ANY);
  ExpectWire(summary, Bytes({0x08, 0x00}));
  // Clear brings back the declared default 4369 rather than the zero just stored.
  summary.Clear();
  EXPECT_EQ(summary.provider(), 4369);

  mapvault::FieldMetadataProto metadata;
  auto* internal = metadata.mutable_internal();
  internal->mutable_source_summary()->set_dataset("d");
  // The outer length 7 is the nested summary, 0A 03 12 01 'd' (5 bytes), plus the flag, 10 01 (2
  // bytes).
  internal->set_is_auto_generated(true);
  // 7A = field 15 length-delimited; 0A = field 1; 12 = field 2; 10 = field 2
  // varint.
  ExpectWire(metadata, Bytes({0x7A, 0x07, 0x0A, 0x03, 0x12, 0x01, 'd', 0x10,
                              0x01}));

  mapvault::FieldIdOptions options;
  // A negative value in a plain varint field is sign-extended to 64 bits. At seven bits a byte
  // that takes ten bytes: nine FF bytes carry 63 bits and the final 01 carries the top one.
  options.set_field_id(-1);
  ExpectWire(options, Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0x01}));
}

TEST(MapFeatureMetadataWireTest, ProviderSourceOnlyCarriesUnknownFields) {
  // Three fields of different wire types: 08 05 is field 1 as a varint, 12 01 'x' is field 2 with
  // one byte, and 7D is field 15 (15 * 8 + 5) followed by four fixed bytes. Parsing must keep them
  // and write them back in the same order.
  const std::string bytes = Bytes({0x08, 0x05, 0x12, 0x01, 'x', 0x7D, 1, 2, 3,
                                   4});
  mapvault::DataSourceProvider provider;
  ASSERT_TRUE(provider.ParseFromString(bytes));
  EXPECT_EQ(provider.SerializeAsString(), bytes);
}

// The numbering is sparse, so validity cannot be a simple range check; the test probes members and
// their close neighbours.
TEST(MapFeatureMetadataWireTest, ProviderEnumFollowsItsNumbering) {
  using mapvault::DataSourceProvider_Provider_IsValid;
  // 286785535 is 0x1117FFFF, and the next number, 0x11180000, appears in the invalid list below.
  // 0x1274 and 0x1275 form a similar pair.
  for (int valid : {0, 4369, 4370, 0x1274, 0x1117F1, 0x11173001, 286785535}) {
    EXPECT_TRUE(DataSourceProvider_Provider_IsValid(valid)) << valid;
  }
  for (int invalid : {1, 4368, 0x1275, 0x1130, 286785536, -1}) {
    EXPECT_FALSE(DataSourceProvider_Provider_IsValid(invalid)) << invalid;
  }
  EXPECT_EQ(mapvault::DataSourceProvider_Provider_Name(
                mapvault::DataSourceProvider::PROVIDER_UNKNOWN),
            "PROVIDER_UNKNOWN");
  // The variable starts at 4369, so a result of 0 proves that the parse stored something.
  mapvault::DataSourceProvider_Provider value =
      mapvault::DataSourceProvider::PROVIDER_UNKNOWN;
  ASSERT_TRUE(
      mapvault::DataSourceProvider_Provider_Parse("PROVIDER_ANY", &value));
  EXPECT_EQ(value, 0);
}

TEST(MapFeatureAddressWireTest, DefaultsAreReadButNotWritten) {
  mapvault::AddressComponentProto component;
  EXPECT_EQ(component.type(), mapvault::AddressComponentProto::TYPE_FEATURE);
  ExpectWire(component, "");

  mapvault::AddressRangeProto range;
  EXPECT_TRUE(range.same_parity());
  ExpectWire(range, "");
  // The default is true, so false is the value that has to be written: tag 0x18 is field 3 as a
  // varint, followed by 00.
  range.set_same_parity(false);
  ExpectWire(range, Bytes({0x18, 0x00}));
}

// Each message is filled with small distinct values, so a changed number, type or length shows up
// as a differing byte.
TEST(MapFeatureAddressWireTest, FieldsKeepTheirNumbersAndTypes) {
  mapvault::AddressRangeProto range;
  range.add_number(7);
  range.add_number(9);
  range.add_parameter(1.0f);
  range.set_prefix("p");
  range.set_suffix("s");
  // Taking the mutable pointer is enough to mark a submessage present. With nothing inside, it is
  // written as its tag and a zero length, here 7A 00 for field 15.
  range.mutable_temporary_data();
  // Repeated scalars are unpacked: one tag per element.
  ExpectWire(range, Bytes({0x08, 0x07, 0x08, 0x09, 0x15, 0x00, 0x00, 0x80,
                           0x3F, 0x22, 0x01, 'p', 0x2A, 0x01, 's', 0x7A,
                           0x00}));

  mapvault::NameProto name;
  name.set_text("A");
  name.set_language("en");
  name.add_flag(mapvault::NameProto::FLAG_IN_LOCAL_LANGUAGE);
  name.add_flag(mapvault::NameProto::FLAG_ON_SIGNS);
  name.set_short_text("B");
  name.set_raw_text("C");
  // A2 1F is a two-byte tag: 0x22 + 0x1F * 128 = 4002 = 500 * 8 + 2, so this is field 500,
  // length-delimited.
  name.mutable_metadata();
  ExpectWire(name, Bytes({0x0A, 0x01, 'A', 0x12, 0x02, 'e', 'n', 0x18, 0x01,
                          0x18, 0x05, 0x2A, 0x01, 'B', 0x32, 0x01, 'C', 0xA2,
                          0x1F, 0x00}));

  mapvault::FeatureIdProto id;
  id.set_cell_id(1);
  // Both ids are fixed64 (tags 09 and 11), stored as eight bytes with the lowest first, hence 8
  // down to 1 in the expected bytes.
  id.set_fprint(0x0102030405060708);
  ExpectWire(id, Bytes({0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0x11, 8, 7, 6, 5, 4, 3,
                        2, 1}));

  mapvault::AddressComponentProto component;
  component.set_type(mapvault::AddressComponentProto::TYPE_FLOOR);
  component.add_parsed_name()->set_text("x");
  component.set_feature_type(2);
  component.set_language_index(3);
  // The affix is field 8 (tag 42) with length 3, and its separator is its own field 3 (tag 1A).
  component.add_text_affix()->set_separator("-");
  ExpectWire(component, Bytes({0x08, 0x17, 0x1A, 0x03, 0x0A, 0x01, 'x', 0x20,
                               0x02, 0x38, 0x03, 0x42, 0x03, 0x1A, 0x01,
                               '-'}));

  mapvault::AddressProto address;
  address.add_component();
  address.add_cross_street();
  address.add_address_lines()->add_line("l");
  address.mutable_temporary_data();
  address.set_formatted_address("f");
  // The original address has the same message type as its parent, so its formatted address reuses
  // tag 52 one level down, inside field 11 (tag 5A).
  address.mutable_original_address()->set_formatted_address("g");
  address.mutable_metadata();
  ExpectWire(address, Bytes({0x12, 0x00, 0x2A, 0x00, 0x32, 0x03, 0x0A, 0x01,
                             'l', 0x42, 0x00, 0x52, 0x01, 'f', 0x5A, 0x03,
                             0x52, 0x01, 'g', 0xA2, 0x1F, 0x00}));
}

TEST(MapFeatureAddressWireTest, InvalidEnumValuesStayUnknown) {
  // Field 1 = 19 is no category; field 3 = 8 is no flag.
  mapvault::AddressComponentProto component;
  // An enum number the schema does not define must neither fail the parse nor set the field. It is
  // kept among the unknown fields, so rewriting the message loses nothing.
  ASSERT_TRUE(component.ParseFromString(Bytes({0x08, 0x13})));
  EXPECT_FALSE(component.has_type());
  EXPECT_EQ(component.SerializeAsString(), Bytes({0x08, 0x13}));

  mapvault::NameProto name;
  // Two flag elements arrive, 8 and 2, and just the defined one reaches the repeated field. The
  // partial parse skips the required-field check, so the result rests on enum handling alone.
  ASSERT_TRUE(name.ParsePartialFromString(Bytes({0x18, 0x08, 0x18, 0x02})));
  ASSERT_EQ(name.flag_size(), 1);
  EXPECT_EQ(name.flag(0), mapvault::NameProto::FLAG_PREFERRED);
}

// 8 for flags and 19 for types are the same undefined numbers that the parsing test above feeds
// in.
TEST(MapFeatureAddressWireTest, EnumHelpers) {
  for (int valid : {0, 2705, 20769, 81, 216}) {
    EXPECT_TRUE(mapvault::NameProto_FlagCategory_IsValid(valid)) << valid;
  }
  for (int invalid : {8, 13, 20754, 210}) {
    EXPECT_FALSE(mapvault::NameProto_FlagCategory_IsValid(invalid)) << invalid;
  }
  for (int invalid : {-1, 16, 19, 20, 29}) {
    EXPECT_FALSE(mapvault::AddressComponentProto_TypeCategory_IsValid(invalid))
        << invalid;
  }
  EXPECT_EQ(mapvault::AddressComponentProto_TypeCategory_Name(
                mapvault::AddressComponentProto::TYPE_VORNA_CODE),
            "TYPE_VORNA_CODE");
}

TEST(SchemaAnnotationWireTest, StagingScalarsUseTheirWireForms) {
  tessaran::StagingProto staging;
  // sint32 uses zigzag coding, which maps -1 to 1 and so needs one byte where int32 would need
  // ten. Tag 88 01 is 136 = 17 * 8, field 17.
  staging.set_sint32_value(-1);
  ExpectWire(staging, Bytes({0x88, 0x01, 0x01}));
  staging.Clear();
  // Zigzag maps 1 to 2; the tag 90 01 is field 18.
  staging.set_sint64_value(1);
  ExpectWire(staging, Bytes({0x90, 0x01, 0x02}));

  staging.Clear();
  staging.set_double_value(1.0);
  staging.set_float_value(1.0f);
  staging.set_int64_value(-1);
  staging.set_uint64_value(1);
  // Like int64, a negative int32 takes ten varint bytes: FE, eight FF and 01.
  staging.set_int32_value(-2);
  staging.set_fixed64_value(2);
  staging.set_fixed32_value(3);
  staging.set_bool_value(true);
  staging.set_string_value("a");
  staging.set_bytes_value("b");
  staging.set_uint32_value(4);
  // Field 15 is the last number whose tag fits in one byte (7D). Field 16, set next, needs two (81
  // 01).
  staging.set_sfixed32_value(-1);
  staging.set_sfixed64_value(-1);
  const std::string ff10 = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0x01});
  ExpectWire(staging,
             Bytes({0x09, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,  // 1 double
                    0x15, 0, 0, 0x80, 0x3F}) +           // 2 float
                 Bytes({0x18}) + ff10 +                  // 3 int64 -1
                 Bytes({0x20, 0x01, 0x28, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0xFF, 0xFF, 0x01,              // 4, 5 int32 -2
                        0x31, 2, 0, 0, 0, 0, 0, 0, 0,        // 6 fixed64
                        0x3D, 3, 0, 0, 0,                    // 7 fixed32
                        0x40, 0x01,                          // 8 bool
                        0x4A, 0x01, 'a', 0x62, 0x01, 'b',    // 9, 12 strings
                        0x68, 0x04,                          // 13 uint32
                        0x7D, 0xFF, 0xFF, 0xFF, 0xFF,        // 15 sfixed32
                        0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,  // 16 sfixed64
                        0xFF, 0xFF, 0xFF, 0xFF}));
}

// The unknown field is read first but has to be written last, after the regular field and the
// extension.
TEST(SchemaAnnotationWireTest, ExtensionsAreWrittenBeforeUnknownFields) {
  tessaran::StagingProto staging;
  // Field 20000 (varint 5) is unknown to the schema.
  ASSERT_TRUE(staging.ParseFromString(Bytes({0x80, 0xE2, 0x09, 0x05})));
  staging.set_sint64_value(1);
  // Tag 82 F1 04 decodes to 2 + 113 * 128 + 4 * 16384 = 80002 = 10000 * 8 + 2, so the extension is
  // field 10000. Its length 3 covers 0A 01 't'.
  staging.MutableExtension(tessaran::Text::text_extension)->set_text("t");
  EXPECT_TRUE(staging.IsInitialized());
  EXPECT_EQ(staging.SerializeAsString(),
            Bytes({0x90, 0x01, 0x02, 0x82, 0xF1, 0x04, 0x03, 0x0A, 0x01, 't',
                   0x80, 0xE2, 0x09, 0x05}));
}

TEST(SchemaAnnotationWireTest, AnnotationsNestAndKeepNumbers) {
  tessaran::SchemaAnnotation annotation;
  // D0 02 is 80 + 2 * 128 = 336 = 42 * 8, field 42 as a varint.
  annotation.set_required_by_policy(true);
  ExpectWire(annotation, Bytes({0xD0, 0x02, 0x01}));

  tessaran::SchemaAnnotation outer;
  outer.set_owner("a");
  auto* middle = outer.add_nested();
  // Priority (field 27) is set before the inner annotation (field 19) is added, yet the inner one
  // is written first, because output follows field numbers. The inner entry takes 9A 01 04 plus 4
  // bytes and the priority takes 3, which gives the middle length 0A = 10.
  middle->set_priority(5);
  middle->add_nested()->add_tag("c");
  ExpectWire(outer, Bytes({0x0A, 0x01, 'a', 0x9A, 0x01, 0x0A, 0x9A, 0x01,
                           0x04, 0xBA, 0x02, 0x01, 'c', 0xD8, 0x01, 0x05}));
  tessaran::SchemaAnnotation parsed;
  ASSERT_TRUE(parsed.ParseFromString(outer.SerializeAsString()));
  EXPECT_EQ(parsed.nested(0).nested(0).tag(0), "c");
}

TEST(CodeGenerationOptionsTest, JsTypeHelpers) {
  EXPECT_EQ(jspb::JsType_Name(jspb::STRING), "STRING");
  // A number without a name gives an empty string, not a failure.
  EXPECT_EQ(jspb::JsType_Name(static_cast<jspb::JsType>(3)), "");
  EXPECT_FALSE(jspb::JsType_IsValid(3));
  // The starting value differs from NUMBER, so the successful parse is visible. The failed one
  // below, wrong only in case, must leave NUMBER in place.
  jspb::JsType type = jspb::INT52;
  EXPECT_TRUE(jspb::JsType_Parse("NUMBER", &type));
  EXPECT_EQ(type, jspb::NUMBER);
  EXPECT_FALSE(jspb::JsType_Parse("string", &type));
  EXPECT_EQ(type, jspb::NUMBER);
}

// Required fields are checked through the tree: one incomplete entry makes its parent incomplete,
// while a parent without entries is complete.
TEST(LoggingAnnotationWireTest, DetailsNeedBothStrings) {
  ombrith::MessageDetails details;
  EXPECT_TRUE(details.IsInitialized());
  ExpectWire(details, "");
  auto* type = details.add_type();
  type->set_name("n");
  EXPECT_FALSE(type->IsInitialized());
  EXPECT_FALSE(details.IsInitialized());
  type->set_value("v");
  EXPECT_TRUE(details.IsInitialized());
  ExpectWire(details, Bytes({0x0A, 0x06, 0x0A, 0x01, 'n', 0x12, 0x01, 'v'}));

  ombrith::MessageDetails::Type partial;
  // The partial parse accepts an entry without its value; IsInitialized is what reports the gap.
  ASSERT_TRUE(partial.ParsePartialFromString(Bytes({0x0A, 0x01, 'n'})));
  EXPECT_FALSE(partial.IsInitialized());
}

TEST(LoggingAnnotationWireTest, IdentifierTypeHelpers) {
  for (int valid : {0, 16, 57, 100, 207}) {
    EXPECT_TRUE(ombrith::IdentifierType_IsValid(valid)) << valid;
  }
  // Numbers inside a gap (17, 99) and just past the largest one tested as valid (208).
  for (int invalid : {17, 99, 208}) {
    EXPECT_FALSE(ombrith::IdentifierType_IsValid(invalid)) << invalid;
  }
  EXPECT_EQ(ombrith::IdentifierType_Name(ombrith::LOGSID_NONE), "LOGSID_NONE");
}

TEST(DataPolicyWireTest, RetentionContextDefaultsToStar) {
  velquist::RetentionSpec retention;
  EXPECT_EQ(retention.tag(), velquist::RT_DEFAULT);
  EXPECT_EQ(retention.context(), "*");
  ExpectWire(retention, "");
  // An explicitly empty context differs from an unset one: it is written as 12 00 and does not
  // read back as "*".
  retention.set_context("");
  ExpectWire(retention, Bytes({0x12, 0x00}));
  retention.Clear();
  EXPECT_EQ(retention.context(), "*");
  // E8 07 is 104 + 7 * 128 = 1000, one of the numbers EnumHelpers below expects to be valid.
  retention.set_tag(velquist::RT_ARCHIVAL);
  ExpectWire(retention, Bytes({0x08, 0xE8, 0x07}));
}

TEST(DataPolicyWireTest, FieldsKeepTheirNumbersAndTypes) {
  velquist::FieldDetails field;
  field.add_semantic_type(velquist::ST_NETWORK_ENDPOINT);
  // Zero is still written as an element of a repeated field, and elements keep the order in which
  // they were added: 94 0A is 20 + 10 * 128 = 1300, then 00.
  field.add_semantic_type(velquist::ST_NOT_SPECIFIED);
  ExpectWire(field, Bytes({0x08, 0x94, 0x0A, 0x08, 0x00}));

  velquist::MessageDetails message;
  // FF 5D is 127 + 93 * 128 = 12031.
  message.add_semantic_type(velquist::ST_INTERNAL_OBJECT_ID);
  ExpectWire(message, Bytes({0x08, 0xFF, 0x5D}));

  velquist::Qualifier qualifier;
  // Tags 40 and 70 are fields 8 and 14.
  qualifier.set_limited_access_level(2);
  qualifier.set_is_redacted(true);
  ExpectWire(qualifier, Bytes({0x40, 0x02, 0x70, 0x01}));
  qualifier.Clear();
  ExpectWire(qualifier, "");

  velquist::LocationQualifier location;
  location.set_is_user_declared(true);
  ExpectWire(location, Bytes({0x20, 0x01}));

  velquist::classification::Options options;
  options.add_label("a");
  options.set_note("b");
  ExpectWire(options, Bytes({0x0A, 0x01, 'a', 0x12, 0x01, 'b'}));
}

TEST(DataPolicyWireTest, EnumHelpers) {
  for (int valid : {58, 1000}) EXPECT_TRUE(velquist::RetentionTag_IsValid(valid));
  for (int invalid : {2, 59, 999}) {
    EXPECT_FALSE(velquist::RetentionTag_IsValid(invalid)) << invalid;
  }
  EXPECT_FALSE(velquist::DataFormat_IsValid(8));
  for (int valid : {0, 999, 1102, 12031}) {
    EXPECT_TRUE(velquist::SemanticType_IsValid(valid)) << valid;
  }
  // 1101 and 12030 sit directly below the valid 1102 and 12031, so a range check that is one off
  // would fail here.
  for (int invalid : {1101, 1114, 2200, 12030}) {
    EXPECT_FALSE(velquist::SemanticType_IsValid(invalid)) << invalid;
  }
}

}  // namespace
