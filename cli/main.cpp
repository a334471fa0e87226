// SPDX-License-Identifier: MIT
// usbpanel-cli: the tool's work from the command line, over libusbpanel's public API alone.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include <usbpanel/panel.h>

#include "cli/cli_failure.h"
#include "cli/encode_command.h"
#include "cli/link_commands.h"
#include "cli/pattern_command.h"
#include "cli/write_signals.h"

namespace {

using namespace usbpanel;
using namespace usbpanel::cli;

// Turns the command line into one request and runs the one command it names. The helpers bind
// CLI11 options to fields of request structs that live in main, so parsing fills them in place and
// the command functions then read them. Subcommands are registered first, an unknown first word is
// refused next, then CLI11 parses, and only after that does a command run. Failures come back as
// exceptions and leave as one line on stderr with an exit code.
void addFitOptions(CLI::App& command, SendOptions& fit) {
  command
      .add_option_function<std::string>(
          "--fit",
          [&fit](const std::string& value) {
            using Fit = SendOptions::Fit;
            // Whatever is neither contain nor cover becomes stretch; the IsMember check below has
            // already refused other words, since CLI11 runs an option's checks before its
            // callback.
            fit.fit = value == "contain" ? Fit::contain : value == "cover" ? Fit::cover : Fit::stretch;
          },
          "stretch (default: a picture as large as the panel either way fills it, a smaller one keeps its size), "
          "contain (proportions kept, with bars), cover (proportions kept, the centre cropped)")
      ->check(CLI::IsMember({"stretch", "contain", "cover"}));
  command
      .add_option_function<std::string>(
          "--rotate",
          [&fit](const std::string& value) {
            // An empty rotation stands for auto, so it differs from an explicit 0, which stores
            // zero degrees. The check leaves only the four numbers for stoi, so it cannot throw
            // here.
            if (value == "auto") {
              fit.rotation.reset();
            } else {
              fit.rotation = std::stoi(value);
            }
          },
          "auto (default: a portrait picture is turned clockwise), or 0, 90, 180, 270 degrees clockwise")
      ->check(CLI::IsMember({"auto", "0", "90", "180", "270"}));
  command
      .add_option_function<std::string>(
          "--background",
          [&fit](const std::string& value) {
            // Read in base 16 into one number with red in the high byte: FF8000 becomes 0xFF8000,
            // red 255, green 128, blue 0.
            fit.background = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
          },
          "RRGGBB: the colour of contain's bars (default 000000)")
      ->check([](const std::string& value) {
        // Length and digits are both tested because stoul alone is laxer: it would take 0xFF00,
        // six characters long, by skipping its prefix, and would stop quietly at the first
        // character that is no digit. An empty string tells CLI11 that the value is accepted.
        const bool hex = value.size() == 6 && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        return hex ? std::string() : "--background takes six hexadecimal digits, RRGGBB";
      });
  // The callback runs only when the flag is given, so without it the exif field keeps the default
  // of SendOptions.
  command.add_flag("--no-exif", [&fit](std::int64_t) { fit.exif = false; },
                   "Keep the orientation the JPEG is stored in, whatever its EXIF Orientation says");
}

constexpr const char* kFastHelp =
    "Decode a JPEG larger than the panel needs at libjpeg's reduced scale: the smallest of 1/8 .. 1 that still "
    "leaves at least one pixel for each panel pixel it fills, then the same box filter. About 0.6x the time at "
    "12-24 MP; the pixels differ from the default's, on noisy test photos by a mean of 1-2 and at most 15 levels "
    "of 255";

// With onePicture false the PICTURE argument is left out: send registers its own, which takes
// several paths, and CLI11 refuses a second option of the same name in one command.
void addPictureOptions(CLI::App& command, PictureRequest& picture, bool onePicture = true) {
  command.add_option("--x", picture.x, "Presses of the X up-arrow (moves a small picture right)")
      ->check(CLI::Range(0u, 65535u));
  command.add_option("--y", picture.y, "Presses of the Y up-arrow (moves a small picture down)")
      ->check(CLI::Range(0u, 65535u));
  if (onePicture) command.add_option("PICTURE", picture.path, "A JPEG, BMP or PNG file, or - for standard input")->required();
  addFitOptions(command, picture.fit);
  command.add_flag("--fast", picture.fit.fast, kFastHelp);
}

// The optional stays empty when the option is not given, which lets set tell "leave it alone" from
// an explicit 0. The range check is what makes the later casts to eight bits lossless.
void addSettingOption(CLI::App& command, const char* name, const char* what, std::optional<unsigned>& value) {
  command.add_option(name, value, what)->check(CLI::Range(0u, 255u));
}

// Kept apart from addPanelOptions because list takes this option but not the transcript, snapshot,
// speed or device ones.
void addVirtualPanelsOption(CLI::App& command, PanelOptions& panel) {
  command.add_option("--virtual-panels", panel.virtualPanels,
                     "With --virtual: how many panels its bus has (1-8), at ports 1-1, 1-2, ... with serial numbers "
                     "VP0001, VP0002, ...")
      ->check(CLI::Range(1, 8));
}

// That an option needs --virtual is not checked while parsing; busOf does it once the whole
// command line is known, so the order of the options does not matter.
void addPanelOptions(CLI::App& command, PanelOptions& panel) {
  command.add_flag("--virtual", panel.useVirtual, "Use the built-in virtual panel instead of USB");
  command.add_option("--transcript", panel.transcript, "With --virtual: write every transfer to FILE (JSON Lines)");
  command.add_option("--snapshot", panel.snapshot, "With --virtual: save what the panel shows as FILE.png");
  command.add_option("--virtual-speed", panel.virtualSpeed, "With --virtual: how fast its link is: instant, full or high")
      ->check(CLI::IsMember({"instant", "full", "high"}));
  addVirtualPanelsOption(command, panel);
  command.add_option("--device", panel.device,
                     "Which panel: its port path as list shows it (e.g. 1-2.3), serial:SERIAL, or its number N in list; "
                     "by default the first that can be opened");
}

void addSendOptions(CLI::App& command, SendRequest& send) {
  command.add_option("PICTURE", send.paths,
                     "Pictures (JPEG, BMP or PNG) to send in turn over one link; - reads one from standard input");
  // One name per --pattern, so that a picture after it is not taken for a second name.
  command.add_option("--pattern", send.patterns, "Send a test pattern (see `pattern --list`); may be repeated")
      ->allow_extra_args(false);
  // An empty value, as --interval "" gives, is refused here, before CLI11 converts the text to a
  // number.
  command.add_option("--interval", send.intervalSeconds, "Wait SECONDS (0 to a week) after each picture before the next")
      ->check([](const std::string& value) { return value.empty() ? "--interval needs a number of seconds" : ""; });
  command.add_flag("--loop", send.loop, "After the last picture start again with the first, until stopped");
  command.add_flag("--watch", send.watch,
                   "Send the one PICTURE again whenever its file is rewritten or replaced, until stopped");
  command.add_flag("--quiet", send.quiet, "No progress bar, no notices, no line per picture: only errors");
}

// For encode, which has no panel to ask: a setting not given is written as 0, where runSet would
// leave it as the panel has it. With only --brightness 128 the result is 128, 0, 0, in the order
// brightness, contrast, saturation.
Settings settingsOf(const SettingsRequest& request) {
  return {static_cast<std::uint8_t>(request.brightness.value_or(0)),
          static_cast<std::uint8_t>(request.contrast.value_or(0)),
          static_cast<std::uint8_t>(request.saturation.value_or(0))};
}

// Whether a word of the command line is `name`. CLI11 reads a subcommand's options only once that
// subcommand's name has come up, so only those named get theirs: building all of them was most of
// the program's own start-up.
bool named(int argc, char** argv, const char* name) {
  // Starts at 1 to pass over the program's own name. The word counts wherever it stands, so "send
  // set" also builds the options of set; that costs a little time and changes nothing, whereas a
  // missed name would leave its options unknown to the parser.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

// The first word when it names no subcommand (CLI11 would only say that one is required).
std::optional<std::string> unknownCommand(const CLI::App& app, int argc, char** argv) {
  // With no word at all, or an option such as --version in front, the parser decides. An empty
  // first word does not begin with a dash, so it goes on and is reported as an unknown command.
  if (argc < 2 || argv[1][0] == '-') return std::nullopt;
  const std::string word = argv[1];
  // Asks the app itself for the subcommands that answer to the word, so there is no second list of
  // names to keep in step. For "send" one is found and the result is empty; for "sned" none is,
  // and the word is given back.
  const auto named = app.get_subcommands([&](const CLI::App* command) { return command->check_name(word); });
  if (!named.empty()) return std::nullopt;
  return word;
}
constexpr const char* kListJsonHelp =
    "Print one JSON object {\"panels\":[...]}, each panel with \"bus\", \"port\" (its port path as the kernel "
    "names the device, e.g. \"1-2.3\"; null when not known), \"address\", \"speed\" (low, full, high, super or "
    "unknown), \"serial\" (its serial number string; null when it has none), \"openable\" and either \"endpoints\" (their addresses, the control endpoint "
    "first) or \"failure\" (permission, busy, gone or other) and \"detail\"";

// The delimiter "help" is needed: the script in the text holds a closing parenthesis followed by a
// quote, after date +%T, which would end a plain raw string there.
constexpr const char* kFooter = R"help(
Exit codes: 0 done (also when send is stopped by SIGINT, SIGTERM or SIGHUP), 1 a failed transfer, decode
or write, 2 bad usage, a file that is no picture, or an output that is refused, 3 no panel found, 4 a
panel is attached but none can be opened (the message says why and what to do).

Pictures are told by their first bytes (JPEG, BMP or PNG), whatever their names; - reads one from
standard input.

Every output (encode, sample, pattern, --transcript, --snapshot) is written as its name asks. A regular
file or a new name: to a temporary beside it, put in its place only once it is whole and on disk, so
that a failed write (exit 1) leaves the old file as it was. -, /dev/stdout, /dev/stderr, /dev/fd/N and
/proc/self/fd/N: through the descriptor the program was given, as it is (>> appends, a pipe stays a
pipe), never reopened or replaced. A character device or FIFO (/dev/null, a named pipe's reader):
written into, never replaced. A folder, a socket, a block device, or a file that is one of the
pictures: refused (exit 2) and left as it is. A symbolic link, whether or not the file it names
exists, is written through to that file and stays a link. Nothing is left behind, whatever ends the
program.

send with --loop or --watch runs unattended: it waits for the panel at the start and whenever the link
ends, then sends the current picture again. SIGINT, SIGTERM or SIGHUP (a closed terminal or ssh session)
ends any send once the frame in flight has gone out whole, its transcript and snapshot written. A write
to a pipe whose reader has gone fails like any other (SIGPIPE is ignored): the notices on stderr then
stop, the sending goes on. With more than one picture, --loop or --watch it says "usbpanel-cli: sending
FILE" on stderr as each picture starts and "usbpanel-cli: sent FILE" once it has gone out whole. A file
under --watch is sent when it is closed after writing or moved into place, and only once it decodes
whole.
Headless, with a picture a script renders every 10 seconds:
  while :; do
    convert -size 800x480 xc:black -fill white -pointsize 64 -annotate +40+240 "$(date +%T)" \
        BMP3:panel.new.bmp && mv panel.new.bmp panel.bmp
    sleep 10
  done &
  usbpanel-cli send --watch panel.bmp)help";

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything is written, so that it also covers the help text and the refusals
  // printed below.
  ignoreWriteSignals();
  CLI::App app{"usbpanel-cli: put a picture onto the 800 x 480 USB display panel (" + std::string(usbId()) + ")"};
  // Exactly one subcommand: CLI11 fails the parse for none, so the chain of tests after it finds
  // one that was named.
  app.require_subcommand(1);
  app.set_version_flag("--version", "usbpanel-cli " + std::string(version()));
  app.footer(kFooter);

  // This request and those below are bound to options by reference, so they must stay in main's
  // scope until parsing is over and the command has run.
  EncodeRequest encode;
  SettingsRequest encodeSettings;
  CLI::App* encodeCommand =
      app.add_subcommand("encode", "Write the bytes a download would send: the 64-byte command, then the pixels");
  // The subcommand is registered in any case, so that --help lists it and unknownCommand knows it;
  // only its options depend on the word being present. The same holds for each command below.
  if (named(argc, argv, "encode")) {
    addPictureOptions(*encodeCommand, encode.picture);
    addSettingOption(*encodeCommand, "--brightness", "Brightness to hold, 0-255", encodeSettings.brightness);
    addSettingOption(*encodeCommand, "--contrast", "Contrast to hold, 0-255", encodeSettings.contrast);
    addSettingOption(*encodeCommand, "--saturation", "Saturation to hold, 0-255", encodeSettings.saturation);
    encodeCommand->add_option("OUTPUT", encode.output, "File to write, - for standard output (see below)")->required();
  }

  SendRequest send;
  CLI::App* sendCommand = app.add_subcommand("send", "Find the panel and download a picture to it");
  if (named(argc, argv, "send")) {
    addSendOptions(*sendCommand, send);
    // No single picture here: addSendOptions has already registered PICTURE for the list of paths.
    addPictureOptions(*sendCommand, send.picture, false);
    addPanelOptions(*sendCommand, send.panel);
  }

  SettingsRequest set;
  PanelOptions setPanel;
  CLI::App* setCommand = app.add_subcommand("set", "Send one parameter command; values not given stay as the panel has them");
  if (named(argc, argv, "set")) {
    addSettingOption(*setCommand, "--brightness", "Brightness, 0-255", set.brightness);
    addSettingOption(*setCommand, "--contrast", "Contrast, 0-255", set.contrast);
    addSettingOption(*setCommand, "--saturation", "Saturation, 0-255", set.saturation);
    addPanelOptions(*setCommand, setPanel);
  }

  PanelOptions statusPanel;
  bool statusJson = false;
  CLI::App* statusCommand = app.add_subcommand("status", "Read the panel's status report and print its settings");
  if (named(argc, argv, "status")) {
    addPanelOptions(*statusCommand, statusPanel);
    statusCommand->add_flag("--json", statusJson,
                            "Print one JSON object: {\"brightness\":N,\"contrast\":N,\"saturation\":N}, each 0-255");
  }

  PanelOptions listPanel;
  bool listJson = false;
  CLI::App* listCommand = app.add_subcommand("list", "List the attached panels, and why one cannot be opened");
  if (named(argc, argv, "list")) {
    // List fills only these two fields of its PanelOptions. The others keep their defaults, which
    // busOf accepts without --virtual: no transcript, no snapshot and speed "high".
    listCommand->add_flag("--virtual", listPanel.useVirtual, "List the built-in virtual panel instead of USB");
    addVirtualPanelsOption(*listCommand, listPanel);
    listCommand->add_flag("--json", listJson, kListJsonHelp);
  }

  PatternRequest pattern;
  CLI::App* patternCommand = app.add_subcommand("pattern", "Write an 800 x 480 test pattern as a BMP file");
  if (named(argc, argv, "pattern")) {
    // NAME and OUTPUT are not marked required because --list needs neither; runPattern refuses a
    // missing one when it has to write.
    patternCommand->add_flag("--list", pattern.list, "Print the names of the patterns");
    patternCommand->add_option("NAME", pattern.name, "bars, ramp, checker, grid, red, green, blue, white or black");
    patternCommand->add_option("OUTPUT", pattern.output, "The .bmp file to write");
  }

  std::string samplePath;
  CLI::App* sampleCommand = app.add_subcommand("sample", "Write the built-in 800 x 480 sample picture as a BMP file");
  if (named(argc, argv, "sample")) {
    sampleCommand->add_option("OUTPUT", samplePath, "The .bmp file to write")->required();
  }

  // Must follow the last add_subcommand, or a valid name would be called unknown, and precede the
  // parse, whose own message would not name the word.
  if (const std::optional<std::string> word = unknownCommand(app, argc, argv)) {
    std::cerr << "usbpanel-cli: unknown command '" << *word << "'. Run with --help for the commands.\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version as exceptions with code 0; app.exit prints their text and
    // gives that 0. Real errors go on to kExitUsage in place of CLI11's own codes.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    // One line, as every other refusal.
    std::cerr << "usbpanel-cli: " << error.what() << ". Run with --help for more information.\n";
    return kExitUsage;
  }

  try {
    // A subcommand converts to true once the parser has met it on the command line.
    if (*encodeCommand) {
      // Done after the parse, since the optionals are still empty while the options are being set
      // up.
      encode.settings = settingsOf(encodeSettings);
      runEncode(encode);
    } else if (*sendCommand) {
      runSend(send);
    } else if (*setCommand) {
      runSet(set, setPanel);
    } else if (*statusCommand) {
      runStatus(statusPanel, statusJson);
    } else if (*listCommand) {
      // List returns its own code because finding no panel, or none that opens, is a result it has
      // printed and not an exception.
      return listJson ? runListJson(listPanel) : runList(listPanel);
    } else if (*patternCommand) {
      runPattern(pattern);
    } else if (*sampleCommand) {
      runSample(samplePath);
    }
  } catch (const CliFailure& failure) {
    // A CliFailure carries its own exit code, so its handler stands before the general one, where
    // any other exception ends as kExitFailed.
    std::cerr << "usbpanel-cli: " << failure.what() << '\n';
    return failure.code();
  } catch (const std::exception& error) {
    std::cerr << "usbpanel-cli: " << error.what() << '\n';
    return kExitFailed;
  }
  // Reached when the command returned without throwing; list has already left with its own code.
  return kExitDone;
}
