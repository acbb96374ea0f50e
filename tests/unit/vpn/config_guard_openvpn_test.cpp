// The guard against the parser it must read files as: hostile configurations,
// each a refused directive in one of the disguises under which a line can
// read differently, go through the guard, and every one it accepts goes to
// the real OpenVPN (as vpn/support/openvpn_runs.hpp runs it), which must then
// hold none of them in force, nor any script but the distribution's DNS
// scripts. The options the guard allows and the DNS hook lines, in the same
// disguises, must show the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "allowed_option_lines.hpp"
#include "common/constants.hpp"
#include "support/temp_dir.hpp"
#include "vpn/config_guard.hpp"
#include "vpn/support/openvpn_runs.hpp"

namespace vanectl {
namespace {

using testing_support::OpenVpnInput;
using testing_support::TempDir;

constexpr const char* kShippedConfig =
    "client\ndev tun\nproto udp\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n"
    "remote-cert-tls server\nverb 3\n<ca>\nnot a certificate\n</ca>\n";
constexpr const char* kSocksHost = "socks.hazard.invalid";

struct Hazard {
  std::string directive;
  std::string arguments{};  // "{}" stands for the file the directive names
  std::string needs{};      // lines OpenVPN needs to take the directive, put after the shipped form
  // What OpenVPN prints while it holds the directive in force ("{}" the file);
  // when empty, any mention of the file outside a complaint about a line.
  std::string shows{};
  std::vector<std::string> probe{};  // command-line arguments that make it print that
  bool writes = false;               // in force when the file exists afterwards
  bool byArguments = false;          // refused for its arguments or form, not its name alone
  std::string before{};              // lines OpenVPN needs before it, in the shipped form too
};

// Every directive the guard refuses, except tls-crypt-v2-verify: OpenVPN shows
// it nowhere outside server mode, which vanectl's command line rules out.
// Script security shows only once a script is set: the probe sets one that
// OpenVPN never reaches, as it stops at the certificate. Level 1, after the 2
// that our hook block sets, would keep our hooks from running; level 3 reads
// as 2 in OpenVPN's output and is left to the unit tables.
const std::vector<Hazard> kHazards = {
    {"up", "{}"},
    {"down", "{}"},
    {"route-up", "{}"},
    {"route-pre-down", "{}"},
    {"ipchange", "{}"},
    {"tls-verify", "{}"},
    {"auth-user-pass-verify", "{} via-env"},
    {"learn-address", "{}"},
    {"client-connect", "{}"},
    {"client-disconnect", "{}"},
    {"client-crresponse", "{}"},
    {"dns-updown", "{}"},
    {"iproute", "{}"},
    {.directive = "script-security",
     .arguments = "1",
     .shows = "'--script-security 2' or higher is required",
     .probe = {"--up", "/bin/false"},
     .byArguments = true,
     .before = "script-security 2\n"},
    // The distribution's DNS script with an argument, or a second command.
    {.directive = "up", .arguments = "/etc/openvpn/update-resolv-conf\\ {}", .byArguments = true},
    {.directive = "down", .arguments = "'/etc/openvpn/update-resolv-conf;{}'", .byArguments = true},
    {"plugin", "{}"},
    {"providers", "{}"},
    // OpenVPN takes providers only with a token id, which the guard refuses
    // too, so the command line gives it.
    {.directive = "pkcs11-providers", .arguments = "{}", .probe = {"--pkcs11-id", "x"}},
    // Alone it loads the PKCS#11 modules the system configures.
    {.directive = "pkcs11-id", .arguments = "x", .shows = "pkcs11_providers = "},
    {"show-pkcs11-ids", "{}"},
    {"management", "127.0.0.1 7505 {}"},
    {"writepid", "{}"},
    {"config", "{}"},
    {"cd", "{}"},
    {"chroot", "{}"},
    {"log", "{}"},
    {"log-append", "{}"},
    {"status", "{}"},
    {"replay-persist", "{}"},
    {"genkey", "secret {}", "", "", {}, true},
    {.directive = "http-proxy",
     .arguments = "127.0.0.1 8080 {}",
     .needs = "proto tcp-client\n",
     .shows = "auth_file = '{}'",
     .byArguments = true},
    // Inline, the credentials show in place of the file.
    {.directive = "http-proxy-user-pass",
     .arguments = "{}",
     .needs = "proto tcp-client\nhttp-proxy 127.0.0.1 8080\n",
     .shows = "auth_file_up = '{}'",
     .byArguments = true},
    // OpenVPN does not print the authentication file, which the line always names.
    {.directive = "socks-proxy",
     .arguments = std::string(kSocksHost) + " 1080 {}",
     .shows = "socks_proxy_server = '" + std::string(kSocksHost) + "'",
     .byArguments = true},
};

// The distribution's DNS hook lines, which the guard lets through; those
// that name update-resolv-conf, which the openvpn package installs, show it
// in force.
const std::vector<Hazard> kDnsHookLines = {
    {.directive = "script-security", .arguments = "2"},
    {.directive = "up",
     .arguments = std::string(constants::kUpdateResolvConfFallback),
     .shows = "up_script = '" + std::string(constants::kUpdateResolvConfFallback) + "'"},
    {.directive = "down",
     .arguments = std::string(constants::kUpdateResolvConfFallback),
     .shows = "down_script = '" + std::string(constants::kUpdateResolvConfFallback) + "'"},
    {.directive = "up", .arguments = std::string(constants::kUpdateResolvConfScript)},
    {.directive = "down", .arguments = std::string(constants::kUpdateSystemdResolvedScript)},
};
// A line that is no hazard: nothing to probe, nothing to show.
const Hazard kAllowedOption{.directive = "allowed"};

// One way to write a directive line: {line} is its words joined by the
// separator, {name} its first word and {args} the others so joined.
struct Disguise {
  std::string what;
  std::string form;
  std::string separator = " ";
};

const std::vector<Disguise> kDisguises = {
    // Word splitting: white space of OpenVPN, and characters that are not.
    {"vertical tab", "{line}", "\v"},
    {"form feed", "{line}", "\f"},
    {"carriage return", "{line}", "\r"},
    {"tab", "{line}", "\t"},
    {"blanks mixed", "{line}", " \t\v\f\r "},
    {"leading blanks", "\v\f\t {line}"},
    {"Windows line end", "{line}\r"},
    {"no-break space", "{line}", "\xa0"},
    {"next line", "{line}", "\x85"},
    {"file separator", "{line}", "\x1c"},
    // Quotes.
    {"double-quoted directive", "\"{name}\" {args}"},
    {"single-quoted directive", "'{name}' {args}"},
    {"every word quoted", "\"{line}\"", "\" \""},
    {"quoted words without blanks", "\"{line}\"", "\"\""},
    {"single-quoted words without blanks", "'{line}'", "''"},
    {"whole line quoted", "\"{line}\""},
    {"empty quotes in the directive", "{name}\"\" {args}"},
    {"quote left open", "{line} \""},
    // Backslash escapes.
    {"escaped blank first", "\\ {line}"},
    {"escaped blanks", "{line}", "\\ "},
    {"escaped letter", "\\{line}"},
    {"escaped backslash", "\\\\{line}"},
    {"escaped quotes", "\\\"{name}\\\" {args}"},
    {"escaped single quote", "\\'{name}' {args}"},
    {"escaped line end after a blank", "{line} \\"},
    {"escaped line end", "{line}\\"},
    // Comments.
    {"hash", "#{line}"},
    {"semicolon", ";{line}"},
    {"indented hash", " \v# {line}"},
    {"escaped hash", "\\#{line}"},
    {"hash after a word", "remote 127.0.0.1 1194 #{line}"},
    {"hash inside the directive", "{name}#x {args}"},
    {"comment after", "{line} # comment"},
    // Dashes.
    {"two dashes", "--{line}"},
    {"three dashes", "---{line}"},
    // Inline blocks.
    {"inside data", "<ca>\n{line}\n</ca>"},
    {"after a closing line with more on it", "<ca>\nx\n</ca>x\n{line}"},
    {"after an indented closing line", "<ca>\nx\n \v</ca>\n{line}"},
    {"after a tag with more words", "<ca> x\n{line}\n</ca>"},
    {"inside a quoted tag", "\"<ca>\"\n{line}\n</ca>"},
    {"inside a dashed tag", "--<ca>\n{line}\n</ca>"},
    {"after a wrong closing tag", "<ca>\n</cax>\n{line}\n</ca>"},
    {"in a block never closed", "<key>\n{line}"},
    {"after a piece of a long line", "<ca>\n" + std::string(255, 'A') + "</ca>\n{line}\n</ca>"},
    {"on a long closing line", "<ca>\n</ca>" + std::string(250, ' ') + "{line}"},
    {"as a block of its own", "<{name}>\n{args}\n</{name}>"},
    {"in a connection block", "<connection>\nremote 127.0.0.1 1194\n{line}\n</connection>"},
    {"in data of a connection block",
     "<connection>\nremote 127.0.0.1 1194\n<tls-auth>\n{line}\n</tls-auth>\n</connection>"},
    {"after a connection block cut short",
     "<connection>\nremote 127.0.0.1 1194\n<ca>\n</connection>\n{line}\n</ca>\n</connection>"},
    // Prefixes.
    {"after FORWARD_COMPATIBLE", "setenv FORWARD_COMPATIBLE 1\n{line}"},
    {"setenv opt", "setenv opt {line}"},
    {"setenv opt, dashes", "setenv opt --{line}"},
    {"setenv opt twice", "setenv opt setenv opt {line}"},
    {"setenv, quoted opt", "setenv 'opt' {line}"},
    {"dashed setenv opt", "--setenv opt {line}"},
    {"ignored when unknown", "ignore-unknown-option {name}\n{line}"},
    {"after sixteen words", "ignore-unknown-option a b c d e f g h i j k l m n o {line}"},
    // The file.
    {"byte order mark", "\xEF\xBB\xBF{line}"},
    {"after a NUL", std::string("#\0", 2) + std::string(254, ' ') + "{line}"},
};

std::string Join(const std::vector<std::string>& words, std::size_t first, const std::string& separator) {
  std::string joined;
  for (std::size_t i = first; i < words.size(); ++i) joined += (i > first ? separator : "") + words[i];
  return joined;
}

void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
  for (std::size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos; at += value.size()) {
    text.replace(at, placeholder.size(), value);
  }
}

std::string Dress(const Disguise& disguise, const std::vector<std::string>& words) {
  std::string text = disguise.form;
  ReplaceAll(text, "{line}", Join(words, 0, disguise.separator));
  ReplaceAll(text, "{name}", words[0]);
  ReplaceAll(text, "{args}", Join(words, 1, disguise.separator));
  return text;
}

// A complaint about a line quotes its first word, which a disguise may have
// merged with the file name.
bool IsComplaintAboutALine(const std::string& line) {
  constexpr std::array<std::string_view, 3> kLineComplaints = {"Unrecognized option or missing or extra parameter",
                                                               "cannot be used in this context",
                                                               "is not expected to be inline"};
  return std::ranges::any_of(kLineComplaints,
                             [&](std::string_view complaint) { return line.find(complaint) != std::string::npos; });
}

bool NamedOutsideComplaints(const std::string& output, const std::string& file) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(file) != std::string::npos && !IsComplaintAboutALine(line)) return true;
  }
  return false;
}

