#pragma once

#include <QString>

// The ring of an accepted call and of a reminder: "ring.wav" from the program's own folder,
// played without waiting. A file that is missing or cannot be played, or a machine without a
// sound server, gives the desktop's beep instead; nothing waits for the sound.
namespace Ring {

// The folder of the program file, with its separator, and "ring.wav".
QString FileName();
void Play();

}  // namespace Ring
