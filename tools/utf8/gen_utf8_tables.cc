// Writes the generated UTF-8 tables of src/util/utf8/internal from the
// Unicode data that ICU carries:
//   utf8_machines_data.cc  the byte-state machines (acceptor, scanners and
//                          converters) with their replacement records;
//   runetype_data.cc       the rune classification and case tables.
//
//   gen_utf8_tables write <source dir>   rewrites both files
//   gen_utf8_tables check <source dir>   exits 1 when either file differs
//                                        from what this ICU produces
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kMaxCodePoint = 0x10FFFF;

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    char buf[4];
    int32_t i = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), i, 4, static_cast<UChar32>(c),
              error);
    if (error) std::abort();
    out.append(buf, i);
  }
  return out;
}

std::string Utf8(char32_t c) { return Utf8(std::u32string(1, c)); }

bool IsScalar(int c) { return c < 0xD800 || (c > 0xDFFF && c <= kMaxCodePoint); }

// ---------------------------------------------------------------------------
// What a machine does with one character.

struct Action {
  enum Kind { kPass, kRefuse, kReplace };
  Kind kind = kPass;
  std::string text;    // replacement (plain text)
  std::string markup;  // replacement when the caller asks for markup
  bool compose_kana = false;
  bool operator<(const Action& o) const {
    return std::tie(kind, text, markup, compose_kana) <
           std::tie(o.kind, o.text, o.markup, o.compose_kana);
  }
  bool operator==(const Action& o) const {
    return !(*this < o) && !(o < *this);
  }
};

using ActionFn = std::function<Action(int)>;

Action Replace(const std::string& text) {
  Action a;
  a.kind = Action::kReplace;
  a.text = text;
  return a;
}

// Maps through `fn` and passes characters that it leaves unchanged.
ActionFn FromMapping(std::function<std::string(int)> fn) {
  return [fn](int c) {
    std::string mapped = fn(c);
    return mapped == Utf8(c) ? Action{} : Replace(mapped);
  };
}

// A scanner that refuses every character that `converter` changes.
ActionFn ScannerFor(ActionFn converter) {
  return [converter](int c) {
    Action a;
    if (converter(c).kind != Action::kPass) a.kind = Action::kRefuse;
    return a;
  };
}

const icu::Normalizer2& Nfkd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) std::abort();
  return *n;
}

const icu::Normalizer2& Nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) std::abort();
  return *n;
}

// The compatibility decomposition of `c` when its type is `type`.
std::optional<std::u32string> Decomposition(int c, UDecompositionType type) {
  if (u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) != type) return {};
  icu::UnicodeString d;
  if (!Nfkd().getDecomposition(c, d)) return {};
  std::u32string out;
  for (int32_t i = 0; i < d.length(); i = d.moveIndex32(i, 1)) {
    out.push_back(d.char32At(i));
  }
  return out;
}

std::string FoldFull(int c) {
  UChar in[2];
  int32_t in_len = 0;
  UBool error = false;
  U16_APPEND(in, in_len, 2, c, error);
  if (error) std::abort();
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(out, 8, in, in_len, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) std::abort();
  std::u32string text;
  for (int32_t i = 0; i < n;) {
    UChar32 ch;
    U16_NEXT(out, i, n, ch);
    text.push_back(ch);
  }
  return Utf8(text);
}

std::optional<std::string> FullwidthAlnumToAscii(int c) {
  if (c >= 0xFF10 && c <= 0xFF19) return std::string(1, '0' + (c - 0xFF10));
  if (c >= 0xFF21 && c <= 0xFF3A) return std::string(1, 'a' + (c - 0xFF21));
  if (c >= 0xFF41 && c <= 0xFF5A) return std::string(1, 'a' + (c - 0xFF41));
  return {};
}

// Half-width katakana that take a following voiced (or semi-voiced) mark.
bool TakesSoundMark(int c) {
  return c == 0xFF73 || (c >= 0xFF76 && c <= 0xFF84) ||
         (c >= 0xFF8A && c <= 0xFF8E);
}

