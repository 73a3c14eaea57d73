#pragma once

#include <QFont>

// The windows' design asks for "MS Sans Serif", which few systems have. Qt's generic
// sans-serif stand-in (DejaVu Sans on Debian) is wide enough to cut off the about window's
// texts, so faces with the design's metrics are named as its substitutes.
//
// The text area asks for "Courier New", which a system may lack too. Where it does, Qt on
// Linux follows the monospace hint, but Qt on Windows takes its general face, a proportional
// one; so the stand-in is named outright: a face with Courier New's metrics, else the
// system's own fixed-pitch face, else any fixed-pitch face the system has, the first of
// them that draws every letter of Windows-1250. So too where the face Courier New resolves
// to is fixed-pitch but lacks them (wine's own bitmap Courier).
//
// Call once at start-up, before any window resolves a font: a font resolved earlier keeps
// the face it found.
void InstallFontStandIns();

// Makes `hint` part of the font widgets of class `className` start from, so that the face
// a window's design names is looked up with its hint from the first, not once without it
// and again when the hint is set. Call before the widgets are made.
void GiveStyleHint(const char* className, QFont::StyleHint hint);

// Gives widgets of class `className` the windows' face: the sans-serif hint, and where the
// design's face is there only as a bitmap face without its designed size (wine's own
// MS Sans Serif starts at 10 points), its stand-ins instead, as where it is missing.
// Call after InstallFontStandIns and before the widgets are made.
void GiveWindowFace(const char* className);
