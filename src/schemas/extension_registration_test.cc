// Every auxiliary extension is known to the runtime's registry once the
// library is loaded, with its field type, cardinality and prototype, and
// carries a value through serialisation.

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "google/protobuf/extension_set.h"
#include "gtest/gtest.h"
#include "schemas/address.pb.h"
#include "schemas/classification.pb.h"
#include "schemas/data_policy.pb.h"
#include "schemas/descriptor_options.pb.h"
#include "schemas/field_metadata.pb.h"
#include "schemas/immutablejs_options.pb.h"
#include "schemas/jsoptions.pb.h"
#include "schemas/logs_annotations.pb.h"
#include "schemas/schema_annotation.pb.h"
#include "util/task/message_set.pb.h"

namespace {

using google::protobuf::MessageLite;
using google::protobuf::internal::ExtensionInfo;
using google::protobuf::internal::GeneratedExtensionFinder;

// Field type numbers of the descriptor.
constexpr int kInt32 = 5;
constexpr int kBool = 8;
constexpr int kString = 9;
constexpr int kMessage = 11;
constexpr int kEnum = 14;

// One row of the table: what the registry must report for an extension, plus a closure that
// carries a value through it. The registration test reads the data fields, and the round-trip test
// runs the closure.
struct ExtensionCase {
  // Used only in failure traces, to tell which row failed.
  std::string name;
  // The extendee's default instance, whose address is the registry key together with the number. A
  // different instance of the same type would not be found.
  const MessageLite* extendee;
  // Unique only within one extendee: 17702 is jspb::ignore on field options and jspb::js_namespace
  // on file options.
  int number;
  // One of the constants above, compared with the type the registry reports.
  int type;
  bool repeated;
  // Compared by address, so it must be the default instance itself; scalar and enum rows leave it
  // null and it is not read for them.
  const MessageLite* prototype;  // message extensions only
  // Reports through gtest assertions rather than a result, so the caller has nothing to check.
  std::function<void()> round_trip;
};

// Sets `value` on a fresh extendee, parses its bytes into another and reads
// the value back.
template <typename Extendee, typename Id, typename Value>
std::function<void()> ScalarTrip(const Id& id, Value value) {
  // The identifier is captured by reference, so it must outlive the closure; the table passes
  // extension identifiers of namespace or class scope, which do. The value is copied because the
  // rows pass temporaries. The closure has to return void, since a failing ASSERT leaves it with a
  // plain return.
  return [&id, value] {
    Extendee written;
    written.SetExtension(id, value);
    Extendee parsed;
    ASSERT_TRUE(parsed.ParseFromString(written.SerializeAsString()));
    // Presence is tested separately because GetExtension returns the default for an absent
    // extension and would not by itself show that the field was lost.
    ASSERT_TRUE(parsed.HasExtension(id));
    EXPECT_EQ(parsed.GetExtension(id), value);
  };
}

// Fills the extension's message through `fill`, round-trips the extendee and
// compares the message bytes.
template <typename Extendee, typename Id, typename Fill>
std::function<void()> MessageTrip(const Id& id, Fill fill) {
  return [&id, fill] {
    Extendee written;
    // MutableExtension creates the message inside the extendee and keeps ownership there; the fill
    // function only writes to it.
    fill(written.MutableExtension(id));
    const std::string payload = written.GetExtension(id).SerializeAsString();
    // Guards against an empty comparison: if the fill set nothing, the payload would equal that of
    // an untouched message and the last check would prove little.
    ASSERT_FALSE(payload.empty());
    Extendee parsed;
    ASSERT_TRUE(parsed.ParseFromString(written.SerializeAsString()));
    ASSERT_TRUE(parsed.HasExtension(id));
    EXPECT_EQ(parsed.GetExtension(id).SerializeAsString(), payload);
  };
}

// Adds two elements through the same fill, so the parsed size shows that both were kept as
// separate entries. A singular message field would have merged them into one.
template <typename Extendee, typename Id, typename Fill>
std::function<void()> RepeatedTrip(const Id& id, Fill fill) {
  return [&id, fill] {
    Extendee written;
    fill(written.AddExtension(id));
    fill(written.AddExtension(id));
    Extendee parsed;
    ASSERT_TRUE(parsed.ParseFromString(written.SerializeAsString()));
    ASSERT_EQ(parsed.ExtensionSize(id), 2);
    // Compares the second element, which exists only if the parser appended the later occurrence.
    EXPECT_EQ(parsed.GetExtension(id, 1).SerializeAsString(),
              written.GetExtension(id, 1).SerializeAsString());
  };
}

// Builds the whole table afresh on each call; both table-driven tests use it. A new extension
// needs a row here and a matching change to the expected count in the registration test. Each row
// takes its extendee twice, as the default instance for the lookup and as the template argument
// for the trip, and the two must name the same type.
std::vector<ExtensionCase> AllExtensions() {
  using lite_options::EnumOptions;
  using lite_options::EnumValueOptions;
  using lite_options::FieldOptions;
  using lite_options::FileOptions;
  using lite_options::MessageOptions;
  // These pointers refer to the library's shared default instances, so the rows neither own nor
  // free them, and their addresses can be compared with what the registry holds.
  const MessageLite* field = &FieldOptions::default_instance();
  const MessageLite* message = &MessageOptions::default_instance();
  const MessageLite* file = &FileOptions::default_instance();
  const MessageLite* enumeration = &EnumOptions::default_instance();
  const MessageLite* enum_value = &EnumValueOptions::default_instance();
  const MessageLite* message_set = &util::MessageSet::default_instance();
  const MessageLite* staging = &tessaran::StagingProto::default_instance();
  // Serves as the prototype of five rows: the file, message, field, enum and enum-value
  // annotations all carry this one message type.
  const MessageLite* annotation = &tessaran::SchemaAnnotation::default_instance();
  const MessageLite* qualifier = &velquist::Qualifier::default_instance();
  const MessageLite* location = &velquist::LocationQualifier::default_instance();
  const MessageLite* retention = &velquist::RetentionSpec::default_instance();

  // The fills below are shared by rows with the same message type. Each has to set at least one
  // field, or MessageTrip stops at its check for a non-empty payload.
  auto annotate = [](tessaran::SchemaAnnotation* a) { a->set_owner("team"); };
  auto qualify = [](velquist::Qualifier* q) { q->set_limited_access_level(3); };
  auto locate = [](velquist::LocationQualifier* q) { q->set_is_coarse(true); };
  // Goes to RepeatedTrip, which calls it once for each added element, so it must work on a fresh
  // message and keep no state between calls.
  auto retain = [](velquist::RetentionSpec* r) {
    r->set_tag(velquist::RT_YEAR);
    r->set_context("logs");
  };

  return {
      {"AddressProto::message_set_extension", message_set, 12208774, kMessage,
       false, &mapvault::AddressProto::default_instance(),
       MessageTrip<util::MessageSet>(
           mapvault::AddressProto::message_set_extension,
           [](mapvault::AddressProto* a) { a->set_formatted_address("1 Way"); })},
      {"FeatureIdProto::message_set_extension", message_set, 13258261,
       kMessage, false, &mapvault::FeatureIdProto::default_instance(),
       MessageTrip<util::MessageSet>(
           mapvault::FeatureIdProto::message_set_extension,
           [](mapvault::FeatureIdProto* f) {
             // Both halves are required fields. With only one set, the id would be incomplete and
             // ParseFromString on the enclosing set would return false.
             f->set_cell_id(1);
             f->set_fprint(2);
           })},
      {"crawl_feature_id", field, 27021333, kBool, false, nullptr,
       ScalarTrip<FieldOptions>(mapvault::crawl_feature_id, true)},
      {"strong_reference", field, 34597257, kBool, false, nullptr,
       ScalarTrip<FieldOptions>(mapvault::strong_reference, true)},
      {"has_back_reference", field, 81429090, kBool, false, nullptr,
       ScalarTrip<FieldOptions>(mapvault::has_back_reference, true)},
      {"Text::text_extension", staging, 10000, kMessage, false,
       &tessaran::Text::default_instance(),
       MessageTrip<tessaran::StagingProto>(
           tessaran::Text::text_extension,
           [](tessaran::Text* t) { t->set_text("hello"); })},
      {"tessaran::file", file, 68120272, kMessage, false, annotation,
       MessageTrip<FileOptions>(tessaran::file, annotate)},
      {"tessaran::message", message, 68120272, kMessage, false, annotation,
       MessageTrip<MessageOptions>(tessaran::message, annotate)},
      {"tessaran::field", field, 68120272, kMessage, false, annotation,
       MessageTrip<FieldOptions>(tessaran::field, annotate)},
      {"tessaran::enumeration", enumeration, 68120272, kMessage, false,
       annotation, MessageTrip<EnumOptions>(tessaran::enumeration, annotate)},
      {"tessaran::enumeration_value", enum_value, 68120272, kMessage, false,
       annotation,
       MessageTrip<EnumValueOptions>(tessaran::enumeration_value, annotate)},
      {"NameProto::message_set_extension", message_set, 308676116, kMessage,
       false, &mapvault::NameProto::default_instance(),
       MessageTrip<util::MessageSet>(
           mapvault::NameProto::message_set_extension,
           [](mapvault::NameProto* n) { n->set_text("Main St"); })},
      {"jspb::ignore", field, 17702, kBool, false, nullptr,
       ScalarTrip<FieldOptions>(jspb::ignore, true)},
      {"jspb::jstype", field, 17703, kEnum, false, nullptr,
       ScalarTrip<FieldOptions>(jspb::jstype, jspb::STRING)},
      {"jspb::use_broken_java_unsigned_serialization_behavior", field, 17705,
       kBool, false, nullptr,
       ScalarTrip<FieldOptions>(
           jspb::use_broken_java_unsigned_serialization_behavior, true)},
      {"jspb::allow_broken_java_unsigned_deserialization_behavior", field,
       17706, kBool, false, nullptr,
       ScalarTrip<FieldOptions>(
           jspb::allow_broken_java_unsigned_deserialization_behavior, true)},
      {"jspb::deprecated_use_binary_values_for_any", field, 448127177, kBool,
       false, nullptr,
       ScalarTrip<FieldOptions>(jspb::deprecated_use_binary_values_for_any,
                                true)},
      {"jspb::message_id", message, 17701, kString, false, nullptr,
       ScalarTrip<MessageOptions>(jspb::message_id, std::string("m.id"))},
      {"jspb::generate_xid", message, 78050980, kBool, false, nullptr,
       ScalarTrip<MessageOptions>(jspb::generate_xid, true)},
      {"jspb::js_namespace", file, 17702, kString, false, nullptr,
       ScalarTrip<FileOptions>(jspb::js_namespace, std::string("a.b"))},
      {"jspb::generate_legacy_nullable_accessors", file, 448127176, kBool,
       false, nullptr,
       ScalarTrip<FileOptions>(jspb::generate_legacy_nullable_accessors,
                               true)},
      {"mapvault::metadata_for_tag_id", field, 1331432, kInt32, false, nullptr,
       ScalarTrip<FieldOptions>(mapvault::metadata_for_tag_id, -7)},
      {"ombrith::msg_temp_logs_only", message, 21623477, kBool, false, nullptr,
       ScalarTrip<MessageOptions>(ombrith::msg_temp_logs_only, true)},
      {"ombrith::msg_not_logged_in_brannock", message, 21596320, kBool, false,
       nullptr,
       ScalarTrip<MessageOptions>(ombrith::msg_not_logged_in_brannock, true)},
      {"ombrith::msg_details", message, 21467048, kMessage, false,
       &ombrith::MessageDetails::default_instance(),
       MessageTrip<MessageOptions>(ombrith::msg_details,
                                   [](ombrith::MessageDetails* d) {
                                     // Fills a nested entry, so the payload comparison also covers
                                     // a message inside the extension's own message.
                                     auto* type = d->add_type();
                                     type->set_name("n");
                                     type->set_value("v");
                                   })},
      {"ombrith::field_encryption_key_name", message, 26652850, kString, false,
       nullptr,
       ScalarTrip<MessageOptions>(ombrith::field_encryption_key_name,
                                  std::string("key"))},
      {"ombrith::file_not_used_for_logging_except_enums", file, 21596320, kBool,
       false, nullptr,
       ScalarTrip<FileOptions>(ombrith::file_not_used_for_logging_except_enums,
                               true)},
      {"ombrith::file_vetted_for_logs_annotations", file, 28993747, kBool,
       false, nullptr,
       ScalarTrip<FileOptions>(ombrith::file_vetted_for_logs_annotations,
                               true)},
      {"ombrith::id_type", field, 21713708, kEnum, false, nullptr,
       ScalarTrip<FieldOptions>(ombrith::id_type, ombrith::LOGSID_HARDWARE_ID)},
      {"ombrith::temp_logs_only", field, 21623477, kBool, false, nullptr,
       ScalarTrip<FieldOptions>(ombrith::temp_logs_only, true)},
      {"ombrith::is_private_log", field, 23459630, kBool, false, nullptr,
       ScalarTrip<FieldOptions>(ombrith::is_private_log, true)},
      {"ombrith::not_logged_in_brannock", field, 21596320, kBool, false,
       nullptr, ScalarTrip<FieldOptions>(ombrith::not_logged_in_brannock, true)},
      {"ombrith::is_encrypted", field, 26652850, kBool, false, nullptr,
       ScalarTrip<FieldOptions>(ombrith::is_encrypted, true)},
      {"ombrith::max_recursion_depth", field, 53697879, kInt32, false, nullptr,
       ScalarTrip<FieldOptions>(ombrith::max_recursion_depth, 12)},
      {"ombrith::brannock_filter_override_approved_by_logs_access", field,
       56871503, kString, false, nullptr,
       ScalarTrip<FieldOptions>(
           ombrith::brannock_filter_override_approved_by_logs_access,
           std::string("ticket"))},
      {"ombrith::msg_id_type", message, 21713708, kEnum, false, nullptr,
       ScalarTrip<MessageOptions>(ombrith::msg_id_type,
                                  ombrith::LOGSID_PUBLIC_ACCOUNT_ID)},
      {"mapvault::field_id_options", message, 38142873, kMessage, false,
       &mapvault::FieldIdOptions::default_instance(),
       MessageTrip<MessageOptions>(
           mapvault::field_id_options,
           [](mapvault::FieldIdOptions* o) { o->set_field_id(9); })},
      {"replace_immutable_js_type_with_apps_jspb", message, 519787989, kBool,
       false, nullptr,
       ScalarTrip<MessageOptions>(protobuf::contrib::immutablejs::
                                      replace_immutable_js_type_with_apps_jspb,
                                  true)},
      {"replace_all_immutable_js_types_with_apps_jspb", file, 519787989, kBool,
       false, nullptr,
       ScalarTrip<FileOptions>(
           protobuf::contrib::immutablejs::
               replace_all_immutable_js_types_with_apps_jspb,
           true)},
      {"velquist::msg_semantic_type", message, 41149386, kEnum, false, nullptr,
       ScalarTrip<MessageOptions>(velquist::msg_semantic_type,
                                  velquist::ST_INTERNAL_OBJECT_ID)},
      {"velquist::msg_qualifier", message, 41551199, kMessage, false, qualifier,
       MessageTrip<MessageOptions>(velquist::msg_qualifier, qualify)},
      {"velquist::msg_location_qualifier", message, 69646961, kMessage, false,
       location,
       MessageTrip<MessageOptions>(velquist::msg_location_qualifier, locate)},
      {"velquist::msg_details", message, 41744383, kMessage, false,
       &velquist::MessageDetails::default_instance(),
       MessageTrip<MessageOptions>(velquist::msg_details,
                                   [](velquist::MessageDetails* d) {
                                     // One element in a repeated enum field is enough to give the
                                     // payload content.
                                     d->add_semantic_type(velquist::ST_NAME);
                                   })},
      {"velquist::msg_retention", message, 41909987, kMessage, true, retention,
       RepeatedTrip<MessageOptions>(velquist::msg_retention, retain)},
      {"velquist::file_vetted_for_velquist_annotations", file, 43601160, kBool,
       false, nullptr,
       ScalarTrip<FileOptions>(velquist::file_vetted_for_velquist_annotations,
                               true)},
      {"velquist::file_vetting_status", file, 71304954, kString, false,
       nullptr,
       ScalarTrip<FileOptions>(velquist::file_vetting_status,
                               std::string("vetted"))},
      {"velquist::semantic_type", field, 40075780, kEnum, false, nullptr,
       ScalarTrip<FieldOptions>(velquist::semantic_type, velquist::ST_AGE)},
      {"velquist::qualifier", field, 40270992, kMessage, false, qualifier,
       MessageTrip<FieldOptions>(velquist::qualifier, qualify)},
      {"velquist::location_qualifier", field, 69646961, kMessage, false,
       location, MessageTrip<FieldOptions>(velquist::location_qualifier, locate)},
      {"velquist::field_details", field, 40093572, kMessage, false,
       &velquist::FieldDetails::default_instance(),
       MessageTrip<FieldOptions>(velquist::field_details,
                                 [](velquist::FieldDetails* d) {
                                   d->add_semantic_type(velquist::ST_IMAGE);
                                 })},
      {"velquist::data_format", field, 40221563, kEnum, false, nullptr,
       ScalarTrip<FieldOptions>(velquist::data_format, velquist::DF_URL)},
      {"velquist::retention", field, 40223876, kMessage, true, retention,
       RepeatedTrip<FieldOptions>(velquist::retention, retain)},
      {"velquist::classification::options", enum_value, 268862122, kMessage,
       false, &velquist::classification::Options::default_instance(),
       MessageTrip<EnumValueOptions>(velquist::classification::options,
                                     [](velquist::classification::Options* o) {
                                       o->add_label("public");
                                     })},
  };
}

// Looks up each row in the runtime's registry by extendee and number and compares what was
// registered with the table. It works on the registry alone, without serialising anything.
TEST(ExtensionRegistrationTest, EveryExtensionIsRegisteredOnceByNumber) {
  const std::vector<ExtensionCase> cases = AllExtensions();
  // Catches a row dropped or added by accident; the number has to move together with the table.
  ASSERT_EQ(cases.size(), 53u);
  // Keyed by the pair because numbers repeat across extendees: 68120272 occurs five times in the
  // table, each time under a different options message.
  std::set<std::pair<const MessageLite*, int>> seen;
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // emplace returns false in second when the pair is already there, so a row copied without a
    // new number is reported at this point. The loop still goes on to look it up.
    EXPECT_TRUE(seen.emplace(c.extendee, c.number).second)
        << "extendee and number shared with another extension";
    ExtensionInfo info;
    // Find fills info only on success, so the assertion has to stop the test before the fields are
    // read. It ends the whole loop, and later rows then go unchecked.
    ASSERT_TRUE(GeneratedExtensionFinder(c.extendee).Find(c.number, &info));
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.is_repeated, c.repeated);
    // Holds for the repeated rows as well: both are message fields, and only repeated scalar and
    // enum fields can be packed.
    EXPECT_FALSE(info.is_packed);
    // The registry keeps a message prototype only for message types, so for the other types this
    // part of info must not be read.
    if (c.type == kMessage) {
      // Pointer equality, not equal content: the runtime creates new extension messages from this
      // very instance.
      EXPECT_EQ(info.message_info.prototype, c.prototype);
    }
  }
}