Action LowerOrig(int c, bool japanese) {
  if (auto ascii = FullwidthAlnumToAscii(c)) return Replace(*ascii);
  if (japanese && c >= 0xFF65 && c <= 0xFF9F) {
    Action a = Replace(Utf8(*Decomposition(c, U_DT_NARROW)));
    a.compose_kana = TakesSoundMark(c);
    return a;
  }
  return FromMapping([](int ch) { return Utf8(u_tolower(ch)); })(c);
}

Action Fullwidth(int c) {
  auto d = Decomposition(c, U_DT_WIDE);
  if (!d) return {};
  Action a = Replace(Utf8(*d));
  switch (c) {
    case 0xFF02: a.markup = "&quot;"; break;
    case 0xFF06: a.markup = "&amp;"; break;
    case 0xFF07: a.markup = "&apos;"; break;
    case 0xFF1C: a.markup = "&lt;"; break;
    case 0xFF1E: a.markup = "&gt;"; break;
    default: break;
  }
  return a;
}

Action FullwidthAlnum(int c) {
  if (c >= 0xFF41 && c <= 0xFF5A) return Replace(std::string(1, 'a' + (c - 0xFF41)));
  if (c >= 0xFF21 && c <= 0xFF3A) return Replace(std::string(1, 'A' + (c - 0xFF21)));
  if (c >= 0xFF10 && c <= 0xFF19) return Replace(std::string(1, '0' + (c - 0xFF10)));
  return {};
}

// Full-width katakana and punctuation to their half-width forms; a voiced
// or semi-voiced letter becomes its base letter and a separate mark.
const std::map<int, std::string>& HalfwidthKatakana() {
  static const auto* table = [] {
    auto* m = new std::map<int, std::string>;
    for (int hw = 0xFF61; hw <= 0xFF9F; ++hw) {
      auto d = Decomposition(hw, U_DT_NARROW);
      if (d && d->size() == 1) (*m)[(*d)[0]] = Utf8(hw);
    }
    (*m)[0x300E] = (*m)[0x300C];
    (*m)[0x300F] = (*m)[0x300D];
    (*m)[0x309B] = (*m)[0x3099];
    (*m)[0x309C] = (*m)[0x309A];
    for (int c = 0x30A1; c <= 0x30FA; ++c) {
      icu::UnicodeString d;
      if (!Nfd().getDecomposition(c, d) || d.countChar32() != 2) continue;
      auto base = m->find(d.char32At(0));
      auto mark = m->find(d.char32At(d.moveIndex32(0, 1)));
      if (base != m->end() && mark != m->end()) {
        (*m)[c] = base->second + mark->second;
      }
    }
    return m;
  }();
  return *table;
}

Action HalfwidthKana(int c) {
  auto it = HalfwidthKatakana().find(c);
  return it == HalfwidthKatakana().end() ? Action{} : Replace(it->second);
}

bool IsInterchangeValid(int c) {
  if (c < 0x20) return c == 9 || c == 10 || c == 12 || c == 13;
  if (c < 0x7F) return true;
  if (c < 0xA0) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  return (c & 0xFFFE) != 0xFFFE;
}

// ---------------------------------------------------------------------------
// The trie of UTF-8 forms, with identical subtrees shared.

// A cell: the next node, or an action on the character's last byte, or a
// byte that no well-formed sequence allows here.
struct Cell {
  int child = -1;
  bool malformed = false;
  Action action;
  std::string original;  // the character's bytes, for a last-byte cell
  bool operator<(const Cell& o) const {
    return std::tie(child, malformed, action, original) <
           std::tie(o.child, o.malformed, o.action, o.original);
  }
};

struct Node {
  std::vector<Cell> cells;  // 256 for the start node, else 64 (0x80..0xBF)
  bool operator<(const Node& o) const { return cells < o.cells; }
};

