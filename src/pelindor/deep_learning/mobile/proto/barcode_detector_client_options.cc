/*
 * Implements by hand a protobuf message that carries barcode detector settings, including its wire
 * reading and writing. One presence bit per field in has_bits_ decides what gets merged, sized and
 * written, so a field explicitly set to its default value still counts as present. The model
 * buffer is read through a view that points either at the message's own storage or at bytes the
 * caller keeps, with a flag telling which. Memory follows the owning arena: contents are exchanged
 * by pointer when two messages share one, and copied otherwise. ByteSizeLong has to run before
 * _InternalSerialize, which reuses the sub-message sizes cached there.
 */
#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/parse_context.h>
#include <google/protobuf/wire_format_lite.h>

#include <utility>

namespace pelindor::deep_learning {
namespace {

using ::google::protobuf::Arena;
using ::google::protobuf::internal::WireFormatLite;

// Wire types sit in the low three bits of a tag and the field number in the rest. A tag of 37 is 4
// * 8 + 5, so it reads as field 4 with a fixed32 value.
constexpr uint8_t kVarint = 0;
constexpr uint8_t kFixed32 = 5;
constexpr uint8_t kDelimited = 2;

}  // namespace

BarcodeDetectorClientOptions::BarcodeDetectorClientOptions(Arena* arena)
    : HandWrittenMessage(arena) {}

BarcodeDetectorClientOptions::BarcodeDetectorClientOptions(
    const BarcodeDetectorClientOptions& from)
    : BarcodeDetectorClientOptions(nullptr) {
  // The copy lives on the heap whatever arena the source uses. Merging into the fresh object also
  // turns a source's borrowed model buffer into bytes the copy owns.
  MergeFrom(from);
}

BarcodeDetectorClientOptions::BarcodeDetectorClientOptions(
    BarcodeDetectorClientOptions&& from) noexcept
    : BarcodeDetectorClientOptions(nullptr) {
  *this = std::move(from);
}

BarcodeDetectorClientOptions& BarcodeDetectorClientOptions::operator=(
    const BarcodeDetectorClientOptions& from) {
  CopyFrom(from);
  return *this;
}

// On the shared-arena path the source is left holding this message's previous contents, not an
// empty message, so callers shouldn't rely on what a moved-from object contains.
BarcodeDetectorClientOptions& BarcodeDetectorClientOptions::operator=(
    BarcodeDetectorClientOptions&& from) noexcept {
  if (this == &from) return *this;
  if (GetOwningArena() == from.GetOwningArena()) {
    InternalSwap(&from);
  } else {
    CopyFrom(from);
  }
  return *this;
}

BarcodeDetectorClientOptions::~BarcodeDetectorClientOptions() { SharedDtor(); }

void BarcodeDetectorClientOptions::SharedDtor() {
  // Sub-messages and unknown bytes on an arena belong to the arena.
  if (GetOwningArena() != nullptr) return;
  // Sub-messages are created only on first mutable access, so either pointer may still be null
  // here; deleting null does nothing.
  delete anchor_layers_;
  delete compute_settings_;
  _internal_metadata_.Delete<std::string>();
}

std::string BarcodeDetectorClientOptions::GetTypeName() const {
  return "pelindor.deep_learning.BarcodeDetectorClientOptions";
}

BarcodeDetectorClientOptions* BarcodeDetectorClientOptions::New(Arena* arena) const {
  // The first argument says where to allocate, the second is passed on to the constructor so the
  // message knows its arena. With a null arena the object is on the heap and the caller must
  // delete it.
  return Arena::Create<BarcodeDetectorClientOptions>(arena, arena);
}

void BarcodeDetectorClientOptions::Clear() {
  model_file_.clear();
  clear_model_buffer();
  // Sub-messages are emptied but kept for reuse, so pointers handed out earlier by the mutable
  // accessors stay valid. A non-null pointer therefore doesn't mean the field is present; only its
  // bit does.
  if (anchor_layers_ != nullptr) anchor_layers_->Clear();
  if (compute_settings_ != nullptr) compute_settings_->Clear();
  // These defaults are not zero, so they have to be restored one by one rather than by zeroing the
  // fields.
  num_classes_ = 2;
  max_detections_ = 10;
  score_threshold_ = 0.5f;
  nms_overlap_threshold_ = 0.05f;
  num_threads_ = 1;
  input_size_ = 320;
  num_keypoints_ = 4;
  has_bits_ = 0;
  _internal_metadata_.Clear<std::string>();
}

void BarcodeDetectorClientOptions::MergeFrom(const BarcodeDetectorClientOptions& from) {
  if (&from == this) return;
  // Only fields present in the source overwrite anything. If this message has max_detections_ 25
  // and the source holds 10 without its bit set, the result stays 25. Sub-messages are merged
  // field by field instead of being replaced.
  const uint32_t bits = from.has_bits_;
  if (bits & (1u << kModelFile)) set_model_file(from.model_file_);
  // A merged model buffer is always owned, even when the source only
  // references its bytes.
  if (bits & (1u << kModelBuffer)) set_model_buffer(from.model_buffer_);
  if (bits & (1u << kAnchorLayers)) mutable_anchor_layers()->MergeFrom(from.anchor_layers());
  if (bits & (1u << kComputeSettings)) {
    mutable_compute_settings()->MergeFrom(from.compute_settings());
  }
  if (bits & (1u << kNumClasses)) num_classes_ = from.num_classes_;
  if (bits & (1u << kMaxDetections)) max_detections_ = from.max_detections_;
  if (bits & (1u << kScoreThreshold)) score_threshold_ = from.score_threshold_;
  if (bits & (1u << kNmsOverlapThreshold)) {
    nms_overlap_threshold_ = from.nms_overlap_threshold_;
  }
  if (bits & (1u << kNumThreads)) num_threads_ = from.num_threads_;
  if (bits & (1u << kInputSize)) input_size_ = from.input_size_;
  if (bits & (1u << kNumKeypoints)) num_keypoints_ = from.num_keypoints_;
  has_bits_ |= bits;
  _internal_metadata_.MergeFrom<std::string>(from._internal_metadata_);
}

void BarcodeDetectorClientOptions::Swap(BarcodeDetectorClientOptions* other) {
  if (other == this) return;
  if (GetOwningArena() == other->GetOwningArena()) {
    InternalSwap(other);
  } else {
    // With different arenas no pointers may change hands, so the exchange takes three deep copies
    // through a heap temporary that is freed at the end of the block.
    BarcodeDetectorClientOptions temporary(*other);
    other->CopyFrom(*this);
    CopyFrom(temporary);
  }
}

// Both messages must have the same owning arena, as the two callers check first. Otherwise a
// message could end up pointing at memory with another lifetime. A new field must be added to this
// list too, or a swap would leave it behind.
void BarcodeDetectorClientOptions::InternalSwap(BarcodeDetectorClientOptions* other) {
  using std::swap;
  _internal_metadata_.InternalSwap(&other->_internal_metadata_);
  swap(has_bits_, other->has_bits_);
  swap(model_file_, other->model_file_);
  // Views move as they are; an owned buffer moves with its storage and is
  // pointed at it again (a short string keeps its bytes inside itself).
  swap(model_buffer_storage_, other->model_buffer_storage_);
  swap(model_buffer_, other->model_buffer_);
  swap(model_buffer_owned_, other->model_buffer_owned_);
  // This must follow the swaps of storage and flag: the flag now describes the buffer just
  // received, and the swapped view may still point into the other message's string object.
  if (model_buffer_owned_) model_buffer_ = model_buffer_storage_;
  if (other->model_buffer_owned_) other->model_buffer_ = other->model_buffer_storage_;
  swap(anchor_layers_, other->anchor_layers_);
  swap(compute_settings_, other->compute_settings_);
  swap(num_classes_, other->num_classes_);
  swap(max_detections_, other->max_detections_);
  swap(score_threshold_, other->score_threshold_);
  swap(nms_overlap_threshold_, other->nms_overlap_threshold_);
  swap(num_threads_, other->num_threads_);
  swap(input_size_, other->input_size_);
  swap(num_keypoints_, other->num_keypoints_);
}

void BarcodeDetectorClientOptions::set_model_file(absl::string_view value) {
  model_file_.assign(value.data(), value.size());
  has_bits_ |= 1u << kModelFile;
}

std::string* BarcodeDetectorClientOptions::mutable_model_file() {
  // Asking for the pointer marks the field present, even if the caller never writes through it.
  has_bits_ |= 1u << kModelFile;
  return &model_file_;
}

void BarcodeDetectorClientOptions::clear_model_file() {
  model_file_.clear();
  has_bits_ &= ~(1u << kModelFile);
}

void BarcodeDetectorClientOptions::OwnModelBuffer(absl::string_view value) {
  // `value` may lie in the storage itself (a merge from a copy of this
  // message's own view); assign handles the overlap.
  model_buffer_storage_.assign(value.data(), value.size());
  model_buffer_ = model_buffer_storage_;
  model_buffer_owned_ = true;
}

void BarcodeDetectorClientOptions::set_model_buffer(absl::string_view value) {
  OwnModelBuffer(value);
  has_bits_ |= 1u << kModelBuffer;
}

// No bytes are copied, so the caller must keep them alive and unchanged for as long as this
// message, or one it is swapped with, may read them. Earlier owned bytes stay in the storage until
// it is next assigned or cleared.
void BarcodeDetectorClientOptions::set_model_buffer_view(absl::string_view value) {
  model_buffer_ = value;
  model_buffer_owned_ = false;
  has_bits_ |= 1u << kModelBuffer;
}

void BarcodeDetectorClientOptions::clear_model_buffer() {
  model_buffer_ = absl::string_view();
  model_buffer_owned_ = true;
  if (GetOwningArena() == nullptr) {
    // Swapping with a temporary gives the heap capacity back at once, which clear() alone would
    // not do and which matters for a large model. On an arena the string is only emptied.
    std::string().swap(model_buffer_storage_);
  } else {
    model_buffer_storage_.clear();
  }
  has_bits_ &= ~(1u << kModelBuffer);
}

const AnchorLayers& BarcodeDetectorClientOptions::anchor_layers() const {
  // Reading an absent field allocates nothing and leaves its bit alone; the caller gets the shared
  // default instance.
  return anchor_layers_ != nullptr ? *anchor_layers_ : AnchorLayers::default_instance();
}

AnchorLayers* BarcodeDetectorClientOptions::mutable_anchor_layers() {
  has_bits_ |= 1u << kAnchorLayers;
  if (anchor_layers_ == nullptr) {
    // The sub-message is created on this message's own arena, or on the heap when there is none,
    // which is what SharedDtor assumes when it decides whether to delete.
    anchor_layers_ = Arena::CreateMessage<AnchorLayers>(GetOwningArena());
  }
  return anchor_layers_;
}

void BarcodeDetectorClientOptions::clear_anchor_layers() {
  if (anchor_layers_ != nullptr) anchor_layers_->Clear();
  has_bits_ &= ~(1u << kAnchorLayers);
}

const acceleration::Acceleration& BarcodeDetectorClientOptions::compute_settings() const {
  return compute_settings_ != nullptr ? *compute_settings_
                                      : acceleration::Acceleration::default_instance();
}

acceleration::Acceleration* BarcodeDetectorClientOptions::mutable_compute_settings() {
  has_bits_ |= 1u << kComputeSettings;
  if (compute_settings_ == nullptr) {
    compute_settings_ = Arena::CreateMessage<acceleration::Acceleration>(GetOwningArena());
  }
  return compute_settings_;
}

void BarcodeDetectorClientOptions::clear_compute_settings() {
  if (compute_settings_ != nullptr) compute_settings_->Clear();
  has_bits_ &= ~(1u << kComputeSettings);
}

// Each tag counts as one byte because the field numbers stay below 16: the largest tag here, for
// field 12, is 96 and fits in seven bits. A max_detections_ of 10 takes 2 bytes in total, 300
// takes 3, and a negative int32 takes 11, since it is sign-extended to a ten-byte varint.
size_t BarcodeDetectorClientOptions::ByteSizeLong() const {
  size_t total = 0;
  if (Has(kModelFile)) total += 1 + WireFormatLite::StringSize(model_file_);
  if (Has(kModelBuffer)) {
    total += 1 + google::protobuf::io::CodedOutputStream::VarintSize64(model_buffer_.size()) +
             model_buffer_.size();
  }
  if (Has(kMaxDetections)) total += 1 + WireFormatLite::UInt32Size(max_detections_);
  if (Has(kScoreThreshold)) total += 1 + 4;
  if (Has(kNmsOverlapThreshold)) total += 1 + 4;
  // MessageSize also makes the sub-message cache its own size, which the serializer reads back
  // later as the length prefix.
  if (Has(kAnchorLayers)) total += 1 + WireFormatLite::MessageSize(anchor_layers());
  if (Has(kNumThreads)) total += 1 + WireFormatLite::Int32Size(num_threads_);
  if (Has(kComputeSettings)) total += 1 + WireFormatLite::MessageSize(compute_settings());
  if (Has(kInputSize)) total += 1 + WireFormatLite::Int32Size(input_size_);
  if (Has(kNumKeypoints)) total += 1 + WireFormatLite::Int32Size(num_keypoints_);
  if (Has(kNumClasses)) total += 1 + WireFormatLite::Int32Size(num_classes_);
  return CacheByteSize(total);
}

uint8_t* BarcodeDetectorClientOptions::_InternalSerialize(
    uint8_t* target, google::protobuf::io::EpsCopyOutputStream* stream) const {
  // Fields in number order, then the unknown bytes as they came.
  if (Has(kModelFile)) target = stream->WriteString(1, model_file_, target);
  if (Has(kModelBuffer)) {
    // EnsureSpace guarantees room for a few small writes, enough for a tag and a varint. The
    // payload can be of any length, so it goes through WriteRaw, which flushes as needed. WriteRaw
    // takes an int, so the buffer's size must fit in one.
    target = stream->EnsureSpace(target);
    target = WireFormatLite::WriteTagToArray(2, WireFormatLite::WIRETYPE_LENGTH_DELIMITED,
                                             target);
    target = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
        static_cast<uint32_t>(model_buffer_.size()), target);
    target = stream->WriteRaw(model_buffer_.data(), static_cast<int>(model_buffer_.size()),
                              target);
  }
  if (Has(kMaxDetections)) {
    target = stream->EnsureSpace(target);
    target = WireFormatLite::WriteUInt32ToArray(3, max_detections_, target);
  }
  if (Has(kScoreThreshold)) {
    target = stream->EnsureSpace(target);
    target = WireFormatLite::WriteFloatToArray(4, score_threshold_, target);
  }
  if (Has(kNmsOverlapThreshold)) {
    target = stream->EnsureSpace(target);
    target = WireFormatLite::WriteFloatToArray(5, nms_overlap_threshold_, target);
  }
  if (Has(kAnchorLayers)) {
    // The cached size must still match the content. Changing a sub-message after ByteSizeLong
    // would put a wrong length in front of it.
    target = WireFormatLite::InternalWriteMessage(6, anchor_layers(),
                                                  anchor_layers().GetCachedSize(), target,
                                                  stream);
  }
  if (Has(kNumThreads)) {
    target = stream->EnsureSpace(target);
    target = WireFormatLite::WriteInt32ToArray(8, num_threads_, target);
  }
  if (Has(kComputeSettings)) {
    target = WireFormatLite::InternalWriteMessage(9, compute_settings(),
                                                  compute_settings().GetCachedSize(),
                                                  target, stream);
  }
  if (Has(kInputSize)) {
    target = stream->EnsureSpace(target);
    target = WireFormatLite::WriteInt32ToArray(10, input_size_, target);
  }
  if (Has(kNumKeypoints)) {
    target = stream->EnsureSpace(target);
    target = WireFormatLite::WriteInt32ToArray(11, num_keypoints_, target);
  }
  if (Has(kNumClasses)) {
    target = stream->EnsureSpace(target);
    target = WireFormatLite::WriteInt32ToArray(12, num_classes_, target);
  }
  return WriteUnknownFields(target, stream);
}

