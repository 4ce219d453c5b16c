/*
 * Carries the engine's settings as two optional sub-messages, each a pointer with its own presence
 * bit. A sub-message is created on first mutable access and then kept: clearing empties it and
 * drops the bit, so the bit, not the pointer, says whether it is set. Writing takes two passes, as
 * ByteSizeLong caches the sizes that _InternalSerialize reads. Bytes of unrecognised fields are
 * gathered while parsing and written back after the known fields.
 */
#include "pelindor/deep_learning/mobile/proto/pelindor_v3_options.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/parse_context.h>
#include <google/protobuf/wire_format_lite.h>

namespace pelindor::deep_learning {
namespace {

using ::google::protobuf::Arena;
using ::google::protobuf::internal::WireFormatLite;

}  // namespace

PelindorV3Options::PelindorV3Options(Arena* arena) : HandWrittenMessage(arena) {}

PelindorV3Options::PelindorV3Options(const PelindorV3Options& from)
    : PelindorV3Options(nullptr) {
  MergeFrom(from);
}

PelindorV3Options& PelindorV3Options::operator=(const PelindorV3Options& from) {
  CopyFrom(from);
  return *this;
}

PelindorV3Options::~PelindorV3Options() {
  // Sub-messages and unknown bytes on an arena belong to the arena.
  if (GetOwningArena() != nullptr) return;
  // Either pointer may be null if its sub-message was never requested, which delete accepts.
  delete detector_options_;
  delete oned_decoder_options_;
  _internal_metadata_.Delete<std::string>();
}

std::string PelindorV3Options::GetTypeName() const {
  return "pelindor.deep_learning.PelindorV3Options";
}

PelindorV3Options* PelindorV3Options::New(Arena* arena) const {
  // The first argument picks where the message is allocated, the second is passed to its
  // constructor; with a null arena the caller owns the result.
  return Arena::Create<PelindorV3Options>(arena, arena);
}

void PelindorV3Options::Clear() {
  if (detector_options_ != nullptr) detector_options_->Clear();
  if (oned_decoder_options_ != nullptr) oned_decoder_options_->Clear();
  has_bits_ = 0;
  _internal_metadata_.Clear<std::string>();
}

void PelindorV3Options::MergeFrom(const PelindorV3Options& from) {
  if (&from == this) return;
  if (from.has_detector_options()) {
    // Merges field by field into what is already there; unset fields of the source leave the
    // target's alone.
    mutable_detector_options()->MergeFrom(from.detector_options());
  }
  if (from.has_oned_decoder_options()) {
    mutable_oned_decoder_options()->MergeFrom(from.oned_decoder_options());
  }
  _internal_metadata_.MergeFrom<std::string>(from._internal_metadata_);
}

const BarcodeDetectorClientOptions& PelindorV3Options::detector_options() const {
  // Tests the pointer, not the presence bit: after a clear, the kept and emptied object is
  // returned.
  return detector_options_ != nullptr ? *detector_options_
                                      : BarcodeDetectorClientOptions::default_instance();
}

BarcodeDetectorClientOptions* PelindorV3Options::mutable_detector_options() {
  // Asking for the pointer is enough to mark the field present, even if nothing is then written to
  // it.
  has_bits_ |= 1u;
  if (detector_options_ == nullptr) {
    detector_options_ = Arena::Create<BarcodeDetectorClientOptions>(GetOwningArena(),
                                                                   GetOwningArena());
  }
  return detector_options_;
}

void PelindorV3Options::clear_detector_options() {
  if (detector_options_ != nullptr) detector_options_->Clear();
  has_bits_ &= ~1u;
}

const OnedDecoderClientOptions& PelindorV3Options::oned_decoder_options() const {
  return oned_decoder_options_ != nullptr ? *oned_decoder_options_
                                          : OnedDecoderClientOptions::default_instance();
}

OnedDecoderClientOptions* PelindorV3Options::mutable_oned_decoder_options() {
  has_bits_ |= 2u;
  if (oned_decoder_options_ == nullptr) {
    oned_decoder_options_ =
        Arena::CreateMessage<OnedDecoderClientOptions>(GetOwningArena());
  }
  return oned_decoder_options_;
}

void PelindorV3Options::clear_oned_decoder_options() {
  if (oned_decoder_options_ != nullptr) oned_decoder_options_->Clear();
  has_bits_ &= ~2u;
}

size_t PelindorV3Options::ByteSizeLong() const {
  size_t total = 0;
  // One byte for the tag, then MessageSize counts the length prefix and the body: a present but
  // empty sub-message takes 1 + 1 + 0 = 2 bytes. It also refreshes the sub-message's cached size.
  if (has_detector_options()) total += 1 + WireFormatLite::MessageSize(detector_options());
  if (has_oned_decoder_options()) {
    total += 1 + WireFormatLite::MessageSize(oned_decoder_options());
  }
  return CacheByteSize(total);
}

// Nothing may change between the two passes, or the written length prefixes would not match the
// bodies.
uint8_t* PelindorV3Options::_InternalSerialize(
    uint8_t* target, google::protobuf::io::EpsCopyOutputStream* stream) const {
  if (has_detector_options()) {
    target = WireFormatLite::InternalWriteMessage(
        1, detector_options(), detector_options().GetCachedSize(), target, stream);
  }
  if (has_oned_decoder_options()) {
    target = WireFormatLite::InternalWriteMessage(
        2, oned_decoder_options(), oned_decoder_options().GetCachedSize(), target, stream);
  }
  return WriteUnknownFields(target, stream);
}

const char* PelindorV3Options::_InternalParse(const char* ptr,
                                              google::protobuf::internal::ParseContext* ctx) {
  namespace pbi = ::google::protobuf::internal;
  while (!ctx->Done(&ptr)) {
    uint32_t tag;
    ptr = pbi::ReadTag(ptr, &tag);
    if (ptr == nullptr) return nullptr;
    // The tag is 1 << 3 | 2 = 10. A repeated occurrence merges into the same sub-message.
    if (tag == (1 << 3 | WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
      ptr = ctx->ParseMessage(mutable_detector_options(), ptr);
    } else if (tag == (2 << 3 | WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
      ptr = ctx->ParseMessage(mutable_oned_decoder_options(), ptr);
    } else if (tag == 0 || (tag & 7) == WireFormatLite::WIRETYPE_END_GROUP) {
      // The end of an enclosing group.
      ctx->SetLastTag(tag);
      return ptr;
    } else {
      // Also takes fields 1 and 2 when they come with another wire type, so those bytes are kept
      // too.
      ptr = pbi::UnknownFieldParse(
          tag, _internal_metadata_.mutable_unknown_fields<std::string>(), ptr, ctx);
    }
    if (ptr == nullptr) return nullptr;
  }
  return ptr;
}

}  // namespace pelindor::deep_learning
