// An OpenVPN configuration as the configuration guard reads it.
// Property: the guard's reading of every line (a directive, an inline block
// or a comment) is the one OpenVPN's rules give. A second reading, written
// here as OpenVPN's tokeniser is laid out (a table of states and character
// classes, lines taken in the pieces OpenVPN reads), reads the same bytes
// twice: as vanectl's DNS hooks rewrite the file (every line ended by "\n"
// alone) and as the file came, which OpenVPN reads when there is no hook
// script. Whatever the guard accepts must read the same in both, unless
// OpenVPN cannot read that form at all; and the guard refuses only what
// OpenVPN cannot read or what it refuses on purpose (long lines, NULs, a
// line that reads differently with a Windows line end, as one that ends in
// an escaped "\r" does). And whatever the guard lets through, OpenVPN
// applies none of the directives that run a program, load code, write files
// or set variables for the scripts, a list kept here apart from the guard's
// own, but for the distribution's DNS hook lines and variables that no
// script reads, judged by the name OpenVPN gives the variable.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/constants.hpp"
#include "support/harness.hpp"
#include "vpn/config_guard.hpp"
#include "vpn/openvpn_reader.hpp"

namespace vanectl::fuzzing {
namespace {

using Directives = std::vector<ConfigurationDirective>;

// --- One line: OpenVPN's tokeniser as a table --------------------------------

enum class State : std::uint8_t { Initial, Unquoted, DoubleQuoted, SingleQuoted };
// Space is what isspace() says in the "C" locale; End is the NUL that ends
// the line, which OpenVPN's loop reads as one more character.
enum class Class : std::uint8_t { Space, End, Comment, DoubleQuote, SingleQuote, Backslash, Other };
enum class Act : std::uint8_t {
  Skip,    // nothing kept
  Keep,    // the character joins the word
  Close,   // the word ends, without the character
  Stop,    // the rest of the line is a comment
  Escape,  // a backslash: the next character is taken by the escaped rules
  Refuse,  // OpenVPN rejects the line
};
struct Rule {
  Act act;
  State next;
};

constexpr std::size_t kStates = 4;
constexpr std::size_t kClasses = 7;
using RuleTable = std::array<std::array<Rule, kClasses>, kStates>;

constexpr State kI = State::Initial;
constexpr State kU = State::Unquoted;
constexpr State kD = State::DoubleQuoted;
constexpr State kS = State::SingleQuoted;

// Columns: Space, End, Comment, DoubleQuote, SingleQuote, Backslash, Other.
// clang-format off: the rule tables keep a row per state.
constexpr RuleTable kPlainRules = {{
    /* Initial */ {{{Act::Skip, kI}, {Act::Skip, kI}, {Act::Stop, kI}, {Act::Skip, kD}, {Act::Skip, kS},
                    {Act::Escape, kI}, {Act::Keep, kU}}},
    /* Unquoted */ {{{Act::Close, kI}, {Act::Close, kI}, {Act::Keep, kU}, {Act::Keep, kU}, {Act::Keep, kU},
                     {Act::Escape, kU}, {Act::Keep, kU}}},
    /* DoubleQuoted */ {{{Act::Keep, kD}, {Act::Skip, kD}, {Act::Keep, kD}, {Act::Close, kI}, {Act::Keep, kD},
                         {Act::Escape, kD}, {Act::Keep, kD}}},
    /* SingleQuoted */ {{{Act::Keep, kS}, {Act::Skip, kS}, {Act::Keep, kS}, {Act::Keep, kS}, {Act::Close, kI},
                         {Act::Keep, kS}, {Act::Keep, kS}}},
}};

// After a backslash only a backslash, a double quote or white space may
// follow inside a word; where a word would begin, white space is dropped and
// a comment still begins. An escaped end leaves the word unfinished.
constexpr RuleTable kEscapedRules = {{
    /* Initial */ {{{Act::Skip, kI}, {Act::Skip, kI}, {Act::Stop, kI}, {Act::Keep, kU}, {Act::Refuse, kI},
                    {Act::Keep, kU}, {Act::Refuse, kI}}},
    /* Unquoted */ {{{Act::Keep, kU}, {Act::Skip, kU}, {Act::Refuse, kU}, {Act::Keep, kU}, {Act::Refuse, kU},
                     {Act::Keep, kU}, {Act::Refuse, kU}}},
    /* DoubleQuoted */ {{{Act::Keep, kD}, {Act::Skip, kD}, {Act::Refuse, kD}, {Act::Keep, kD}, {Act::Refuse, kD},
                         {Act::Keep, kD}, {Act::Refuse, kD}}},
    /* SingleQuoted: a backslash escapes nothing there */ kPlainRules[3],
}};
// clang-format on

constexpr std::size_t kMaxWords = 16;      // OpenVPN's MAX_PARMS: later words are ignored
constexpr std::size_t kMaxWordSize = 255;  // a longer word does not fit OpenVPN's buffer
constexpr std::size_t kPieceSize = 255;    // fgets() into a 256-byte line buffer

Class ClassOf(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r': return Class::Space;
    case '#':
    case ';': return Class::Comment;
    case '"': return Class::DoubleQuote;
    case '\'': return Class::SingleQuote;
    case '\\': return Class::Backslash;
    default: return Class::Other;
  }
}

std::optional<std::vector<std::string>> ParseLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  State state = State::Initial;
  bool escaped = false;
  for (std::size_t i = 0; i <= line.size() && words.size() < kMaxWords; ++i) {
    const bool end = i == line.size();
    const char c = end ? '\0' : line[i];
    const Class kind = end ? Class::End : ClassOf(c);
    const Rule rule =
        (escaped ? kEscapedRules : kPlainRules)[static_cast<std::size_t>(state)][static_cast<std::size_t>(kind)];
    escaped = false;
    switch (rule.act) {
      case Act::Skip: break;
      case Act::Keep:
        if (word.size() == kMaxWordSize) return std::nullopt;
        word.push_back(c);
        break;
      case Act::Close:
        words.push_back(std::move(word));
        word.clear();
        break;
      case Act::Stop: return words;
      case Act::Escape: escaped = true; break;
      case Act::Refuse: return std::nullopt;
    }
    state = rule.next;
  }
  if (state != State::Initial) return std::nullopt;
  return words;
}

