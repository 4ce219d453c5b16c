// Merging, clearing and the required-field checks of the map-feature
// address messages.

#include <string>

#include "gtest/gtest.h"
#include "schemas/address.pb.h"
#include "util/task/message_set.pb.h"

namespace {

using mapvault::AddressComponentProto;
using mapvault::AddressProto;
using mapvault::FeatureIdProto;
using mapvault::NameProto;

// Sets both required halves, so messages holding this id pass the check; the merge test reads the
// 22 back.
FeatureIdProto CompleteId() {
  FeatureIdProto id;
  id.set_cell_id(11);
  id.set_fprint(22);
  return id;
}

// The check descends through nested messages: an id with only cell_id fails by itself, inside a
// component, and inside an address that holds that component.
TEST(AddressCheckTest, FeatureIdNeedsBothHalves) {
  FeatureIdProto id;
  id.set_cell_id(1);
  EXPECT_FALSE(id.IsInitialized());
  AddressComponentProto component;
  *component.mutable_feature_id() = id;
  EXPECT_FALSE(component.IsInitialized());
  AddressProto address;
  *address.add_cross_street() = component;
  EXPECT_FALSE(address.IsInitialized());

  // The address holds its own copy of the component, so completing the local one does not repair
  // the address until it is assigned again.
  component.mutable_feature_id()->set_fprint(2);
  EXPECT_TRUE(component.IsInitialized());
  *address.mutable_cross_street(0) = component;
  EXPECT_TRUE(address.IsInitialized());
}

TEST(AddressCheckTest, NamesNeedTheirText) {
  AddressComponentProto component;
  // Only the optional language is set, which makes the name present but incomplete and fails the
  // component around it.
  component.add_parsed_name()->set_language("en");
  EXPECT_FALSE(component.IsInitialized());
  component.mutable_parsed_name(0)->set_text("Main");
  EXPECT_TRUE(component.IsInitialized());
}

TEST(AddressCheckTest, NestedOriginalAddressIsChecked) {
  AddressProto address;
  // The empty name sits three levels down, under an address nested in another address, so the
  // check has to recurse through the message's own type.
  address.mutable_original_address()->add_component()->add_parsed_name();
  EXPECT_FALSE(address.IsInitialized());
  address.mutable_original_address()->mutable_component(0)
      ->mutable_parsed_name(0)->set_text("x");
  EXPECT_TRUE(address.IsInitialized());
}

TEST(AddressCheckTest, TemporaryDataMembersAreChecked) {
  // An incomplete feature id attached as temporary data fails the check.
  AddressProto address;
  address.mutable_temporary_data()
      ->MutableExtension(FeatureIdProto::message_set_extension)
      ->set_cell_id(1);
  // The check reaches into the message set's extensions as well as ordinary fields. Replacing the
  // member with a complete id is enough to pass.
  EXPECT_FALSE(address.IsInitialized());
  *address.mutable_temporary_data()->MutableExtension(
      FeatureIdProto::message_set_extension) = CompleteId();
  EXPECT_TRUE(address.IsInitialized());
}

TEST(AddressCheckTest, LinesAndMetadataNeedNothing) {
  AddressProto address;
  address.add_address_lines()->add_line("1 Main St");
  address.mutable_metadata()->mutable_internal()->set_is_auto_generated(true);
  EXPECT_TRUE(address.IsInitialized());
}

TEST(AddressCheckTest, ParsingFlagsMissingRequiredFields) {
  NameProto name;
  name.set_language("en");
  // The partial variants skip the required-field check on both sides. ParseFromString would return
  // false for these bytes, whereas here the parse succeeds and IsInitialized reports the gap.
  const std::string bytes = name.SerializePartialAsString();
  NameProto parsed;
  EXPECT_TRUE(parsed.ParsePartialFromString(bytes));
  EXPECT_FALSE(parsed.IsInitialized());

  FeatureIdProto id;
  id.set_fprint(3);
  FeatureIdProto parsed_id;
  EXPECT_TRUE(parsed_id.ParsePartialFromString(id.SerializePartialAsString()));
  EXPECT_FALSE(parsed_id.IsInitialized());
}

// Repeated fields are appended, singular strings overwritten and singular messages merged field by
// field. With one component on each side the target ends with two, its own first.
TEST(AddressMergeTest, MergeAppendsRepeatedAndOverwritesSingular) {
  AddressProto target;
  target.add_component()->set_feature_type(1);
  target.set_formatted_address("old");
  // The two sides set different fields of original_address, so finding both afterwards shows that
  // the merge went into the message and did not replace it.
  target.mutable_original_address()->set_formatted_address("kept");

  AddressProto source;
  source.add_component()->set_feature_type(2);
  source.add_address_lines()->add_line("line");
  source.set_formatted_address("new");
  source.mutable_original_address()->add_component()->set_language_index(4);
  *source.mutable_temporary_data()->MutableExtension(
      FeatureIdProto::message_set_extension) = CompleteId();
  // The mutable accessor alone marks the field present, so an empty message must still carry its
  // presence across the merge.
  source.mutable_metadata();

  target.MergeFrom(source);
  ASSERT_EQ(target.component_size(), 2);
  EXPECT_EQ(target.component(0).feature_type(), 1);
  EXPECT_EQ(target.component(1).feature_type(), 2);
  EXPECT_EQ(target.address_lines_size(), 1);
  EXPECT_EQ(target.formatted_address(), "new");
  EXPECT_EQ(target.original_address().formatted_address(), "kept");
  EXPECT_EQ(target.original_address().component(0).language_index(), 4);
  EXPECT_TRUE(target.has_metadata());
  EXPECT_EQ(target.temporary_data()
                .GetExtension(FeatureIdProto::message_set_extension)
                .fprint(),
            22u);
  // The merge copies: the source is untouched and owns its own parts.
  EXPECT_EQ(source.component_size(), 1);
  EXPECT_EQ(source.formatted_address(), "new");

  // Merging into an empty message amounts to a copy, so the bytes must match exactly.
  AddressProto fresh;
  fresh.MergeFrom(source);
  EXPECT_EQ(fresh.SerializeAsString(), source.SerializeAsString());
}

TEST(AddressMergeTest, SelfCopyAndClear) {
  AddressProto address;
  address.add_component()->set_type(AddressComponentProto::TYPE_ROOM);
  // Present but empty: it adds a zero-length field to the bytes, so the comparison would notice if
  // the self-copy lost it.
  address.mutable_temporary_data();
  const std::string before = address.SerializeAsString();
  const AddressProto& same = address;
  // CopyFrom clears the target before merging, so it has to detect that source and target are the
  // same object or the content would be lost.
  address.CopyFrom(same);
  EXPECT_EQ(address.SerializeAsString(), before);

  // Clear drops the field's presence but keeps the allocated submessage for reuse, so the same
  // pointer comes back. Presence and bytes are tested first because the last mutable call marks
  // the field present again.
  util::MessageSet* kept = address.mutable_temporary_data();
  address.Clear();
  EXPECT_FALSE(address.has_temporary_data());
  EXPECT_EQ(address.SerializeAsString(), "");
  EXPECT_EQ(address.mutable_temporary_data(), kept);
}

TEST(AddressMergeTest, ComponentClearRestoresDefaults) {
  AddressComponentProto component;
  component.set_type(AddressComponentProto::TYPE_ROOM);
  component.set_feature_type(5);
  component.set_language_index(6);
  component.Clear();
  EXPECT_EQ(component.type(), AddressComponentProto::TYPE_FEATURE);
  EXPECT_EQ(component.feature_type(), 0);
  EXPECT_EQ(component.language_index(), 0);
  // A zero size shows that presence was reset too; a field merely set to its default value would
  // still be written.
  EXPECT_EQ(component.ByteSizeLong(), 0u);
}

// Bytes 98 06 are the tag 99 * 8 + 0 = 792 and 52 is 10 * 8 + 2 = 82, a string of length 1.
// Serialising writes the known field first and appends the preserved unknown bytes, so the two
// swap places.
TEST(AddressMergeTest, UnknownFieldsFollowKnownOnes) {
  // Field 99 (varint) precedes field 10 in the input.
  const std::string input("\x98\x06\x01\x52\x01z", 6);
  AddressProto address;
  ASSERT_TRUE(address.ParseFromString(input));
  EXPECT_EQ(address.formatted_address(), "z");
  EXPECT_EQ(address.SerializeAsString(), std::string("\x52\x01z\x98\x06\x01", 6));
}

// Two members of different types share one set. Each is found again by its own extension number
// after parsing, so neither may displace the other or be read as the other's type.
TEST(AddressMergeTest, AddressTravelsInAMessageSet) {
  util::MessageSet set;
  AddressProto* address =
      set.MutableExtension(AddressProto::message_set_extension);
  address->add_component()->add_parsed_name()->set_text("Elm");
  *set.MutableExtension(NameProto::message_set_extension)
       ->mutable_text() = "Oak";
  util::MessageSet parsed;
  ASSERT_TRUE(parsed.ParseFromString(set.SerializeAsString()));
  EXPECT_EQ(parsed.GetExtension(AddressProto::message_set_extension)
                .component(0).parsed_name(0).text(),
            "Elm");
  EXPECT_EQ(parsed.GetExtension(NameProto::message_set_extension).text(),
            "Oak");
}

}  // namespace
