#pragma once

// Makes a screen reader told that the prompt and the error box are modal while they are:
// the desktop's reader then keeps to them, as it does for other programs' dialogs. Safe
// to call more than once.
void installDialogAccessibility();
