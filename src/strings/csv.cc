/*
 * Turns lists of fields into one delimited line and back. Joining appends each field as it is or
 * through AppendQuoted when NeedsQuotes says so. Splitting works inside the caller's buffer,
 * writing NULs over the text and collecting pointers into it, so the columns last only as long as
 * that buffer; the string version splits a private copy instead.
 */
#include "strings/csv.h"

#include <cstddef>
#include <memory>

#include "absl/strings/ascii.h"
#include "base/logging.h"
#include "platform/strings/csv_escape.h"
#include "strings/cstring_util.h"

namespace VISTRELx_strings {
namespace {

bool IsSpace(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }

bool NeedsQuotes(const std::string& field, char delim) {
  // front() and back() below need a non-empty field.
  if (field.empty()) return false;
  return field.find(delim) != std::string::npos || field.find('"') != std::string::npos ||
         IsSpace(field.front()) || IsSpace(field.back());
}

void AppendQuoted(const std::string& field, std::string* output) {
  // At worst every byte is a quote and doubles; the other 3 bytes are the two enclosing quotes and
  // the NUL. For a"b that is 9 bytes, of which 6 are appended.
  const size_t size = 2 * field.size() + 3;
  std::unique_ptr<char[]> buffer(new char[size]);
  buffer[0] = '"';
  const long escaped_size =
      EscapeStrForCSV(field.c_str(), buffer.get() + 1, static_cast<long>(2 * field.size() + 1));
  CHECK_GE(escaped_size, 0) << "Buffer somehow wasn't large enough.";
  CHECK_GE(static_cast<ptrdiff_t>(size), escaped_size + 3)
      << "Buffer should have one space at the beginning for a "
      << "double-quote, one at the end for a double-quote, and "
      << "one at the end for a closing '\\0'";
  buffer[escaped_size + 1] = '"';
  output->append(buffer.get(), static_cast<size_t>(escaped_size) + 2);
}

// Reads a quoted column starting just after its opening quote, unquoting it
// in place. Returns the byte that ended the column (a ',' or the NUL).
char* SplitQuotedColumn(char* start) {
  char* in = start;
  char* out = start;
  while (*in != '\0') {
    if (*in == '"') {
      // A doubled quote stands for one and the column goes on; a single one closes it. From
      // a""b",c the text becomes a"b and the comma is returned. Without a closing quote the column
      // runs to the NUL.
      if (in[1] != '"') {
        ++in;
        break;
      }
      ++in;
    }
    *out++ = *in++;
  }
  // Whatever lies between the closing quote and the next comma is dropped.
  while (*in != '\0' && *in != ',') ++in;
  *out = '\0';
  return in;
}

}  // namespace

void JoinCSVLineWithDelimiter(absl::Span<const std::string> fields, char delim,
                              std::string* output) {
  CHECK(output);
  CHECK(output->empty());
  // No fields and one empty field both give an empty line.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) output->push_back(delim);
    if (NeedsQuotes(fields[i], delim)) {
      AppendQuoted(fields[i], output);
    } else {
      output->append(fields[i]);
    }
  }
}

void JoinCSVLine(const std::vector<std::string>& fields, std::string* output) {
  JoinCSVLineWithDelimiter(fields, ',', output);
}

std::string JoinCSVLine(const std::vector<std::string>& fields) {
  std::string line;
  JoinCSVLine(fields, &line);
  return line;
}

void SplitCSVLineWithDelimiter(char* line, char delim, std::vector<char*>* cols) {
  if (*line == '\0') return;
  char* p = line;
  while (true) {
    while (*p != '\0' && *p != delim && IsSpace(*p)) ++p;
    char* column_end;
    bool more;
    if (delim == ',' && *p == '"') {
      cols->push_back(p + 1);
      column_end = SplitQuotedColumn(p + 1);
      more = *column_end != '\0';
    } else {
      column_end = p;
      while (*column_end != '\0' && *column_end != delim) ++column_end;
      // Noted before the NUL is written below, because `end` may equal `column_end` and the write
      // would then erase the delimiter.
      more = *column_end != '\0';
      char* end = column_end;
      while (end > p && end[-1] != delim && IsSpace(end[-1])) --end;
      *end = '\0';
      cols->push_back(p);
    }
    if (!more) return;
    p = column_end + 1;
  }
}

void SplitCSVLine(char* line, std::vector<char*>* cols) {
  SplitCSVLineWithDelimiter(line, ',', cols);
}

void SplitCSVLineWithDelimiterForStrings(const std::string& line, char delim,
                                         std::vector<std::string>* cols) {
  // The split overwrites its input, so it gets a copy; the columns become strings before that copy
  // is freed.
  std::unique_ptr<char[]> copy(strndup_with_new(line.data(), static_cast<long>(line.size())));
  std::vector<char*> pointers;
  SplitCSVLineWithDelimiter(copy.get(), delim, &pointers);
  for (const char* col : pointers) cols->emplace_back(col);
}

}  // namespace VISTRELx_strings
