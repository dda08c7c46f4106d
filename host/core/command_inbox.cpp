/*
 * Passes texts from tool threads to the session's thread and reports back whether each was sent.
 * Submit queues an item and sleeps on that item's own outcome; the session collects items with
 * Take and must call Done on each, or the submitter waits until its time runs out.
 */
#include "core/command_inbox.h"

namespace corvane::host {

bool CommandInbox::Submit(Type what, std::string text, std::string origin,
                          std::chrono::milliseconds wait, std::string& error) {
    // Shared by the submitter and the queued item, so Done can still write to it after a Submit
    // that timed out has returned.
    auto outcome = std::make_shared<Item::Outcome>();
    {
        std::lock_guard lock(Mutex);
        if (!IsOpen) {
            error = "the module is not running";
            return false;
        }
        Waiting.push_back({what, std::move(text), std::move(origin), outcome});
    }
    std::unique_lock lock(outcome->Mutex);
    // The predicate covers a Done that came before the wait began, as well as spurious wakeups.
    if (!outcome->Changed.wait_for(lock, wait, [&outcome] { return outcome->Finished; })) {
        // Left in the queue: the session still sends it when it comes to it.
        error = "the session did not take the message within " + std::to_string(wait.count()) +
                " ms; it is still queued";
        return false;
    }
    if (!outcome->Sent) {
        error = "the module was closed before the message was sent";
        return false;
    }
    return true;
}

void CommandInbox::Open() {
    std::lock_guard lock(Mutex);
    IsOpen = true;
}

void CommandInbox::Close() {
    std::deque<Item> left;
    {
        std::lock_guard lock(Mutex);
        IsOpen = false;
        // Emptied under the same lock that clears IsOpen, so no Submit can slip an item in
        // afterwards and be left waiting.
        left.swap(Waiting);
    }
    for (const Item& item : left) {
        Done(item, false);
    }
}

std::vector<CommandInbox::Item> CommandInbox::Take() {
    std::lock_guard lock(Mutex);
    std::vector<Item> out(std::make_move_iterator(Waiting.begin()),
                          std::make_move_iterator(Waiting.end()));
    Waiting.clear();
    return out;
}

void CommandInbox::Done(const Item& item, bool sent) {
    if (!item.Result) {
        return;
    }
    {
        std::lock_guard lock(item.Result->Mutex);
        item.Result->Finished = true;
        item.Result->Sent = sent;
    }
    item.Result->Changed.notify_all();
}

}  // namespace corvane::host
