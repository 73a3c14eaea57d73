#pragma once

// The windows' design asks for "MS Sans Serif", which few systems have. Qt's generic
// sans-serif stand-in (DejaVu Sans on Debian) is wide enough to cut off the about window's
// texts, so faces with the design's metrics are named as its substitutes. Call once at
// start-up, before any window resolves a font: Qt caches a family's match on first use.
void InstallFontStandIns();
