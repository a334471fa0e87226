// usbpanel-cli: the tool's work from the command line, over the same core as the window.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/cli_failure.h"
#include "cli/encode_command.h"
#include "cli/link_commands.h"
#include "common/error.h"
#include "picture/bmp_writer.h"
#include "picture/fit_plan.h"
#include "picture/sample_picture.h"

namespace {

using namespace usbpanel;
using namespace usbpanel::cli;

void addFitOptions(CLI::App& command, FitOptions& fit) {
  command
      .add_option_function<std::string>(
          "--fit",
          [&fit](const std::string& value) {
            fit.fit = value == "contain" ? Fit::contain : value == "cover" ? Fit::cover : Fit::stretch;
          },
          "stretch (default: a picture as large as the panel either way fills it, a smaller one keeps its size), "
          "contain (proportions kept, with bars), cover (proportions kept, the centre cropped)")
      ->check(CLI::IsMember({"stretch", "contain", "cover"}));
  command
      .add_option_function<std::string>(
          "--rotate",
          [&fit](const std::string& value) {
            if (value == "auto") {
              fit.quarterTurns.reset();
            } else {
              fit.quarterTurns = std::stoi(value) / 90;
            }
          },
          "auto (default: a portrait picture is turned clockwise), or 0, 90, 180, 270 degrees clockwise")
      ->check(CLI::IsMember({"auto", "0", "90", "180", "270"}));
  command
      .add_option_function<std::string>(
          "--background",
          [&fit](const std::string& value) {
            const unsigned long rgb = std::stoul(value, nullptr, 16);
            fit.background = Rgb{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                 static_cast<std::uint8_t>(rgb)};
          },
          "RRGGBB: the colour of contain's bars (default 000000)")
      ->check([](const std::string& value) {
        const bool hex = value.size() == 6 && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        return hex ? std::string() : "--background takes six hexadecimal digits, RRGGBB";
      });
  command.add_flag("--no-exif", [&fit](std::int64_t) { fit.useExif = false; },
                   "Keep the orientation the JPEG is stored in, whatever its EXIF Orientation says");
}

void addPictureOptions(CLI::App& command, PictureRequest& picture) {
  command.add_option("--x", picture.x, "Presses of the X up-arrow (moves a small picture right)")
      ->check(CLI::Range(0u, 65535u));
  command.add_option("--y", picture.y, "Presses of the Y up-arrow (moves a small picture down)")
      ->check(CLI::Range(0u, 65535u));
  command.add_option("PICTURE", picture.path, "A .jpg or .bmp file")->required();
  addFitOptions(command, picture.fit);
}

void addSettingOption(CLI::App& command, const char* name, const char* what, std::optional<unsigned>& value) {
  command.add_option(name, value, what)->check(CLI::Range(0u, 255u));
}

void addPanelOptions(CLI::App& command, PanelOptions& panel) {
  command.add_flag("--virtual", panel.useVirtual, "Use the built-in virtual panel instead of USB");
  command.add_option("--transcript", panel.transcript, "With --virtual: write every transfer to FILE (JSON Lines)");
  command.add_option("--snapshot", panel.snapshot, "With --virtual: save what the panel shows as FILE.png");
}

DisplaySettings settingsOf(const SettingsRequest& request) {
  return {static_cast<std::uint8_t>(request.brightness.value_or(0)),
          static_cast<std::uint8_t>(request.contrast.value_or(0)),
          static_cast<std::uint8_t>(request.saturation.value_or(0))};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"usbpanel-cli: put a picture onto the 800 x 480 USB display panel (1981:1112)"};
  app.require_subcommand(1);

  EncodeRequest encode;
  SettingsRequest encodeSettings;
  CLI::App* encodeCommand =
      app.add_subcommand("encode", "Write the bytes a download would send: the 64-byte command, then the pixels");
  addPictureOptions(*encodeCommand, encode.picture);
  addSettingOption(*encodeCommand, "--brightness", "Brightness to hold, 0-255", encodeSettings.brightness);
  addSettingOption(*encodeCommand, "--contrast", "Contrast to hold, 0-255", encodeSettings.contrast);
  addSettingOption(*encodeCommand, "--saturation", "Saturation to hold, 0-255", encodeSettings.saturation);
  encodeCommand->add_option("OUTPUT", encode.output, "File to write, - for standard output")->required();

  SendRequest send;
  CLI::App* sendCommand = app.add_subcommand("send", "Find the panel and download a picture to it");
  addPictureOptions(*sendCommand, send.picture);
  addPanelOptions(*sendCommand, send.panel);

  SettingsRequest set;
  PanelOptions setPanel;
  CLI::App* setCommand = app.add_subcommand("set", "Send one parameter command; values not given stay as the panel has them");
  addSettingOption(*setCommand, "--brightness", "Brightness, 0-255", set.brightness);
  addSettingOption(*setCommand, "--contrast", "Contrast, 0-255", set.contrast);
  addSettingOption(*setCommand, "--saturation", "Saturation, 0-255", set.saturation);
  addPanelOptions(*setCommand, setPanel);

  PanelOptions statusPanel;
  CLI::App* statusCommand = app.add_subcommand("status", "Read the panel's status report and print its settings");
  addPanelOptions(*statusCommand, statusPanel);

  CLI::App* listCommand = app.add_subcommand("list", "List the attached panels, and why one cannot be opened");

  std::string samplePath;
  CLI::App* sampleCommand = app.add_subcommand("sample", "Write the built-in 800 x 480 sample picture as a BMP file");
  sampleCommand->add_option("OUTPUT", samplePath, "The .bmp file to write")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitDone : kExitUsage;
  }

  try {
    if (*encodeCommand) {
      encode.settings = settingsOf(encodeSettings);
      runEncode(encode);
    } else if (*sendCommand) {
      runSend(send);
    } else if (*setCommand) {
      runSet(set, setPanel);
    } else if (*statusCommand) {
      runStatus(statusPanel);
    } else if (*listCommand) {
      return runList();
    } else if (*sampleCommand) {
      writeBmpFile(samplePath, samplePicture());
    }
  } catch (const CliFailure& failure) {
    std::cerr << "usbpanel-cli: " << failure.what() << '\n';
    return failure.code();
  } catch (const Error& error) {
    std::cerr << "usbpanel-cli: " << error.what() << '\n';
    return kExitFailed;
  }
  return kExitDone;
}