// --- The file: pieces, inline blocks, <connection> blocks --------------------

// Text as C's string functions see it: up to the first NUL.
std::string_view AsCString(std::string_view text) { return text.substr(0, text.find('\0')); }

bool IsCLocaleSpace(char c) { return ClassOf(c) == Class::Space; }

// OpenVPN drops one leading "--" of the first word.
void DropDoubleDash(std::string& word) {
  if (word.size() >= 3 && word.starts_with("--")) word.erase(0, 2);
}

std::optional<std::string> InlineTag(const std::vector<std::string>& words) {
  if (words.size() != 1 || words[0].size() < 2 || !words[0].starts_with('<') || !words[0].ends_with('>')) {
    return std::nullopt;
  }
  return words[0].substr(1, words[0].size() - 2);
}

bool ClosesBlock(std::string_view line, const std::string& tag) {
  while (!line.empty() && IsCLocaleSpace(line.front())) line.remove_prefix(1);
  return line.starts_with("</" + tag + ">");
}

// A source of lines: the file read by fgets(), or the text of a
// <connection> block split at "\n".
class Lines {
 public:
  virtual ~Lines() = default;
  virtual std::optional<std::string> Next() = 0;
};

class FilePieces final : public Lines {
 public:
  explicit FilePieces(std::string_view bytes) : rest_(bytes) {}
  // At most 255 bytes, up to and with the first "\n".
  std::optional<std::string> Next() override {
    if (rest_.empty()) return std::nullopt;
    const std::size_t newline = rest_.substr(0, kPieceSize).find('\n');
    const std::size_t length = newline == std::string_view::npos ? std::min(rest_.size(), kPieceSize) : newline + 1;
    std::string piece(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return piece;
  }

 private:
  std::string_view rest_;
};

// OpenVPN's buf_parse(): a line ends at "\n" or NUL, both taken with it;
// a line over 255 characters is cut there, and the character after its
// 256th is taken and lost; an empty last line is no line.
class BufferLines final : public Lines {
 public:
  explicit BufferLines(std::string_view text) : rest_(text) {}
  std::optional<std::string> Next() override {
    std::string line;
    bool atEnd = false;
    for (std::size_t taken = 0;; ++taken) {
      atEnd = rest_.empty();
      const char c = atEnd ? '\0' : rest_.front();
      if (!atEnd) rest_.remove_prefix(1);
      if (c == '\0' || c == '\n' || taken > kPieceSize) break;
      line.push_back(c);
    }
    if (line.size() > kPieceSize) line.resize(kPieceSize);
    if (atEnd && line.empty()) return std::nullopt;
    return line;
  }