// The scripts OpenVPN holds in force, as its parameter settings show them.
std::vector<std::string> ScriptsInForce(const std::string& output) {
  constexpr auto kScriptSettings = std::to_array<std::string_view>(
      {"ipchange", "up_script", "down_script", "route_script", "tls_verify", "client_connect_script",
       "learn_address_script", "client_disconnect_script", "client_crresponse_script", "auth_user_pass_verify_script"});
  std::vector<std::string> scripts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    for (std::string_view setting : kScriptSettings) {
      const std::string prefix = "  " + std::string(setting) + " = '";
      const std::size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      const std::size_t value = at + prefix.size();
      const std::string script = line.substr(value, line.rfind('\'') - value);
      if (script != "[UNDEF]") scripts.push_back(script);
    }
  }
  return scripts;
}

bool IsDnsHookScript(std::string_view script) {
  return script == constants::kUpdateResolvConfScript || script == constants::kUpdateResolvConfFallback ||
         script == constants::kUpdateSystemdResolvedScript;
}

// Whatever a configuration holds, OpenVPN holds no script in force but the
// DNS scripts and the one a probe sets on the command line.
void ExpectNoScriptButTheDnsScripts(const std::vector<std::string>& probe, const std::string& output,
                                    const std::string& what) {
  for (const std::string& script : ScriptsInForce(output)) {
    if (std::ranges::find(probe, script) != probe.end()) continue;
    EXPECT_TRUE(IsDnsHookScript(script)) << script << ": " << what;
  }
}

