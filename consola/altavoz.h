// altavoz.h: the speaker. The PC drives it from a timer whose 1193181 Hz clock is divided by
// a whole number, so a tone of f Hz sounds at 1193181 / (1193181 / f) Hz.
//
// The real speaker plays a square wave through ALSA from its own thread; these calls only
// change a shared tone state and never block. Without a sound device, silence.
#pragma once

namespace consola {

inline constexpr unsigned RelojTemporizadorHz = 1193181;

// Starts or re-pitches the tone; hz is 19 or more.
void altavoz_suena(unsigned hz);
// Silences it.
void altavoz_calla();
// Stops the audio thread and closes the device (at the program's end).
void altavoz_cierra();

}  // namespace consola
