// FFmpeg's libraries print their own diagnostics on standard error (a damaged
// picture, a guessed timestamp). The decoding sources report every failure
// themselves, with the frame or file at fault; where the status window is
// drawn on the terminal, those lines would only break its picture.
#pragma once

namespace vomex {

// Stops FFmpeg's libraries printing anything, for the rest of the process.
// For the program's top level only: the setting is the libraries' own,
// shared by everything in the process.
void silence_decoder_library_messages();

}  // namespace vomex