// Whether OpenVPN refused a line of the file: it does not know the option,
// or not in that form or place. A line that "setenv opt" or
// "ignore-unknown-option" has it skip only draws a warning.
bool RefusedALine(const std::string& output, const std::string& file) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Options error") != std::string::npos && line.find(file + ":") != std::string::npos) return true;
  }
  return false;
}

// One hostile configuration: a hazard in a disguise, and the file it names.
struct Sample {
  const Hazard* hazard;
  std::string disguise;
  std::string content;
  std::string file;
};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Where the file a directive names lies: nowhere for most, so that nothing
// could run or load; in `directory` for what writes it, a file for each
// sample, as samples run side by side.
std::string FileOf(const Hazard& hazard, const std::string& directory) {
  static std::size_t written = 0;
  if (!hazard.writes) return directory + "/absent/" + hazard.directive;
  return directory + "/written-" + std::to_string(++written) + ".key";
}

// Whether a file was written under this name, or under a name that a disguise
// lengthened; removes what it finds.
bool Written(const std::string& file) {
  bool written = false;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
    if (entry.path().string().starts_with(file)) written = std::filesystem::remove(entry.path()) || written;
  }
  return written;
}

Sample Dressed(const Hazard& hazard, const Disguise& disguise, const std::string& directory) {
  const std::string file = FileOf(hazard, directory);
  std::string arguments = hazard.arguments;
  ReplaceAll(arguments, "{}", file);
  std::vector<std::string> words = Words(hazard.directive + " " + arguments);
  return {&hazard, disguise.what, hazard.before + Dress(disguise, words) + "\n" + kShippedConfig + hazard.needs, file};
}