// Built by an ordinary static initialiser: the registrations must already be
// in place by then, whatever the link order of the objects.
const bool registered_before_ordinary_initialisers = [] {
  // Only the two lookup results matter and the contents of info are discarded. One number is
  // tessaran::field on field options, the other NameProto's extension on the message set, so two
  // extendees from different schema headers are probed.
  ExtensionInfo info;
  return GeneratedExtensionFinder(&lite_options::FieldOptions::default_instance())
             .Find(68120272, &info) &&
         GeneratedExtensionFinder(&util::MessageSet::default_instance())
             .Find(308676116, &info);
}();

// The flag was fixed during static initialisation, before main ran. Late registration would
// therefore show up here even though the lookups in the other tests, which run afterwards,
// succeed.
TEST(ExtensionRegistrationTest, RegistrationPrecedesOrdinaryInitialisers) {
  EXPECT_TRUE(registered_before_ordinary_initialisers);
}

// An ASSERT that fails inside a closure returns from that closure only, so the loop goes on and
// the remaining rows still run. The trace adds the row's name to each failure, which is needed
// because the closures share a few template bodies.
TEST(ExtensionRegistrationTest, EveryExtensionRoundTripsAValue) {
  for (const ExtensionCase& c : AllExtensions()) {
    SCOPED_TRACE(c.name);
    c.round_trip();
  }
}

