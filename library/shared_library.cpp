// SPDX-License-Identifier: MIT
// libusbpanel.so.0 is the static API library linked whole; this file only gives the target a source.
