/*
 * Copies a string while doubling its quotes, checking the room before each write.
 */
#include "platform/strings/csv_escape.h"

namespace VISTRELx_strings {

long EscapeStrForCSV(const char* src, char* dest, long capacity) {
  long used = 0;
  for (; *src != '\0'; ++src) {
    const long need = *src == '"' ? 2 : 1;
    // Using >= keeps one byte free for the NUL. On failure dest holds an unterminated partial
    // copy.
    if (used + need >= capacity) return -1;
    dest[used++] = *src;
    if (*src == '"') dest[used++] = '"';
  }
  // Reached with no room only when src is empty and capacity is not positive.
  if (used >= capacity) return -1;
  dest[used] = '\0';
  return used;
}

}  // namespace VISTRELx_strings