class Trie {
 public:
  explicit Trie(ActionFn fn) : fn_(std::move(fn)) {
    Node start;
    start.cells.resize(256);
    for (int b = 0; b < 256; ++b) {
      Cell& cell = start.cells[b];
      if (b < 0x80) {
        cell.action = fn_(b);
        if (cell.action.kind == Action::kReplace) {
          cell.original = std::string(1, static_cast<char>(b));
        }
      } else if (b >= 0xC2 && b <= 0xDF) {
        cell.child = Build(b & 0x1F, 1, 0x80, 0xBF);
      } else if (b >= 0xE0 && b <= 0xEF) {
        cell.child = Build(b & 0x0F, 2, b == 0xE0 ? 0xA0 : 0x80,
                           b == 0xED ? 0x9F : 0xBF);
      } else if (b >= 0xF0 && b <= 0xF4) {
        cell.child = Build(b & 0x07, 3, b == 0xF0 ? 0x90 : 0x80,
                           b == 0xF4 ? 0x8F : 0xBF);
      } else {
        cell.malformed = true;
      }
    }
    start_ = Intern(std::move(start));
  }

  const std::vector<Node>& nodes() const { return nodes_; }
  int start() const { return start_; }

 private:
  int Build(int prefix, int remaining, int lo, int hi) {
    Node node;
    node.cells.resize(64);
    for (int b = 0x80; b <= 0xBF; ++b) {
      Cell& cell = node.cells[b - 0x80];
      int cp = (prefix << 6) | (b & 0x3F);
      if (b < lo || b > hi) {
        cell.malformed = true;
      } else if (remaining == 1) {
        cell.action = fn_(cp);
        if (cell.action.kind == Action::kReplace) cell.original = Utf8(cp);
      } else {
        cell.child = Build(cp, remaining - 1, 0x80, 0xBF);
      }
    }
    return Intern(std::move(node));
  }

  int Intern(Node node) {
    auto [it, inserted] = ids_.emplace(node, static_cast<int>(nodes_.size()));
    if (inserted) nodes_.push_back(std::move(node));
    return it->second;
  }

  ActionFn fn_;
  std::map<Node, int> ids_;
  std::vector<Node> nodes_;
  int start_ = -1;
};

// ---------------------------------------------------------------------------
// Layout and emission of one machine.

enum Exit {
  kMalformed = 240,
  kRefused = 242,
  kSetLast1 = 243,
  kShrink21 = 246,
  kShrink31 = 247,
  kShrink32 = 248,
  kRemap = 249,
  kRemapWide = 250,
  kSetLastStart = 251,
  kRemapKana = 252,
};

struct Machine {
  std::string name;
  int row_shift = 6;
  std::vector<uint8_t> states;
  std::vector<std::array<uint8_t, 4>> remaps;
  std::string remap_string;
  uint8_t fast[256] = {};
  uint32_t start_limit = 0;
  int max_growth = 0;
  uint32_t skip_low = 0;
  uint32_t skip_high = 0;
};

class Builder {
 public:
  Builder(std::string name, int row_shift, ActionFn fn)
      : trie_(std::move(fn)) {
    m_.name = std::move(name);
    m_.row_shift = row_shift;
  }

  Machine Build() {
    const auto& nodes = trie_.nodes();
    std::vector<int> state(nodes.size(), -1);
    // Replacement records for the kana composition must have one-byte
    // indices; reserve them first.
    for (const Node& node : nodes) {
      for (const Cell& cell : node.cells) {
        if (cell.action.compose_kana) RemapIndex(cell);
      }
    }
    if (m_.row_shift == 8) {
      // One full row per node, the start node first.
      int next = 1;
      state[trie_.start()] = 0;
      for (size_t i = 0; i < nodes.size(); ++i) {
        if (state[i] < 0) state[i] = next++;
      }
      m_.start_limit = 256;
      m_.states.assign(static_cast<size_t>(next) << 8, 0);
      for (size_t i = 0; i < nodes.size(); ++i) {
        EmitRow8(nodes[i], state[i], state, i == static_cast<size_t>(trie_.start()));
      }
    } else {
      LayoutWindows(nodes, &state);
    }
    FinishFastSkip();
    return std::move(m_);
  }