const char* BarcodeDetectorClientOptions::_InternalParse(
    const char* ptr, google::protobuf::internal::ParseContext* ctx) {
  namespace pbi = ::google::protobuf::internal;
  // Done also moves ptr on to the next chunk of input when the current one is used up, so it has
  // to be called before each tag is read.
  while (!ctx->Done(&ptr)) {
    uint32_t tag;
    ptr = pbi::ReadTag(ptr, &tag);
    if (ptr == nullptr) return nullptr;
    const uint8_t wire_type = tag & 7;
    const uint32_t number = tag >> 3;
    // Both helpers advance ptr through the captured reference. A malformed varint sets it to null,
    // which the check at the bottom of the loop turns into a failed parse.
    const auto varint = [&ptr]() {
      uint64_t value;
      ptr = pbi::VarintParse(ptr, &value);
      return value;
    };
    // The value can start at any address, hence the unaligned load. No length check is needed at
    // this point because ParseContext keeps slop bytes beyond the position Done tests.
    const auto fixed32 = [&ptr]() {
      const float value = pbi::UnalignedLoad<float>(ptr);
      ptr += sizeof(float);
      return value;
    };
    bool known = true;
    if (number == 1 && wire_type == kDelimited) {
      ptr = pbi::InlineGreedyStringParser(mutable_model_file(), ptr, ctx);
    } else if (number == 2 && wire_type == kDelimited) {
      // A repeated field 2 replaces the earlier one. The view is set only after parsing, since
      // filling the string may move its bytes.
      model_buffer_storage_.clear();
      ptr = pbi::InlineGreedyStringParser(&model_buffer_storage_, ptr, ctx);
      model_buffer_ = model_buffer_storage_;
      model_buffer_owned_ = true;
      has_bits_ |= 1u << kModelBuffer;
    } else if (number == 3 && wire_type == kVarint) {
      set_max_detections(static_cast<uint32_t>(varint()));
    } else if (number == 4 && wire_type == kFixed32) {
      set_score_threshold(fixed32());
    } else if (number == 5 && wire_type == kFixed32) {
      set_nms_overlap_threshold(fixed32());
    } else if (number == 6 && wire_type == kDelimited) {
      // If the field occurs again, its content is merged into the same sub-message, as protobuf
      // expects for singular messages.
      ptr = ctx->ParseMessage(mutable_anchor_layers(), ptr);
    } else if (number == 8 && wire_type == kVarint) {
      // The cast keeps the low 32 bits, which restores negatives: -1 arrives as 64 one bits and
      // becomes -1 again.
      set_num_threads(static_cast<int32_t>(varint()));
    } else if (number == 9 && wire_type == kDelimited) {
      ptr = ctx->ParseMessage(mutable_compute_settings(), ptr);
    } else if (number == 10 && wire_type == kVarint) {
      set_input_size(static_cast<int32_t>(varint()));
    } else if (number == 11 && wire_type == kVarint) {
      set_num_keypoints(static_cast<int32_t>(varint()));
    } else if (number == 12 && wire_type == kVarint) {
      set_num_classes(static_cast<int32_t>(varint()));
    } else {
      // A known number with an unexpected wire type ends up here too, as does field 7, and is kept
      // as unknown data instead of failing the parse.
      known = false;
    }
    if (!known) {
      // The end of an enclosing group, or a field to keep as it came.
      if (tag == 0 || wire_type == WireFormatLite::WIRETYPE_END_GROUP) {
        // The tag is recorded so that the caller can check whether the parse stopped at the end
        // marker it was waiting for.
        ctx->SetLastTag(tag);
        return ptr;
      }
      ptr = pbi::UnknownFieldParse(
          tag, _internal_metadata_.mutable_unknown_fields<std::string>(), ptr, ctx);
    }
    if (ptr == nullptr) return nullptr;
  }
  return ptr;
}

}  // namespace pelindor::deep_learning
