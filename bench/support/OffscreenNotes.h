#pragma once

namespace qf::bench {

// Qt's offscreen platform writes a note for each window call it cannot carry out ("This plugin does
// not support raise()"), on every window shown: these notes are dropped and every other message
// goes on as before. Call before the application object is made.
void dropOffscreenWindowNotes();

}  // namespace qf::bench
