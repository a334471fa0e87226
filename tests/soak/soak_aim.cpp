// SPDX-License-Identifier: MIT
#include "soak/soak_aim.h"

#include <algorithm>

namespace usbpanel::soak {

// Goes through the hits in order, passing over those of another effect, and stops at the first
// that misses the aimed transfers or endpoint. An earlier good hit leaves `fired` set even then,
// so a caller must look at `strayed` too.
Shot judgeAim(const Aim& aim, const std::vector<link::FaultHit>& hits) {
  Shot shot;
  for (const link::FaultHit& hit : hits) {
    if (hit.effect != aim.effect) continue;
    const bool numberMatches =
        aim.transfers.empty() || std::any_of(aim.transfers.begin(), aim.transfers.end(), [&](const Aim::Transfer& t) {
          return t.number == hit.number && t.length == hit.length;
        });
    const bool endpointMatches = !aim.endpoint || *aim.endpoint == hit.endpoint;
    if (!numberMatches || !endpointMatches) {
      shot.strayed = "the fault hit transfer " + std::to_string(hit.number) + " (" + std::to_string(hit.length) +
                     " bytes on endpoint " + std::to_string(hit.endpoint) + ") instead of the one it named";
      return shot;
    }
    shot.fired = true;
    // Later hits of the same effect go unjudged here, so they cannot count as strayed.
    if (aim.firstOnly) return shot;
  }
  return shot;
}

}  // namespace usbpanel::soak
