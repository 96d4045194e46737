#pragma once

#include "TestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "model/Chat.h"
#include "ui/chat/ChatViewController.h"

#include <functional>
#include <memory>

namespace corvane::test {

// Opens the real main window, its animations off, on `chat`. Returns its chat view once that
// shows the chat and `ready` holds for it; null (with a failure) when it does not in time.
inline ui::ChatViewController *openWindowOnChat(
    std::unique_ptr<MainWindowController> &window, const std::shared_ptr<store::ModelContainer> &container,
    const store::Ref<Chat> &chat, const std::function<bool(ui::ChatViewController *)> &ready = {},
    int timeoutMs = 5000)
{
    window = std::make_unique<MainWindowController>(container, 1);
    window->splitViewController()->setAnimationDuration(0);
    window->showWindow();
    window->splitViewController()->showChat(chat);
    ui::ChatViewController *view = nullptr;
    const bool shown = waitUntil(
        [&] {
            view = window->splitViewController()->chatViewController();
            return view && view->currentChat() && view->currentChat()->id() == chat->id()
                && (!ready || ready(view));
        },
        timeoutMs);
    EXPECT_TRUE(shown) << "the window shows the chat";
    return shown ? view : nullptr;
}

} // namespace corvane::test
