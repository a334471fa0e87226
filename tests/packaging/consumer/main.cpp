// SPDX-License-Identifier: MIT
// A program of someone else's, built against the installed libusbpanel: it sends a picture to the
// second of two virtual panels and checks that it, and only it, shows it.
#include <usbpanel/usbpanel.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// Opens two virtual panels, sends one picture to the second, sets its brightness, and compares
// that panel's framebuffer with the encoded stream while the first must still be all zero. The
// exit code is 0 only if all three checks hold; a picture not sent or a PanelError gives 1.
int main() {
  std::vector<std::uint8_t> rgb(800 * 480 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i % 251);
  const usbpanel::Picture picture = usbpanel::Picture::rgb(rgb, 800, 480);
  try {
    const usbpanel::Bus bus = usbpanel::Bus::virtualPanels({"high", 2});
    usbpanel::Panel panel = bus.open(usbpanel::Selector::parse("serial:VP0002"));
    if (!panel.send(picture)) return 1;
    usbpanel::SettingsChange change;
    change.brightness = 77;
    const usbpanel::Settings settings = panel.set(change);
    const std::vector<std::uint8_t> stream = usbpanel::encode(picture);
    const std::vector<std::uint16_t> shown = bus.shown(2);
    // The stream is a 64-byte header and two bytes a pixel: 384,000 x 2 + 64 = 768,064. Comparing
    // sizes first keeps the loop's indexes inside the stream.
    bool same = shown.size() * 2 + 64 == stream.size();
    for (std::size_t i = 0; same && i < shown.size(); ++i) {
      // Low byte first, so pixel 0 is made of stream bytes 64 and 65.
      same = shown[i] == (stream[64 + 2 * i] | stream[65 + 2 * i] << 8);
    }
    const std::vector<std::uint16_t> other = bus.shown(1);
    bool otherBlack = true;
    for (const std::uint16_t word : other) otherBlack = otherBlack && word == 0;
    std::printf("libusbpanel %s: panel %s shows the picture: %s; the other is black: %s; brightness %u\n",
                usbpanel::version(), panel.info().port.c_str(), same ? "yes" : "no", otherBlack ? "yes" : "no",
                unsigned{settings.brightness});
    return same && otherBlack && settings.brightness == 77 ? 0 : 1;
  } catch (const usbpanel::PanelError& error) {
    std::fprintf(stderr, "consumer: %s (code %d)\n", error.what(), static_cast<int>(error.code()));
    return 1;
  }
}
