// A registry that maps a message type to the filter a logging layer applies
// to messages of that type before they are logged. Every change publishes a
// whole new map, so readers never lock; replaced maps stay allocated because
// a reader may still be searching one.
#ifndef BASE_CALLBACK_RPC_LOG_FILTER_H_
#define BASE_CALLBACK_RPC_LOG_FILTER_H_

#include <typeindex>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace rpc {

using Message = google::protobuf::Message;

struct FilterCallbackCallerInternal {
  void* context;
  bool (*function)(void* context, const Message* message);
};

// Registers the filter of `type` (not owned); a second registration of the
// same type ends the process.
void SetLogFilterInternal(std::type_index type, FilterCallbackCallerInternal* filter);
// Removes the filter of `type`; ends the process when there is none.
void EraseFilterOrDieInternal(std::type_index type);
bool HasLogFilterInternal(std::type_index type);
// The filter's answer for `message`, or false when `type` has no filter.
bool ApplyLogFilterInternal(std::type_index type, const Message* message);

}  // namespace rpc

#endif  // BASE_CALLBACK_RPC_LOG_FILTER_H_