 private:
  // Side rows that a last-byte cell needs (0 when it needs none).
  int SideRows(const Cell& cell, bool start) {
    if (cell.child >= 0 || cell.malformed ||
        cell.action.kind != Action::kReplace) {
      return 0;
    }
    const std::string& from = cell.original;
    const std::string& to = cell.action.text;
    if (!cell.action.markup.empty() || cell.action.compose_kana) {
      return RemapIndex(cell) > 255 ? 2 : 1;
    }
    if (start) return to.size() == 1 ? 1 : (RemapIndex(cell) > 255 ? 2 : 1);
    if (from.size() == to.size()) {
      size_t same = 0;
      while (from[same] == to[same]) ++same;
      if (from.size() - same <= 3) return static_cast<int>(from.size() - same);
    }
    if (from.size() == 2 && to.size() == 1) return 1;
    if (from.size() == 3 && to.size() <= 2) return static_cast<int>(to.size());
    return RemapIndex(cell) > 255 ? 2 : 1;
  }

  // The exit code and the side-row values (side[k-1] for side row k).
  int ExitFor(const Cell& cell, bool start, uint8_t side[3]) {
    const std::string& from = cell.original;
    const std::string& to = cell.action.text;
    m_.max_growth = std::max<int>(
        m_.max_growth,
        std::max(to.size(), cell.action.markup.size()) - from.size());
    auto remap = [&]() {
      int index = RemapIndex(cell);
      side[0] = static_cast<uint8_t>(index & 0xFF);
      side[1] = static_cast<uint8_t>(index >> 8);
      if (cell.action.compose_kana) return static_cast<int>(kRemapKana);
      return index > 255 ? static_cast<int>(kRemapWide) : static_cast<int>(kRemap);
    };
    if (!cell.action.markup.empty() || cell.action.compose_kana) return remap();
    if (start) {
      if (to.size() != 1) return remap();
      side[0] = static_cast<uint8_t>(to[0]);
      return kSetLastStart;
    }
    if (from.size() == to.size()) {
      size_t same = 0;
      while (from[same] == to[same]) ++same;
      size_t k = from.size() - same;
      if (k <= 3) {
        for (size_t j = 1; j <= k; ++j) {
          side[j - 1] = static_cast<uint8_t>(to[to.size() - j]);
        }
        return kSetLast1 + static_cast<int>(k) - 1;
      }
    }
    if (from.size() == 2 && to.size() == 1) {
      side[0] = static_cast<uint8_t>(to[0]);
      return kShrink21;
    }
    if (from.size() == 3 && to.size() == 1) {
      side[0] = static_cast<uint8_t>(to[0]);
      return kShrink31;
    }
    if (from.size() == 3 && to.size() == 2) {
      side[1] = static_cast<uint8_t>(to[0]);
      side[0] = static_cast<uint8_t>(to[1]);
      return kShrink32;
    }
    return remap();
  }

  int TextOffset(const std::string& text) {
    size_t at = m_.remap_string.find(text);
    if (at == std::string::npos) {
      at = m_.remap_string.size();
      m_.remap_string += text;
    }
    if (at > 0xFFFF) std::abort();
    return static_cast<int>(at);
  }

  int RemapIndex(const Cell& cell) {
    auto key = std::make_pair(cell.original, cell.action);
    auto it = remap_ids_.find(key);
    if (it != remap_ids_.end()) return it->second;
    int index = static_cast<int>(m_.remaps.size());
    int offset = TextOffset(cell.action.text);
    uint8_t add = static_cast<uint8_t>(cell.action.text.size());
    if (!cell.action.markup.empty()) add |= 0x80;
    m_.remaps.push_back({static_cast<uint8_t>(cell.original.size()), add,
                         static_cast<uint8_t>(offset & 0xFF),
                         static_cast<uint8_t>(offset >> 8)});
    if (!cell.action.markup.empty()) {
      int markup = TextOffset(cell.action.markup);
      m_.remaps.push_back({static_cast<uint8_t>(cell.original.size()),
                           static_cast<uint8_t>(cell.action.markup.size()),
                           static_cast<uint8_t>(markup & 0xFF),
                           static_cast<uint8_t>(markup >> 8)});
    }
    if (m_.remaps.size() > 0xFFFF) std::abort();
    remap_ids_[key] = index;
    return index;
  }

