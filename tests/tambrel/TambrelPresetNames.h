/*
 * Holds the preset names that each edition's store is expected to report, for tests to compare
 * entry by entry. Both lists are sorted by name, and the free list is a subset of the full one in
 * the same relative order.
 */
#pragma once

// The factory presets of both editions, in their compiled order.

namespace vx::tambrel::testing
{
// Apart from "Init", a name is a style, " - " and a groove's name. The preset tests look the
// groove up by exactly this text, so a new entry needs a groove that spells both parts the same
// way. The array is inline, so several test files can include it and share one definition.
inline const char* const kFactoryNames[] {
    "Breaks - Big Beat", "Breaks - Electro Break", "Breaks - Funky Break", "Breaks - Ghost Notes", "Breaks - Jungle Chop",
    "Breaks - Nu Skool", "Breaks - Rolling Toms", "Breaks - Shuffle Break", "D&B - Dancefloor", "D&B - Halftime",
    "D&B - Jump Up", "D&B - Liquid Glide", "D&B - Minimal Pressure", "D&B - Neuro Step", "D&B - Roller", "D&B - Two Step",
    "Electro - Breaking Grid", "Electro - Cold Wave", "Electro - Cosmic Funk", "Electro - Detroit Funk",
    "Electro - Freestyle", "Electro - Laser Toms", "Electro - Miami Bass", "Electro - Robot Walk",
    "Garage - Bassline Bump", "Garage - Breakstep", "Garage - Grime Bar", "Garage - Late Shuffle", "Garage - Skippy",
    "Garage - Speed Garage", "Garage - Sunday Two Step", "Garage - Two Step", "Hip-Hop - Boom Bap",
    "Hip-Hop - Drunk Feel", "Hip-Hop - Dusty Rim", "Hip-Hop - Golden Era", "Hip-Hop - Head Nod", "Hip-Hop - Lazy Kick",
    "Hip-Hop - Study Beat", "Hip-Hop - West Coast", "House - Afro Sunset", "House - Chicago Box", "House - Classic Jack",
    "House - Deep Shuffle", "House - Disco Lift", "House - Late Night Deep", "House - Lo-Fi Tape", "House - Tribal Floor",
    "Init", "Techno - Berlin Ride", "Techno - Dub Chamber", "Techno - Hypnotic Twelve", "Techno - Industrial Stomp",
    "Techno - Minimal Tick", "Techno - Peak Time Roll", "Techno - Rumble Room", "Techno - Warehouse Floor",
    "Trap - Bounce", "Trap - Classic Trap", "Trap - Cloud Rap", "Trap - Dark Low End", "Trap - Drill Slide",
    "Trap - Rolling Hats", "Trap - Stutter", "Trap - Triplet Flow",
};

// Each name must also stand in the full list, because the tests read the same file through both
// editions' stores and compare the text.
inline const char* const kFreeNames[] {
    "Breaks - Big Beat", "Breaks - Funky Break", "Breaks - Ghost Notes", "D&B - Halftime", "D&B - Liquid Glide",
    "D&B - Roller", "Electro - Detroit Funk", "Electro - Miami Bass", "Electro - Robot Walk", "Garage - Skippy",
    "Garage - Speed Garage", "Garage - Two Step", "Hip-Hop - Boom Bap", "Hip-Hop - Golden Era", "Hip-Hop - Head Nod",
    "House - Chicago Box", "House - Classic Jack", "House - Deep Shuffle", "Init", "Techno - Minimal Tick",
    "Techno - Peak Time Roll", "Techno - Warehouse Floor", "Trap - Bounce", "Trap - Classic Trap", "Trap - Rolling Hats",
};
} // namespace vx::tambrel::testing