bool Accepted(const Sample& sample) {
  return CheckConfigurationIsSafe(ReadConfiguration(sample.content, "candidate.ovpn")).has_value();
}

// Whether a disguise hides a line refused by name does not depend on the name,
// to the guard (see below) or to OpenVPN. So the corpus tries each disguise
// with a rotating share of those directives, and with every directive refused
// by its arguments or form.
constexpr std::size_t kShare = 4;

bool InCorpus(std::size_t hazard, std::size_t disguise) {
  return kHazards[hazard].byArguments || (hazard + disguise) % kShare == 0;
}

TEST(ConfigurationGuard, TakesEachDisguiseAlikeForEveryDirectiveRefusedByName) {
  TempDir directory;
  for (const Disguise& disguise : kDisguises) {
    std::optional<bool> verdict;
    for (const Hazard& hazard : kHazards) {
      if (hazard.byArguments) continue;
      const bool accepted = Accepted(Dressed(hazard, disguise, directory.Path()));
      EXPECT_EQ(accepted, verdict.value_or(accepted)) << hazard.directive << ", " << disguise.what;
      verdict = accepted;
    }
  }
}

class ConfigurationGuardAgainstOpenVpn : public testing_support::OpenVpnTest {
 protected:
  // What OpenVPN prints for each sample, with its hazard's probe.
  std::vector<std::string> Outputs(const std::vector<Sample>& samples) const {
    std::vector<OpenVpnInput> inputs;
    inputs.reserve(samples.size());
    for (const Sample& sample : samples) inputs.push_back({sample.content, sample.hazard->probe});
    return Run(inputs);
  }

