// The user defaults the editor reads (NSUserDefaults, kept per user in the XDG config
// folder): the public way for a host to set what the editor remembers before it binds.
#pragma once

// BOOL, NO when absent: the editor band-limits its copy of each tap block before detecting
// the pitch (the "Filter noise" check box). Read when the editor binds to a unit; the check
// box writes it.
inline constexpr const char* kKantorixDefaultFilterNoise = "KantorixFilterNoise";
