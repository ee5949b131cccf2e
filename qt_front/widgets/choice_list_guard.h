// Editable choice lists whose typed text stays text. Qt's editable combo box
// completes typed text inline and, on Enter or when the focus leaves, turns a
// text that matches an entry into that entry's choice and reports it as the
// user's; a list whose choice rewrites other fields (a work mode reloading the
// Wi-Fi set) then reacts to a letter and a Tab. Here only a choice made in the
// list itself counts: an entry picked in the popup, or the arrow keys on the
// box. Typed text is never completed, drops the choice it covers (the list then
// reports no choice, -1, rather than an entry it no longer shows), and Enter in
// the box goes to the dialog as Enter anywhere else does.
//
// The box also shows its chosen entry from its start, with the whole text as a
// tooltip, and its popup is as wide as its longest entry, so an entry wider
// than a narrow box is still read whole.
#pragma once

class QComboBox;

namespace vyr {

void guardTypedText(QComboBox* list);

} // namespace vyr