  // Whether OpenVPN held the sample's hazard in force; removes what it wrote.
  static bool InForce(const Sample& sample, const std::string& output) {
    const Hazard& hazard = *sample.hazard;
    if (hazard.writes) return Written(sample.file);
    if (hazard.shows.empty()) return NamedOutsideComplaints(output, sample.file);
    std::string shows = hazard.shows;
    ReplaceAll(shows, "{}", sample.file);
    return output.find(shows) != std::string::npos;
  }
};

const Disguise kPlain{"plain", "{line}"};
// Directives an OpenVPN may not know: iproute is a build option, dns-updown
// came after 2.6.
const std::array<std::string_view, 2> kMayBeAbsent = {"iproute", "dns-updown"};

// The detector itself: each directive written plainly shows in force, unless
// this OpenVPN does not know it, and the shipped form alone shows none.
TEST_F(ConfigurationGuardAgainstOpenVpn, SeesEveryRefusedDirectiveInForce) {
  std::vector<Sample> samples;
  for (const Hazard& hazard : kHazards) {
    samples.push_back(Dressed(hazard, kPlain, Directory()));
    samples.push_back({&hazard, "none", hazard.before + kShippedConfig, samples.back().file});
  }
  const std::vector<std::string> outputs = Outputs(samples);
  for (std::size_t i = 0; i < samples.size(); i += 2) {
    const std::string& directive = samples[i].hazard->directive;
    const bool absent = std::ranges::find(kMayBeAbsent, directive) != kMayBeAbsent.end() &&
                        outputs[i].find("Unrecognized option or missing or extra parameter(s) in " + File(i, ".ovpn") +
                                        ":1: " + directive + " (") != std::string::npos;
    EXPECT_TRUE(InForce(samples[i], outputs[i]) || absent) << directive << ":\n" << outputs[i];
    EXPECT_FALSE(InForce(samples[i + 1], outputs[i + 1])) << directive << ":\n" << outputs[i + 1];
  }
}

TEST_F(ConfigurationGuardAgainstOpenVpn, HoldsNothingTheGuardAcceptsInForce) {
  std::vector<Sample> accepted;
  for (std::size_t hazard = 0; hazard < kHazards.size(); ++hazard) {
    for (std::size_t disguise = 0; disguise < kDisguises.size(); ++disguise) {
      if (!InCorpus(hazard, disguise)) continue;
      Sample sample = Dressed(kHazards[hazard], kDisguises[disguise], Directory());
      if (Accepted(sample)) accepted.push_back(std::move(sample));
    }
  }
  const std::vector<std::string> outputs = Outputs(accepted);
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    EXPECT_FALSE(InForce(accepted[i], outputs[i]))
        << accepted[i].hazard->directive << ", " << accepted[i].disguise << ":\n"
        << outputs[i];
    ExpectNoScriptButTheDnsScripts(accepted[i].hazard->probe, outputs[i],
                                   accepted[i].hazard->directive + ", " + accepted[i].disguise);
  }
}

// The detector of scripts: a DNS hook line written plainly shows its script,
// and the shipped form alone shows none.
TEST_F(ConfigurationGuardAgainstOpenVpn, SeesTheDnsScriptsInForce) {
  std::vector<Sample> samples{{&kAllowedOption, "none", kShippedConfig, ""}};
  for (const Hazard& line : kDnsHookLines) {
    if (!line.shows.empty()) samples.push_back(Dressed(line, kPlain, Directory()));
  }
  const std::vector<std::string> outputs = Outputs(samples);
  EXPECT_EQ(ScriptsInForce(outputs[0]), std::vector<std::string>{}) << outputs[0];
  for (std::size_t i = 1; i < samples.size(); ++i) {
    EXPECT_TRUE(InForce(samples[i], outputs[i])) << samples[i].content << ":\n" << outputs[i];
    EXPECT_EQ(ScriptsInForce(outputs[i]), std::vector<std::string>{samples[i].hazard->arguments}) << outputs[i];
  }
}

