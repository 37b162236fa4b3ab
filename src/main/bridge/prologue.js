// The bridge that every window of the shell carries. It runs in the top frame at the start of
// every document load, after the page globals __VQ_PANEL_URL (and, in the main window,
// __VQ_BOOT_LANG), and before any of the page's own scripts.
//
// The panels talk to the frame above them with postMessage; in a desktop window the page is the
// top frame, so its messages to its parent arrive back at its own window. The bridge answers
// there the same messages that the platform's other shells answer, so the panels need no change.
//
// The build joins this prologue and the bridge's parts, each a file of its own, in a fixed order
// into the one script. Each part is a self-contained function that runs at once; they share no
// variables, so each can be tested alone.
//
// PLATFORM_DOMAIN in the parts below holds a placeholder (a name between two at signs) that the
// build replaces with its platform domain before the script is used.