  static uint8_t ScanEntry(const Cell& cell, const std::vector<int>& state) {
    if (cell.malformed) return kMalformed;
    if (cell.child >= 0) return static_cast<uint8_t>(state[cell.child]);
    return cell.action.kind == Action::kPass ? 0 : kRefused;
  }

  void EmitRow8(const Node& node, int s, const std::vector<int>& state,
                bool start) {
    uint8_t* row = &m_.states[static_cast<size_t>(s) << 8];
    for (int b = 0; b < 256; ++b) {
      if (start) {
        row[b] = ScanEntry(node.cells[b], state);
      } else {
        row[b] = (b < 0x80 || b > 0xBF) ? static_cast<int>(kMalformed)
                                        : ScanEntry(node.cells[b - 0x80], state);
      }
    }
  }

  // Row shift 6: the start row fills windows 0..3 and its side rows for
  // one-byte characters windows 4..5 and 8..9. Each other node takes a main
  // window and the side windows right after it; state e's window for the
  // continuation bytes is e + 2.
  void LayoutWindows(const std::vector<Node>& nodes, std::vector<int>* state) {
    const int start = trie_.start();
    std::vector<bool> used;
    auto take = [&](int first, int count) {
      if (static_cast<int>(used.size()) < first + count) used.resize(first + count);
      for (int i = 0; i < count; ++i) used[first + i] = true;
    };
    auto fits = [&](int first, int count) {
      for (int i = first; i < first + count; ++i) {
        if (i < static_cast<int>(used.size()) && used[i]) return false;
      }
      return true;
    };
    int start_side = 0;
    for (int b = 0; b < 0x80; ++b) {
      start_side = std::max(start_side, SideRows(nodes[start].cells[b], true));
    }
    take(0, 4);
    if (start_side >= 1) take(4, 2);
    if (start_side >= 2) take(8, 2);
    m_.start_limit = 256;
    std::vector<int> window(nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (static_cast<int>(i) == start) continue;
      int side = 0;
      for (const Cell& cell : nodes[i].cells) {
        side = std::max(side, SideRows(cell, false));
      }
      int w = 6;  // the first window whose state lies past the start row
      while (!fits(w, side + 1)) ++w;
      take(w, side + 1);
      window[i] = w;
      (*state)[i] = w - 2;
      if (w - 2 >= kMalformed) {
        std::fprintf(stderr, "%s: too many states\n", m_.name.c_str());
        std::exit(1);
      }
    }
    (*state)[start] = 0;
    // A mid-character state reads only continuation bytes, but the last
    // state's row must still lie inside the table.
    int windows = std::max<int>(used.size(), (*std::max_element(state->begin(), state->end())) + 4);
    m_.states.assign(static_cast<size_t>(windows) * 64, 0);
    for (int b = 0; b < 256; ++b) {
      const Cell& cell = nodes[start].cells[b];
      if (b < 0x80 && cell.action.kind == Action::kReplace) {
        uint8_t side[3] = {};
        m_.states[b] = static_cast<uint8_t>(ExitFor(cell, true, side));
        m_.states[256 + b] = side[0];
        m_.states[512 + b] = side[1];
      } else {
        m_.states[b] = ScanEntry(cell, *state);
      }
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (static_cast<int>(i) == start) continue;
      size_t base = static_cast<size_t>(window[i]) * 64;
      for (int j = 0; j < 64; ++j) {
        const Cell& cell = nodes[i].cells[j];
        if (cell.child < 0 && !cell.malformed &&
            cell.action.kind == Action::kReplace) {
          uint8_t side[3] = {};
          m_.states[base + j] = static_cast<uint8_t>(ExitFor(cell, false, side));
          for (int k = 1; k <= SideRows(cell, false); ++k) {
            m_.states[base + k * 64 + j] = side[k - 1];
          }
        } else {
          m_.states[base + j] = ScanEntry(cell, *state);
        }
      }
    }
  }