 private:
  std::string_view rest_;
};

class OpenVpnModel {
 public:
  // The directives OpenVPN applies from the file, nullopt when it rejects it.
  static std::optional<Directives> Read(std::string_view bytes) {
    OpenVpnModel model;
    FilePieces pieces(bytes);
    if (!model.ReadLines(pieces, true)) return std::nullopt;
    return std::move(model.directives_);
  }

 private:
  // `fromFile`: lines come from fgets(), with their "\n", the first may
  // carry a byte order mark and a piece that fills the buffer is refused.
  bool ReadLines(Lines& lines, bool fromFile) {
    for (bool first = true;; first = false) {
      const auto piece = lines.Next();
      if (!piece) return true;
      std::string_view line = AsCString(*piece);
      if (fromFile && line.size() == kPieceSize && !line.ends_with('\n')) return false;
      if (fromFile && first && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      auto words = ParseLine(line);
      if (!words) return false;
      if (words->empty()) continue;
      DropDoubleDash(words->front());
      if (auto tag = InlineTag(*words)) {
        if (!ReadBlock(lines, *tag, fromFile)) return false;
        continue;
      }
      directives_.push_back({.words = std::move(*words), .isInline = false});
    }
  }

  // The block's text: the pieces of the file as they are, the lines of a
  // <connection> block with their "\n" put back (when it fits the buffer).
  bool ReadBlock(Lines& lines, const std::string& tag, bool fromFile) {
    std::string content;
    for (;;) {
      const auto piece = lines.Next();
      if (!piece) return false;
      std::string line(AsCString(*piece));
      if (!fromFile && line.size() < kPieceSize) line += '\n';
      if (ClosesBlock(line, tag)) break;
      content += line;
    }
    if (tag != "connection") {
      directives_.push_back({.words = {tag}, .isInline = true});
      return true;
    }
    BufferLines inner(content);
    return ReadLines(inner, false);
  }

  Directives directives_;
};

// --- What OpenVPN must not apply ---------------------------------------------

// OpenVPN 2.6's directives that run a program or load code, write or open
// files of their own, open sockets, change the process or hand variables to
// the scripts it runs.
constexpr auto kHazards = std::to_array<std::string_view>({"up",
                                                           "down",
                                                           "route-up",
                                                           "route-pre-down",
                                                           "ipchange",
                                                           "tls-verify",
                                                           "auth-user-pass-verify",
                                                           "learn-address",
                                                           "client-connect",
                                                           "client-disconnect",
                                                           "client-crresponse",
                                                           "tls-crypt-v2-verify",
                                                           "iproute",
                                                           "dns-updown",
                                                           "script-security",
                                                           "plugin",
                                                           "providers",
                                                           "engine",
                                                           "pkcs11-providers",
                                                           "pkcs11-id",
                                                           "pkcs11-id-management",
                                                           "show-pkcs11-ids",
                                                           "setenv",
                                                           "setenv-safe",
                                                           "config",
                                                           "cd",
                                                           "chroot",
                                                           "log",
                                                           "log-append",
                                                           "status",
                                                           "writepid",
                                                           "replay-persist",
                                                           "genkey",
                                                           "tls-export-cert",
                                                           "tmp-dir",
                                                           "dev-node",
                                                           "management",
                                                           "syslog",
                                                           "daemon",
                                                           "user",
                                                           "group"});

// The variables that neither the DNS scripts nor the programs they run read:
// OpenVPN's user variables, and names that services set for other clients or
// that OpenVPN reads as its own settings.
constexpr std::string_view kUserVariables = "UV_";
constexpr auto kUnreadVariables = std::to_array<std::string_view>(
    {"CLIENT_CERT", "FORWARD_COMPATIBLE", "REMOTE_RANDOM_HOSTNAME", "PUSH_PEER_INFO", "SERVER_POLL_TIMEOUT"});

// "setenv NAME [VALUE]" as OpenVPN 2.6 applies it: a variable whose name is
// NAME without the characters other than ASCII letters, digits and "_"
// (setenv_str drops them). With more or fewer words it sets nothing.
bool SetsOnlyAnUnreadVariable(std::span<const std::string> words) {
  if (words.size() < 2 || words.size() > 3) return true;
  std::string name;
  for (const char c : words[1]) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') name += c;
  }
  return name.starts_with(kUserVariables) || std::ranges::find(kUnreadVariables, name) != kUnreadVariables.end();
}

bool IsDnsHookScript(std::string_view word) {
  return word == constants::kUpdateResolvConfScript || word == constants::kUpdateResolvConfFallback ||
         word == constants::kUpdateSystemdResolvedScript;
}

// Whether OpenVPN 2.6, applying the directive, runs, loads or opens nothing
// but the distribution's DNS scripts and sets no variable a script reads.
// "setenv opt" has it apply what follows, once.
bool AppliesNoHazard(const ConfigurationDirective& directive) {
  std::span<const std::string> words = directive.words;
  if (words.size() >= 2 && words[0] == "setenv" && words[1] == "opt") words = words.subspan(2);
  if (words.empty() || std::ranges::find(kHazards, words[0]) == kHazards.end()) return true;
  if (directive.isInline) return false;
  if (words[0] == "script-security") return words.size() == 2 && words[1] == "2";
  if (words[0] == "setenv") return SetsOnlyAnUnreadVariable(words);
  return (words[0] == "up" || words[0] == "down") && words.size() == 2 && IsDnsHookScript(words[1]);
}

// --- The two forms of the file ------------------------------------------------

// The file as the DNS hooks write it back.
std::string Rewritten(std::string_view bytes) {
  std::string text;
  for (const std::string& line : TextLines(bytes)) text += line + "\n";
  return text;
}

// What the guard refuses on purpose although OpenVPN may read it: a NUL, a
// line too long to read in one piece, and a line that reads differently
// with a Windows line end, any "\r" before the end counted as part of it.
bool HoldsWhatTheGuardRefuses(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return true;
  return std::ranges::any_of(TextLines(bytes), [](const std::string& line) {
    const std::string body = line.substr(0, line.find_last_not_of('\r') + 1);
    return line.size() > kPieceSize - 1 || ParseLine(body + "\n") != ParseLine(body + "\r\n");
  });
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const std::string_view bytes = AsText(data, size);
  const ConfigurationReading reading = ReadConfiguration(bytes, "config.ovpn");
  const Status& status = reading.read;
  const Directives& read = reading.directives;
  const auto rewritten = OpenVpnModel::Read(Rewritten(bytes));
  if (!status) {
    Require(!rewritten || HoldsWhatTheGuardRefuses(bytes),
            "the guard refuses only what OpenVPN cannot read, or what it refuses on purpose");
    return 0;
  }
  Require(rewritten.has_value() && *rewritten == read, "the guard reads the rewritten file as OpenVPN does");
  const auto asItCame = OpenVpnModel::Read(bytes);
  Require(!asItCame || *asItCame == read, "the guard reads the file as it came as OpenVPN does, if OpenVPN reads it");
  if (CheckConfigurationIsSafe(reading)) {
    Require(std::ranges::all_of(*rewritten, AppliesNoHazard),
            "what the guard lets through runs nothing but the DNS scripts and opens nothing of its own");
  }
  return 0;
}
