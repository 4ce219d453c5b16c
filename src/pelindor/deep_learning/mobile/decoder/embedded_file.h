// A file compiled into the library: the record of an embedded-file table.
// A table is an array of records closed by one whose fields are all zero.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DECODER_EMBEDDED_FILE_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DECODER_EMBEDDED_FILE_H_

#include <cstdint>

namespace pelindor::deep_learning {

struct EmbeddedFile {
  const char* name;
  const char* data;
  uint64_t size;
  // MD5 of the bytes; carried for tooling, not checked.
  unsigned char md5[16];
};

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DECODER_EMBEDDED_FILE_H_