  // Bytes that leave the start state unchanged may be skipped; the skip
  // words pass the run of such bytes around 'a' (the commonest case in
  // text), else the run around the space.
  void FinishFastSkip() {
    for (int b = 0; b < 256; ++b) m_.fast[b] = m_.states[b] != 0;
    int lo = !m_.fast[0x61] ? 0x61 : !m_.fast[0x20] ? 0x20 : 0x80;
    int hi = lo - 1;
    if (lo < 0x80) {
      while (lo > 0 && !m_.fast[lo - 1]) --lo;
      hi = lo;
      while (hi + 1 < 0x80 && !m_.fast[hi + 1]) ++hi;
    }
    m_.skip_low = 0x01010101u * static_cast<uint32_t>(lo);
    m_.skip_high = hi >= 0x7F ? 0 : 0x01010101u * static_cast<uint32_t>(0x7F - hi);
  }

  Trie trie_;
  Machine m_;
  std::map<std::pair<std::string, Action>, int> remap_ids_;
};

bool Printable(uint8_t c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?';
}

// Writes bytes as a string literal, one line per `per_line` bytes.
void EmitBytes(std::ostream& out, const uint8_t* data, size_t n,
               size_t per_line) {
  for (size_t i = 0; i < n; ++i) {
    if (i % per_line == 0) out << (i ? "\"\n    \"" : "    \"");
    uint8_t c = data[i];
    if (Printable(c)) {
      out << static_cast<char>(c);
    } else {
      // The shortest octal escape, unless a digit follows on the same line.
      bool digit_follows = i + 1 < n && (i + 1) % per_line != 0 &&
                           Printable(data[i + 1]) && data[i + 1] >= '0' &&
                           data[i + 1] <= '7';
      char buf[8];
      std::snprintf(buf, sizeof buf, digit_follows ? "\\%03o" : "\\%o", c);
      out << buf;
    }
  }
  out << (n ? "\"" : "    \"\"");
}

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

void EmitMachine(std::ostream& out, const Machine& m) {
  out << "\n// " << m.name << "\n";
  out << "const unsigned char " << m.name << "[] =\n";
  EmitBytes(out, m.states.data(), m.states.size(), 64);
  out << ";\n";
  if (!m.remaps.empty()) {
    out << "const RemapEntry " << m.name << "_remap_base[] = {\n";
    for (size_t i = 0; i < m.remaps.size(); ++i) {
      const auto& r = m.remaps[i];
      out << (i % 6 == 0 ? "    " : " ") << "{" << int(r[0]) << ", "
          << int(r[1]) << ", " << (r[2] | (r[3] << 8)) << "},"
          << (i % 6 == 5 || i + 1 == m.remaps.size() ? "\n" : "");
    }
    out << "};\n";
    out << "const unsigned char " << m.name << "_remap_string[] =\n";
    EmitBytes(out, reinterpret_cast<const uint8_t*>(m.remap_string.data()),
              m.remap_string.size(), 48);
    out << ";\n";
  }
  out << "const unsigned char " << m.name << "_fast[] =\n";
  EmitBytes(out, m.fast, 256, 64);
  out << ";\n\n}  // namespace\n\n";
  out << "extern const UTF8StateMachineObj " << m.name << "_obj = {\n"
      << "    0, " << m.start_limit << ", " << m.states.size() << ", "
      << m.max_growth << ", " << m.row_shift << ", 1, " << Hex32(m.skip_low)
      << ", " << Hex32(m.skip_high) << ",\n    " << m.name << ",\n    "
      << (m.remaps.empty() ? "nullptr" : m.name + "_remap_base") << ",\n    "
      << (m.remaps.empty() ? "nullptr" : m.name + "_remap_string") << ",\n    "
      << m.name << "_fast,\n};\n\nnamespace {\n";
}

