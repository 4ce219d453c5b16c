// Conversion of a finished barcode record into its result message.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_CONVERT_TO_PROTO_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_CONVERT_TO_PROTO_H_

#include "pelindor/mobile/barcode.h"
#include "pelindor/proto/pelindor.pb.h"

namespace pelindor {

// The message form of `barcode`: the format bit mapped to the schema's
// format number, the value type, raw bytes, display value, the payload of
// the value type only, and the four corners truncated to integers. A record
// without exactly four corners is a broken invariant and ends the process.
lumora_vision_pelindor::Barcode ToProto(const Barcode& barcode);

}  // namespace pelindor

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_CONVERT_TO_PROTO_H_
