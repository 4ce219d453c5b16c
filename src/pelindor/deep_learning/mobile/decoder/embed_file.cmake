# Writes a C++ source holding one file as an embedded-file table.
# -DINPUT=<file> -DOUTPUT=<.cc> -DSYMBOL=<function prefix> -DNAME=<file name>
file(READ "${INPUT}" hex HEX)
file(MD5 "${INPUT}" md5)
file(SIZE "${INPUT}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){24})" "\\1\n" bytes "${bytes}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," digest "${md5}")
file(WRITE "${OUTPUT}"
"// Generated from ${NAME}; do not edit.
#include <cstddef>

#include \"pelindor/deep_learning/mobile/decoder/embedded_file.h\"

namespace {
alignas(16) const char kData[] = {
${bytes}
};
const pelindor::deep_learning::EmbeddedFile kToc[] = {
    {\"${NAME}\", kData, ${size}u, {${digest}}},
    {nullptr, nullptr, 0, {}},
};
}  // namespace

const pelindor::deep_learning::EmbeddedFile* ${SYMBOL}_create() { return kToc; }
size_t ${SYMBOL}_size() { return 1; }
")