std::string MachinesSource() {
  auto lower = FromMapping([](int c) { return Utf8(u_tolower(c)); });
  auto upper = FromMapping([](int c) { return Utf8(u_toupper(c)); });
  auto title = FromMapping([](int c) { return Utf8(u_totitle(c)); });
  auto folded = FromMapping(FoldFull);
  auto interchange = [](int c) {
    Action a;
    if (!IsInterchangeValid(c)) a.kind = Action::kRefuse;
    return a;
  };
  struct MachineDef {
    const char* name;
    int row_shift;
    ActionFn fn;
  };
  const std::vector<MachineDef> machines = {
      {"utf8acceptinterchange", 8, interchange},
      {"utf8scannotfw", 8, ScannerFor(Fullwidth)},
      {"utf8scannotfw_an", 8, ScannerFor(FullwidthAlnum)},
      {"utf8scannothwk", 8, ScannerFor(HalfwidthKana)},
      {"utf8cvtfw", 6, Fullwidth},
      {"utf8cvtfw_an", 6, FullwidthAlnum},
      {"utf8cvthwk", 6, HalfwidthKana},
      {"utf8cvtfolded", 6, folded},
      {"utf8cvtlower", 6, lower},
      {"utf8cvtlowerorig", 6, [](int c) { return LowerOrig(c, false); }},
      {"utf8cvtlowerorigja", 6, [](int c) { return LowerOrig(c, true); }},
      {"utf8cvttitle", 6, title},
      {"utf8cvtupper", 6, upper},
  };
  std::ostringstream out;
  out << "// Generated by tools/utf8/gen_utf8_tables from the Unicode "
         "data of ICU "
      << U_ICU_VERSION << " (Unicode " << U_UNICODE_VERSION
      << "). Do not edit.\n"
      << "#include \"util/utf8/internal/utf8_machines.h\"\n\nnamespace {\n";
  std::vector<uint8_t> interchange_fast;
  for (const MachineDef& def : machines) {
    Machine m = Builder(def.name, def.row_shift, def.fn).Build();
    EmitMachine(out, m);
    if (std::string(def.name) == "utf8acceptinterchange") {
      interchange_fast.assign(m.fast, m.fast + 256);
      // The 7-bit checks refuse every byte from 0x80 on as well.
      for (int b = 0x80; b < 256; ++b) interchange_fast[b] = 1;
    }
  }
  out << "\n}  // namespace\n\nextern const uint8_t utf8acceptinterchange7bit_fast[256] = {\n";
  for (int b = 0; b < 256; ++b) {
    out << (b % 32 == 0 ? "    " : "") << int(interchange_fast[b]) << ","
        << (b % 32 == 31 ? "\n" : " ");
  }
  out << "};\n";
  return out.str();
}

// ---------------------------------------------------------------------------
// Rune tables.

struct RuneTables {
  std::vector<std::vector<int>> r, p, s;  // rows
};

// Splits the code points for which `delta(c)` is set into runs of equal
// delta: consecutive runs, every-other runs and singlets.
RuneTables Partition(const std::function<std::optional<int>(int)>& delta) {
  std::vector<std::optional<int>> d(kMaxCodePoint + 3);
  for (int c = 0; c <= kMaxCodePoint; ++c) d[c] = delta(c);
  RuneTables t;
  for (int c = 0; c <= kMaxCodePoint; ++c) {
    if (!d[c]) continue;
    int end = c;
    while (end < kMaxCodePoint && d[end + 1] == d[c]) ++end;
    if (end > c) {
      t.r.push_back({c, end, *d[c]});
      c = end;
      continue;
    }
    int alt = c;
    while (alt + 2 <= kMaxCodePoint && d[alt + 2] == d[c] && !d[alt + 1]) {
      alt += 2;
    }
    if (alt > c) {
      t.p.push_back({c, alt, *d[c]});
      // Clear the members so the scan does not take them again.
      for (int x = c + 2; x <= alt; x += 2) d[x].reset();
    } else {
      t.s.push_back({c, *d[c]});
    }
  }
  return t;
}

