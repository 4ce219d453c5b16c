// Double-quote escaping for CSV fields.
#ifndef PLATFORM_STRINGS_CSV_ESCAPE_H_
#define PLATFORM_STRINGS_CSV_ESCAPE_H_

namespace VISTRELx_strings {

// Writes the NUL-terminated `src` into `dest` with every double quote doubled,
// followed by a NUL. Returns the bytes written (the NUL excluded), or -1 when
// `capacity` cannot hold them and the NUL.
long EscapeStrForCSV(const char* src, char* dest, long capacity);

}  // namespace VISTRELx_strings

#endif  // PLATFORM_STRINGS_CSV_ESCAPE_H_