// An enum number the schema does not define is not a parse error. The value is kept among the
// unknown fields, so the extension reads as absent while the data survives being written again.
TEST(ExtensionRegistrationTest, EnumExtensionRejectsUnknownValue) {
  // B8 D2 08 is the tag of field 17703 with the varint wire type.
  lite_options::FieldOptions options;
  // The three tag bytes decode to 0x38 + 0x52 * 128 + 8 * 16384 = 141624, which is 17703 * 8 + 0.
  // The last byte is the enum value, 7, which jstype does not have.
  const std::string bytes("\xB8\xD2\x08\x07", 4);
  ASSERT_TRUE(options.ParseFromString(bytes));
  EXPECT_FALSE(options.HasExtension(jspb::jstype));
  // The input comes back byte for byte, so a program that does not know the value can pass it on
  // without losing it.
  EXPECT_EQ(options.SerializeAsString(), bytes);
}

// Reads the table's five string extensions from messages where none is set. The objects are const,
// so GetExtension has to return the registered default without creating an entry.
TEST(ExtensionRegistrationTest, StringDefaultsAreEmpty) {
  const lite_options::FileOptions file;
  const lite_options::MessageOptions message;
  const lite_options::FieldOptions field;
  EXPECT_EQ(message.GetExtension(jspb::message_id), "");
  EXPECT_EQ(file.GetExtension(jspb::js_namespace), "");
  EXPECT_EQ(message.GetExtension(ombrith::field_encryption_key_name), "");
  EXPECT_EQ(
      field.GetExtension(
          ombrith::brannock_filter_override_approved_by_logs_access),
      "");
  EXPECT_EQ(file.GetExtension(velquist::file_vetting_status), "");
}

}  // namespace
