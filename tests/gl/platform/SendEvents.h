#pragma once
// Presses and releases sent straight to the current context's window, queued before the next poll.
// Sent events go to that window alone: no other window on the display receives them, and the
// server's key state is left as it was. False when the context has no X window.
bool SendEscape(bool press);
bool SendLeftButton(bool press);