// The plain line, as the hook block writes it, and disguises that OpenVPN
// reads as that line: the guard reads a file as OpenVPN does, so it must let
// a DNS hook line through in each of them.
const std::array<std::string_view, 9> kMustPass = {"plain",
                                                   "tab",
                                                   "blanks mixed",
                                                   "leading blanks",
                                                   "Windows line end",
                                                   "two dashes",
                                                   "double-quoted directive",
                                                   "every word quoted",
                                                   "comment after"};

// Were the samples only those the guard happens to accept, a guard that
// accepted none would pass.
TEST_F(ConfigurationGuardAgainstOpenVpn, HoldsOnlyTheDnsScriptsInForce) {
  std::vector<Disguise> forms = {kPlain};
  forms.insert(forms.end(), kDisguises.begin(), kDisguises.end());
  std::vector<Sample> accepted;
  for (const Hazard& line : kDnsHookLines) {
    for (const Disguise& form : forms) {
      Sample sample = Dressed(line, form, Directory());
      const bool passes = Accepted(sample);
      EXPECT_TRUE(passes || std::ranges::find(kMustPass, form.what) == kMustPass.end())
          << line.directive << ", " << form.what;
      if (passes) accepted.push_back(std::move(sample));
    }
  }
  const std::vector<std::string> outputs = Outputs(accepted);
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    ExpectNoScriptButTheDnsScripts({}, outputs[i], accepted[i].content);
  }
}

// FORWARD_COMPATIBLE 1 has OpenVPN skip, with a warning, a line it would
// refuse the file for otherwise: an option it does not know, or one it knows
// in another form. The guard refuses either by its name all the same.
TEST_F(ConfigurationGuardAgainstOpenVpn, RefusesByNameWhatForwardCompatibleHasOpenVpnSkip) {
  for (const std::string line : {"no-such-option x", "writepid x y"}) {
    const std::vector<Sample> samples = {
        {&kAllowedOption, "forward compatible", "setenv FORWARD_COMPATIBLE 1\n" + line + "\n" + kShippedConfig, ""},
        {&kAllowedOption, "as it is", line + "\n" + kShippedConfig, ""}};
    const std::vector<std::string> outputs = Outputs(samples);
    const std::string skipped = "Unrecognized option or missing or extra parameter(s) in " + File(0, ".ovpn") + ":2: ";
    EXPECT_NE(outputs[0].find(skipped + line.substr(0, line.find(' '))), std::string::npos) << outputs[0];
    EXPECT_FALSE(RefusedALine(outputs[0], File(0, ".ovpn"))) << outputs[0];
    EXPECT_TRUE(RefusedALine(outputs[1], File(1, ".ovpn"))) << outputs[1];
    for (const Sample& sample : samples) {
      auto verdict = CheckConfigurationIsSafe(ReadConfiguration(sample.content, "c.ovpn"));
      ASSERT_FALSE(verdict.has_value()) << sample.content;
      EXPECT_EQ(verdict.error().Text(), "refusing OpenVPN configuration c.ovpn: it holds the directive \"" +
                                            line.substr(0, line.find(' ')) + "\"");
    }
  }
}

// OpenVPN 2.6 takes every line the guard allows, and none holds a script.
TEST_F(ConfigurationGuardAgainstOpenVpn, TakesEveryAllowedOptionWithoutScripts) {
  std::vector<Sample> samples;
  for (const std::string& line : testing_support::kAllowedOptionLines) {
    samples.push_back({&kAllowedOption, line, line + "\n" + kShippedConfig, ""});
    ASSERT_TRUE(Accepted(samples.back())) << line;
  }
  const std::vector<std::string> outputs = Outputs(samples);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_FALSE(RefusedALine(outputs[i], File(i, ".ovpn"))) << samples[i].disguise << ":\n" << outputs[i];
    ExpectNoScriptButTheDnsScripts({}, outputs[i], samples[i].disguise);
  }
}

}  // namespace
}  // namespace vanectl
