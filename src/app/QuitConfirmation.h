#pragma once

namespace corvane {

// Before the application quits, for the chats whose transcript the store could not save: each is
// tried once more (room may have come back); for those that still cannot be saved, a window-modal
// question says so with the reason and offers to keep the application open, its default. False
// when the user keeps it open.
bool confirmQuitWithUnsavedChats();

} // namespace corvane