void EmitRuneTable(std::ostream& out, const std::string& name,
                   const std::vector<std::vector<int>>& rows, int columns,
                   bool biased) {
  out << "\nextern const int32_t " << name << "[] = {\n";
  int on_line = 0;
  for (const auto& row : rows) {
    out << (on_line == 0 ? "    " : " ");
    for (int i = 0; i < columns; ++i) {
      int v = row[i];
      if (biased && i == columns - 1) {
        out << v << " + kBias,";
      } else {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%04X,", v);
        out << buf;
      }
      if (i + 1 < columns) out << " ";
    }
    if (++on_line == (biased ? 3 : 4)) {
      out << "\n";
      on_line = 0;
    }
  }
  if (rows.empty()) out << "    0,";
  if (on_line != 0 || rows.empty()) out << "\n";
  out << "};\nextern const int " << name << "_size = " << rows.size() << ";\n";
}

std::string RuneSource() {
  std::ostringstream out;
  out << "// Generated by tools/utf8/gen_utf8_tables from the Unicode "
         "data of ICU "
      << U_ICU_VERSION << " (Unicode " << U_UNICODE_VERSION
      << "). Do not edit.\n"
      << "#include \"util/utf8/internal/runetype_data.h\"\n\n"
      << "namespace {\nconstexpr int32_t kBias = kRuneDeltaBias;\n}  // namespace\n";
  auto member = [](std::function<bool(int)> pred) {
    return [pred](int c) -> std::optional<int> {
      if (!pred(c)) return {};
      return 0;
    };
  };
  auto category = [](uint32_t mask) {
    return [mask](int c) { return (U_GET_GC_MASK(c) & mask) != 0; };
  };
  struct Class {
    const char* name;
    std::function<bool(int)> pred;
  };
  const std::vector<Class> classes = {
      {"digit", category(U_GC_ND_MASK)},
      {"alpha", category(U_GC_L_MASK)},
      {"upper", category(U_GC_LU_MASK)},
      {"lower", category(U_GC_LL_MASK)},
      // Title-case forms: letters that lower-case to something else and
      // title-case to themselves.
      {"title", [](int c) { return u_tolower(c) != c && u_totitle(c) == c; }},
  };
  for (const Class& cls : classes) {
    RuneTables t = Partition(member(cls.pred));
    std::string base = std::string("__is") + cls.name;
    EmitRuneTable(out, base + "r", t.r, 2, false);
    EmitRuneTable(out, base + "p", t.p, 2, false);
    EmitRuneTable(out, base + "s", t.s, 1, false);
  }
  struct Mapping {
    const char* name;
    UChar32 (*fn)(UChar32);
  };
  const std::vector<Mapping> mappings = {
      {"upper", u_toupper}, {"lower", u_tolower}, {"title", u_totitle}};
  for (const Mapping& mapping : mappings) {
    auto fn = mapping.fn;
    RuneTables t = Partition([fn](int c) -> std::optional<int> {
      if (!IsScalar(c) || fn(c) == c) return {};
      return fn(c) - c;
    });
    std::string base = std::string("__to") + mapping.name;
    EmitRuneTable(out, base + "r", t.r, 3, true);
    EmitRuneTable(out, base + "p", t.p, 3, true);
    EmitRuneTable(out, base + "s", t.s, 2, true);
  }
  return out.str();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "write") != 0 &&
                    std::strcmp(argv[1], "check") != 0)) {
    std::fprintf(stderr, "usage: %s write|check <source dir>\n", argv[0]);
    return 2;
  }
  const bool write = std::strcmp(argv[1], "write") == 0;
  const std::string dir = std::string(argv[2]) + "/src/util/utf8/internal/";
  const std::pair<std::string, std::string> files[] = {
      {dir + "utf8_machines_data.cc", MachinesSource()},
      {dir + "runetype_data.cc", RuneSource()},
  };
  int status = 0;
  for (const auto& [path, text] : files) {
    if (write) {
      std::ofstream(path, std::ios::binary) << text;
    } else if (ReadFile(path) != text) {
      std::fprintf(stderr, "%s differs from the tables of this ICU\n",
                   path.c_str());
      status = 1;
    }
  }
  return status;
}
